// The client's notification thread: order, fan-out, copies of the payload, and handles that
// close while a callback runs or while notifications wait for them.
#include "remote/wlan/notification_dispatcher.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qm::remote {
namespace {

using namespace wlan;

// What callbacks saw, as "<tag>:<code>:<first payload byte>", plus a gate that can hold a
// callback until the test opens it.
struct Journal {
    // Guards the fields below, which the test's threads and the dispatcher's callbacks share.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> lines;
    // Works once: the callback that meets it clears it. Tests set it before they queue the
    // notification it is meant for.
    bool holdNext = false;
    bool held = false;
    // Stays true once set, so a callback that reaches the gate after Open() passes straight
    // through.
    bool open = false;

    void Add(std::string line) {
        std::lock_guard<std::mutex> guard(lock);
        lines.push_back(std::move(line));
        changed.notify_all();
    }
    void WaitUntilHeld() {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return held; });
    }
    void Open() {
        std::lock_guard<std::mutex> guard(lock);
        open = true;
        changed.notify_all();
    }
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> guard(lock);
        return lines;
    }
};

// Handed to Register() by address. The last two fields matter only to a callback that closes a
// handle itself.
struct Context {
    Journal* journal;
    const char* tag;
    NotificationDispatcher* dispatcher = nullptr;
    HANDLE closeFromCallback = nullptr;
};

// Writes its line first, then waits at the gate if asked to, then closes a handle if asked to. The
// journal therefore shows that a callback began even while it is held.
void Record(WLAN_NOTIFICATION_DATA* data, void* context) {
    auto* c = static_cast<Context*>(context);
    const auto* bytes = static_cast<const std::uint8_t*>(data->pData);
    // Add() takes the journal's mutex, which is not recursive, so this comes before the guard
    // below. An empty payload is written as -1 without reading a byte.
    c->journal->Add(std::string(c->tag) + ":" + std::to_string(data->NotificationCode) + ":" +
                    std::to_string(data->dwDataSize > 0 ? bytes[0] : -1));
    std::unique_lock<std::mutex> guard(c->journal->lock);
    if (c->journal->holdNext) {
        c->journal->holdNext = false;
        c->journal->held = true;
        c->journal->changed.notify_all();
        // Waiting releases the mutex, without which Open() could never set the flag.
        c->journal->changed.wait(guard, [&] { return c->journal->open; });
        guard.unlock();
        c->journal->Add(std::string(c->tag) + ":released");
    }
    if (c->closeFromCallback != nullptr) {
        // Without a hold the guard still owns the mutex here. It has to be free before Close(),
        // which may wait, and before Add(), which locks it again.
        if (guard.owns_lock()) {
            guard.unlock();
        }
        const bool closed = c->dispatcher->Close(c->closeFromCallback);
        c->journal->Add(closed ? "closed from callback" : "close failed");
    }
}

// The payload is a local array that is gone when this returns, so a callback that runs later sees
// the right byte only if the dispatcher made its own copy.
void Queue(NotificationDispatcher& d, std::uint32_t code, std::uint8_t first) {
    std::uint8_t payload[12] = {first};
    d.Queue(code, payload, sizeof payload, qm::Guid{});
}

TEST(NotificationDispatcher, DeliversInOrderToEveryRegisteredHandle) {
    Journal journal;
    NotificationDispatcher dispatcher;
    Context a{&journal, "a"};
    Context b{&journal, "b"};
    const HANDLE ha = dispatcher.Open();
    const HANDLE hb = dispatcher.Open();
    const HANDLE silent = dispatcher.Open();  // never registered
    const HANDLE other = dispatcher.Open();   // registered for another source
    ASSERT_EQ(dispatcher.Register(ha, WLAN_NOTIFICATION_SOURCE_HNWK, Record, &a), ERROR_SUCCESS);
    ASSERT_EQ(dispatcher.Register(hb, WLAN_NOTIFICATION_SOURCE_ALL, Record, &b), ERROR_SUCCESS);
    // This mask shares no bit with the hosted network's source. It uses a's context, so a wrong
    // delivery would show as an extra "a:" line.
    ASSERT_EQ(dispatcher.Register(other, 0x8, Record, &a), ERROR_SUCCESS);
    for (std::uint8_t i = 1; i <= 3; ++i) {
        Queue(dispatcher, 0x1000 + i, i);
    }
    dispatcher.WaitIdle();
    // 0x1001 to 0x1003 print as 4097 to 4099. Both handles get one notification before either gets
    // the next.
    EXPECT_EQ(journal.Lines(), (std::vector<std::string>{"a:4097:1", "b:4097:1", "a:4098:2",
                                                         "b:4098:2", "a:4099:3", "b:4099:3"}));
    EXPECT_TRUE(dispatcher.Known(silent));
}

