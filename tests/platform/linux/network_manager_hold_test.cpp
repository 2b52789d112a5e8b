// The hotspot interface taken from NetworkManager and given back, against python3-dbusmock's
// NetworkManager template on a private system bus: a managed interface is taken (unmanaged at
// run time) and given back on stop and, after a killed run, by the next start; an unmanaged or
// unknown one is left alone; without NetworkManager nothing happens and nothing is said.
#include "platform/linux/wlan/network_manager_hold.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "notification_log.h"
#include "platform/linux/common/log.h"
#include "platform/linux/wlan/linux_hosted_network.h"
#include "private_bus.h"
#include "private_netns.h"
#include "temp_dir.h"
#include "util/text.h"
#include "wired_lab.h"

namespace qm::lnx {
namespace {

using namespace wlan;

const ::testing::Environment* const kNetns =
    ::testing::AddGlobalTestEnvironment(new testing::PrivateNetnsEnvironment);

constexpr char kName[] = "org.freedesktop.NetworkManager";
constexpr char kPath[] = "/org/freedesktop/NetworkManager";
constexpr char kDevice[] = "org.freedesktop.NetworkManager.Device";
constexpr char kMock[] = "org.freedesktop.DBus.Mock";
constexpr std::uint32_t kActivated = 100;

// The back end's messages (what the event log and the Message signal get).
class MessageLog {
public:
    MessageLog() {
        SetBackEndLogSink([this](std::u16string_view text) {
            std::lock_guard<std::mutex> guard(lock_);
            lines_.push_back(qm::Utf16ToUtf8(text));
        });
    }
    ~MessageLog() { SetBackEndLogSink({}); }
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> guard(lock_);
        return std::exchange(lines_, {});
    }

private:
    std::mutex lock_;
    std::vector<std::string> lines_;
};

class NetworkManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus_.Ready()) << "dbus-daemon did not start";
        stateDir_ = tmp_.Sub("state");
    }

    void StartNetworkManager() {
        nm_ = qm::testing::MockService::Template(bus_.Folder(), kName, kPath, "networkmanager");
        ASSERT_TRUE(nm_->Ready()) << "python3-dbusmock did not come up";
        // dbusmock owns its name a moment before the template's object answers.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (sd_bus_call_method(nm_->Bus().Get(), kName, kPath, kName, "GetDevices", nullptr,
                                  nullptr, "") < 0) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline)
                << "python3-dbusmock's NetworkManager did not answer";
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // NetworkManager answers an interface it does not know with UnknownDevice (the
        // template has no such error).
        ASSERT_TRUE(nm_->AddMethod(
            kName, "GetDeviceByIpIface", "s", "o",
            "found = None\n"
            "for p, o in objects.items():\n"
            "    if '/Devices/' in p and o.props.get('" +
                std::string(kDevice) +
                "', {}).get('Interface') == args[0]: found = p\n"
                "if found is None: raise dbus.exceptions.DBusException('No device found for the "
                "requested iface.', name='org.freedesktop.NetworkManager.UnknownDevice')\n"
                "ret = found"));
    }
    // A Wi-Fi device of NetworkManager's, managed or not; returns its object path.
    std::string AddWifi(const std::string& interfaceName, bool managed) {
        sd_bus_message* reply = nullptr;
        const char* path = nullptr;
        std::string out;
        if (sd_bus_call_method(nm_->Bus().Get(), kName, kPath, kMock, "AddWiFiDevice", nullptr,
                               &reply, "ssi", ("dev_" + interfaceName).c_str(),
                               interfaceName.c_str(), kActivated) >= 0 &&
            sd_bus_message_read(reply, "s", &path) >= 0) {
            out = path;
        }
        sd_bus_message_unref(reply);
        if (!out.empty() && !managed) {
            SetManaged(out, false);
        }
        return out;
    }
    void SetManaged(const std::string& device, bool managed) {
        EXPECT_GE(sd_bus_set_property(nm_->Bus().Get(), kName, device.c_str(), kDevice, "Managed",
                                      nullptr, "b", managed ? 1 : 0),
                  0);
    }
    // "yes", "no", or "<no answer>".
    std::string Managed(const std::string& device) {
        int value = 0;
        if (sd_bus_get_property_trivial(nm_->Bus().Get(), kName, device.c_str(), kDevice, "Managed",
                                        nullptr, 'b', &value) < 0) {
            return "<no answer>";
        }
        return value != 0 ? "yes" : "no";
    }
    bool Recorded() const { return std::filesystem::exists(stateDir_ + "/networkmanager.taken"); }

    qm::testing::PrivateSystemBus bus_;
    testing::TempDir tmp_;
    std::string stateDir_;
    std::unique_ptr<qm::testing::MockService> nm_;
    MessageLog messages_;
};

