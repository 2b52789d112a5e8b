// Fixtures for the hosted network manager: the simulated service and code page, a sink that
// records its calls, and a poster that counts its wake-ups.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "clients/wlan_station.h"
#include "hooked_wlan_api.h"
#include "platform/sim/system/sim_random.h"
#include "platform/sim/wlan/sim_code_page.h"
#include "platform/sim/wlan/sim_wlan_service.h"
#include "wlan/notification_poster.h"
#include "wlan/wifi_manager.h"

// Gives addresses that differ only in the last byte, which is also the byte RecordingSink prints.
// The first byte, 0x02, marks a locally administered unicast address.
inline MacAddress TestMac(std::uint8_t last) {
    return {0x02, 0x11, 0x22, 0x33, 0x44, last};
}

// The fixed seed keeps the service's random choices the same from run to run.
inline SimWlanService::Options SeededOptions() {
    SimWlanService::Options options;
    options.seed = 11;
    return options;
}

// Records every call as text: "Started", "Stopped", "Unavailable", "Available",
// "Joined:<last MAC byte>", "Left:<last MAC byte>".
class RecordingSink : public CHostedNetworkNotificationSink {
public:
    virtual ~RecordingSink() = default;
    void OnStarted() override { Add("Started"); }
    void OnStopped() override { Add("Stopped"); }
    void OnUnavailable() override { Add("Unavailable"); }
    void OnAvailable() override { Add("Available"); }
    void OnStationJoined(CWlanStation* station) override { AddStation("Joined", station); }
    void OnStationLeft(CWlanStation* station) override { AddStation("Left", station); }

    // Returns a copy made under the lock, since calls may still arrive on the service's
    // notification thread.
    std::vector<std::string> Calls() const {
        std::lock_guard<std::mutex> guard(lock_);
        return calls_;
    }
    void Clear() {
        std::lock_guard<std::mutex> guard(lock_);
        calls_.clear();
    }

private:
    void Add(std::string call) {
        std::lock_guard<std::mutex> guard(lock_);
        calls_.push_back(std::move(call));
    }
    // Formats the address at once and keeps no pointer to the station, so the record does not
    // depend on its lifetime. A last byte of 10 gives "Joined:0A".
    void AddStation(const char* what, CWlanStation* station) {
        char text[32];
        std::snprintf(text, sizeof text, "%s:%02X", what, station->mac[5]);
        Add(text);
    }

    mutable std::mutex lock_;
    std::vector<std::string> calls_;
};

class CountingPoster : public NotificationPoster {
public:
    void PostNotificationMessage() override { posts.fetch_add(1); }
    std::atomic<int> posts{0};
};

// A manager over a fresh simulated service, with helpers to inject notifications.
class ManagerFixture : public ::testing::Test {
protected:
    // A fault that was armed but never reached fails the test. Allocation faults are reset through
    // their class and not through an object of this fixture, so they could otherwise carry over
    // into the next test.
    void TearDown() override {
        EXPECT_TRUE(sim.UnfiredFaults().empty());
        qm::AllocationFaults::Reset();
    }

    void InjectState(wlan::WLAN_HOSTED_NETWORK_STATE oldState,
                     wlan::WLAN_HOSTED_NETWORK_STATE newState) {
        const wlan::WLAN_HOSTED_NETWORK_STATE_CHANGE change{
            oldState, newState, wlan::wlan_hosted_network_reason_success};
        sim.InjectNotification(WLAN_NOTIFICATION_SOURCE_HNWK,
                               wlan::wlan_hosted_network_state_change, &change, sizeof change);
        sim.WaitIdle();
    }

    // Only the address and newState vary: the old authentication state stays zero and the reason
    // is peer_arrived even for a departure. Waits for delivery, so the caller can check results at
    // once.
    void InjectPeer(const MacAddress& mac, wlan::WLAN_HOSTED_NETWORK_PEER_AUTH_STATE newState) {
        wlan::WLAN_HOSTED_NETWORK_DATA_PEER_STATE_CHANGE change{};
        std::memcpy(change.NewState.PeerMacAddress, mac.data(), 6);
        std::memcpy(change.OldState.PeerMacAddress, mac.data(), 6);
        change.NewState.PeerAuthState = newState;
        change.PeerStateChangeReason = wlan::wlan_hosted_network_reason_peer_arrived;
        sim.InjectNotification(WLAN_NOTIFICATION_SOURCE_HNWK,
                               wlan::wlan_hosted_network_peer_state_change, &change, sizeof change);
        sim.WaitIdle();
    }

    // Configured and idle, manager initialised.
    void InitializeIdle() {
        sim.StoreConnectionSettings("Before", 7);
        ASSERT_EQ(manager.Initialize(), S_OK);
    }

    // Active with `peers` clients joined (last MAC bytes 1..peers), manager initialised.
    void InitializeActive(int peers) {
        sim.StoreConnectionSettings("Before", 7);
        ASSERT_TRUE(sim.StartAsOtherProgram());
        for (int i = 1; i <= peers; ++i) {
            ASSERT_TRUE(sim.JoinPeer(TestMac(static_cast<std::uint8_t>(i))));
        }
        // The peers join before this call, so the manager learns of them from the status query and
        // not from notifications. A failed ASSERT here leaves only this helper, not the calling
        // test.
        ASSERT_EQ(manager.Initialize(), S_OK);
    }

    // The service, code page and random source are declared before the manager, which is built
    // from them and destroyed first, while they still exist.
    SimWlanService sim{SeededOptions()};
    SimCodePage codePage;
    SimRandomSource random{29};
    // Built but not initialised, so that a test can arm faults or check refusals first.
    CWifiManager manager{sim, codePage, WifiSettings{{}, &random}};
};
