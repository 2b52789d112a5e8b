// Events per second along the notification path: the service's callback into CWifiManager,
// through CNotificationSink, to a queue that a window thread drains, with one producer thread
// and with several; and the same path fed by the simulated service's own notification thread.
// Counters: events/s drained (wall clock), events per second of process CPU time (the figure
// that a machine shared with other work still shows fairly), objects still alive after the
// runs (must be 0) and the growth of the resident set from the end of the first run to the
// end of the last (allocator warm-up and the first backlog excluded).
#include <benchmark/benchmark.h>

#include <ctime>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sim/wlan/sim_code_page.h"
#include "platform/sim/wlan/sim_wlan_service.h"
#include "smoke_run.h"
#include "wlan/notification_sink.h"
#include "wlan/wifi_manager.h"

namespace {

// Resident set in kB, or 0 where /proc is not there.
long ResidentKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    if (!(statm >> pages >> resident)) {
        return 0;
    }
    return resident * 4;
}

// The window's side: woken by the poster, drains to empty, counts what it took.
class Window : public NotificationPoster {
public:
    explicit Window(CNotificationSink*& sink) : sink_(sink), thread_([this] { Run(); }) {}
    ~Window() override {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    void PostNotificationMessage() override {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            ++messages_;
        }
        changed_.notify_one();
    }

    void WaitDrained(std::uint64_t total) {
        std::unique_lock<std::mutex> lock(mutex_);
        drainedChanged_.wait(lock, [&] { return drained_ >= total; });
    }
    void ResetCount() {
        std::lock_guard<std::mutex> guard(mutex_);
        drained_ = 0;
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return messages_ > 0 || stopping_; });
            if (messages_ == 0) {
                return;
            }
            --messages_;
            lock.unlock();
            std::uint64_t taken = 0;
            while (CHostedNetworkNotification* record = sink_->Pop()) {
                benchmark::DoNotOptimize(record->kind);
                record->Release();
                ++taken;
            }
            lock.lock();
            drained_ += taken;
            drainedChanged_.notify_all();
        }
    }

    CNotificationSink*& sink_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::condition_variable drainedChanged_;
    int messages_ = 0;
    std::uint64_t drained_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

// An initialised manager over an active simulated network, its sink and the window.
struct Path {
    Path() {
        sim.StoreConnectionSettings("Bench", 100);
        sim.StartAsOtherProgram();
        manager.Initialize();
        sinkObject = std::make_unique<CNotificationSink>(&window);
        sink = sinkObject.get();
        manager.RegisterSink(sink);
        sim.WaitIdle();
    }
    ~Path() { manager.UnregisterSink(); }

    // Destroyed from the bottom up: the window's thread is joined before the sink it drains
    // goes, and the sink before the manager that fed it.
    SimWlanService sim{SimWlanService::Options{"BENCH", 1, true, true}};
    SimCodePage codePage;
    CWifiManager manager{sim, codePage};
    CNotificationSink* sink = nullptr;
    std::unique_ptr<CNotificationSink> sinkObject;
    Window window{sink};
};

// Measures one benchmark's runs and reports the counters.
class RunMeter {
public:
    RunMeter() : liveStart_(CRefObject::LiveObjects()), cpuStart_(std::clock()) {}
    void RunDone(std::uint64_t events) {
        events_ += events;
        if (++runs_ == 1) {
            rssAfterFirst_ = ResidentKb();
        }
    }
    void Report(benchmark::State& state) const {
        const double cpuSeconds =
            static_cast<double>(std::clock() - cpuStart_) / static_cast<double>(CLOCKS_PER_SEC);
        state.counters["events/s"] =
            benchmark::Counter(static_cast<double>(events_), benchmark::Counter::kIsRate);
        state.counters["events/cpu_s"] =
            cpuSeconds > 0 ? static_cast<double>(events_) / cpuSeconds : 0.0;
        state.counters["live_after"] = static_cast<double>(CRefObject::LiveObjects() - liveStart_);
        state.counters["rss_growth_kB"] = static_cast<double>(ResidentKb() - rssAfterFirst_);
    }

private:
    std::int64_t liveStart_;
    std::clock_t cpuStart_;
    long rssAfterFirst_ = 0;
    int runs_ = 0;
    std::uint64_t events_ = 0;
};

