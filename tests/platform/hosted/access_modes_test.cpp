// The hosted-network service's access modes over a fake radio: who joins in each mode, who
// waits, what is stored and what the running radio is told, and that a change the store or
// the radio refuses leaves everything as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "dispatch_harness.h"
#include "fake_radio.h"
#include "platform/hosted/hosted_network_service.h"

namespace qm::hosted {
namespace {

using namespace wlan;
using testing::FakeRadio;
using testing::FakeStore;
using testing::Received;
using testing::Recorder;
using Macs = std::vector<MacAddress>;

// A first byte of 0x02 marks a locally administered unicast address, so these belong to no maker's
// range.
constexpr MacAddress kPhone{0x02, 0, 0, 0, 0, 0xA1};
constexpr MacAddress kLaptop{0x02, 0, 0, 0, 0, 0xB2};
constexpr MacAddress kTablet{0x02, 0, 0, 0, 0, 0xC3};

// The service owns the fake radio and store, while the fixture keeps plain pointers to them, to
// set up answers beforehand and to read what the service told them. A test calls Make for its
// lists and mode, adjusts the fakes, then calls Start.
class AccessModesTest : public ::testing::Test {
protected:
    // Gives each test an open network with empty lists; a test that needs another calls Make
    // again, which replaces this one.
    void SetUp() override { Make({}); }
    void TearDown() override {
        if (service_ != nullptr) {
            EXPECT_EQ(service_->CloseHandle(handle_), ERROR_SUCCESS);
        }
    }

    // A configured network with these lists and mode in its store.
    void Make(Macs allowed, AccessMode mode = AccessMode::kOpen, Macs blocked = {},
              bool accessModes = true) {
        // On a second call the old service goes first, and its radio and store with it, so radio_
        // and store_ point at nothing until they are set again below.
        if (service_ != nullptr) {
            EXPECT_EQ(service_->CloseHandle(handle_), ERROR_SUCCESS);
            service_.reset();
        }
        StoredSettings s;
        s.configured = true;
        s.ssid = "Meadow";
        // More places than the three test devices, so a refused join is never a matter of room.
        s.maxPeers = 8;
        s.primaryKey = "primarykey123456";
        s.accessMode = mode;
        s.allowed = std::move(allowed);
        s.blocked = std::move(blocked);
        auto radio = std::make_unique<FakeRadio>();
        auto store = std::make_unique<FakeStore>(s);
        radio->accessModes = accessModes;
        // Taken before the moves below, which leave the local pointers empty.
        radio_ = radio.get();
        store_ = store.get();
        HostedNetworkService::Parts parts;
        parts.radio = std::move(radio);
        parts.store = std::move(store);
        service_ = std::make_unique<HostedNetworkService>(std::move(parts),
                                                          HostedNetworkService::Options{"H", 7});
        // The old service is gone by now, so what is recorded from here on comes from the new one.
        recorder_.Clear();
        std::uint32_t version = 0;
        ASSERT_EQ(service_->OpenHandle(2, &version, &handle_), ERROR_SUCCESS);
        // Departures() reads what this registration delivers to the recorder.
        ASSERT_EQ(service_->RegisterNotification(handle_, WLAN_NOTIFICATION_SOURCE_HNWK, true,
                                                 &Recorder::Callback, &recorder_),
                  ERROR_SUCCESS);
    }
    void Start() { ASSERT_EQ(service_->HostedNetworkStartUsing(handle_), ERROR_SUCCESS); }
    // A station authenticates, as the radio reports it on the service's thread.
    bool Join(const MacAddress& mac) {
        bool joined = false;
        // The lambda writes to a local of this function, so Drain has to see it run before Join
        // returns. The result is the service's own answer: false means the station was turned
        // away.
        radio_->Post([&](RadioEvents& events) { joined = events.PeerJoined(mac); });
        radio_->Drain();
        // Lets the service finish what the join set off, so that the caller can check lists and
        // notifications straight away.
        service_->WaitIdle();
        return joined;
    }
    Macs Waiting() {
        // Starts with an entry in it, so a call that succeeds without clearing or filling the list
        // is noticed: when nobody waits the result must be {}, not {kTablet}.
        Macs macs{kTablet};
        EXPECT_EQ(service_->WaitingDevices(&macs), ERROR_SUCCESS);
        return macs;
    }
    Macs Allowed() {
        // Pre-filled for the same reason as in Waiting().
        Macs macs{kTablet};
        EXPECT_EQ(service_->AllowedDevices(&macs), ERROR_SUCCESS);
        return macs;
    }
    // The reasons of the departures notified so far.
    std::vector<WLAN_HOSTED_NETWORK_REASON> Departures() {
        // Notifications arrive on their own time; without the wait a departure just caused could
        // be missed.
        service_->WaitIdle();
        std::vector<WLAN_HOSTED_NETWORK_REASON> out;
        for (const Received& r : recorder_.Got()) {
            WLAN_HOSTED_NETWORK_DATA_PEER_STATE_CHANGE c{};
            // The size is compared before the copy, so only a notification that fills the
            // structure exactly is read as one.
            if (r.code != wlan_hosted_network_peer_state_change || r.bytes.size() != sizeof c) {
                continue;
            }
            std::memcpy(&c, r.bytes.data(), sizeof c);
            // A peer whose new state is "invalid" has left; arrivals carry another state and are
            // passed over.
            if (c.NewState.PeerAuthState == wlan_hosted_network_peer_state_invalid) {
                out.push_back(c.PeerStateChangeReason);
            }
        }
        return out;
    }

