#include "platform/tethering/tethering_radio.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>

#include "fake_tethering.h"
#include "platform/hosted/hosted_network_service.h"
#include "platform/tethering/tethering_names.h"

namespace qm::tethering {
namespace {

using testing::FakeTethering;
using testing::kCellular;
using testing::kEthernet;

constexpr MacAddress kA{0x02, 0, 0, 0, 0, 0xA1};
constexpr MacAddress kB{0x02, 0, 0, 0, 0, 0xB2};
constexpr MacAddress kC{0x02, 0, 0, 0, 0, 0xC3};
constexpr qm::Guid kHotspotAdapter{0x4070A001, 7, 7, {7}};

// The hosted-network service on the Mobile Hotspot radio, as the Windows back end builds it,
// with a fake manager below and the window's choice of connection set by the test.
class TetheringRadioTest : public ::testing::Test {
protected:
    TetheringRadioTest() {
        TetheringRadio::Options options;
        options.chosenProfile = [this]() -> std::optional<qm::Guid> {
            std::lock_guard<std::mutex> guard(choiceLock_);
            return chosen_;
        };
        options.adapterId = kHotspotAdapter;
        options.pollInterval = std::chrono::hours(1);  // the test polls
        options.names = &names_;
        auto radio = std::make_unique<TetheringRadio>(tethering_, options);
        radio_ = radio.get();
        hosted::StoredSettings settings;
        settings.configured = true;
        settings.ssid = "Meadow";
        settings.maxPeers = 8;
        settings.primaryKey = "primarykey123456";
        hosted::HostedNetworkService::Parts parts;
        parts.radio = std::move(radio);
        parts.store = std::make_unique<hosted::MemorySettingsStore>(settings);
        service_ = std::make_unique<hosted::HostedNetworkService>(
            std::move(parts), hosted::HostedNetworkService::Options{"PC", 1});
        EXPECT_EQ(service_->OpenHandle(wlan::kClientVersion, &version_, &handle_), ERROR_SUCCESS);
    }
    ~TetheringRadioTest() override { service_.reset(); }

    void Choose(std::optional<qm::Guid> profile) {
        std::lock_guard<std::mutex> guard(choiceLock_);
        chosen_ = profile;
    }
    // One round of the service thread's polling, complete with its notifications.
    void Poll() {
        const int before = tethering_.StateReads();
        service_->Report([this](hosted::RadioEvents&) { radio_->RequestPoll(); });
        while (tethering_.StateReads() == before) {
            std::this_thread::yield();
        }
        service_->WaitIdle();
    }
    Win32Error Start() { return service_->HostedNetworkStartUsing(handle_); }

