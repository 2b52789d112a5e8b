/*
 * Feeds the latest state and peer count to the idle tracker on each change or timer wake-up, and
 * acts when it reports the limit reached.
 */
#include "service/daemon/idle_stopper.h"

namespace qm::service {

IdleStopper::IdleStopper(Hooks hooks, qm::IdleTracker::Clock clock)
    : hooks_(std::move(hooks)), tracker_(std::move(clock)) {}

void IdleStopper::Configure(std::uint32_t minutes) {
    minutes_ = minutes;
    // Zero minutes switches the tracker off.
    tracker_.Configure(minutes != 0, std::chrono::minutes(minutes));
    Look();
}

void IdleStopper::Update(bool active, std::size_t peers) {
    active_ = active;
    peers_ = peers;
    Look();
}

void IdleStopper::OnTimer() {
    Look();
}

// The line is said before the stop. The deadline is read after Observe, so the timer follows the
// tracker's updated count.
void IdleStopper::Look() {
    if (tracker_.Observe(active_, static_cast<int>(peers_))) {
        hooks_.say(StopLine(minutes_));
        hooks_.stop();
    }
    hooks_.arm(tracker_.Deadline());
}

std::string IdleStopper::StopLine(std::uint32_t minutes) {
    return "No device has been connected for " + std::to_string(minutes) +
           (minutes == 1 ? " minute" : " minutes") + ": the hotspot was stopped.";
}

}  // namespace qm::service