    // Declared before service_ and so destroyed after it: the service holds a pointer to it for
    // the callback.
    Recorder recorder_;
    // Owned by the service, as is the store; valid only until the next Make.
    FakeRadio* radio_ = nullptr;
    FakeStore* store_ = nullptr;
    std::unique_ptr<HostedNetworkService> service_;
    HANDLE handle_ = nullptr;
};

TEST_F(AccessModesTest, TheAllowListLetsInOnlyItsDevicesAndTurnsTheOthersOut) {
    Make({kPhone}, AccessMode::kAllowList);
    // Has to be set before Start. The laptop is on no list and stands for a station the radio
    // already has when the service takes over.
    radio_->peersAtStart = {kPhone, kLaptop};
    Start();
    EXPECT_EQ(radio_->mode, AccessMode::kAllowList) << "the start hands the mode over";
    EXPECT_EQ(radio_->admitted, Macs({kPhone}));
    EXPECT_EQ(service_->Peers(), Macs({kPhone})) << "an unlisted station there at the start";

    // One that gets past the radio is turned away, with no arrival.
    EXPECT_FALSE(Join(kTablet));
    // Only the tablet: the laptop was left out of the peers at the start without a revoke.
    EXPECT_EQ(radio_->revoked, Macs({kTablet}));
    EXPECT_TRUE(Waiting().empty()) << "nobody waits in this mode";

    // Allowed, it joins; forgotten, it leaves at once with the reason "user action".
    ASSERT_EQ(service_->AllowDevice(kTablet), ERROR_SUCCESS);
    EXPECT_EQ(radio_->admitted, Macs({kPhone, kTablet}));
    EXPECT_TRUE(Join(kTablet));
    ASSERT_EQ(service_->ForgetDevice(kPhone), ERROR_SUCCESS);
    EXPECT_EQ(service_->Peers(), Macs({kTablet}));
    // Exactly one departure, the phone's. Neither the laptop at the start nor the tablet's refused
    // join counts as one, since they never arrived.
    EXPECT_EQ(Departures(),
              std::vector<WLAN_HOSTED_NETWORK_REASON>({wlan_hosted_network_reason_user_action}));
    EXPECT_EQ(store_->saved.allowed, Macs({kTablet}));
    // The phone is off the list since the first call, so there is nothing left to forget.
    EXPECT_EQ(service_->ForgetDevice(kPhone), ERROR_NOT_FOUND);
}

// Follows three devices, one allowed beforehand and two new. In this mode being joined and being
// allowed are separate, so Peers and Waiting are checked side by side.
TEST_F(AccessModesTest, AskingHoldsANewDeviceUntilItIsAllowedAndAgainWhenForgotten) {
    Make({kPhone}, AccessMode::kAsk);
    Start();
    EXPECT_EQ(radio_->mode, AccessMode::kAsk);
    ASSERT_TRUE(Join(kPhone));
    ASSERT_TRUE(Join(kLaptop)) << "a new device joins and gets its address";
    ASSERT_TRUE(Join(kTablet));
    EXPECT_EQ(Waiting(), Macs({kLaptop, kTablet})) << "in the order they joined";

    ASSERT_EQ(service_->AllowDevice(kLaptop), ERROR_SUCCESS);
    EXPECT_EQ(Waiting(), Macs({kTablet}));
    // The running radio gets the longer list from the same call, without a restart or a new join.
    EXPECT_EQ(radio_->admitted, Macs({kPhone, kLaptop})) << "served at once";
    EXPECT_EQ(store_->saved.allowed, Macs({kPhone, kLaptop}));
    EXPECT_EQ(Allowed(), Macs({kPhone, kLaptop}));

    // Forgotten, it stays joined and waits again; blocked, a waiting one leaves.
    ASSERT_EQ(service_->ForgetDevice(kPhone), ERROR_SUCCESS);
    // In allow-list mode the same call disconnects the device; here it only loses its permission.
    EXPECT_EQ(service_->Peers(), Macs({kPhone, kLaptop, kTablet}));
    // The phone comes first although it began to wait last: the order is that of joining, not of
    // when the waiting began.
    EXPECT_EQ(Waiting(), Macs({kPhone, kTablet}));
    ASSERT_EQ(service_->BlockDevice(kTablet), ERROR_SUCCESS);
    EXPECT_EQ(Waiting(), Macs({kPhone}));
    EXPECT_EQ(service_->Peers(), Macs({kPhone, kLaptop}));

    // Stopped, nobody waits; the list stays.
    ASSERT_EQ(service_->HostedNetworkStopUsing(handle_), ERROR_SUCCESS);
    EXPECT_TRUE(Waiting().empty());
    // The phone was forgotten and the tablet blocked, which leaves the laptop; stopping takes
    // nothing off.
    EXPECT_EQ(Allowed(), Macs({kLaptop}));
}

TEST_F(AccessModesTest, AModeChangeIsStoredAndAppliedToTheRunningNetwork) {
    // Idle: stored only, for the next start.
    ASSERT_EQ(service_->SetAccessMode(AccessMode::kAsk), ERROR_SUCCESS);
    EXPECT_EQ(store_->saved.accessMode, AccessMode::kAsk);
    AccessMode mode = AccessMode::kOpen;
    ASSERT_EQ(service_->GetAccessMode(&mode), ERROR_SUCCESS);
    EXPECT_EQ(mode, AccessMode::kAsk);
    // The list, too, can be changed while the network is idle; the phone's entry is what keeps it
    // from waiting after the start.
    ASSERT_EQ(service_->AllowDevice(kPhone), ERROR_SUCCESS);
    Start();
    EXPECT_EQ(radio_->mode, AccessMode::kAsk);
    ASSERT_TRUE(Join(kPhone));
    ASSERT_TRUE(Join(kLaptop));
    EXPECT_EQ(Waiting(), Macs({kLaptop}));

    // Open: nobody waits. Allow-list: the unlisted one is disconnected.
    ASSERT_EQ(service_->SetAccessMode(AccessMode::kOpen), ERROR_SUCCESS);
    EXPECT_EQ(radio_->mode, AccessMode::kOpen);
    EXPECT_TRUE(Waiting().empty());
    // Both devices are still joined from before, so the change has to go through the present peers
    // and not just future joins.
    ASSERT_EQ(service_->SetAccessMode(AccessMode::kAllowList), ERROR_SUCCESS);
    EXPECT_EQ(radio_->mode, AccessMode::kAllowList);
    EXPECT_EQ(radio_->admitted, Macs({kPhone}));
    EXPECT_EQ(service_->Peers(), Macs({kPhone}));
    EXPECT_EQ(radio_->revoked, Macs({kLaptop}));
    EXPECT_EQ(store_->saved.accessMode, AccessMode::kAllowList);

    // The same mode again stores nothing.
    const int saves = store_->saves;
    ASSERT_EQ(service_->SetAccessMode(AccessMode::kAllowList), ERROR_SUCCESS);
    // Counts writes, since comparing the stored settings would not show a needless one.
    EXPECT_EQ(store_->saves, saves);
}

// A device is on one list at most: allowing a blocked device unblocks it, blocking an allowed
// one takes it off the allowed list (a radio lets in a station on both), and a store that holds
// one on both counts it blocked.
TEST_F(AccessModesTest, AllowingAndBlockingMoveADeviceBetweenTheLists) {
    // The laptop is on both lists. Blocked wins, so the allowed list reads {phone} even before the
    // start.
    Make({kPhone, kLaptop}, AccessMode::kAsk, {kLaptop, kTablet});
    EXPECT_EQ(Allowed(), Macs({kPhone}));
    Start();
    // The radio gets lists with no device in common, though the store still holds the laptop on
    // both.
    EXPECT_EQ(radio_->admitted, Macs({kPhone}));
    EXPECT_EQ(radio_->denied, Macs({kLaptop, kTablet}));

    // One call changes both lists: blocked goes from {laptop, tablet} to {laptop}, allowed from
    // {phone} to {phone, tablet}. The saved allowed list no longer has the laptop either, so the
    // double entry ends with this save.
    ASSERT_EQ(service_->AllowDevice(kTablet), ERROR_SUCCESS);
    EXPECT_EQ(store_->saved.blocked, Macs({kLaptop}));
    EXPECT_EQ(store_->saved.allowed, Macs({kPhone, kTablet}));
    EXPECT_EQ(radio_->denied, Macs({kLaptop}));
    EXPECT_EQ(radio_->admitted, Macs({kPhone, kTablet}));

    ASSERT_TRUE(Join(kPhone));
    // The phone is joined at this point, so blocking it has to disconnect it as well as move it.
    ASSERT_EQ(service_->BlockDevice(kPhone), ERROR_SUCCESS);
    EXPECT_EQ(store_->saved.allowed, Macs({kTablet}));
    EXPECT_EQ(store_->saved.blocked, Macs({kLaptop, kPhone}));
    EXPECT_EQ(radio_->admitted, Macs({kTablet})) << "off the accept list before the deny list";
    EXPECT_TRUE(service_->Peers().empty());
}

TEST_F(AccessModesTest, AChangeTheStoreOrTheRadioRefusesChangesNothing) {
    Make({kPhone}, AccessMode::kAsk, {kTablet});
    Start();
    ASSERT_TRUE(Join(kPhone));
    ASSERT_TRUE(Join(kLaptop));
    // A copy, taken after the joins, to compare with once both rounds of refusals are over.
    const StoredSettings before = store_->saved;

    store_->saveResult = ERROR_ACCESS_DENIED;
    // The store refuses in this round and its error is what each call returns. The four calls
    // cover the allowed list, the mode and the blocked list.
    EXPECT_EQ(service_->AllowDevice(kLaptop), ERROR_ACCESS_DENIED);
    EXPECT_EQ(service_->ForgetDevice(kPhone), ERROR_ACCESS_DENIED);
    EXPECT_EQ(service_->SetAccessMode(AccessMode::kAllowList), ERROR_ACCESS_DENIED);
    EXPECT_EQ(service_->BlockDevice(kPhone), ERROR_ACCESS_DENIED);
    store_->saveResult = ERROR_SUCCESS;

    // Now the store accepts and the radio refuses, so anything saved ahead of the radio's answer
    // has to be put back for the comparison with `before` to hold.
    radio_->accessResult = ERROR_GEN_FAILURE;
    EXPECT_EQ(service_->AllowDevice(kLaptop), ERROR_GEN_FAILURE);
    // Allowing the tablet touches both lists, so a change undone by half would show in `denied` or
    // `admitted` below.
    EXPECT_EQ(service_->AllowDevice(kTablet), ERROR_GEN_FAILURE) << "a blocked one stays blocked";
    EXPECT_EQ(service_->ForgetDevice(kPhone), ERROR_GEN_FAILURE);
    EXPECT_EQ(service_->SetAccessMode(AccessMode::kAllowList), ERROR_GEN_FAILURE);
    EXPECT_EQ(service_->BlockDevice(kPhone), ERROR_GEN_FAILURE);
    radio_->accessResult = ERROR_SUCCESS;

    // Checked once after all nine refused calls: the store, the radio's mode and lists, the peers
    // and the waiting devices each have to be as they were.
    EXPECT_EQ(store_->saved, before);
    EXPECT_EQ(radio_->mode, AccessMode::kAsk);
    EXPECT_EQ(radio_->admitted, Macs({kPhone}));
    EXPECT_EQ(radio_->denied, Macs({kTablet}));
    EXPECT_EQ(service_->Peers(), Macs({kPhone, kLaptop}));
    EXPECT_EQ(Waiting(), Macs({kLaptop}));

    // 7 is none of the three modes; the cast gets it past the compiler, and the service has to
    // reject it itself.
    EXPECT_EQ(service_->SetAccessMode(static_cast<AccessMode>(7)), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(service_->GetAccessMode(nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(service_->AllowedDevices(nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(service_->WaitingDevices(nullptr), ERROR_INVALID_PARAMETER);
}

// A radio without access modes: every call says so, and a stored mode is not in force there.
TEST_F(AccessModesTest, ARadioWithoutAccessModesRefusesThemAndRunsOpen) {
    // The stored mode is allow-list with an empty list, which would let nobody in. That the phone
    // joins shows the mode is not applied.
    Make({}, AccessMode::kAllowList, {}, false);
    Start();
    EXPECT_TRUE(Join(kPhone));
    Macs macs;
    AccessMode mode{};
    EXPECT_EQ(service_->SetAccessMode(AccessMode::kAsk), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(service_->GetAccessMode(&mode), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(service_->AllowDevice(kPhone), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(service_->ForgetDevice(kPhone), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(service_->AllowedDevices(&macs), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(service_->WaitingDevices(&macs), ERROR_NOT_SUPPORTED);
    // The refused AllowDevice must not have reached the store either.
    EXPECT_TRUE(store_->saved.allowed.empty());
}

TEST(AccessModeNamesTest, EachModeHasOneWordThatReadsBack) {
    for (const AccessMode m : {AccessMode::kOpen, AccessMode::kAllowList, AccessMode::kAsk}) {
        // Starts from a mode other than the expected one, so a parser that returns true without
        // writing fails: for kOpen it starts at kAsk, for the other two at kOpen.
        AccessMode back = m == AccessMode::kOpen ? AccessMode::kAsk : AccessMode::kOpen;
        ASSERT_TRUE(ParseAccessMode(AccessModeName(m), &back)) << AccessModeName(m);
        EXPECT_EQ(back, m);
    }
    EXPECT_STREQ(AccessModeName(AccessMode::kAllowList), "allow-list");
    // Matching is exact: capitals, an underscore, a missing hyphen, a trailing space and the empty
    // word are each refused.
    for (const char* bad : {"", "Open", "allow_list", "allowlist", "ask ", "closed"}) {
        AccessMode untouched = AccessMode::kAsk;
        EXPECT_FALSE(ParseAccessMode(bad, &untouched)) << bad;
        // A refused word leaves the caller's value alone, so a default set beforehand survives.
        EXPECT_EQ(untouched, AccessMode::kAsk);
    }
}

}  // namespace
}  // namespace qm::hosted
