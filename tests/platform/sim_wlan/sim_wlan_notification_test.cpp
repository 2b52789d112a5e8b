/*
 * Checks how a simulated wireless service delivers hosted-network notifications to registered
 * clients. The tests change the service's state through API calls and simulation controls, then
 * compare the source, code, size and payload of what a listener received. A blocking callback
 * holds one delivery in flight to show that closing a handle waits for it and drops what is queued
 * behind it. Unregistering and filtering by source are covered at the end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/sim/wlan/sim_wlan_service.h"
#include "sim_wlan_test_support.h"

namespace {

using namespace wlan;

class SimWlanNotificationTest : public ::testing::Test {
protected:
    SimWlanService service{SeededOptions()};
};

struct StateChangeRow {
    WLAN_HOSTED_NETWORK_STATE oldState;
    WLAN_HOSTED_NETWORK_STATE newState;
};

TEST_F(SimWlanNotificationTest, DeliversEveryChangeInOrderWithExactSizes) {
    service.StoreConnectionSettings("Net", 8);
    SimClient listener(service);
    SimClient user(service, false);

    ASSERT_EQ(service.HostedNetworkStartUsing(user.handle), ERROR_SUCCESS);
    ASSERT_TRUE(service.JoinPeer(TestMac(1)));
    ASSERT_TRUE(service.JoinPeer(TestMac(2)));
    // Peer 2 stays joined, and no leave notification for it is expected when the network later
    // becomes unavailable.
    ASSERT_TRUE(service.LeavePeer(TestMac(1), wlan_hosted_network_reason_peer_timeout));
    service.ReportRadioState(true, false);
    service.SetAvailable(false);
    service.SetAvailable(true);
    // Storing the settings again sends no notification, so it has no place among the ten below.
    service.StoreConnectionSettings("Net", 8);
    ASSERT_TRUE(service.StartAsOtherProgram());
    service.StopAsOtherProgram();
    service.SetModeAllowed(false);

    const auto got = listener.Received();
    // One start, two joins, one leave, one radio change, two availability changes, a start and a
    // stop by the other program, and the mode being disallowed. The index checks below rely on
    // this count.
    ASSERT_EQ(got.size(), 10u);
    for (const auto& n : got) {
        EXPECT_EQ(n.source, WLAN_NOTIFICATION_SOURCE_HNWK);
        EXPECT_FALSE(n.nullData);
        EXPECT_EQ(n.size, n.bytes.size());
    }
    // A failed ASSERT in this lambda leaves only the lambda, so the later notifications are still
    // checked.
    auto expectState = [](const ReceivedNotification& n, StateChangeRow row) {
        ASSERT_EQ(n.code, static_cast<std::uint32_t>(wlan_hosted_network_state_change));
        // Two states and a reason, 4 bytes each.
        ASSERT_EQ(n.size, 12u);
        const auto change = n.As<WLAN_HOSTED_NETWORK_STATE_CHANGE>();
        EXPECT_EQ(change.OldState, row.oldState);
        EXPECT_EQ(change.NewState, row.newState);
    };
    auto expectPeer = [](const ReceivedNotification& n, std::uint8_t last, bool joined,
                         WLAN_HOSTED_NETWORK_REASON reason) {
        ASSERT_EQ(n.code, static_cast<std::uint32_t>(wlan_hosted_network_peer_state_change));
        // Each of the two peer states takes 12 bytes, 6 for the address, 2 of padding and 4 for
        // the authentication state; the reason adds 4.
        ASSERT_EQ(n.size, 28u);
        const auto change = n.As<WLAN_HOSTED_NETWORK_DATA_PEER_STATE_CHANGE>();
        EXPECT_EQ(change.NewState.PeerMacAddress[5], last);
        EXPECT_EQ(change.NewState.PeerAuthState, joined
                                                     ? wlan_hosted_network_peer_state_authenticated
                                                     : wlan_hosted_network_peer_state_invalid);
        EXPECT_EQ(change.PeerStateChangeReason, reason);
    };
    expectState(got[0], {wlan_hosted_network_idle, wlan_hosted_network_active});
    expectPeer(got[1], 1, true, wlan_hosted_network_reason_peer_arrived);
    expectPeer(got[2], 2, true, wlan_hosted_network_reason_peer_arrived);
    expectPeer(got[3], 1, false, wlan_hosted_network_reason_peer_timeout);
    ASSERT_EQ(got[4].code, static_cast<std::uint32_t>(wlan_hosted_network_radio_state_change));
    EXPECT_EQ(got[4].size, 8u);
    // The second argument of ReportRadioState was false, and it shows up here as the hardware
    // radio being off.
    EXPECT_EQ(got[4].As<WLAN_HOSTED_NETWORK_RADIO_STATE>().dot11HardwareRadioState,
              dot11_radio_state_off);
    expectState(got[5], {wlan_hosted_network_active, wlan_hosted_network_unavailable});
    // Becoming available again leads to idle, not back to active: the earlier start is not
    // resumed.
    expectState(got[6], {wlan_hosted_network_unavailable, wlan_hosted_network_idle});
    expectState(got[7], {wlan_hosted_network_idle, wlan_hosted_network_active});
    expectState(got[8], {wlan_hosted_network_active, wlan_hosted_network_idle});
    expectState(got[9], {wlan_hosted_network_idle, wlan_hosted_network_unavailable});
}

TEST_F(SimWlanNotificationTest, InjectedNotificationsArriveAsGiven) {
    SimClient listener(service);
    const std::uint8_t bytes[11] = {1, 2, 3};
    // Eleven bytes is one short of a real state change, and the size arrives unchanged instead of
    // being corrected.
    service.InjectNotification(0x08, wlan_hosted_network_state_change, bytes, sizeof bytes);
    // The stated size of 12 is passed on although there is no data, so a receiver cannot take a
    // non-zero size as proof of a payload.
    service.InjectNotification(WLAN_NOTIFICATION_SOURCE_HNWK, 0x1234, nullptr, 12);
    const auto got = listener.Received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].source, 0x08u);
    EXPECT_EQ(got[0].size, 11u);
    EXPECT_EQ(got[0].bytes[2], 3);
    EXPECT_EQ(got[1].code, 0x1234u);
    EXPECT_TRUE(got[1].nullData);
    EXPECT_EQ(got[1].size, 12u);
}

// A callback that blocks until released, to hold a delivery in flight.
struct Gate {
    std::mutex mutex;
    // Serves both directions, the callback announcing its entry and the test opening the gate;
    // each waiter checks its own flag.
    std::condition_variable changed;
    bool entered = false;
    bool open = false;
    std::atomic<int> calls{0};

    // Static so that it fits a plain function pointer; the gate itself travels through the context
    // argument.
    static void Callback(WLAN_NOTIFICATION_DATA*, void* context) {
        auto* gate = static_cast<Gate*>(context);
        std::unique_lock<std::mutex> lock(gate->mutex);
        gate->entered = true;
        gate->changed.notify_all();
        // Waiting gives up the mutex, which lets WaitEntered and Open take it while the callback
        // is held here.
        gate->changed.wait(lock, [gate] { return gate->open; });
        ++gate->calls;
    }
    void WaitEntered() {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate also covers a callback that entered before this wait began.
        changed.wait(lock, [this] { return entered; });
    }
    void Open() {
        std::lock_guard<std::mutex> guard(mutex);
        // Stays open from now on, so a further delivery would not block but would raise the call
        // count.
        open = true;
        changed.notify_all();
    }
};

TEST_F(SimWlanNotificationTest, CloseHandleWaitsForTheCallbackInFlightAndEndsDelivery) {
    Gate gate;
    wlan::HANDLE handle = nullptr;
    std::uint32_t version = 0;
    ASSERT_EQ(service.OpenHandle(2, &version, &handle), ERROR_SUCCESS);
    ASSERT_EQ(service.RegisterNotification(handle, WLAN_NOTIFICATION_SOURCE_HNWK, true,
                                           &Gate::Callback, &gate),
              ERROR_SUCCESS);
    service.ReportRadioState(true, true);
    service.ReportRadioState(false, true);  // queued behind the blocked one
    // Without this the handle could be closed before any callback is running, and there would be
    // nothing to wait for.
    gate.WaitEntered();

    std::atomic<bool> closed{false};
    std::thread closer([&] {
        EXPECT_EQ(service.CloseHandle(handle), ERROR_SUCCESS);
        closed = true;
    });
    // Give the closer a chance to run ahead if it did not wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The callback is still held at the gate, so CloseHandle must not have returned yet.
    EXPECT_FALSE(closed.load());
    gate.Open();
    closer.join();
    EXPECT_TRUE(closed.load());
    // Lets a wrongly kept second notification arrive before the count is read. The gate is a local
    // while the service belongs to the fixture, so a later delivery would also reach a destroyed
    // object.
    service.WaitIdle();
    EXPECT_EQ(gate.calls.load(), 1) << "nothing is delivered after the handle closed";
}

TEST_F(SimWlanNotificationTest, UnregisteringStopsDeliveryAndOtherSourcesAreNotSent) {
    SimClient listener(service);
    SimClient other(service, false);
    // This client asks for another source, so a hosted-network notification reaching its callback
    // fails the test.
    ASSERT_EQ(
        service.RegisterNotification(
            other.handle, 0x08, true, [](WLAN_NOTIFICATION_DATA*, void*) { FAIL(); }, nullptr),
        ERROR_SUCCESS);
    service.ReportRadioState(true, true);
    EXPECT_EQ(listener.Received().size(), 1u);
    // Registering for no source with a null callback ends the earlier registration while the
    // handle stays open.
    ASSERT_EQ(service.RegisterNotification(listener.handle, WLAN_NOTIFICATION_SOURCE_NONE, true,
                                           nullptr, nullptr),
              ERROR_SUCCESS);
    service.ReportRadioState(true, true);
    EXPECT_EQ(listener.Received().size(), 1u);
    // Of two radio reports, only the first reached the listener and neither reached the other
    // client.
    EXPECT_EQ(service.NotificationsDelivered(), 1u);
}

}  // namespace
