/*
 * Drives CWifiManager through a simulated WLAN service and checks which sink calls, station lists
 * and return codes come out. Tests either act on the simulated service, which then sends its own
 * notifications, or inject raw ones; these arrive on another thread, so the service has to be idle
 * before results are read. The manager turns a notification into its own view of the state and
 * stations and into sink calls, whose order the sinks record. Several tests hold a sink call open
 * while another thread unregisters, to pin down that UnregisterSink returns only after the
 * delivery has ended.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "util/alloc.h"
#include "wlan_test_support.h"

namespace {

using namespace wlan;
using Calls = std::vector<std::string>;

// One injected state change: stations is how many join before it, calls is what the sink must
// record for it, and startedAfter is what IsStarted must report afterwards.
struct StateRow {
    const char* what;
    int stations;
    WLAN_HOSTED_NETWORK_STATE oldState;
    int newState;  // int: rows include values outside the enumeration
    Calls calls;
    bool startedAfter;
};

// Each row starts from an active network, whatever its oldState says, so the calls show that the
// manager goes by the old state in the notification: idle to active gives Started although the
// network was already running. Leaving active reports the stations first, then Stopped, then
// Unavailable if that is the new state. An unknown value, old or new, changes nothing.
TEST_F(ManagerFixture, EveryStateChangeMakesItsSinkCallsInOrder) {
    const StateRow rows[] = {
        {"idle to active", 0, wlan_hosted_network_idle, 2, {"Started"}, true},
        {"unavailable to active", 0, wlan_hosted_network_unavailable, 2, {"Started"}, true},
        {"active to idle with two stations",
         2,
         wlan_hosted_network_active,
         1,
         {"Left:01", "Left:02", "Stopped"},
         false},
        {"active to idle without stations", 0, wlan_hosted_network_active, 1, {"Stopped"}, false},
        {"unavailable to idle", 0, wlan_hosted_network_unavailable, 1, {"Available"}, false},
        {"idle to idle", 0, wlan_hosted_network_idle, 1, {"Available"}, false},
        {"active to unavailable with two stations",
         2,
         wlan_hosted_network_active,
         0,
         {"Left:01", "Left:02", "Stopped", "Unavailable"},
         false},
        {"idle to unavailable", 0, wlan_hosted_network_idle, 0, {"Unavailable"}, false},
        {"unavailable to unavailable",
         0,
         wlan_hosted_network_unavailable,
         0,
         {"Unavailable"},
         false},
        {"unknown new state", 1, wlan_hosted_network_active, 3, {}, true},
        {"unknown old state", 1, static_cast<WLAN_HOSTED_NETWORK_STATE>(5), 1, {}, true},
    };
    for (const StateRow& row : rows) {
        SCOPED_TRACE(row.what);
        SimWlanService service(SeededOptions());
        SimCodePage page;
        CWifiManager m(service, page);
        service.StoreConnectionSettings("Net", 8);
        // Started before Initialize, so the manager takes the active state over from the service
        // instead of hearing of it by notification.
        ASSERT_TRUE(service.StartAsOtherProgram());
        ASSERT_EQ(m.Initialize(), S_OK);
        RecordingSink sink;
        ASSERT_EQ(m.RegisterSink(&sink), S_OK);
        for (int i = 1; i <= row.stations; ++i) {
            ASSERT_TRUE(service.JoinPeer(TestMac(static_cast<std::uint8_t>(i))));
        }
        service.WaitIdle();
        sink.Clear();

        const WLAN_HOSTED_NETWORK_STATE_CHANGE change{
            row.oldState, static_cast<WLAN_HOSTED_NETWORK_STATE>(row.newState),
            wlan_hosted_network_reason_success};
        service.InjectNotification(WLAN_NOTIFICATION_SOURCE_HNWK, wlan_hosted_network_state_change,
                                   &change, sizeof change);
        service.WaitIdle();

        EXPECT_EQ(sink.Calls(), row.calls);
        // Begins with the wrong answer, so a call that leaves the output unwritten fails the
        // comparison.
        bool started = !row.startedAfter;
        ASSERT_EQ(m.IsStarted(&started), S_OK);
        EXPECT_EQ(started, row.startedAfter);
        // Leaving active must empty the station list; the rows with an unknown state keep their
        // one station.
        EXPECT_EQ(m.JoinedStations().size(),
                  row.startedAfter ? static_cast<std::size_t>(row.stations) : 0u);
        m.UnregisterSink();
    }
}

// A notification callback of another client that holds the notification thread until opened.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;

    // Waiting on a flag rather than on the signal alone means that an Open before the callback
    // still lets it through, and that an opened gate holds up no later notification.
    static void Callback(WLAN_NOTIFICATION_DATA*, void* context) {
        auto* gate = static_cast<Gate*>(context);
        std::unique_lock<std::mutex> lock(gate->mutex);
        gate->changed.wait(lock, [gate] { return gate->open; });
    }
    void Open() {
        std::lock_guard<std::mutex> guard(mutex);
        open = true;
        changed.notify_all();
    }
};

// The gate is registered ahead of the manager and blocks the notification thread, which leaves a
// window where the service has accepted the start but the manager has not heard of it. In that
// window IsStarted says false and StopUsing is refused, because the manager's state follows the
// notifications and not the result of StartUsing.
TEST_F(ManagerFixture, StartUsingSucceedsAtOnceButIsStartedFollowsTheNotification) {
    sim.StoreConnectionSettings("Net", 8);
    Gate gate;
    wlan::HANDLE gateHandle = nullptr;
    std::uint32_t version = 0;
    ASSERT_EQ(sim.OpenHandle(2, &version, &gateHandle), ERROR_SUCCESS);  // delivered first
    ASSERT_EQ(sim.RegisterNotification(gateHandle, WLAN_NOTIFICATION_SOURCE_HNWK, true,
                                       &Gate::Callback, &gate),
              ERROR_SUCCESS);
    ASSERT_EQ(manager.Initialize(), S_OK);
    RecordingSink sink;
    ASSERT_EQ(manager.RegisterSink(&sink), S_OK);

    EXPECT_EQ(manager.StartUsing(), S_OK);
    bool started = true;
    ASSERT_EQ(manager.IsStarted(&started), S_OK);
    EXPECT_FALSE(started) << "the state changes only when the service reports it";
    EXPECT_EQ(manager.StopUsing(), QM_E_INVALID_STATE);

    gate.Open();
    sim.WaitIdle();
    ASSERT_EQ(manager.IsStarted(&started), S_OK);
    EXPECT_TRUE(started);
    EXPECT_EQ(sink.Calls(), Calls{"Started"});
    manager.UnregisterSink();
    // The gate is a local of this test while the service belongs to the fixture, so the callback
    // has to be gone before the function returns.
    EXPECT_EQ(sim.CloseHandle(gateHandle), ERROR_SUCCESS);
}

TEST_F(ManagerFixture, StopIsRefusedWithoutAskingTheServiceUnlessActive) {
    InitializeIdle();
    // Counting starts afresh here, so the zeros below show that the manager refused from its own
    // state.
    sim.ClearCallCounts();
    EXPECT_EQ(manager.StopUsing(), QM_E_INVALID_STATE);
    EXPECT_EQ(manager.ForceStop(), QM_E_INVALID_STATE);
    EXPECT_EQ(sim.CallCount("HostedNetworkStopUsing"), 0);
    EXPECT_EQ(sim.CallCount("HostedNetworkForceStop"), 0);

    ASSERT_EQ(manager.StartUsing(), S_OK);
    sim.WaitIdle();
    EXPECT_EQ(manager.StopUsing(), S_OK);
    sim.WaitIdle();
    EXPECT_EQ(sim.State(), wlan_hosted_network_idle);
    ASSERT_EQ(manager.StartUsing(), S_OK);
    sim.WaitIdle();
    EXPECT_EQ(manager.ForceStop(), S_OK);
    sim.WaitIdle();
    EXPECT_EQ(sim.State(), wlan_hosted_network_idle);

    // The manager does not itself refuse StartUsing while unavailable: the request reaches the
    // service and its error comes back as an HRESULT. The armed fault takes the same path, with
    // Win32 code 5 becoming 0x80070005.
    sim.SetAvailable(false);
    sim.WaitIdle();
    EXPECT_EQ(manager.StartUsing(), QM_HR(0x8007139F)) << "the service's own refusal";
    sim.FailNth("HostedNetworkStartUsing", 1, ERROR_ACCESS_DENIED);
    EXPECT_EQ(manager.StartUsing(), QM_HR(0x80070005));
}

// Station 1 has already left when the network goes away, so only 2 and 3 are reported as leaving,
// in the order they joined, before Stopped and Unavailable. Making the service available again
// gives Available and no restart.
TEST_F(ManagerFixture, AWholeSessionAgainstTheService) {
    InitializeIdle();
    RecordingSink sink;
    ASSERT_EQ(manager.RegisterSink(&sink), S_OK);
    ASSERT_EQ(manager.StartUsing(), S_OK);
    sim.WaitIdle();
    ASSERT_TRUE(sim.JoinPeer(TestMac(1)));
    ASSERT_TRUE(sim.JoinPeer(TestMac(2)));
    ASSERT_TRUE(sim.LeavePeer(TestMac(1)));
    ASSERT_TRUE(sim.JoinPeer(TestMac(3)));
    sim.SetAvailable(false);
    sim.SetAvailable(true);
    sim.WaitIdle();
    EXPECT_EQ(sink.Calls(), (Calls{"Started", "Joined:01", "Joined:02", "Left:01", "Joined:03",
                                   "Left:02", "Left:03", "Stopped", "Unavailable", "Available"}));
    EXPECT_TRUE(manager.JoinedStations().empty());
    manager.UnregisterSink();
}

// A notification the manager has to ignore; size is the length claimed to it, whatever the payload
// holds, and nullData sends no data pointer.
struct BadNotification {
    const char* what;
    std::uint32_t source;
    std::uint32_t code;
    std::uint32_t size;
    bool nullData;
};

TEST_F(ManagerFixture, MalformedNotificationsChangeNothing) {
    InitializeActive(1);
    RecordingSink sink;
    ASSERT_EQ(manager.RegisterSink(&sink), S_OK);
    sink.Clear();
    // The two handled payloads have one valid size each, 12 bytes for a state change and 28 for a
    // peer change, and the rows sit one byte below and above them. The others have the right size
    // but no data, or a source or code the manager does not handle.
    const BadNotification cases[] = {
        {"state change of 11 bytes", WLAN_NOTIFICATION_SOURCE_HNWK,
         wlan_hosted_network_state_change, 11, false},
        {"state change of 13 bytes", WLAN_NOTIFICATION_SOURCE_HNWK,
         wlan_hosted_network_state_change, 13, false},
        {"state change without data", WLAN_NOTIFICATION_SOURCE_HNWK,
         wlan_hosted_network_state_change, 12, true},
        {"peer change of 27 bytes", WLAN_NOTIFICATION_SOURCE_HNWK,
         wlan_hosted_network_peer_state_change, 27, false},
        {"peer change of 29 bytes", WLAN_NOTIFICATION_SOURCE_HNWK,
         wlan_hosted_network_peer_state_change, 29, false},
        {"peer change without data", WLAN_NOTIFICATION_SOURCE_HNWK,
         wlan_hosted_network_peer_state_change, 28, true},
        {"another source", 0x08, wlan_hosted_network_state_change, 12, false},
        {"radio state change", WLAN_NOTIFICATION_SOURCE_HNWK,
         wlan_hosted_network_radio_state_change, 8, false},
        {"unknown code", WLAN_NOTIFICATION_SOURCE_HNWK, 0x1003, 12, false},
    };
    // Payload that would stop the network (state change to idle from active) or make client 1
    // leave (peer change to invalid) if it were taken.
    std::uint8_t payload[32] = {};
    const WLAN_HOSTED_NETWORK_STATE_CHANGE stop{
        wlan_hosted_network_active, wlan_hosted_network_idle, wlan_hosted_network_reason_success};
    for (const BadNotification& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each row, because a state change row leaves its bytes behind and a peer row
        // relies on zeros after the address to mean the invalid state.
        std::memset(payload, 0, sizeof payload);
        if (c.code == wlan_hosted_network_peer_state_change) {
            std::memcpy(payload + 12, TestMac(1).data(), 6);  // NewState, invalid = left
        } else {
            std::memcpy(payload, &stop, sizeof stop);
        }
        sim.InjectNotification(c.source, c.code, c.nullData ? nullptr : payload, c.size);
        sim.WaitIdle();
        EXPECT_TRUE(sink.Calls().empty());
        EXPECT_EQ(manager.JoinedStations(), std::vector<MacAddress>{TestMac(1)});
    }
    // A peer state that is neither authenticated nor invalid.
    InjectPeer(TestMac(1), static_cast<WLAN_HOSTED_NETWORK_PEER_AUTH_STATE>(2));
    EXPECT_TRUE(sink.Calls().empty());
    bool started = false;
    ASSERT_EQ(manager.IsStarted(&started), S_OK);
    EXPECT_TRUE(started);
    manager.UnregisterSink();
}

// The list is not a set: joins of 07, 08, 07 give three entries, and the leave takes out the first
// match, leaving 08, 07. One 07 therefore outlasts a single leave, and a leave for an address not
// in the list makes no sink call.
TEST_F(ManagerFixture, DuplicateJoinsAreKeptAndALeaveRemovesTheFirstOnly) {
    InitializeActive(0);
    RecordingSink sink;
    ASSERT_EQ(manager.RegisterSink(&sink), S_OK);
    InjectPeer(TestMac(7), wlan_hosted_network_peer_state_authenticated);
    InjectPeer(TestMac(8), wlan_hosted_network_peer_state_authenticated);
    InjectPeer(TestMac(7), wlan_hosted_network_peer_state_authenticated);
    InjectPeer(TestMac(7), wlan_hosted_network_peer_state_invalid);
    EXPECT_EQ(manager.JoinedStations(), (std::vector<MacAddress>{TestMac(8), TestMac(7)}));
    InjectPeer(TestMac(9), wlan_hosted_network_peer_state_invalid);  // not joined: ignored
    EXPECT_EQ(sink.Calls(), (Calls{"Joined:07", "Joined:08", "Joined:07", "Left:07"}));
    manager.UnregisterSink();
}

TEST_F(ManagerFixture, AJoinWithoutMemoryIsDroppedWhole) {
    InitializeActive(0);
    RecordingSink sink;
    ASSERT_EQ(manager.RegisterSink(&sink), S_OK);
    // A join needs both a station object and room in the list. Failing each in turn must leave no
    // call, no entry and no leaked station, so the number of live objects has to come back to this
    // value.
    const std::int64_t before = CRefObject::LiveObjects();
    qm::AllocationFaults::FailNth<CWlanStation>(1);
    InjectPeer(TestMac(1), wlan_hosted_network_peer_state_authenticated);
    qm::AllocationFaults::FailNth<qm::CRefList<CWlanStation>::BlockForTests>(1);
    InjectPeer(TestMac(2), wlan_hosted_network_peer_state_authenticated);
    // Both faults have to have fired, or the empty results would only show that nothing was tried.
    EXPECT_EQ(qm::AllocationFaults::Fired(), 2);
    EXPECT_TRUE(sink.Calls().empty());
    EXPECT_TRUE(manager.JoinedStations().empty());
    EXPECT_EQ(CRefObject::LiveObjects(), before);

    InjectPeer(TestMac(3), wlan_hosted_network_peer_state_authenticated);
    EXPECT_EQ(sink.Calls(), Calls{"Joined:03"});
    manager.UnregisterSink();
}

// setUp runs on the service before the manager is initialized, and calls is what registration
// alone must deliver.
struct ReplayRow {
    const char* what;
    std::function<void(SimWlanService&)> setUp;
    Calls calls;
};

// Registration catches a new sink up with the present state: Unavailable, or one Joined per
// station in join order. It makes no Started call for an active network, so a client that needs to
// know asks IsStarted.
TEST_F(ManagerFixture, RegisterSinkReportsTheCurrentSituation) {
    const ReplayRow rows[] = {
        {"idle", [](SimWlanService&) {}, {}},
        {"unavailable", [](SimWlanService& s) { s.SetAvailable(false); }, {"Unavailable"}},
        {"active with three stations",
         [](SimWlanService& s) {
             ASSERT_TRUE(s.StartAsOtherProgram());
             for (std::uint8_t i = 1; i <= 3; ++i) {
                 ASSERT_TRUE(s.JoinPeer(TestMac(i)));
             }
         },
         {"Joined:01", "Joined:02", "Joined:03"}},
    };
    for (const ReplayRow& row : rows) {
        SCOPED_TRACE(row.what);
        SimWlanService service(SeededOptions());
        SimCodePage page;
        CWifiManager m(service, page);
        service.StoreConnectionSettings("Net", 8);
        row.setUp(service);
        service.WaitIdle();
        ASSERT_EQ(m.Initialize(), S_OK);
        RecordingSink sink;
        EXPECT_EQ(m.RegisterSink(&sink), S_OK);
        EXPECT_EQ(sink.Calls(), row.calls);
        m.UnregisterSink();
    }
}

// The null check comes before the state check, as the manager is not yet initialized in the first
// call. The null and out of memory results are bare Win32 codes, 87 and 8. Both are positive, so
// SUCCEEDED is true for them and callers have to compare with S_OK.
TEST_F(ManagerFixture, RegisterSinkRefusals) {
    RecordingSink first;
    RecordingSink second;
    EXPECT_EQ(manager.RegisterSink(nullptr), static_cast<HRESULT>(87)) << "plain Win32 code";
    EXPECT_EQ(manager.RegisterSink(&first), QM_E_INVALID_STATE);
    InitializeIdle();
    EXPECT_EQ(manager.RegisterSink(nullptr), static_cast<HRESULT>(87));

    qm::AllocationFaults::FailNth<CAutoResetEvent>(1);
    EXPECT_EQ(manager.RegisterSink(&first), static_cast<HRESULT>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(qm::AllocationFaults::Fired(), 1);
    InjectState(wlan_hosted_network_idle, wlan_hosted_network_active);
    EXPECT_TRUE(first.Calls().empty()) << "the refused sink was not registered";

    EXPECT_EQ(manager.RegisterSink(&first), S_OK);
    // There is room for one sink: a second is refused and the first stays registered.
    EXPECT_EQ(manager.RegisterSink(&second), E_FAIL);
    InjectState(wlan_hosted_network_active, wlan_hosted_network_idle);
    EXPECT_EQ(first.Calls(), Calls{"Stopped"});
    EXPECT_TRUE(second.Calls().empty());
    manager.UnregisterSink();
}

TEST_F(ManagerFixture, UnregisterEndsDeliveryAndASinkMayRegisterAgain) {
    InitializeIdle();
    manager.UnregisterSink();  // nothing registered: returns at once
    RecordingSink sink;
    ASSERT_EQ(manager.RegisterSink(&sink), S_OK);
    manager.UnregisterSink();
    // The network becomes active while no sink is registered. The next registration does not make
    // up for that Started call, so the first thing the sink hears is Stopped.
    InjectState(wlan_hosted_network_idle, wlan_hosted_network_active);
    EXPECT_TRUE(sink.Calls().empty());

    ASSERT_EQ(manager.RegisterSink(&sink), S_OK);
    InjectState(wlan_hosted_network_active, wlan_hosted_network_idle);
    EXPECT_EQ(sink.Calls(), Calls{"Stopped"});
    manager.UnregisterSink();  // would wait forever if the event had been left non-signalled
    manager.UnregisterSink();
}

// A sink whose OnStarted blocks until released, and that logs when it returns.
class BlockingSink : public RecordingSink {
public:
    // The wait gives up mutex_, so WaitEntered, Release and Log can run while the delivery is
    // held; the log line is written with the mutex held again.
    void OnStarted() override {
        std::unique_lock<std::mutex> lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
        log.push_back("delivery ended");
    }
    void WaitEntered() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return entered_; });
    }
    void Release() {
        std::lock_guard<std::mutex> guard(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    void Log(std::string line) {
        std::lock_guard<std::mutex> guard(mutex_);
        log.push_back(std::move(line));
    }
    // Public and read without the mutex, so look at it only when no delivery runs and the logging
    // thread has been joined.
    std::vector<std::string> log;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool released_ = false;
};

// A delivery is held inside OnStarted while a second thread unregisters the sink. UnregisterSink
// may return only after OnStarted has, which fixes the order of the two log lines; an early return
// would log unregistered first, during the pause.
TEST_F(ManagerFixture, UnregisterSinkWaitsForTheDeliveryInFlight) {
    InitializeIdle();
    BlockingSink sink;
    ASSERT_EQ(manager.RegisterSink(&sink), S_OK);
    sim.InjectNotification(WLAN_NOTIFICATION_SOURCE_HNWK, wlan_hosted_network_state_change,
                           std::array<std::int32_t, 3>{1, 2, 0}.data(), 12);
    sink.WaitEntered();

    std::atomic<bool> unregistering{false};
    std::thread window([&] {
        unregistering = true;
        manager.UnregisterSink();
        sink.Log("unregistered");
    });
    while (!unregistering) {
        std::this_thread::yield();
    }
    // Give UnregisterSink time to run ahead if it did not wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    sink.Release();
    window.join();
    sim.WaitIdle();
    EXPECT_EQ(sink.log, (std::vector<std::string>{"delivery ended", "unregistered"}));
}

// Counts the calls in flight and the calls that begin while the test holds it closed.
class InFlightSink : public CHostedNetworkNotificationSink {
public:
    virtual ~InFlightSink() = default;
    void OnStarted() override { Enter(); }
    void OnStopped() override { Enter(); }
    void OnUnavailable() override { Enter(); }
    void OnAvailable() override { Enter(); }
    void OnStationJoined(CWlanStation*) override { Enter(); }
    void OnStationLeft(CWlanStation*) override { Enter(); }

    // True while calls are allowed: set before RegisterSink and cleared once UnregisterSink has
    // returned.
    std::atomic<bool> open{false};
    std::atomic<int> inFlight{0};
    std::atomic<int> calls{0};
    std::atomic<int> late{0};

private:
    // inFlight goes up before anything else and down after everything else, so a nonzero value
    // seen after UnregisterSink means that a call was still running.
    void Enter() {
        inFlight.fetch_add(1);
        if (!open.load()) {
            late.fetch_add(1);
        }
        for (int i = 0; i < 200; ++i) {
            calls.load();  // stays in the call a little, so that an early return would show
        }
        calls.fetch_add(1);
        inFlight.fetch_sub(1);
    }
};

// Joins and leaves arrive without pause while another thread registers and unregisters the
// sink over and over: every UnregisterSink returns only once no call into the sink runs, and
// no call begins after it returned.
TEST_F(ManagerFixture, UnregisterSinkNeverReturnsWhileADeliveryRuns) {
    InitializeActive(0);
    InFlightSink sink;
    std::atomic<bool> stop{false};
    // Calls the manager's callback directly from this thread, so the stream of notifications does
    // not pass through the simulated service.
    std::thread service([&] {
        WLAN_HOSTED_NETWORK_DATA_PEER_STATE_CHANGE change{};
        std::memcpy(change.NewState.PeerMacAddress, TestMac(9).data(), 6);
        WLAN_NOTIFICATION_DATA data{};
        data.NotificationSource = WLAN_NOTIFICATION_SOURCE_HNWK;
        data.NotificationCode = wlan_hosted_network_peer_state_change;
        data.dwDataSize = sizeof change;
        data.pData = &change;
        // Even turns join and odd turns leave the same address, so the station list holds one
        // entry or none however long the loop runs.
        for (int i = 0; !stop.load(); ++i) {
            change.NewState.PeerAuthState = i % 2 == 0
                                                ? wlan_hosted_network_peer_state_authenticated
                                                : wlan_hosted_network_peer_state_invalid;
            CWifiManager::OnWlanNotification(&data, &manager);
        }
    });
    int stillRunning = 0;
    for (int cycle = 0; cycle < 100; ++cycle) {
        // Opened before registering, since a call can begin as soon as the sink is in place, even
        // while RegisterSink still runs.
        sink.open.store(true);
        if (manager.RegisterSink(&sink) != S_OK) {
            ADD_FAILURE() << "registration refused in cycle " << cycle;
            // Leaves the loop rather than the test: the service thread still has to be stopped and
            // joined, because destroying a joinable std::thread ends the process.
            break;
        }
        // Two further calls show that deliveries reach the sink in this cycle, so UnregisterSink
        // runs against live traffic.
        const int callsBefore = sink.calls.load();
        while (sink.calls.load() < callsBefore + 2) {
            std::this_thread::yield();
        }
        manager.UnregisterSink();
        // Closed only after the return, so a call that begins later is counted in late, while one
        // that began earlier and still runs shows in inFlight.
        sink.open.store(false);
        if (sink.inFlight.load() != 0) {
            ++stillRunning;
        }
    }
    stop.store(true);
    service.join();
    EXPECT_EQ(stillRunning, 0);
    EXPECT_EQ(sink.late.load(), 0);
    EXPECT_GT(sink.calls.load(), 200);
}

// Logs every call; the first OnStationLeft waits until released.
class HeldLeaveSink : public CHostedNetworkNotificationSink {
public:
    virtual ~HeldLeaveSink() = default;
    void OnStarted() override { Log("Started"); }
    void OnStopped() override { Log("Stopped"); }
    void OnUnavailable() override { Log("Unavailable"); }
    void OnAvailable() override { Log("Available"); }
    void OnStationJoined(CWlanStation*) override { Log("Joined"); }
    // Holds the first departure only, so the rest of the delivery runs on once released. The
    // station is named by the last byte of its address in plain decimal, giving Left:1.
    void OnStationLeft(CWlanStation* station) override {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!entered_) {
            entered_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
        }
        log_.push_back("Left:" + std::to_string(station->mac[5]));
    }
    void WaitEntered() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return entered_; });
    }
    void Release() {
        std::lock_guard<std::mutex> guard(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    void Log(std::string line) {
        std::lock_guard<std::mutex> guard(mutex_);
        log_.push_back(std::move(line));
    }
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> guard(mutex_);
        return log_;
    }
    void Clear() {
        std::lock_guard<std::mutex> guard(mutex_);
        log_.clear();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool released_ = false;
    std::vector<std::string> log_;
};

// Stopping with two stations makes three sink calls that count as one delivery. With the first one
// held, UnregisterSink has to wait for Left:2 and Stopped too; waiting merely for the call in
// progress could let unregistered slip in between.
TEST_F(ManagerFixture, UnregisterSinkWaitsForAWholeDeliveryOfSeveralCalls) {
    InitializeActive(2);
    HeldLeaveSink sink;
    ASSERT_EQ(manager.RegisterSink(&sink), S_OK);
    sink.Clear();  // the registration's joins
    // The network stops: two departures and the stop, one delivery.
    sim.InjectNotification(WLAN_NOTIFICATION_SOURCE_HNWK, wlan_hosted_network_state_change,
                           std::array<std::int32_t, 3>{2, 1, 0}.data(), 12);
    sink.WaitEntered();

    std::atomic<bool> unregistering{false};
    std::thread window([&] {
        unregistering = true;
        manager.UnregisterSink();
        sink.Log("unregistered");
    });
    while (!unregistering) {
        std::this_thread::yield();
    }
    // Give UnregisterSink time to run ahead if it did not wait for the rest of the delivery.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    sink.Release();
    window.join();
    sim.WaitIdle();
    EXPECT_EQ(sink.Lines(),
              (std::vector<std::string>{"Left:1", "Left:2", "Stopped", "unregistered"}));
    EXPECT_TRUE(manager.JoinedStations().empty());
}

// GetDeviceId asks the service for its status, so a failed query is passed on as an HRESULT and
// the caller's id stays as it was. The allocation counts show that the status memory is given back
// on success, on failure and when there is no adapter.
TEST_F(ManagerFixture, GetDeviceIdReadsTheVirtualAdapterWhileThereIsOne) {
    InitializeIdle();
    qm::Guid id;
    ASSERT_EQ(manager.GetDeviceId(&id), S_OK);
    EXPECT_EQ(id, sim.DeviceId());
    qm::Guid untouched;
    untouched.Data1 = 0x1234;
    sim.FailNth("HostedNetworkQueryStatus", 1, ERROR_ACCESS_DENIED);
    EXPECT_EQ(manager.GetDeviceId(&untouched), QM_HR(0x80070005));
    EXPECT_EQ(untouched.Data1, 0x1234u);
    EXPECT_EQ(sim.OutstandingAllocations(), 0u);

    // While the hosted network is unavailable the status carries no adapter: the id is kept.
    sim.SetAvailable(false);
    sim.WaitIdle();
    qm::Guid kept = id;
    EXPECT_EQ(manager.GetDeviceId(&kept), QM_E_INVALID_STATE);
    EXPECT_EQ(kept, id);
    EXPECT_EQ(sim.OutstandingAllocations(), 0u);
    sim.SetAvailable(true);
    sim.WaitIdle();
    qm::Guid again;
    ASSERT_EQ(manager.GetDeviceId(&again), S_OK);
    EXPECT_EQ(again, sim.DeviceId());
}

// The two stations arrive in different ways, one found by Initialize and one by notification, and
// the destructor must release both. sink is declared after m and so is destroyed first: teardown
// runs with the registration still in place and must not call the sink.
TEST_F(ManagerFixture, TeardownReleasesStationsAndClosesTheHandle) {
    const std::int64_t before = CRefObject::LiveObjects();
    {
        SimCodePage page;
        CWifiManager m(sim, page);
        sim.StoreConnectionSettings("Net", 8);
        ASSERT_TRUE(sim.StartAsOtherProgram());
        ASSERT_TRUE(sim.JoinPeer(TestMac(1)));
        ASSERT_EQ(m.Initialize(), S_OK);
        ASSERT_TRUE(sim.JoinPeer(TestMac(2)));
        sim.WaitIdle();
        RecordingSink sink;
        ASSERT_EQ(m.RegisterSink(&sink), S_OK);  // left registered on purpose
        EXPECT_EQ(CRefObject::LiveObjects(), before + 2);
        // One handle, as the fixture's own manager is not initialized in this test.
        EXPECT_EQ(sim.OpenHandleCount(), 1);
    }
    EXPECT_EQ(CRefObject::LiveObjects(), before);
    EXPECT_EQ(sim.OpenHandleCount(), 0);
}

}  // namespace
