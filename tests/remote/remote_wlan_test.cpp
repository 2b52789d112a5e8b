// The remote WLAN API driven by the core's hosted network manager, against the service's
// stand-in on a private system bus: settings, start and stop, peers that appear once, a
// refused caller, a service that is not there, one that restarts, and the service's warnings.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/service_link.h"
#include "platform/linux/code_page/utf8_code_page.h"
#include "platform/linux/common/name_uuid.h"
#include "remote/wlan/remote_hosted_network.h"
#include "service/api/bus_names.h"
#include "tests/remote/private_bus.h"
#include "tests/wlan/wlan_test_support.h"

namespace qm::remote {
namespace {

using namespace std::chrono_literals;

constexpr HRESULT kAccessDenied = QM_HR(0x80070005);
constexpr HRESULT kServiceNotActive = QM_HR(0x80070426);
constexpr const char* kTest = "org.quillmoor.Test";

// Waits (up to a minute, for a busy machine) until `ready` holds.
template <typename Predicate>
bool Eventually(Predicate ready) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class RemoteWlanTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(bus_.Ready()) << "no private dbus-daemon"; }
    void TearDown() override {
        manager_.reset();  // closes its handle through the link
        link_.reset();
        network_.reset();
    }

    void StartService() {
        service_ = testing::MockService::StandIn(bus_.Folder(), QM_STAND_IN_TEMPLATE);
        ASSERT_TRUE(service_->Ready()) << "the service's stand-in did not come up";
    }
    void StopService() { service_.reset(); }

    // The remote back end's WLAN part with the core's manager over it, initialised.
    void Connect(bool expectService = true) {
        RemoteHostedNetwork::Events events;
        events.message = [this](const std::string& text) {
            std::lock_guard<std::mutex> guard(lock_);
            messages_.push_back(text);
        };
        events.presence = [this](bool present) {
            std::lock_guard<std::mutex> guard(lock_);
            presence_.push_back(present);
        };
        network_ = std::make_unique<RemoteHostedNetwork>(events);
        std::string error;
        link_ = client::ServiceLink::Connect({bus::kServiceName, bus::kObjectPath}, &error);
        ASSERT_NE(link_, nullptr) << error;
        network_->Attach(link_.get());
        link_->Listen(network_.get());
        EXPECT_EQ(network_->WaitForFirstFetch(60s), expectService);
        manager_ = std::make_unique<CWifiManager>(*network_, codePage_);
        ASSERT_EQ(manager_->Initialize(), S_OK);
        ASSERT_EQ(manager_->RegisterSink(&sink_), S_OK);
    }

    bool SinkSaw(const std::vector<std::string>& calls) {
        return Eventually([&] { return sink_.Calls() == calls; });
    }
    std::vector<std::string> Messages() {
        std::lock_guard<std::mutex> guard(lock_);
        return messages_;
    }
    std::string ServiceState() {
        char* state = nullptr;
        std::string out;
        if (sd_bus_get_property_string(service_->Bus().Get(), bus::kServiceName, bus::kObjectPath,
                                       bus::kHotspotInterface, "State", nullptr, &state) >= 0) {
            out = state;
        }
        free(state);
        return out;
    }
    bool Join(std::uint8_t last, const char* ip = "192.168.137.20", const char* name = "phone") {
        char mac[18];
        std::snprintf(mac, sizeof mac, "02:11:22:33:44:%02x", last);
        return service_->CallHook(kTest, "Join", "sss", mac, ip, name);
    }

    testing::PrivateSystemBus bus_;
    std::unique_ptr<testing::MockService> service_;
    lnx::Utf8CodePage codePage_;
    RecordingSink sink_;
    std::unique_ptr<RemoteHostedNetwork> network_;
    std::unique_ptr<client::ServiceLink> link_;
    std::unique_ptr<CWifiManager> manager_;
    std::mutex lock_;
    std::vector<std::string> messages_;
    std::vector<bool> presence_;
};

TEST_F(RemoteWlanTest, TheManagerReadsTheServicesSettings) {
    StartService();
    Connect();
    std::u16string name;
    std::uint32_t maxPeers = 0;
    bool started = true;
    ASSERT_EQ(manager_->GetName(&name), S_OK);
    ASSERT_EQ(manager_->GetMaxPeers(&maxPeers), S_OK);
    ASSERT_EQ(manager_->IsStarted(&started), S_OK);
    EXPECT_EQ(name, u"Quillmoor Test");
    EXPECT_EQ(maxPeers, 8u);
    EXPECT_FALSE(started);
    EXPECT_EQ(network_->InterfaceName(), "wlan0");
    // The hotspot's interface under the GUID its connection carries in the sharing objects.
    qm::Guid device;
    ASSERT_EQ(manager_->GetDeviceId(&device), S_OK);
    EXPECT_EQ(device, lnx::InterfaceGuid("wlan0"));
}

