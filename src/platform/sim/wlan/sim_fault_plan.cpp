/*
 * Counts calls by function name and fires armed faults by counting them down. One mutex guards the
 * armed list, the call counts and the fired total, so arming and calling may happen on different
 * threads.
 */
#include "platform/sim/wlan/sim_fault_plan.h"

#include <algorithm>

void SimFaultPlan::Arm(Fault fault) {
    std::lock_guard<std::mutex> guard(lock_);
    armed_.push_back(std::move(fault));
}

std::optional<SimFaultPlan::Fault> SimFaultPlan::OnCall(std::string_view function, int qualifier) {
    std::lock_guard<std::mutex> guard(lock_);
    auto counted = std::find_if(calls_.begin(), calls_.end(),
                                [&](const auto& entry) { return entry.first == function; });
    // Counted before any fault is matched, so calls that then fail are included.
    if (counted == calls_.end()) {
        calls_.emplace_back(std::string(function), 1);
    } else {
        ++counted->second;
    }
    // Faults are tried in arming order and the loop ends at the first that fires, leaving later
    // ones uncounted for this call. Two faults armed with remaining = 1 therefore fire on two
    // successive calls.
    for (auto it = armed_.begin(); it != armed_.end(); ++it) {
        if (it->function != function) {
            continue;
        }
        if (it->qualifier != -1 && it->qualifier != qualifier) {
            continue;
        }
        if (--it->remaining == 0) {
            // Moved out first, because erase destroys the entry and invalidates the iterator.
            Fault fired = std::move(*it);
            armed_.erase(it);
            ++fired_;
            return fired;
        }
    }
    return std::nullopt;
}

int SimFaultPlan::Fired() const {
    std::lock_guard<std::mutex> guard(lock_);
    return fired_;
}

std::vector<std::string> SimFaultPlan::Unfired() const {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::string> names;
    for (const Fault& fault : armed_) {
        names.push_back(fault.function + "#" + std::to_string(fault.remaining));
    }
    return names;
}

// Leaves the call counts alone.
void SimFaultPlan::Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    armed_.clear();
    fired_ = 0;
}

int SimFaultPlan::CallCount(std::string_view function) const {
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& entry : calls_) {
        if (entry.first == function) {
            return entry.second;
        }
    }
    return 0;
}

void SimFaultPlan::ClearCallCounts() {
    std::lock_guard<std::mutex> guard(lock_);
    calls_.clear();
}
