/*
 * Measures idle time from one stored moment, which is empty while nothing is being counted.
 * Observe sets, compares and clears it, and Configure clears it too. Deadline only adds the limit
 * to it.
 */
#include "util/idle_tracker.h"

#include <algorithm>

namespace qm {

IdleTracker::IdleTracker(Clock clock) : clock_(std::move(clock)) {}

std::chrono::steady_clock::time_point IdleTracker::Now() const {
    return clock_ ? clock_() : std::chrono::steady_clock::now();
}

void IdleTracker::Configure(bool enabled, std::chrono::minutes limit) {
    enabled_ = enabled;
    limit_ =
        std::clamp(limit, std::chrono::minutes(kMinMinutes), std::chrono::minutes(kMaxMinutes));
    idleSince_.reset();
}

bool IdleTracker::Observe(bool running, int connectedDevices) {
    if (!enabled_ || !running || connectedDevices > 0) {
        idleSince_.reset();
        return false;
    }
    const auto now = Now();
    if (!idleSince_) {
        idleSince_ = now;
        return false;
    }
    // With a limit of 10 minutes, 9 minutes idle gives false and exactly 10 gives true.
    if (now - *idleSince_ < limit_) {
        return false;
    }
    // If the hotspot stays idle, the next call starts a new full period.
    idleSince_.reset();
    return true;
}

std::optional<std::chrono::steady_clock::time_point> IdleTracker::Deadline() const {
    if (!idleSince_) {
        return std::nullopt;
    }
    return *idleSince_ + limit_;
}

}  // namespace qm