TEST_F(RemoteWlanTest, NewSettingsAndKeyReachTheService) {
    StartService();
    Connect();
    ASSERT_EQ(manager_->SetNameAndMaxPeers(u"Caf\u00e9 net", 5), S_OK);
    ASSERT_EQ(manager_->SetKey(u"correct horse"), S_OK);
    std::u16string key;
    ASSERT_EQ(manager_->GetKey(&key), S_OK);
    EXPECT_EQ(key, u"correct horse");

    // A second manager reads what the first stored: the name's UTF-8 bytes came through whole.
    CWifiManager second(*network_, codePage_);
    ASSERT_EQ(second.Initialize(), S_OK);
    std::u16string name;
    std::uint32_t maxPeers = 0;
    ASSERT_EQ(second.GetName(&name), S_OK);
    ASSERT_EQ(second.GetMaxPeers(&maxPeers), S_OK);
    EXPECT_EQ(name, u"Caf\u00e9 net");
    EXPECT_EQ(maxPeers, 5u);
}

TEST_F(RemoteWlanTest, StartStopAndAPeerThatAppearsOnce) {
    StartService();
    Connect();
    ASSERT_EQ(manager_->StartUsing(), S_OK);
    ASSERT_TRUE(SinkSaw({"Started"}));
    ASSERT_TRUE(Join(0x06));
    ASSERT_TRUE(Join(0x06));  // the service says it twice: the window lists it once
    ASSERT_TRUE(Join(0x07));
    ASSERT_TRUE(SinkSaw({"Started", "Joined:06", "Joined:07"}));
    EXPECT_EQ(manager_->JoinedStations().size(), 2u);
    ASSERT_EQ(manager_->StopUsing(), S_OK);
    ASSERT_TRUE(SinkSaw({"Started", "Joined:06", "Joined:07", "Left:06", "Left:07", "Stopped"}));
    EXPECT_EQ(ServiceState(), "idle");
    EXPECT_EQ(manager_->StopUsing(), QM_E_INVALID_STATE);
}

// A client's address look-up pauses until the service has news of its peers: a thread waiting
// is woken by it, and news that came while a thread was busy is not missed by its next wait.
TEST_F(RemoteWlanTest, PeerNewsEndsTheLookUpsPause) {
    StartService();
    Connect();
    ASSERT_EQ(manager_->StartUsing(), S_OK);
    ASSERT_TRUE(SinkSaw({"Started"}));
    network_->WaitForPeerNews(0ms);  // what the fetch brought
    EXPECT_FALSE(network_->WaitForPeerNews(0ms)) << "no news since";

    std::promise<void> waiting;
    bool woken = false;
    std::thread lookUp([&] {
        network_->WaitForPeerNews(0ms);
        waiting.set_value();
        woken = network_->WaitForPeerNews(60s);
    });
    waiting.get_future().wait();
    ASSERT_TRUE(Join(0x06));
    lookUp.join();
    EXPECT_TRUE(woken);

    ASSERT_TRUE(SinkSaw({"Started", "Joined:06"}));  // this thread was busy meanwhile
    EXPECT_TRUE(network_->WaitForPeerNews(60s));
    EXPECT_FALSE(network_->WaitForPeerNews(0ms));
}

// A start's reply may come before the news that the network is active; what arrives in between
// (here a radio change) must not make the window forget its start.
TEST_F(RemoteWlanTest, AStartIsKeptWhileItsNewsIsOnTheWay) {
    StartService();
    Connect();
    ASSERT_TRUE(service_->CallHook("org.quillmoor.Test", "HoldStateSignal", "b", 1));
    ASSERT_EQ(manager_->StartUsing(), S_OK);
    ASSERT_TRUE(service_->CallHook(kTest, "Radio", "bb", 0, 1));
    // Signals are handled in order: once this warning is here, the radio change was too.
    ASSERT_TRUE(service_->CallHook("org.quillmoor.Test", "Warn", "s", "after the radio"));
    ASSERT_TRUE(Eventually([&] {
        const auto m = Messages();
        return !m.empty() && m.back() == "after the radio";
    }));
    ASSERT_TRUE(service_->CallHook("org.quillmoor.Test", "ReleaseStateSignal", ""));
    ASSERT_TRUE(SinkSaw({"Started"}));
    EXPECT_EQ(manager_->StopUsing(), S_OK);
    EXPECT_TRUE(SinkSaw({"Started", "Stopped"}));
}

