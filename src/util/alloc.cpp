/*
 * Keeps the armed failures in one list under a mutex, each entry counting down the requests for
 * its type. Arm adds an entry and raises the atomic flag that sends ShouldFail here. The flag
 * stays up until Reset, even when the list has run empty.
 */
#include "util/alloc.h"

#include <mutex>
#include <vector>

namespace qm {
namespace {

struct ArmedFault {
    std::type_index type;
    int remaining;
};

std::mutex g_lock;
std::vector<ArmedFault> g_faults;
int g_fired = 0;

}  // namespace

std::atomic<bool> AllocationFaults::armed_{false};

void AllocationFaults::Arm(const std::type_index& type, int nth) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_faults.push_back({type, nth});
    armed_.store(true, std::memory_order_release);
}

int AllocationFaults::Reset() {
    std::lock_guard<std::mutex> guard(g_lock);
    g_faults.clear();
    armed_.store(false, std::memory_order_release);
    const int fired = g_fired;
    g_fired = 0;
    return fired;
}

int AllocationFaults::Fired() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_fired;
}

bool AllocationFaults::ShouldFailArmed(const std::type_index& type) {
    std::lock_guard<std::mutex> guard(g_lock);
    for (auto it = g_faults.begin(); it != g_faults.end(); ++it) {
        // Requests for other types leave the count alone. Armed with 2, the first match passes and
        // the second fails.
        if (it->type == type && --it->remaining == 0) {
            g_faults.erase(it);
            ++g_fired;
            return true;
        }
    }
    return false;
}

}  // namespace qm