    FakeTethering tethering_;
    TetheringNames names_{nullptr};
    TetheringRadio* radio_ = nullptr;
    std::unique_ptr<hosted::HostedNetworkService> service_;
    wlan::HANDLE handle_ = nullptr;
    std::uint32_t version_ = 0;

private:
    std::mutex choiceLock_;
    std::optional<qm::Guid> chosen_;
};

TEST_F(TetheringRadioTest, StartHandsTheNameAndKeyToTheChosenConnectionOrTheInternetOne) {
    // No choice yet: the connection that reaches the Internet; the service's primary key.
    ASSERT_EQ(Start(), ERROR_SUCCESS);
    EXPECT_EQ(tethering_.StartedProfile(), kEthernet);
    EXPECT_EQ(tethering_.StartedWith().ssid, "Meadow");
    EXPECT_EQ(tethering_.StartedWith().passphrase, "primarykey123456");
    EXPECT_EQ(service_->State(), wlan::wlan_hosted_network_active);

    // A passphrase set through the API (its NUL counted) and a chosen connection win.
    ASSERT_EQ(service_->HostedNetworkForceStop(handle_), ERROR_SUCCESS);
    const std::uint8_t key[] = "the-new-passphrase";
    ASSERT_EQ(service_->HostedNetworkSetSecondaryKey(handle_, sizeof key, key, true, true),
              ERROR_SUCCESS);
    Choose(kCellular);
    ASSERT_EQ(Start(), ERROR_SUCCESS);
    EXPECT_EQ(tethering_.StartedProfile(), kCellular);
    EXPECT_EQ(tethering_.StartedWith().passphrase, "the-new-passphrase");
    EXPECT_EQ(tethering_.Stops(), 1);
}

TEST_F(TetheringRadioTest, AFailedStartKeepsTheManagersCodeAndLeavesNothingRunning) {
    const HRESULT refused = static_cast<HRESULT>(0x80070015);  // the Wi-Fi adapter is off
    tethering_.RefuseStart(refused, u"WiFiDeviceOff");
    const Win32Error result = Start();
    EXPECT_EQ(HRESULT_FROM_WIN32(result), refused);
    EXPECT_EQ(service_->State(), wlan::wlan_hosted_network_idle);
    EXPECT_GE(tethering_.Stops(), 1);

    // Nothing to share at all: refused before the manager is asked.
    tethering_.RefuseStart(S_OK, u"");
    tethering_.SetInternet(qm::Guid{});
    const int starts = tethering_.Starts();
    EXPECT_EQ(Start(), ERROR_NOT_FOUND);
    EXPECT_EQ(tethering_.Starts(), starts);
}

TEST_F(TetheringRadioTest, TheClientListFollowsTheManagersList) {
    tethering_.SetClients({kA, kB});
    ASSERT_EQ(Start(), ERROR_SUCCESS);
    EXPECT_EQ(service_->Peers(), (std::vector<MacAddress>{kA, kB}));

    tethering_.SetClients({kB, kC, kC});  // listed twice: one client
    Poll();
    EXPECT_EQ(service_->Peers(), (std::vector<MacAddress>{kB, kC}));
    // Their names answer the window's reverse lookups.
    EXPECT_EQ(names_.GetHostByAddr({192, 168, 137, 20}), "phone.local");

    tethering_.SetClients({});
    Poll();
    EXPECT_TRUE(service_->Peers().empty());
}

TEST_F(TetheringRadioTest, OperationalStatesDecideWhetherTheNetworkStaysActive) {
    ASSERT_EQ(Start(), ERROR_SUCCESS);
    tethering_.SetClients({kA});
    for (const OperationalState state :
         {OperationalState::kOn, OperationalState::kInTransition, OperationalState::kUnknown}) {
        tethering_.SetState(state);
        Poll();
        EXPECT_EQ(service_->State(), wlan::wlan_hosted_network_active) << static_cast<int>(state);
    }
    EXPECT_EQ(service_->Peers(), std::vector<MacAddress>{kA});

    // Turned off in Windows' own settings: the network is idle, its clients gone.
    tethering_.SetState(OperationalState::kOff);
    Poll();
    EXPECT_EQ(service_->State(), wlan::wlan_hosted_network_idle);
    EXPECT_TRUE(service_->Peers().empty());
}

TEST_F(TetheringRadioTest, AnotherConnectionChosenWhileActiveStartsTheHotspotAgainOnIt) {
    tethering_.SetClients({kA});
    ASSERT_EQ(Start(), ERROR_SUCCESS);
    ASSERT_EQ(tethering_.StartedProfile(), kEthernet);

    Poll();  // the same choice: nothing restarts
    EXPECT_EQ(tethering_.Starts(), 1);

    Choose(kCellular);
    Poll();
    EXPECT_EQ(tethering_.Starts(), 2);
    EXPECT_EQ(tethering_.StartedProfile(), kCellular);
    EXPECT_EQ(service_->State(), wlan::wlan_hosted_network_active);
    EXPECT_EQ(service_->Peers(), std::vector<MacAddress>{kA});  // joined again

    Choose(std::nullopt);  // sharing switched off on the way to a stop: no restart
    Poll();
    EXPECT_EQ(tethering_.Starts(), 2);

    ASSERT_EQ(service_->HostedNetworkForceStop(handle_), ERROR_SUCCESS);
    EXPECT_EQ(tethering_.Stops(), 2);
}

TEST_F(TetheringRadioTest, TheStatusNamesTheHotspotsAdapterForTheSharingRecords) {
    ASSERT_EQ(Start(), ERROR_SUCCESS);
    wlan::WLAN_HOSTED_NETWORK_STATUS* status = nullptr;
    ASSERT_EQ(service_->HostedNetworkQueryStatus(handle_, &status), ERROR_SUCCESS);
    EXPECT_EQ(status->IPDeviceID, kHotspotAdapter);
    service_->FreeMemory(status);
    EXPECT_EQ(radio_->MaxPeers(), 8u);
}

// A resolver that knows one address, standing in for the system's.
class OneName final : public Resolver {
public:
    std::optional<std::string> GetHostByAddr(const Ipv4Address& address) override {
        if (address == Ipv4Address{10, 0, 0, 1}) {
            return "router";
        }
        return std::nullopt;
    }
};

TEST(TetheringNamesTest, ClientsNamesComeFirstThenTheSystemsResolver) {
    OneName system;
    TetheringNames names(&system);
    names.Update({{kA, {u"192.168.137.14", u"pixel.mshome.net", u"fe80::1"}},
                  {kB, {u"192.168.137.15"}},  // no name: left to the system
                  {kC, {u"laptop", u"192.168.137.16", u"192.168.137.17"}},
                  {kC, {u"bad", u"192.168.137.256", u"1.2.3", u"1..2.3"}}});
    const struct {
        Ipv4Address address;
        std::optional<std::string> name;
    } table[] = {
        {{192, 168, 137, 14}, "pixel.mshome.net"},
        {{192, 168, 137, 15}, std::nullopt},
        {{192, 168, 137, 16}, "laptop"},
        {{192, 168, 137, 17}, "laptop"},
        {{10, 0, 0, 1}, "router"},
        {{1, 2, 3, 0}, std::nullopt},
    };
    for (const auto& row : table) {
        EXPECT_EQ(names.GetHostByAddr(row.address), row.name)
            << int{row.address[2]} << "." << int{row.address[3]};
    }
    names.Update({});  // gone from the hotspot: forgotten
    EXPECT_EQ(names.GetHostByAddr({192, 168, 137, 14}), std::nullopt);
}

}  // namespace
}  // namespace qm::tethering
