// The bus link against a stand-in service on a private system bus: calls and their errors,
// signals in order and only from the service's owner, the owner's comings and goings, many
// callers at once.
#include "client/service_link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/service_error.h"
#include "tests/remote/private_bus.h"

namespace qm::client {
namespace {

constexpr const char* kName = "org.quillmoor.Quillmoor2";
constexpr const char* kPath = "/org/quillmoor/Quillmoor2";
// Interface that the mock's methods and signals live on. It equals kName plus a suffix, but the
// calls pass it as the interface, while kName and kPath tell the link whom to reach.
constexpr const char* kHosted = "org.quillmoor.Quillmoor2.Hotspot";

// Records what the link reports, for the test thread to wait on.
class RecordingListener : public LinkListener {
public:
    void OnSubscribed() override { Add("subscribed"); }
    void OnOwnerChanged(const std::string& owner) override {
        // The owner's bus name differs from run to run, so only whether there is one gets
        // recorded. That gives the tests a fixed text to wait for.
        Add(owner.empty() ? "owner gone" : "owner new");
    }
    void OnServiceSignal(sd_bus_message* signal) override {
        std::string text = sd_bus_message_get_member(signal);
        // Only a leading string argument is added to the member name. StateChanged with 'x',
        // 'idle', 0 becomes "StateChanged x", while PeerJoined starts with a byte array, so the
        // read fails and the bare name is recorded. The text is copied at once because the pointer
        // belongs to the message.
        const char* argument = nullptr;
        if (sd_bus_message_read(signal, "s", &argument) >= 0 && argument != nullptr) {
            text += std::string(" ") + argument;
        }
        Add(text);
    }
    void OnDisconnected() override { Add("disconnected"); }

    // Waits until `event` has been recorded; false after a minute.
    bool WaitFor(const std::string& event) {
        std::unique_lock<std::mutex> lock(lock_);
        // The predicate searches the whole history under the lock, so an event recorded before the
        // wait began still counts and a spurious wake-up does no harm. It also means that waiting
        // again for the same text returns at once, without a second event.
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] {
            for (const std::string& e : events_) {
                if (e == event) {
                    return true;
                }
            }
            return false;
        });
    }
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> guard(lock_);
        // Hands out a copy, so a test can walk the list without the lock while further events are
        // still being added.
        return events_;
    }

private:
    void Add(std::string event) {
        // Callbacks and the test thread share events_, so each access takes lock_. The push
        // happens before the notify, so a woken waiter finds the new event.
        std::lock_guard<std::mutex> guard(lock_);
        events_.push_back(std::move(event));
        changed_.notify_all();
    }
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
};

// GoogleTest builds a new fixture for each test, so each one gets its own bus and no name or
// signal carries over. Mocks, listeners and links are locals of the test body and are gone before
// bus_. A listener is declared before its link so that it outlives the callbacks.
class ServiceLinkTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(bus_.Ready()) << "no private dbus-daemon"; }

    std::unique_ptr<testing::MockService> StartMock() {
        auto mock = std::make_unique<testing::MockService>(bus_.Folder(), kName, kPath, kHosted);
        // A function that returns a value cannot use ASSERT_TRUE, so a mock that failed to start
        // is only noted here and the test body goes on.
        EXPECT_TRUE(mock->Ready()) << "python3-dbusmock did not come up";
        return mock;
    }
    std::unique_ptr<ServiceLink> Connect(LinkListener* listener = nullptr) {
        std::string error;
        auto link = ServiceLink::Connect({kName, kPath}, &error);
        EXPECT_NE(link, nullptr) << error;
        // Listening is optional: tests that only make calls pass no listener.
        if (link != nullptr && listener != nullptr) {
            link->Listen(listener);
        }
        return link;
    }

    testing::PrivateSystemBus bus_;
};

TEST_F(ServiceLinkTest, CallReadsTheReply) {
    auto mock = StartMock();
    // The last argument is Python run by the mock, and what it puts in ret becomes the reply, here
    // two integers matching the "ii" signature.
    ASSERT_TRUE(mock->AddMethod(kHosted, "GetSecurity", "", "ii", "ret = (7, 4)"));
    auto link = Connect();
    int auth = 0;
    int cipher = 0;
    // The empty third member of MethodCall means no arguments are written. The second parameter of
    // Call reads the reply, and its return code decides whether the call counts as successful.
    const CallOutcome outcome = link->Call(
        MethodCall{kHosted, "GetSecurity", {}},
        [&](sd_bus_message* reply) { return sd_bus_message_read(reply, "ii", &auth, &cipher); });
    ASSERT_TRUE(outcome.Ok()) << outcome.errorName << ": " << outcome.errorMessage;
    EXPECT_EQ(auth, 7);
    EXPECT_EQ(cipher, 4);
    EXPECT_FALSE(link->Owner().empty());
}

