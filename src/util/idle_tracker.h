// Decides when a running hotspot has had no device connected for long enough to stop it.
//
// Feed it what is true now (running or not, how many devices are connected) whenever that may
// have changed, or on a regular tick; it keeps the moment the hotspot became idle. The clock
// is injected, so that a test (or an event loop with its own time) drives it.
//
//   IdleTracker idle;                          // off until Configure
//   idle.Configure(true, std::chrono::minutes(10));
//   if (idle.Observe(running, clients)) { stop the hotspot }   // true once per idle period
//   idle.Deadline();                           // when Observe will say so, for a one-shot timer
#pragma once

#include <chrono>
#include <functional>
#include <optional>

namespace qm {

class IdleTracker {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // The longest idle time the settings allow, and the shortest.
    static constexpr int kMinMinutes = 1;
    static constexpr int kMaxMinutes = 120;

    // An empty clock means the steady clock.
    explicit IdleTracker(Clock clock = {});

    // Turns the stop on or off, with its idle time (kept within kMinMinutes..kMaxMinutes).
    // Counting starts over: a hotspot that has been idle already gets the whole time again.
    void Configure(bool enabled, std::chrono::minutes limit);
    bool Enabled() const { return enabled_; }
    std::chrono::minutes Limit() const { return limit_; }

    // The situation now. True when the hotspot runs, no device is connected and that has been
    // so for the whole idle time; the count then starts over, so it says so once.
    bool Observe(bool running, int connectedDevices);

    // When Observe will return true if nothing changes; empty while not counting.
    std::optional<std::chrono::steady_clock::time_point> Deadline() const;

private:
    std::chrono::steady_clock::time_point Now() const;

    Clock clock_;
    bool enabled_ = false;
    std::chrono::minutes limit_{kMinMinutes};
    std::optional<std::chrono::steady_clock::time_point> idleSince_;
};

}  // namespace qm
