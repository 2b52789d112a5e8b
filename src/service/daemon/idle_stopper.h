// The service's idle stop: it watches the hosted network as the snapshots show it and, once no
// device has been connected for the chosen minutes while the network is active, says so and
// stops it. The clock and the loop's timer are handed in, so the rule is tested without a loop.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "util/idle_tracker.h"

namespace qm::service {

class IdleStopper {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    struct Hooks {
        std::function<void()> stop;                         // stop the network for everyone
        std::function<void(const std::string& line)> say;   // the event line
        std::function<void(std::optional<TimePoint>)> arm;  // look again then; empty: never
    };

    IdleStopper(Hooks hooks, qm::IdleTracker::Clock clock = {});

    // 0: off; otherwise 1 to 120 minutes. The count starts over.
    void Configure(std::uint32_t minutes);
    // The network as it is now (after every change of state or peers).
    void Update(bool active, std::size_t peers);
    // The armed time has come.
    void OnTimer();

    // The line said when the hotspot is stopped after `minutes` without a device.
    static std::string StopLine(std::uint32_t minutes);

private:
    void Look();

    Hooks hooks_;
    qm::IdleTracker tracker_;
    std::uint32_t minutes_ = 0;
    bool active_ = false;
    std::size_t peers_ = 0;
};

}  // namespace qm::service
