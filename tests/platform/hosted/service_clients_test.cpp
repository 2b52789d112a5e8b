/*
 * Drives the notification service's client list through a Dispatcher: handles are opened, a source
 * mask and callback are registered on them, notifications are queued, and another thread delivers
 * them to the callbacks. The list is shared with that thread, so the tests hold `d.lock` while
 * they touch `d.clients` or call QueueHeld, and call Open, Register, Queue, Close and WaitIdle
 * without it. Results are read after WaitIdle, once the queue has drained. Two helper callbacks,
 * Gate and SelfEnding, cover the hard orders: a registration ended by another thread during a
 * delivery, and one ended from inside its own callback.
 */
#include "platform/hosted/service_clients.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "dispatch_harness.h"

namespace qm::hosted {
namespace {

using namespace wlan;
using testing::Dispatcher;
using testing::Received;
using testing::Recorder;

constexpr qm::Guid kAdapter{0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr qm::Guid kOther{0x99AABBCC, 0x1, 0x2, {9}};

TEST(ServiceClientsTest, HandlesCarryTheirUsesUntilRemoved) {
    Dispatcher d;
    // Held for the whole test because it works on the list directly, past the Dispatcher's own
    // calls.
    std::lock_guard<std::mutex> guard(d.lock);
    ServiceClients& clients = d.clients;
    const HANDLE a = clients.Open();
    const HANDLE b = clients.Open();
    EXPECT_NE(a, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(clients.Find(nullptr), nullptr);
    ASSERT_NE(clients.Find(a), nullptr);
    // Use counts belong to the handle and are summed by Users: 2 on the first and 1 on the second
    // give 3, while Count stays at 2 handles.
    clients.Find(a)->useCount = 2;
    clients.Find(b)->useCount = 1;
    EXPECT_EQ(clients.Users(), 3);
    EXPECT_EQ(clients.Count(), 2);

    // Starts at a value no use count has, so the 2 below must have been written by Remove. The
    // caller thus learns how many uses went away with the handle.
    int uses = -1;
    EXPECT_TRUE(clients.Remove(a, &uses));
    EXPECT_EQ(uses, 2);
    EXPECT_FALSE(clients.Remove(a, &uses)) << "removed already";
    EXPECT_EQ(clients.Find(a), nullptr);
    EXPECT_EQ(clients.Users(), 1);
    clients.EndAllUses();
    EXPECT_EQ(clients.Users(), 0);
    EXPECT_NE(clients.Open(), a) << "a handle is never given out twice";
}

TEST(ServiceClientsTest, RegistrationRules) {
    Dispatcher d;
    Recorder recorder;
    const HANDLE handle = d.Open();
    // Must differ from what Open returned. With it, both a registration and an unregistration fail
    // on the handle, although the second would be valid on a known one.
    const HANDLE unknown = reinterpret_cast<HANDLE>(0x7777);
    struct Case {
        const char* what;
        HANDLE handle;
        std::uint32_t source;
        WLAN_NOTIFICATION_CALLBACK callback;
        Win32Error expected;
    };
    // The order matters, as the last three cases share one handle: the refused one leaves nothing
    // behind, the next registers, and the last takes that registration away again, which the
    // checks after the loop rely on.
    const Case cases[] = {
        {"unknown handle", unknown, WLAN_NOTIFICATION_SOURCE_HNWK, &Recorder::Callback,
         ERROR_INVALID_HANDLE},
        {"unknown handle unregistering", unknown, WLAN_NOTIFICATION_SOURCE_NONE, nullptr,
         ERROR_INVALID_HANDLE},
        {"no callback", handle, WLAN_NOTIFICATION_SOURCE_HNWK, nullptr, ERROR_INVALID_PARAMETER},
        {"a source and a callback", handle, WLAN_NOTIFICATION_SOURCE_HNWK, &Recorder::Callback,
         ERROR_SUCCESS},
        {"unregistering needs no callback", handle, WLAN_NOTIFICATION_SOURCE_NONE, nullptr,
         ERROR_SUCCESS},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(d.Register(c.handle, c.source, c.callback, &recorder), c.expected) << c.what;
    }
    std::lock_guard<std::mutex> guard(d.lock);
    // The client itself survives unregistering: Find still returns it, with its callback cleared.
    const Registration* reg = d.clients.Find(handle);
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(reg->callback, nullptr) << "the last case unregistered";
    EXPECT_FALSE(d.clients.Queue({WLAN_NOTIFICATION_SOURCE_HNWK, 1, nullptr, 0}))
        << "nobody is registered";
}

// Three clients, two of them registered for different sources. Five notifications are offered, one
// of which nobody takes, and the deliveries are then checked per listener and in total.
TEST(ServiceClientsTest, EachClientGetsWhatItRegisteredForInOrderWithExactPayloads) {
    Dispatcher d;
    Recorder wlanListener;
    Recorder otherListener;
    const HANDLE a = d.Open();
    const HANDLE b = d.Open();
    d.Open();  // never registers: gets nothing
    ASSERT_EQ(d.Register(a, WLAN_NOTIFICATION_SOURCE_HNWK, &Recorder::Callback, &wlanListener),
              ERROR_SUCCESS);
    // A source the first client did not ask for, so a notification that reaches the wrong listener
    // shows up in its list.
    ASSERT_EQ(d.Register(b, 0x08, &Recorder::Callback, &otherListener), ERROR_SUCCESS);

    // Five values are given and the other seven bytes are zero, which is why the comparison below
    // expects twelve bytes ending in seven zeros.
    std::uint8_t state[12] = {1, 0, 0, 0, 2};
    std::uint8_t peer[28] = {0x02, 0x11};
    const std::uint8_t odd[3] = {7, 8, 9};
    {
        // Queued under the lock, the buffers then changed before the thread can deliver: what
        // arrives must be the copies taken when queueing.
        std::lock_guard<std::mutex> guard(d.lock);
        EXPECT_TRUE(d.QueueHeld(
            {WLAN_NOTIFICATION_SOURCE_HNWK, 0x1000, state, sizeof state, false, kAdapter}));
        EXPECT_TRUE(d.QueueHeld(
            {WLAN_NOTIFICATION_SOURCE_HNWK, 0x1001, peer, sizeof peer, false, kAdapter}));
        EXPECT_TRUE(d.QueueHeld({0x08, 0x55, odd, sizeof odd, false, kOther}));
        // The `true` sends this past the source filter, so the second client gets it although it
        // registered for 0x08. The data pointer is null while the size is 12: both must arrive as
        // given, with nothing read through the pointer.
        EXPECT_TRUE(
            d.QueueHeld({WLAN_NOTIFICATION_SOURCE_HNWK, 0x1234, nullptr, 12, true, kOther}));
        EXPECT_FALSE(d.QueueHeld({0x10, 0x56, odd, sizeof odd})) << "nobody registered for it";
        state[0] = 0xEE;
        peer[0] = 0xEE;
    }
    // Comes after the block has released the lock. Waiting while still holding it would keep the
    // delivery thread from emptying the queue.
    d.WaitIdle();

    const std::vector<Received> a_got = wlanListener.Got();
    // Stops the test on a wrong count, since the lines below index three elements.
    ASSERT_EQ(a_got.size(), 3u);
    EXPECT_EQ(a_got[0].code, 0x1000u);
    EXPECT_EQ(a_got[0].size, 12u);
    EXPECT_EQ(a_got[0].bytes, std::vector<std::uint8_t>({1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(a_got[1].code, 0x1001u);
    EXPECT_EQ(a_got[1].size, 28u);
    EXPECT_EQ(a_got[1].bytes[0], 0x02);
    EXPECT_EQ(a_got[2].code, 0x1234u) << "sent to every client, whatever it registered for";
    EXPECT_TRUE(a_got[2].nullData);
    EXPECT_EQ(a_got[2].size, 12u);
    for (const Received& r : a_got) {
        EXPECT_EQ(r.source, WLAN_NOTIFICATION_SOURCE_HNWK);
    }
    // Each notification names the interface it was queued with.
    EXPECT_EQ(a_got[0].interfaceGuid, kAdapter);
    EXPECT_EQ(a_got[1].interfaceGuid, kAdapter);
    EXPECT_EQ(a_got[2].interfaceGuid, kOther);

    const std::vector<Received> b_got = otherListener.Got();
    ASSERT_EQ(b_got.size(), 2u);
    EXPECT_EQ(b_got[0].source, 0x08u);
    EXPECT_EQ(b_got[0].bytes, std::vector<std::uint8_t>({7, 8, 9}));
    EXPECT_EQ(b_got[0].interfaceGuid, kOther);
    EXPECT_EQ(b_got[1].code, 0x1234u);
    // Three for the first listener and two for the second. The broadcast counts once per receiver;
    // the silent client and the refused notification add nothing.
    EXPECT_EQ(d.clients.Delivered(), 5u);
}

// The filter is applied at delivery and not just when queueing: both notifications match while
// they are queued, and the source is changed before the lock is let go.
TEST(ServiceClientsTest, ChangingTheRegistrationAppliesToWhatIsQueuedAlready) {
    Dispatcher d;
    Recorder first;
    Recorder second;
    const HANDLE handle = d.Open();
    ASSERT_EQ(d.Register(handle, WLAN_NOTIFICATION_SOURCE_HNWK, &Recorder::Callback, &first),
              ERROR_SUCCESS);
    {
        std::lock_guard<std::mutex> guard(d.lock);
        d.QueueHeld({WLAN_NOTIFICATION_SOURCE_HNWK, 1, nullptr, 0});
        d.QueueHeld({WLAN_NOTIFICATION_SOURCE_HNWK, 2, nullptr, 0});
        // Registered again, now for another source only: nothing queued reaches it.
        d.clients.Find(handle)->source = 0x08;
        // The callback stays set, so the source mismatch alone must stop the delivery. Pointing
        // the context at the second recorder shows a delivery made with the new registration as
        // well as one made with the old.
        d.clients.Find(handle)->context = &second;
    }
    d.WaitIdle();
    EXPECT_TRUE(first.Got().empty());
    EXPECT_TRUE(second.Got().empty());
}

// A callback that blocks until released, to hold a delivery in flight.
struct Gate {
    // Guards `entered` and `open`. The two atomics are read by other threads without it.
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;
    std::atomic<int> calls{0};
    std::atomic<bool> finished{false};

    static void Callback(WLAN_NOTIFICATION_DATA*, void* context) {
        auto* gate = static_cast<Gate*>(context);
        {
            std::unique_lock<std::mutex> lock(gate->mutex);
            // Set before blocking, so that once WaitEntered returns, the callback is known to be
            // running. The wait then gives up the mutex, which lets Open take it.
            gate->entered = true;
            gate->changed.notify_all();
            gate->changed.wait(lock, [gate] { return gate->open; });
        }
        // Still in the callback after being released: a closer that did not wait for it
        // would see `finished` false.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Counted before `finished` is set, so whoever sees `finished` true also sees this call in
        // the count.
        ++gate->calls;
        gate->finished = true;
    }
    void WaitEntered() {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers a callback that got here first: its notification is then already
        // past, but `entered` is still true.
        changed.wait(lock, [this] { return entered; });
    }
    void Open() {
        std::lock_guard<std::mutex> guard(mutex);
        // Stays true, so a second call would run straight through and raise `calls` to 2 instead
        // of hanging the test.
        open = true;
        changed.notify_all();
    }
};

TEST(ServiceClientsTest, ClosingAndUnregisteringWaitForTheCallbackInFlightAndDropTheRest) {
    // Closing the handle and registering for no source must give the same guarantee, so the same
    // steps run for both with a new Dispatcher and Gate.
    for (const bool close : {true, false}) {
        SCOPED_TRACE(close ? "close" : "unregister");
        Dispatcher d;
        Gate gate;
        const HANDLE handle = d.Open();
        ASSERT_EQ(d.Register(handle, WLAN_NOTIFICATION_SOURCE_HNWK, &Gate::Callback, &gate),
                  ERROR_SUCCESS);
        d.Queue({WLAN_NOTIFICATION_SOURCE_HNWK, 1, nullptr, 0});
        d.Queue({WLAN_NOTIFICATION_SOURCE_HNWK, 2, nullptr, 0});  // behind the blocked one
        // Without this the ender could win the race and drop both notifications before either was
        // delivered, leaving `finished` false and `calls` at 0.
        gate.WaitEntered();

        // Needs a thread of its own: the ending call blocks until the callback returns, and the
        // callback returns only after this thread opens the gate.
        std::thread ender([&] {
            if (close) {
                EXPECT_TRUE(d.Close(handle));
            } else {
                EXPECT_EQ(d.Register(handle, WLAN_NOTIFICATION_SOURCE_NONE, nullptr, nullptr),
                          ERROR_SUCCESS);
            }
            // Read directly after the ending call returns. The sleep in the callback makes it
            // likely that a call which did not wait is caught here.
            EXPECT_TRUE(gate.finished.load()) << "returned while the callback still ran";
        });
        // The ender is waiting or about to; release the callback either way.
        gate.Open();
        // Joined before the locals that the thread uses by reference go away. WaitIdle afterwards
        // gives a wrongly kept second notification the time to arrive and be counted.
        ender.join();
        d.WaitIdle();
        EXPECT_EQ(gate.calls.load(), 1) << "nothing is delivered after it ended";
    }
}

// A callback ends its own registration and waits for idle: both return at once there.
struct SelfEnding {
    // This and `handle` must be filled in before a notification is queued, as the callback reads
    // them on the delivery thread.
    Dispatcher* dispatcher = nullptr;
    HANDLE handle = nullptr;
    std::atomic<int> calls{0};

    static void Callback(WLAN_NOTIFICATION_DATA*, void* context) {
        auto* self = static_cast<SelfEnding*>(context);
        ++self->calls;
        // A plain wait would never end here, because the queue is not idle until this very
        // callback has returned. The same holds for Register below, which elsewhere waits for the
        // callback in flight.
        self->dispatcher->WaitIdle();
        EXPECT_EQ(self->dispatcher->Register(self->handle, WLAN_NOTIFICATION_SOURCE_NONE, nullptr,
                                             nullptr),
                  ERROR_SUCCESS);
    }
};

TEST(ServiceClientsTest, ACallbackMayEndItsOwnRegistration) {
    Dispatcher d;
    SelfEnding self;
    self.dispatcher = &d;
    self.handle = d.Open();
    ASSERT_EQ(d.Register(self.handle, WLAN_NOTIFICATION_SOURCE_HNWK, &SelfEnding::Callback, &self),
              ERROR_SUCCESS);
    d.Queue({WLAN_NOTIFICATION_SOURCE_HNWK, 1, nullptr, 0});
    d.Queue({WLAN_NOTIFICATION_SOURCE_HNWK, 2, nullptr, 0});
    d.WaitIdle();
    // One call whichever way the threads run: the second notification is either in the queue when
    // the first callback unregisters, and is dropped, or is queued later and finds nobody
    // registered.
    EXPECT_EQ(self.calls.load(), 1);
    // Unregistering left the handle open, so closing it still succeeds.
    EXPECT_TRUE(d.Close(self.handle));
}

}  // namespace
}  // namespace qm::hosted