TEST_F(ServiceLinkTest, ArgumentsReachTheService) {
    auto mock = StartMock();
    ASSERT_TRUE(mock->AddMethod(kHosted, "SetSettings", "ayu", "s",
                                "ret = '%d:%s' % (args[1], bytes(args[0]).hex())"));
    auto link = Connect();
    std::string echoed;
    // The zero byte would end a C string and 0xFF is not valid UTF-8, so this only survives as a
    // counted byte array. 'N' is 0x4e, so with the number 7 the mock must answer "7:4e00ff".
    const std::vector<std::uint8_t> name = {'N', 0x00, 0xFF};
    const CallOutcome outcome = link->Call(
        MethodCall{kHosted, "SetSettings",
                   [&](sd_bus_message* m) {
                       int rc = sd_bus_message_append_array(m, 'y', name.data(), name.size());
                       // A negative code from the first append is passed on instead of being
                       // hidden by the result of the second.
                       return rc < 0 ? rc : sd_bus_message_append(m, "u", 7u);
                   }},
        [&](sd_bus_message* reply) {
            const char* text = nullptr;
            const int rc = sd_bus_message_read(reply, "s", &text);
            // Building a std::string from a null pointer is undefined, so a read that gave no text
            // leaves the result empty and rc reports the failure.
            echoed = text != nullptr ? text : "";
            return rc;
        });
    ASSERT_TRUE(outcome.Ok()) << outcome.errorMessage;
    EXPECT_EQ(echoed, "7:4e00ff");
}

TEST_F(ServiceLinkTest, ErrorsComeBackByName) {
    auto mock = StartMock();
    ASSERT_TRUE(
        mock->AddMethod(kHosted, "Start", "", "",
                        "raise dbus.exceptions.DBusException('org.quillmoor.control refused', "
                        "name='org.quillmoor.Quillmoor2.Error.NotAuthorized')"));
    ASSERT_TRUE(mock->AddMethod(kHosted, "GetPeers", "", "aa{sv}", "ret = 'not a list'"));
    auto link = Connect();

    // The mock raises a named D-Bus exception. Both its name and its text must come through
    // unchanged, since ErrorOf chooses the kind by the name and people are shown the text.
    CallOutcome refused = link->Call(MethodCall{kHosted, "Start", {}});
    EXPECT_EQ(refused.errorName, "org.quillmoor.Quillmoor2.Error.NotAuthorized");
    EXPECT_EQ(refused.errorMessage, "org.quillmoor.control refused");
    EXPECT_EQ(ErrorOf(refused).kind, ErrorKind::kNotAuthorized);

    // A reply that does not have the shape the reader expects is a failure too.
    CallOutcome missing = link->Call(MethodCall{kHosted, "NoSuchMethod", {}});
    EXPECT_EQ(missing.errorName, "org.freedesktop.DBus.Error.UnknownMethod");
    const CallOutcome badShape = link->Call(
        MethodCall{kHosted, "GetSecurity", {}},
        [](sd_bus_message* reply) { return sd_bus_message_read(reply, "ii", nullptr, nullptr); });
    EXPECT_FALSE(badShape.Ok());
}

TEST_F(ServiceLinkTest, AbsentServiceIsReportedAsMissing) {
    // No mock is started: the bus runs but nobody owns the name. Connecting must succeed all the
    // same, and the absence shows only when a call is made.
    auto link = Connect();
    const CallOutcome outcome = link->Call(MethodCall{kHosted, "GetStatus", {}});
    EXPECT_FALSE(outcome.Ok());
    EXPECT_EQ(ErrorOf(outcome).kind, ErrorKind::kServiceMissing) << outcome.errorName;
}

TEST_F(ServiceLinkTest, TimeoutEndsAWaitingCall) {
    auto mock = StartMock();
    ASSERT_TRUE(mock->AddMethod(kHosted, "Start", "", "", "time.sleep(3)"));
    auto link = Connect();
    MethodCall call{kHosted, "Start", {}};
    // The service sleeps for 3 seconds, so a 200 ms limit runs out long before the reply. The
    // service is still on the bus, hence kNoAnswer and not kServiceMissing.
    call.timeout = std::chrono::milliseconds(200);
    const CallOutcome outcome = link->Call(call);
    EXPECT_FALSE(outcome.Ok());
    EXPECT_EQ(ErrorOf(outcome).kind, ErrorKind::kNoAnswer) << outcome.errorName;
}

TEST_F(ServiceLinkTest, SignalsArriveInOrderAfterSubscription) {
    auto mock = StartMock();
    RecordingListener listener;
    auto link = Connect(&listener);
    // Signals sent before the subscription is in place would be lost, so nothing is emitted until
    // the link reports it.
    ASSERT_TRUE(listener.WaitFor("subscribed"));
    for (const char* state : {"idle", "active", "idle"}) {
        ASSERT_TRUE(mock->Emit(kHosted, "StateChanged",
                               std::string("'x', '") + state + "', dbus.Int32(0)", "ssi"));
    }
    ASSERT_TRUE(mock->Emit(kHosted, "PeerJoined",
                           "dbus.ByteArray(b'\\x01\\x02\\x03\\x04\\x05\\x06'), 20", "ayi"));
    // PeerJoined is emitted last, so once it is recorded the state changes before it must be there
    // too.
    ASSERT_TRUE(listener.WaitFor("PeerJoined"));
    std::vector<std::string> signals;
    // The listener also notes the subscription and may note owner changes, so only the emitted
    // signals are kept for the comparison.
    for (const std::string& e : listener.Events()) {
        if (e.rfind("StateChanged", 0) == 0 || e == "PeerJoined") {
            signals.push_back(e);
        }
    }
    EXPECT_EQ(signals, (std::vector<std::string>{"StateChanged x", "StateChanged x",
                                                 "StateChanged x", "PeerJoined"}));
}

