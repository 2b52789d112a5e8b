// The thread that calls the back end. Back-end calls can block (a start waits for hostapd), so
// they never run on the event loop's thread; they run here one at a time, in the order they were
// posted. The thread lives as long as the back end: hostapd and dnsmasq are started from it, and
// a child's parent-death signal fires when the thread that started it ends.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace qm::service {

class Worker {
public:
    Worker();
    // Finishes (without a last job) if Finish() was not called.
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Queues a job; from any thread. Ignored once Finish() was called.
    void Post(std::function<void()> job);
    // Runs what is queued, then `last`, then ends the thread; returns when it has ended.
    void Finish(std::function<void()> last);

private:
    void Run();

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool finishing_ = false;
    std::thread thread_;  // last: starts once everything above exists
};

}  // namespace qm::service
