/*
 * Runs CWifiManager against a simulated wireless service and code page, and checks what Initialize
 * and the name and peer-limit calls return, cache and leave in the service. The tests bring the
 * service into a known state, arm faults or hooks where needed, call the manager, and compare its
 * answers with the service's own records. A failed call is expected to leave output arguments,
 * cached settings and stored settings as they were. Some tests build their own service, to start
 * fresh for each case or to wrap it in HookedWlanApi.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "util/text.h"
#include "wlan_test_support.h"

namespace {

using namespace wlan;

// Reads the name from the service itself, so a test can tell a stored value from one the manager
// merely cached. The length comes from uSSIDLength because an SSID has no terminator and may hold
// NUL bytes.
std::string StoredSsid(const SimWlanService& sim) {
    const auto settings = sim.ConnectionSettings();
    return std::string(reinterpret_cast<const char*>(settings.hostedNetworkSSID.ucSSID),
                       settings.hostedNetworkSSID.uSSIDLength);
}

// One way for Initialize to fail. The arm function runs on a service that is already set up, and
// handleOpened says whether the failure comes after OpenHandle succeeded, in which case exactly
// one CloseHandle is expected.
struct InitFault {
    const char* what;
    std::function<void(SimWlanService&)> arm;
    HRESULT expected;
    bool handleOpened;
};

TEST(WifiManagerInitialize, FailingAtEachStepClosesTheHandleAndCachesNothing) {
    auto failQuery = [](int nth, Win32Error code) {
        // Copies nth and code, since the returned function runs after failQuery has ended. The
        // count follows the order of queries in Initialize: 1 is enable, 2 connection settings, 3
        // security settings.
        return [=](SimWlanService& s) { s.FailNth("HostedNetworkQueryProperty", nth, code); };
    };
    // The expected HRESULT carries the Win32 code in its low 16 bits: ERROR_SERVICE_NOT_ACTIVE is
    // 1062, or 0x426, giving 0x80070426. Missing or short replies must be reported as 0x8007000D,
    // invalid data. Allocations are counted across calls: the three property replies take 1 to 3,
    // so the fourth is the status.
    const InitFault cases[] = {
        {"open", [](SimWlanService& s) { s.FailNth("OpenHandle", 1, ERROR_SERVICE_NOT_ACTIVE); },
         QM_HR(0x80070426), false},
        {"register",
         [](SimWlanService& s) { s.FailNth("RegisterNotification", 1, ERROR_ACCESS_DENIED); },
         QM_HR(0x80070005), true},
        {"init settings",
         [](SimWlanService& s) { s.FailNth("HostedNetworkInitSettings", 1, ERROR_ACCESS_DENIED); },
         QM_HR(0x80070005), true},
        {"enable query", failQuery(1, ERROR_NOT_SUPPORTED), QM_HR(0x80070032), true},
        {"connection query", failQuery(2, ERROR_BAD_CONFIGURATION), QM_HR(0x8007064A), true},
        {"security query", failQuery(3, ERROR_NOT_SUPPORTED), QM_HR(0x80070032), true},
        {"enable reply of 3 bytes",
         [](SimWlanService& s) { s.TruncateReply(wlan_hosted_network_opcode_enable, 3); },
         QM_HR(0x8007000D), true},
        {"connection reply of 39 bytes",
         [](SimWlanService& s) {
             // One byte short: the SSID takes 36 bytes (a 4-byte length and 32 characters) and the
             // peer limit 4, 40 in all.
             s.TruncateReply(wlan_hosted_network_opcode_connection_settings, 39);
         },
         QM_HR(0x8007000D), true},
        {"security reply of 7 bytes",
         [](SimWlanService& s) {
             s.TruncateReply(wlan_hosted_network_opcode_security_settings, 7);
         },
         QM_HR(0x8007000D), true},
        {"no enable reply",
         [](SimWlanService& s) { s.DropReply(wlan_hosted_network_opcode_enable); },
         QM_HR(0x8007000D), true},
        {"no connection reply",
         [](SimWlanService& s) { s.DropReply(wlan_hosted_network_opcode_connection_settings); },
         QM_HR(0x8007000D), true},
        {"no security reply",
         [](SimWlanService& s) { s.DropReply(wlan_hosted_network_opcode_security_settings); },
         QM_HR(0x8007000D), true},
        {"status query",
         [](SimWlanService& s) { s.FailNth("HostedNetworkQueryStatus", 1, ERROR_ACCESS_DENIED); },
         QM_HR(0x80070005), true},
        {"first reply allocation", [](SimWlanService& s) { s.FailAllocation(1); },
         QM_HR(0x80070008), true},
        {"status allocation", [](SimWlanService& s) { s.FailAllocation(4); }, QM_HR(0x80070008),
         true},
    };
    for (const InitFault& c : cases) {
        SCOPED_TRACE(c.what);
        SimWlanService sim(SeededOptions());
        SimCodePage codePage;
        sim.StoreConnectionSettings("Net", 5);
        // A running network with a peer gives Initialize something to cache, so leftovers of a
        // failed attempt would show.
        ASSERT_TRUE(sim.StartAsOtherProgram());
        ASSERT_TRUE(sim.JoinPeer(TestMac(1)));
        CWifiManager manager(sim, codePage);
        c.arm(sim);

        EXPECT_EQ(manager.Initialize(), c.expected);
        // Shows that the armed fault really was reached and the error did not come from somewhere
        // else.
        EXPECT_TRUE(sim.UnfiredFaults().empty());
        EXPECT_EQ(sim.OpenHandleCount(), 0);
        EXPECT_EQ(sim.CallCount("CloseHandle"), c.handleOpened ? 1 : 0);
        EXPECT_EQ(sim.OutstandingAllocations(), 0u);
        std::u16string name = u"unchanged";
        std::uint32_t peers = 99;
        bool started = false;
        EXPECT_EQ(manager.GetName(&name), QM_E_INVALID_STATE);
        EXPECT_EQ(manager.GetMaxPeers(&peers), QM_E_INVALID_STATE);
        EXPECT_EQ(manager.IsStarted(&started), QM_E_INVALID_STATE);
        EXPECT_EQ(name, u"unchanged");
        EXPECT_EQ(peers, 99u);
        EXPECT_TRUE(manager.JoinedStations().empty());

        // The caller may try again.
        ASSERT_EQ(manager.Initialize(), S_OK);
        EXPECT_EQ(manager.GetName(&name), S_OK);
        EXPECT_EQ(name, u"Net");
        EXPECT_EQ(manager.JoinedStations(), std::vector<MacAddress>{TestMac(1)});
        EXPECT_EQ(sim.OpenHandleCount(), 1);
        EXPECT_EQ(sim.OutstandingAllocations(), 0u);
    }
}

TEST(WifiManagerInitialize, ANotificationWaitingDuringAFailedInitializeIsDroppedWithoutDeadlock) {
    SimWlanService sim(SeededOptions());
    SimCodePage codePage;
    sim.StoreConnectionSettings("Net", 5);
    ASSERT_TRUE(sim.StartAsOtherProgram());
    HookedWlanApi api(sim);
    // Runs inside Initialize, just before the status query, so the join arrives after registration
    // but before the failure.
    api.beforeQueryStatus = [&] {
        ASSERT_TRUE(sim.JoinPeer(TestMac(4)));
        // Let the notification thread reach the manager's lock, which Initialize holds.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    sim.FailNth("HostedNetworkQueryStatus", 1, ERROR_ACCESS_DENIED);
    CWifiManager manager(api, codePage);
    EXPECT_EQ(manager.Initialize(), QM_HR(0x80070005));
    // Lets the delayed callback finish before the list is read. If it and the failing Initialize
    // waited for each other, the test would hang instead of failing a check.
    sim.WaitIdle();
    EXPECT_TRUE(manager.JoinedStations().empty());
    EXPECT_EQ(sim.OpenHandleCount(), 0);
}

// A one-shot signal between two threads.
class Latch {
public:
    // The flag changes under the lock, so a waiter cannot test it, miss the notify and then sleep
    // for good.
    void Open() {
        std::lock_guard<std::mutex> guard(lock_);
        open_ = true;
        changed_.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(lock_);
        changed_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false;
};

// A peer joins while Initialize runs: its join notification reaches the callback (and waits
// for the manager's lock) before the status query that already lists the peer.
TEST(WifiManagerInitialize, APeerJoiningWhileInitializeRunsIsCountedOnce) {
    SimWlanService sim(SeededOptions());
    SimCodePage codePage;
    sim.StoreConnectionSettings("Net", 5);
    ASSERT_TRUE(sim.StartAsOtherProgram());
    ASSERT_TRUE(sim.JoinPeer(TestMac(1)));
    // Settles the first join, so that the one-shot hook below is used up by peer 2's notification.
    sim.WaitIdle();
    HookedWlanApi api(sim);
    Latch reachedCallback;
    std::atomic<bool> hooked{true};
    api.onNotification = [&](const WLAN_NOTIFICATION_DATA&) {
        if (hooked.exchange(false)) {
            reachedCallback.Open();
        }
    };
    api.beforeQueryStatus = [&] {
        ASSERT_TRUE(sim.JoinPeer(TestMac(2)));
        // Holds the status query back until the callback has been entered, which fixes the order
        // without a sleep. The hook has to run before the callback asks for the manager's lock,
        // because Initialize keeps that lock while it waits here.
        reachedCallback.Wait();
    };
    CWifiManager manager(api, codePage);
    ASSERT_EQ(manager.Initialize(), S_OK);
    RecordingSink sink;
    ASSERT_EQ(manager.RegisterSink(&sink), S_OK);
    sim.WaitIdle();
    EXPECT_EQ(manager.JoinedStations(), (std::vector<MacAddress>{TestMac(1), TestMac(2)}));
    // Peer 1 joined before the sink was registered, so it is reported from the manager's list.
    // Peer 2 is known from both the status and its notification, yet appears once.
    EXPECT_EQ(sink.Calls(), (std::vector<std::string>{"Joined:01", "Joined:02"}));

    // It leaves once and is gone; joining again later counts again, once.
    ASSERT_TRUE(sim.LeavePeer(TestMac(2)));
    sim.WaitIdle();
    EXPECT_EQ(manager.JoinedStations(), std::vector<MacAddress>{TestMac(1)});
    ASSERT_TRUE(sim.JoinPeer(TestMac(2)));
    sim.WaitIdle();
    EXPECT_EQ(manager.JoinedStations(), (std::vector<MacAddress>{TestMac(1), TestMac(2)}));
    EXPECT_EQ(sink.Calls(),
              (std::vector<std::string>{"Joined:01", "Joined:02", "Left:02", "Joined:02"}));
    // The sink is declared after the manager and so destroyed first; the manager must not keep its
    // pointer.
    manager.UnregisterSink();
}

TEST_F(ManagerFixture, SecondInitializeCallsNothing) {
    InitializeIdle();
    // Drops the counts of the first Initialize, so any call seen below belongs to the second.
    sim.ClearCallCounts();
    EXPECT_EQ(manager.Initialize(), S_OK);
    for (const char* function :
         {"OpenHandle", "RegisterNotification", "HostedNetworkInitSettings",
          "HostedNetworkQueryProperty", "HostedNetworkQueryStatus", "CloseHandle"}) {
        EXPECT_EQ(sim.CallCount(function), 0) << function;
    }
}

TEST_F(ManagerFixture, InitializeWhileActiveTakesThePeersInListOrder) {
    InitializeActive(2);
    EXPECT_EQ(manager.JoinedStations(), (std::vector<MacAddress>{TestMac(1), TestMac(2)}));
    bool started = false;
    EXPECT_EQ(manager.IsStarted(&started), S_OK);
    EXPECT_TRUE(started);
    EXPECT_EQ(sim.OutstandingAllocations(), 0u);
}

TEST_F(ManagerFixture, InitializeOnANeverConfiguredMachineReadsTheNewSettings) {
    ASSERT_EQ(manager.Initialize(), S_OK);
    std::u16string name;
    std::uint32_t peers = 0;
    ASSERT_EQ(manager.GetName(&name), S_OK);
    ASSERT_EQ(manager.GetMaxPeers(&peers), S_OK);
    // The test stores no name, so the result is compared with the service's bytes and not with a
    // literal. UTF-8 and code page bytes agree as long as the name is plain ASCII.
    EXPECT_EQ(qm::Utf16ToUtf8(name), StoredSsid(sim));
    EXPECT_EQ(peers, 100u);
}

TEST_F(ManagerFixture, OperationsBeforeInitializeAreRefused) {
    RecordingSink sink;
    std::u16string name = u"keep";
    std::uint32_t peers = 3;
    // Starts as true, since false would look the same as an answer of "not started".
    bool started = true;
    EXPECT_EQ(manager.GetName(&name), QM_E_INVALID_STATE);
    EXPECT_EQ(manager.GetMaxPeers(&peers), QM_E_INVALID_STATE);
    EXPECT_EQ(manager.SetNameAndMaxPeers(u"Net", 5), QM_E_INVALID_STATE);
    EXPECT_EQ(manager.StartUsing(), QM_E_INVALID_STATE);
    EXPECT_EQ(manager.StopUsing(), QM_E_INVALID_STATE);
    EXPECT_EQ(manager.ForceStop(), QM_E_INVALID_STATE);
    EXPECT_EQ(manager.IsStarted(&started), QM_E_INVALID_STATE);
    EXPECT_EQ(manager.RegisterSink(&sink), QM_E_INVALID_STATE);
    EXPECT_EQ(name, u"keep");
    EXPECT_EQ(peers, 3u);
    EXPECT_TRUE(started);
    EXPECT_EQ(sim.OpenHandleCount(), 0);
}

struct NameCase {
    const char* what;
    std::u16string name;
    HRESULT expected;
    std::string storedBytes;  // on success
    std::u16string readBack;  // on success
};

TEST_F(ManagerFixture, NamesAreCheckedAndConvertedToTheCodePage) {
    // The 32-byte limit holds for converted bytes: 32 accented letters take 32 bytes here, though
    // UTF-8 would need 64. A character outside the code page becomes one question mark, even when
    // it is a surrogate pair of two units. Strings with a NUL need an explicit length, or they
    // would end at it; the euro literal is split because \x805 would be read as a single escape.
    const NameCase cases[] = {
        {"32 bytes", std::u16string(32, u'n'), S_OK, std::string(32, 'n'),
         std::u16string(32, u'n')},
        {"33 bytes", std::u16string(33, u'n'), QM_HR(0x80070018), "", u""},
        {"32 accented letters", std::u16string(32, u'\u00e9'), S_OK, std::string(32, '\xE9'),
         std::u16string(32, u'\u00e9')},
        {"empty", u"", QM_HR(0x80070057), "", u""},
        {"no exact mapping", u"Caf\u0100", S_OK, "Caf?", u"Caf?"},
        {"euro sign", u"\u20ac5", S_OK,
         "\x80"
         "5",
         u"\u20ac5"},
        {"surrogate pair", u"A\U0001F600", S_OK, "A?", u"A?"},
        {"ends at its first NUL", std::u16string(u"ab\0cd", 5), S_OK, "ab", u"ab"},
        {"begins with NUL", std::u16string(u"\0ab", 3), QM_HR(0x80070057), "", u""},
    };
    InitializeIdle();
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts a known pair back, so a failing case is checked against Before and 7, not against
        // what the previous case stored.
        ASSERT_EQ(manager.SetNameAndMaxPeers(u"Before", 7), S_OK);
        sim.ClearCallCounts();
        EXPECT_EQ(manager.SetNameAndMaxPeers(c.name, 9), c.expected);
        std::u16string name;
        std::uint32_t peers = 0;
        ASSERT_EQ(manager.GetName(&name), S_OK);
        ASSERT_EQ(manager.GetMaxPeers(&peers), S_OK);
        if (SUCCEEDED(c.expected)) {
            EXPECT_EQ(StoredSsid(sim), c.storedBytes);
            EXPECT_EQ(name, c.readBack);
            EXPECT_EQ(peers, 9u);
        } else {
            // A bad name is turned down before the service is asked to write.
            EXPECT_EQ(sim.CallCount("HostedNetworkSetProperty"), 0);
            EXPECT_EQ(StoredSsid(sim), "Before");
            EXPECT_EQ(name, u"Before");
            EXPECT_EQ(peers, 7u);
        }
    }
}

// Here the name is valid and the refusal comes from the service, so the manager must return to the
// old pair after its write fails: a try with After and 101 still reads back as Before and 7.
TEST_F(ManagerFixture, ARefusedWriteRestoresTheCache) {
    struct Case {
        const char* what;
        std::uint32_t peers;
        bool injectFault;
        HRESULT expected;
    };
    const Case cases[] = {
        {"the service refuses access", 5, true, QM_HR(0x80070005)},
        {"the service rejects 0 clients", 0, false, QM_HR(0x80070057)},
        {"the service rejects 101 clients", 101, false, QM_HR(0x80070057)},
    };
    InitializeIdle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.injectFault) {
            sim.FailNth("HostedNetworkSetProperty", 1, ERROR_ACCESS_DENIED);
        }
        EXPECT_EQ(manager.SetNameAndMaxPeers(u"After", c.peers), c.expected);
        std::u16string name;
        std::uint32_t peers = 0;
        ASSERT_EQ(manager.GetName(&name), S_OK);
        ASSERT_EQ(manager.GetMaxPeers(&peers), S_OK);
        EXPECT_EQ(name, u"Before");
        EXPECT_EQ(peers, 7u);
        EXPECT_EQ(StoredSsid(sim), "Before");
    }
}

TEST_F(ManagerFixture, StoredNamesReadBack) {
    struct Case {
        const char* what;
        std::string stored;
        std::u16string expected;
    };
    const Case cases[] = {
        {"empty SSID", "", u""},
        {"32 bytes", std::string(32, 'z'), std::u16string(32, u'z')},
        {"code page bytes", "Caf\xE9\x80", u"Caf\u00e9\u20ac"},
        {"a NUL inside", std::string("ab\0cd", 5), u"ab"},
        {"only a NUL", std::string(1, '\0'), u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a new manager, because a second Initialize on the same one does not read
        // the service again.
        SimWlanService service(SeededOptions());
        SimCodePage page;
        CWifiManager m(service, page);
        // Goes round the manager's name checks, which refuse empty names and those beginning with
        // NUL.
        service.StoreConnectionSettings(c.stored, 4);
        ASSERT_EQ(m.Initialize(), S_OK);
        std::u16string name = u"x";
        EXPECT_EQ(m.GetName(&name), S_OK);
        EXPECT_EQ(name, c.expected);
    }
}

// The fault is armed after Initialize and still strikes, so the conversion to UTF-16 takes place
// in GetName. The converter's own code is not passed on: the result holds 0x7A, or 122,
// ERROR_INSUFFICIENT_BUFFER, although the fault carries ERROR_NO_UNICODE_TRANSLATION.
TEST_F(ManagerFixture, AnSsidTheCodePageCannotConvertFailsWithInsufficientBuffer) {
    InitializeIdle();
    SimFaultPlan::Fault fault;
    fault.function = "MultiByteToWideChar";
    fault.code = ERROR_NO_UNICODE_TRANSLATION;
    codePage.Faults().Arm(fault);
    std::u16string name = u"keep";
    EXPECT_EQ(manager.GetName(&name), QM_HR(0x8007007A));
    EXPECT_EQ(name, u"keep");
}

}  // namespace