TEST_F(NetworkManagerTest, ManagedInterfaceTakenAndGivenBackOthersLeftAlone) {
    const struct {
        const char* what;
        const char* known;  // the interface NetworkManager has ("" none)
        bool managed;
        bool taken;
        const char* during;  // Managed while the hotspot runs
        std::vector<std::string> messages;
    } cases[] = {
        {"managed",
         "wlan0",
         true,
         true,
         "no",
         {"took wlan0 from NetworkManager for the hotspot", "gave wlan0 back to NetworkManager"}},
        {"unmanaged", "wlan0", false, false, "no", {}},
        {"not NetworkManager's", "wlan7", true, false, "yes", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StartNetworkManager();
        ASSERT_FALSE(HasFatalFailure());
        const std::string device = AddWifi(c.known, c.managed);
        ASSERT_FALSE(device.empty());
        const std::string before = Managed(device);

        NetworkManagerHold hold(stateDir_);
        EXPECT_EQ(hold.Take("wlan0"), c.taken);
        EXPECT_EQ(Managed(device), c.during);
        EXPECT_EQ(Recorded(), c.taken);
        hold.GiveBack();
        EXPECT_EQ(Managed(device), before);
        EXPECT_FALSE(Recorded());
        EXPECT_EQ(messages_.Take(), c.messages);
        nm_.reset();
    }
}

// What a later give-back finds: the record of a dead run is enough; an interface someone gave
// back meanwhile, or a NetworkManager that went away (its runtime changes with it), leaves
// nothing to do and no record.
TEST_F(NetworkManagerTest, GiveBackFromTheRecordOnly) {
    StartNetworkManager();
    ASSERT_FALSE(HasFatalFailure());
    const std::string wlan0 = AddWifi("wlan0", true);
    const std::string wlan1 = AddWifi("wlan1", true);

    // Two takes (the hotspot interface and a second one) in one record, given back by a hold
    // that took nothing itself.
    ASSERT_TRUE(NetworkManagerHold(stateDir_).Take("wlan0"));
    ASSERT_TRUE(NetworkManagerHold(stateDir_).Take("wlan1"));
    EXPECT_EQ(Managed(wlan0) + Managed(wlan1), "nono");
    NetworkManagerHold(stateDir_).GiveBack();
    EXPECT_EQ(Managed(wlan0) + Managed(wlan1), "yesyes");
    EXPECT_FALSE(Recorded());
    messages_.Take();

    ASSERT_TRUE(NetworkManagerHold(stateDir_).Take("wlan0"));
    SetManaged(wlan0, true);
    NetworkManagerHold(stateDir_).GiveBack();
    EXPECT_EQ(Managed(wlan0), "yes");
    EXPECT_FALSE(Recorded());
    EXPECT_EQ(messages_.Take(),
              std::vector<std::string>{"took wlan0 from NetworkManager for the hotspot"});

    ASSERT_TRUE(NetworkManagerHold(stateDir_).Take("wlan0"));
    nm_.reset();
    messages_.Take();
    NetworkManagerHold(stateDir_).GiveBack();
    EXPECT_FALSE(Recorded());
    EXPECT_EQ(messages_.Take(), std::vector<std::string>{});
}

TEST_F(NetworkManagerTest, WithoutNetworkManagerNothingHappensAndNothingIsSaid) {
    NetworkManagerHold hold(stateDir_);
    EXPECT_FALSE(hold.Take("wlan0"));
    EXPECT_FALSE(Recorded());
    hold.GiveBack();
    EXPECT_EQ(messages_.Take(), std::vector<std::string>{});
}

// The whole path: the hosted network on a wired lab interface that NetworkManager manages.
// Started, NetworkManager lets go of it; stopped, it has it back. A run killed while the hotspot
// runs leaves it unmanaged; the next run's clean-up gives it back.
TEST_F(NetworkManagerTest, HostedNetworkTakesTheInterfaceUntilStopOrTheNextStart) {
    QM_REQUIRE_PRIVATE_NETNS();
    testing::WiredLab lab("qmnm0", tmp_.Path());
    lab.Create();
    ASSERT_FALSE(HasFatalFailure());
    StartNetworkManager();
    ASSERT_FALSE(HasFatalFailure());
    const std::string device = AddWifi("qmnm0", true);

    HostedNetworkOptions options;
    options.runDir = tmp_.Sub("run");
    options.stateDir = stateDir_;
    options.interfaceName = "qmnm0";
    options.driver = HostapdDriver::kWired;
    options.eapUserFile = lab.EapUsers();
    options.hostName = "TESTHOST";
    const auto start = [&options](LinuxHostedNetwork& service) {
        HANDLE h = nullptr;
        std::uint32_t version = 0;
        return service.OpenHandle(2, &version, &h) == ERROR_SUCCESS &&
               service.HostedNetworkInitSettings(h) == ERROR_SUCCESS &&
               service.HostedNetworkStartUsing(h) == ERROR_SUCCESS && service.HostapdPid() > 0;
    };
    {
        LinuxHostedNetwork service(options);
        ASSERT_TRUE(start(service));
        EXPECT_EQ(Managed(device), "no");
        EXPECT_TRUE(Recorded());
        HANDLE h = nullptr;
        std::uint32_t version = 0;
        ASSERT_EQ(service.OpenHandle(2, &version, &h), ERROR_SUCCESS);
        ASSERT_EQ(service.HostedNetworkForceStop(h), ERROR_SUCCESS);
        EXPECT_EQ(Managed(device), "yes");
        EXPECT_FALSE(Recorded());
    }
    EXPECT_EQ(messages_.Take(),
              (std::vector<std::string>{"took qmnm0 from NetworkManager for the hotspot",
                                        "gave qmnm0 back to NetworkManager"}));

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto* dying = new LinuxHostedNetwork(options);
        ::kill(::getpid(), start(*dying) ? SIGKILL : SIGTERM);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(Managed(device), "no");
    EXPECT_TRUE(Recorded());
    LinuxHostedNetwork::CleanupLeftovers(options.runDir, options.stateDir);
    EXPECT_EQ(Managed(device), "yes");
    EXPECT_FALSE(Recorded());
    const std::vector<std::string> lines = messages_.Take();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "gave qmnm0 back to NetworkManager"),
              lines.end());
}

}  // namespace
}  // namespace qm::lnx