TEST(NotificationDispatcher, RegistrationRules) {
    NotificationDispatcher dispatcher;
    Journal journal;
    Context a{&journal, "a"};
    const HANDLE h = dispatcher.Open();
    EXPECT_EQ(dispatcher.Register(h, WLAN_NOTIFICATION_SOURCE_HNWK, nullptr, &a),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(dispatcher.Register(reinterpret_cast<HANDLE>(999), WLAN_NOTIFICATION_SOURCE_HNWK,
                                  Record, &a),
              ERROR_INVALID_HANDLE);
    ASSERT_EQ(dispatcher.Register(h, WLAN_NOTIFICATION_SOURCE_HNWK, Record, &a), ERROR_SUCCESS);
    // With no source this ends the registration, and here alone a null callback is accepted. The
    // handle stays open: Close() still succeeds below.
    ASSERT_EQ(dispatcher.Register(h, WLAN_NOTIFICATION_SOURCE_NONE, nullptr, nullptr),
              ERROR_SUCCESS);
    Queue(dispatcher, 0x1000, 1);
    dispatcher.WaitIdle();
    EXPECT_TRUE(journal.Lines().empty());
    EXPECT_TRUE(dispatcher.Close(h));
    EXPECT_FALSE(dispatcher.Close(h));
    EXPECT_FALSE(dispatcher.Known(h));
}

TEST(NotificationDispatcher, CloseWaitsForTheCallbackInProgress) {
    Journal journal;
    NotificationDispatcher dispatcher;
    Context a{&journal, "a"};
    const HANDLE h = dispatcher.Open();
    ASSERT_EQ(dispatcher.Register(h, WLAN_NOTIFICATION_SOURCE_HNWK, Record, &a), ERROR_SUCCESS);
    journal.holdNext = true;
    Queue(dispatcher, 0x1000, 1);
    journal.WaitUntilHeld();
    std::thread closer([&] {
        dispatcher.Close(h);
        journal.Add("close returned");
    });
    std::thread opener([&] {
        // Gives the other thread time to enter Close() while the callback is held. If Close() did
        // not wait, "close returned" would come before "a:released". A late closer would not fail
        // the test, just prove less.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        journal.Open();
    });
    closer.join();
    opener.join();
    EXPECT_EQ(journal.Lines(),
              (std::vector<std::string>{"a:4096:1", "a:released", "close returned"}));
}

TEST(NotificationDispatcher, ClosingDropsWhatWaitsForTheHandle) {
    Journal journal;
    NotificationDispatcher dispatcher;
    Context a{&journal, "a"};
    Context b{&journal, "b"};
    const HANDLE ha = dispatcher.Open();
    const HANDLE hb = dispatcher.Open();
    ASSERT_EQ(dispatcher.Register(ha, WLAN_NOTIFICATION_SOURCE_HNWK, Record, &a), ERROR_SUCCESS);
    journal.holdNext = true;
    Queue(dispatcher, 0x1000, 1);  // only a is registered yet: a holds the thread
    journal.WaitUntilHeld();
    ASSERT_EQ(dispatcher.Register(hb, WLAN_NOTIFICATION_SOURCE_HNWK, Record, &b), ERROR_SUCCESS);
    Queue(dispatcher, 0x1001, 2);
    Queue(dispatcher, 0x1002, 3);
    // Ends b's registration while 0x1001 and 0x1002 wait behind a's held callback. Both were
    // queued when b was registered, yet b must get neither, while a still gets both.
    ASSERT_EQ(dispatcher.Register(hb, WLAN_NOTIFICATION_SOURCE_NONE, nullptr, nullptr),
              ERROR_SUCCESS);
    journal.Open();
    dispatcher.WaitIdle();
    EXPECT_EQ(journal.Lines(),
              (std::vector<std::string>{"a:4096:1", "a:released", "a:4097:2", "a:4098:3"}));
}

TEST(NotificationDispatcher, ACallbackMayCloseItsOwnHandle) {
    Journal journal;
    NotificationDispatcher dispatcher;
    Context a{&journal, "a", &dispatcher};
    const HANDLE h = dispatcher.Open();
    // Set after Open(), which gives the handle. Close() then runs on the thread that delivers, so
    // waiting there for the callback in progress would wait for itself.
    a.closeFromCallback = h;
    ASSERT_EQ(dispatcher.Register(h, WLAN_NOTIFICATION_SOURCE_HNWK, Record, &a), ERROR_SUCCESS);
    Queue(dispatcher, 0x1000, 1);
    Queue(dispatcher, 0x1001, 2);
    dispatcher.WaitIdle();
    // The second notification leaves no line, because its handle was closed during the first.
    EXPECT_EQ(journal.Lines(), (std::vector<std::string>{"a:4096:1", "closed from callback"}));
}

TEST(NotificationDispatcher, ManyThreadsQueueAndOpenAtOnce) {
    Journal journal;
    NotificationDispatcher dispatcher;
    Context a{&journal, "a"};
    const HANDLE h = dispatcher.Open();
    ASSERT_EQ(dispatcher.Register(h, WLAN_NOTIFICATION_SOURCE_HNWK, Record, &a), ERROR_SUCCESS);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                Queue(dispatcher, 0x1000, 7);
                // The extra handles are never registered; they change the set of handles while
                // notifications are being delivered.
                const HANDLE extra = dispatcher.Open();
                dispatcher.Close(extra);
            }
        });
    }
    // Joined before WaitIdle(), so that nothing more can be queued after the dispatcher is found
    // idle.
    for (std::thread& t : threads) {
        t.join();
    }
    dispatcher.WaitIdle();
    // Four threads with 50 notifications each make 200. The order between threads is not fixed, so
    // only the number is checked.
    EXPECT_EQ(journal.Lines().size(), 200u);
}

}  // namespace
}  // namespace qm::remote