TEST_F(ServiceLinkTest, SignalsFromOtherSendersAreIgnored) {
    auto mock = StartMock();
    RecordingListener listener;
    auto link = Connect(&listener);
    ASSERT_TRUE(listener.WaitFor("subscribed"));
    // Anyone may send a signal on the service's path; only the owner's count.
    testing::TestBus intruder;
    // Path, interface, member and signature are those of the real signal, so the sender is the
    // only thing left to tell them apart.
    ASSERT_GE(sd_bus_emit_signal(intruder.Get(), kPath, kHosted, "StateChanged", "ssi", "spoof",
                                 "active", 0),
              0);
    ASSERT_TRUE(mock->Emit(kHosted, "StateChanged", "'real', 'active', dbus.Int32(0)", "ssi"));
    // The genuine signal, sent second, marks the point at which the list is searched for the
    // spoofed one.
    ASSERT_TRUE(listener.WaitFor("StateChanged real"));
    for (const std::string& e : listener.Events()) {
        EXPECT_NE(e, "StateChanged spoof");
    }
}

TEST_F(ServiceLinkTest, OwnerChangesAreReported) {
    RecordingListener listener;
    auto link = Connect(&listener);
    ASSERT_TRUE(listener.WaitFor("subscribed"));
    // The mock starts only after the subscription, so the link learns of the owner from a change
    // and not from its first look at the bus.
    auto mock = StartMock();
    ASSERT_TRUE(listener.WaitFor("owner new"));
    // Owner() is asked straight after the event, so the link has to store the new owner before it
    // tells the listener. The same holds for the empty owner below.
    EXPECT_FALSE(link->Owner().empty());
    mock->Stop();
    ASSERT_TRUE(listener.WaitFor("owner gone"));
    EXPECT_TRUE(link->Owner().empty());
}

TEST_F(ServiceLinkTest, CallsFromManyThreadsAllComeBack) {
    auto mock = StartMock();
    ASSERT_TRUE(mock->AddMethod(kHosted, "Echo", "u", "u", "ret = args[0] * 2"));
    auto link = Connect();
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (std::uint32_t t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (std::uint32_t i = 0; i < 25; ++i) {
                // Each of the 100 calls sends a different number: thread 3 at step 24 sends 324
                // and must get 648. A reply handed to the wrong caller therefore shows as a wrong
                // value.
                const std::uint32_t sent = t * 100 + i;
                std::uint32_t got = 0;
                const CallOutcome outcome = link->Call(
                    MethodCall{
                        kHosted, "Echo",
                        [sent](sd_bus_message* m) { return sd_bus_message_append(m, "u", sent); }},
                    [&got](sd_bus_message* reply) {
                        return sd_bus_message_read(reply, "u", &got);
                    });
                if (!outcome.Ok() || got != sent * 2) {
                    ++wrong;
                }
            }
        });
    }
    // The threads use link and wrong by reference, so they must be joined before the count is read
    // and before the link goes away.
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(ServiceLinkTest, EndingWithACallInFlightAnswersIt) {
    auto mock = StartMock();
    // The service says when the call has reached it, then keeps it waiting.
    ASSERT_TRUE(
        mock->AddMethod(kHosted, "Start", "", "",
                        "self.EmitSignal('org.quillmoor.Quillmoor2.Hotspot', 'StateChanged', "
                        "'ssi', ['called', 'x', 0]); self.connection.flush(); "
                        "time.sleep(3)"));
    RecordingListener listener;
    auto link = Connect(&listener);
    ASSERT_TRUE(listener.WaitFor("subscribed"));
    CallOutcome outcome;
    std::thread caller([&] { outcome = link->Call(MethodCall{kHosted, "Start", {}}); });
    // The signal comes from inside the service's method, so the call is known to be waiting for
    // its reply when the link is ended. Without this wait the link might go before the call was
    // sent.
    ASSERT_TRUE(listener.WaitFor("StateChanged called"));
    link.reset();  // the caller waits on the link's thread, which answers it on the way out
    // The caller thread writes outcome, so it may be read only after the join. The join would hang
    // if the ending link left the call unanswered.
    caller.join();
    EXPECT_FALSE(outcome.Ok());
    EXPECT_EQ(ErrorOf(outcome).kind, ErrorKind::kServiceMissing) << outcome.errorName;
}

}  // namespace
}  // namespace qm::client