TEST_F(RemoteWlanTest, ClosingTheHandleUndoesItsStart) {
    StartService();
    Connect();
    ASSERT_EQ(manager_->StartUsing(), S_OK);
    ASSERT_EQ(ServiceState(), "active");
    manager_.reset();
    EXPECT_EQ(ServiceState(), "idle");
}

TEST_F(RemoteWlanTest, ARefusedCallerGetsAccessDeniedAndChangesNothing) {
    StartService();
    Connect();
    ASSERT_TRUE(service_->CallHook("org.quillmoor.Test", "SetRefuse", "b", 1));
    EXPECT_EQ(manager_->StartUsing(), kAccessDenied);
    EXPECT_EQ(manager_->SetNameAndMaxPeers(u"Other", 3), kAccessDenied);
    std::u16string name;
    ASSERT_EQ(manager_->GetName(&name), S_OK);
    EXPECT_EQ(name, u"Quillmoor Test");  // the refused write is not cached
    EXPECT_EQ(ServiceState(), "idle");
}

// A start the service refuses in words: the window gets the code its core knows for the kind
// and the service's sentence for its message box; nothing stays started.
TEST_F(RemoteWlanTest, ARefusedStartKeepsTheServicesWords) {
    StartService();
    Connect();
    ASSERT_TRUE(service_->CallHook(kTest, "FailNextStart", "ss", "RadioBlocked",
                                   "Wi-Fi is switched off (rfkill soft block on phy0)."));
    EXPECT_EQ(manager_->StartUsing(), HRESULT_FROM_WIN32(ERROR_NOT_READY));
    EXPECT_EQ(network_->TakeLastRefusal(), u"Wi-Fi is switched off (rfkill soft block on phy0).");
    EXPECT_EQ(network_->TakeLastRefusal(), u"");
    EXPECT_EQ(ServiceState(), "idle");
    EXPECT_EQ(manager_->StopUsing(), QM_E_INVALID_STATE);
}

TEST_F(RemoteWlanTest, WithoutTheServiceTheNetworkIsUnavailable) {
    Connect(false);
    EXPECT_EQ(sink_.Calls(), (std::vector<std::string>{"Unavailable"}));
    EXPECT_EQ(manager_->StartUsing(), kServiceNotActive);
    bool started = true;
    ASSERT_EQ(manager_->IsStarted(&started), S_OK);
    EXPECT_FALSE(started);
    std::lock_guard<std::mutex> guard(lock_);
    EXPECT_EQ(presence_, std::vector<bool>{false});
}

TEST_F(RemoteWlanTest, ARestartedServiceIsPickedUpAgain) {
    StartService();
    Connect();
    ASSERT_EQ(manager_->StartUsing(), S_OK);
    ASSERT_TRUE(Join(0x06));
    ASSERT_TRUE(SinkSaw({"Started", "Joined:06"}));
    StopService();
    ASSERT_TRUE(SinkSaw({"Started", "Joined:06", "Left:06", "Stopped", "Unavailable"}));
    StartService();
    ASSERT_TRUE(
        SinkSaw({"Started", "Joined:06", "Left:06", "Stopped", "Unavailable", "Available"}));
    sink_.Clear();
    ASSERT_EQ(manager_->StartUsing(), S_OK);
    ASSERT_TRUE(Join(0x08));
    ASSERT_TRUE(SinkSaw({"Started", "Joined:08"}));
    std::lock_guard<std::mutex> guard(lock_);
    EXPECT_EQ(presence_, (std::vector<bool>{true, false, true}));
}

TEST_F(RemoteWlanTest, TheServicesWarningsArriveOnce) {
    StartService();
    ASSERT_TRUE(service_->CallHook("org.quillmoor.Test", "Warn", "s", "earlier warning"));
    Connect();
    ASSERT_TRUE(Eventually([&] { return Messages().size() == 1; }));
    ASSERT_TRUE(service_->CallHook("org.quillmoor.Test", "Warn", "s", "a firewall drops DHCP"));
    ASSERT_TRUE(Eventually([&] { return Messages().size() == 2; }));
    network_->WaitIdle();
    EXPECT_EQ(Messages(), (std::vector<std::string>{"earlier warning", "a firewall drops DHCP"}));
}

}  // namespace
}  // namespace qm::remote
