/*
 * Wakes waiting threads by numbered stamps: Signal takes the next number from one counter, and a
 * waiting thread compares it with the highest it has seen.
 */
#include "remote/wlan/change_pulse.h"

#include <algorithm>
#include <atomic>

namespace qm::remote {
namespace {

std::atomic<std::uint64_t> g_stamps{0};
thread_local std::uint64_t t_seen = 0;

}  // namespace

void ChangePulse::Signal() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        last_ = ++g_stamps;
    }
    changed_.notify_all();
}

bool ChangePulse::WaitForUnseen(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(lock_);
    const bool news = changed_.wait_for(lock, limit, [this] { return last_ > t_seen; });
    // std::max keeps t_seen from going back when this pulse's last stamp is the older one.
    t_seen = std::max(t_seen, last_);
    return news;
}

}  // namespace qm::remote
