// Thousands of joins and leaves from the service's notification thread while the window's side
// drains the queue, ending with every station, device and record released.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "wlan/notification_sink.h"
#include "wlan_test_support.h"

namespace {

// Wakes a waiting drainer the way a posted message wakes the window.
class WakingPoster : public NotificationPoster {
public:
    void PostNotificationMessage() override {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            ++pending_;
        }
        changed_.notify_one();
        posts.fetch_add(1);
    }
    // Waits for a message; false once stopped with none left.
    bool WaitMessage() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return pending_ > 0 || stopped_; });
        if (pending_ == 0) {
            return false;
        }
        --pending_;
        return true;
    }
    void Stop() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
    }
    std::atomic<int> posts{0};

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int pending_ = 0;
    bool stopped_ = false;
};

TEST(WlanStress, JoinsAndLeavesWhileTheWindowDrains) {
    constexpr int kClients = 10;
    constexpr int kRounds = 1000;
    const std::int64_t liveBefore = CRefObject::LiveObjects();
    SimWlanService::Options options = SeededOptions();
    SimWlanService sim(options);
    SimCodePage codePage;
    WakingPoster poster;
    std::atomic<int> joined{0};
    std::atomic<int> left{0};
    std::atomic<int> stopped{0};
    {
        CWifiManager manager(sim, codePage);
        auto sink = std::make_unique<CNotificationSink>(&poster);
        sim.StoreConnectionSettings("Stress", kClients);
        ASSERT_EQ(manager.Initialize(), S_OK);
        ASSERT_EQ(manager.RegisterSink(sink.get()), S_OK);
        ASSERT_EQ(manager.StartUsing(), S_OK);
        sim.WaitIdle();

        // The window: drains to empty on every message, holding no lock of the manager.
        std::thread window([&] {
            while (poster.WaitMessage()) {
                while (CHostedNetworkNotification* record = sink->Pop()) {
                    switch (record->Kind()) {
                        case NotificationKind::StationJoined:
                            ++joined;
                            break;
                        case NotificationKind::StationLeft:
                            ++left;
                            break;
                        case NotificationKind::Stopped:
                            ++stopped;
                            break;
                        default:
                            break;
                    }
                    record->Release();
                }
            }
        });

        // Clients come and go; every 50 rounds another program stops and restarts the network
        // with clients still joined, so that the stop path drops stations too.
        int expectedJoins = 0;
        for (int round = 0; round < kRounds; ++round) {
            for (std::uint8_t c = 0; c < kClients; ++c) {
                expectedJoins += sim.JoinPeer(TestMac(c)) ? 1 : 0;
            }
            if (round % 50 == 49) {
                sim.StopAsOtherProgram();
                ASSERT_TRUE(sim.StartAsOtherProgram());
                continue;
            }
            for (std::uint8_t c = 0; c < kClients; c += (round % 3) + 1) {
                sim.LeavePeer(TestMac(c));
            }
        }
        for (const MacAddress& mac : sim.Peers()) {
            sim.LeavePeer(mac);
        }
        sim.WaitIdle();
        manager.UnregisterSink();
        poster.Stop();
        window.join();
        while (CHostedNetworkNotification* record = sink->Pop()) {
            record->Release();  // posted after the window's last wait: none expected, but safe
        }

        EXPECT_GT(expectedJoins, 5000) << "the run is as large as intended";
        EXPECT_EQ(joined.load(), expectedJoins);
        EXPECT_EQ(left.load(), expectedJoins) << "every join is matched by a departure";
        EXPECT_EQ(stopped.load(), kRounds / 50);
        EXPECT_TRUE(manager.JoinedStations().empty());
        EXPECT_GT(poster.posts.load(), 0);
        EXPECT_LE(poster.posts.load(), joined.load() + left.load() + stopped.load());
        sink.reset();
    }
    EXPECT_EQ(CRefObject::LiveObjects(), liveBefore) << "no station, device or record leaked";
    EXPECT_EQ(sim.OutstandingAllocations(), 0u);
}

// Bursts of events from a producer thread, each followed by a wait until the window has taken
// them all: an event whose push raced with the end of a drain and neither joined that drain
// nor posted a new message would never be taken, and the wait would run out.
TEST(WlanStress, NoEventIsLeftBehindWhenAPushMeetsTheEndOfADrain) {
    constexpr int kBursts = 5000;
    WakingPoster poster;
    CNotificationSink sink(&poster);
    std::mutex mutex;
    std::condition_variable changed;
    long taken = 0;
    std::thread window([&] {
        while (poster.WaitMessage()) {
            long n = 0;
            while (CHostedNetworkNotification* record = sink.Pop()) {
                record->Release();
                ++n;
            }
            std::lock_guard<std::mutex> guard(mutex);
            taken += n;
            changed.notify_all();
        }
    });
    long pushed = 0;
    bool allTaken = true;
    for (int burst = 0; burst < kBursts && allTaken; ++burst) {
        for (int i = 0; i <= burst % 7; ++i) {
            sink.OnStarted();
            ++pushed;
        }
        std::unique_lock<std::mutex> lock(mutex);
        allTaken =
            changed.wait_for(lock, std::chrono::seconds(30), [&] { return taken == pushed; });
    }
    poster.Stop();
    window.join();
    EXPECT_TRUE(allTaken) << "taken " << taken << " of " << pushed;
    EXPECT_EQ(sink.QueuedCount(), 0u);
    EXPECT_LE(poster.posts.load(), pushed);
}

}  // namespace