wlan::WLAN_HOSTED_NETWORK_DATA_PEER_STATE_CHANGE PeerChange(int producer, int index, bool joined) {
    wlan::WLAN_HOSTED_NETWORK_DATA_PEER_STATE_CHANGE change{};
    const std::uint8_t mac[6] = {
        0x02, static_cast<std::uint8_t>(producer),   0,
        0,    static_cast<std::uint8_t>(index >> 8), static_cast<std::uint8_t>(index)};
    std::memcpy(change.OldState.PeerMacAddress, mac, 6);
    std::memcpy(change.NewState.PeerMacAddress, mac, 6);
    change.NewState.PeerAuthState = joined ? wlan::wlan_hosted_network_peer_state_authenticated
                                           : wlan::wlan_hosted_network_peer_state_invalid;
    return change;
}

// Each producer calls the service callback directly: a join and a leave per client, over 16
// clients of its own, so the station list stays short.
void BM_CallbackToDrainedQueue(benchmark::State& state) {
    const int producers = static_cast<int>(state.range(0));
    const int pairsPerProducer = 50000 / producers;  // 100000 events per run, however split
    constexpr int kClients = 16;
    Path path;
    RunMeter meter;
    for (auto _ : state) {
        path.window.ResetCount();
        std::vector<std::thread> threads;
        for (int p = 0; p < producers; ++p) {
            threads.emplace_back([&path, p, pairsPerProducer] {
                std::vector<wlan::WLAN_HOSTED_NETWORK_DATA_PEER_STATE_CHANGE> joins, leaves;
                for (int c = 0; c < kClients; ++c) {
                    joins.push_back(PeerChange(p, c, true));
                    leaves.push_back(PeerChange(p, c, false));
                }
                wlan::WLAN_NOTIFICATION_DATA data{};
                data.NotificationSource = WLAN_NOTIFICATION_SOURCE_HNWK;
                data.NotificationCode = wlan::wlan_hosted_network_peer_state_change;
                data.dwDataSize = sizeof(wlan::WLAN_HOSTED_NETWORK_DATA_PEER_STATE_CHANGE);
                for (int i = 0; i < pairsPerProducer; ++i) {
                    data.pData = &joins[static_cast<std::size_t>(i % kClients)];
                    CWifiManager::OnWlanNotification(&data, &path.manager);
                    data.pData = &leaves[static_cast<std::size_t>(i % kClients)];
                    CWifiManager::OnWlanNotification(&data, &path.manager);
                }
            });
        }
        for (std::thread& t : threads) {
            t.join();
        }
        const std::uint64_t total = static_cast<std::uint64_t>(producers) * pairsPerProducer * 2;
        path.window.WaitDrained(total);
        meter.RunDone(total);
    }
    meter.Report(state);
}
BENCHMARK(BM_CallbackToDrainedQueue)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Iterations(qm::bench::Rounds(10))
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The simulated service produces the events on its own notification thread.
void BM_SimulatedServiceToDrainedQueue(benchmark::State& state) {
    constexpr int kPairs = 20000;
    Path path;
    RunMeter meter;
    for (auto _ : state) {
        path.window.ResetCount();
        for (int i = 0; i < kPairs; ++i) {
            const MacAddress mac{
                0x02, 0, 0, 0, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
            path.sim.JoinPeer(mac);
            path.sim.LeavePeer(mac);
        }
        path.window.WaitDrained(kPairs * 2);
        meter.RunDone(kPairs * 2);
    }
    meter.Report(state);
}
BENCHMARK(BM_SimulatedServiceToDrainedQueue)
    ->Iterations(qm::bench::Rounds(20))
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
