/*
 * Serves the options as bus properties, shares the radio's part of them through the `air_` cell
 * and drives the idle stopper with the event loop's timer. Snapshots enter through OnSnapshot; the
 * stopper answers by asking Arm for a wake-up, and OnTimer leads back into it. Changes come in
 * through Take, which stores them before anything in memory moves. Register gives the stopper its
 * first minutes, so it has to run before the idle stop can work as set.
 */
#include "service/daemon/hotspot_options_object.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "service/api/bus_names.h"
#include "service/bus/vtable.h"
#include "service/daemon/hotspot_options_store.h"

namespace qm::service {
namespace {

using Self = HotspotOptionsObject;
using sdbus::PropertyThunk;

// Promises that PropertiesChanged carries the new value; Take keeps that promise.
constexpr std::uint64_t kEmits = SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE;

// sd-bus keeps using this table after registration, so it must outlive the slot. The property
// names must match the strings Take puts in its signal.
const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("IdleStopMinutes", "u", (PropertyThunk<Self, &Self::PropIdleStopMinutes>), 0,
                    kEmits),
    SD_BUS_PROPERTY("Security", "s", (PropertyThunk<Self, &Self::PropSecurity>), 0, kEmits),
    SD_BUS_PROPERTY("Band", "s", (PropertyThunk<Self, &Self::PropBand>), 0, kEmits),
    SD_BUS_PROPERTY("MaxChannelWidth", "s", (PropertyThunk<Self, &Self::PropMaxChannelWidth>), 0,
                    kEmits),
    SD_BUS_VTABLE_END,
};

// The idle minutes stay out: the stopper uses them, not a start of the radio.
lnx::AirChoice::Value AirOf(const HotspotOptions& options) {
    return {options.security, options.band, options.maxWidth};
}

}  // namespace

// The hooks are given in the order of IdleStopper::Hooks: stop, say, arm. The arm hook holds
// `this`, so the object must stay at one address. Filling `air_` here lets a start before the
// first change use the initial options.
HotspotOptionsObject::HotspotOptionsObject(ServiceContext& context, std::string stateDir,
                                           HotspotOptions first,
                                           std::shared_ptr<lnx::AirChoice> air,
                                           std::function<void()> stop,
                                           std::function<void(const std::string&)> say)
    : context_(context),
      stateDir_(std::move(stateDir)),
      options_(first),
      air_(std::move(air)),
      idle_({std::move(stop), std::move(say), [this](auto when) { Arm(when); }}) {
    air_->Set(AirOf(options_));
}

int HotspotOptionsObject::Register() {
    sd_bus_slot* slot = nullptr;
    const int r = sd_bus_add_object_vtable(context_.bus, &slot, bus::kObjectPath,
                                           bus::kHotspotInterface, kVtable, this);
    if (r < 0) {
        return r;
    }
    // Holding the slot keeps the properties on the bus; releasing it removes them.
    slot_.reset(slot);
    idle_.Configure(options_.idleStopMinutes);
    return 0;
}

void HotspotOptionsObject::OnSnapshot(const HostedSnapshot& snapshot) {
    // Any state other than kActive counts as not running, even if peers are still listed.
    idle_.Update(snapshot.state == HotspotState::kActive, snapshot.peers.size());
}

// An empty time turns the timer off but keeps its source for the next use. A time already past
// fires on the loop's next round.
void HotspotOptionsObject::Arm(std::optional<std::chrono::steady_clock::time_point> when) {
    if (!when) {
        if (timer_ != nullptr) {
            sd_event_source_set_enabled(timer_.get(), SD_EVENT_OFF);
        }
        return;
    }
    // The steady clock is CLOCK_MONOTONIC, the loop's clock here.
    const auto usec = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(when->time_since_epoch()).count());
    // A new time source starts enabled for one shot, so the first arming needs no further call. If
    // adding it fails, `timer_` stays null and the next Arm tries again.
    if (timer_ == nullptr) {
        sd_event_source* source = nullptr;
        if (sd_event_add_time(context_.event, &source, CLOCK_MONOTONIC, usec, 0, &OnTimer, this) >=
            0) {
            timer_.reset(source);
        }
        return;
    }
    sd_event_source_set_time(timer_.get(), usec);
    // A one-shot source switches itself off when it fires, so a new time alone would not wake the
    // loop again.
    sd_event_source_set_enabled(timer_.get(), SD_EVENT_ONESHOT);
}

int HotspotOptionsObject::OnTimer(sd_event_source* /*source*/, std::uint64_t /*usec*/, void* self) {
    static_cast<HotspotOptionsObject*>(self)->idle_.OnTimer();
    // A negative value here would make sd-event disable the source.
    return 0;
}

// Saving comes first, so a failed write leaves options, radio cell and bus values untouched. Equal
// options return early, without a write or a signal.
std::string HotspotOptionsObject::Take(const HotspotOptions& next) {
    if (next == options_) {
        return {};
    }
    if (const int rc = stateDir_.empty() ? 0 : SaveHotspotOptions(stateDir_, next); rc != 0) {
        return "The hotspot's options cannot be stored in " + stateDir_ + ": " + std::strerror(rc) +
               ".";
    }
    // The comparisons need the old values, so they come before `options_` is replaced.
    std::vector<const char*> changed;
    if (next.idleStopMinutes != options_.idleStopMinutes) {
        changed.push_back("IdleStopMinutes");
    }
    if (next.security != options_.security) {
        changed.push_back("Security");
    }
    if (next.band != options_.band) {
        changed.push_back("Band");
    }
    if (next.maxWidth != options_.maxWidth) {
        changed.push_back("MaxChannelWidth");
    }
    const bool idleChanged = next.idleStopMinutes != options_.idleStopMinutes;
    options_ = next;
    air_->Set(AirOf(options_));  // the next start uses them
    // Configure starts the idle count over, so a change of band alone must not call it.
    if (idleChanged) {
        idle_.Configure(options_.idleStopMinutes);
    }
    changed.push_back(nullptr);
    // sd-bus calls the property getters to fill the signal, so `options_` must already hold the
    // new values. The list has to end in a null pointer.
    sd_bus_emit_properties_changed_strv(context_.bus, bus::kObjectPath, bus::kHotspotInterface,
                                        const_cast<char**>(changed.data()));
    return {};
}

int HotspotOptionsObject::PropIdleStopMinutes(sd_bus_message* reply, sd_bus_error* /*error*/) {
    return sd_bus_message_append(reply, "u", options_.idleStopMinutes);
}

int HotspotOptionsObject::PropSecurity(sd_bus_message* reply, sd_bus_error* /*error*/) {
    // The temporary string ends in a zero byte and lives until the append has copied it.
    return sd_bus_message_append(reply, "s", std::string(SecurityName(options_.security)).c_str());
}

int HotspotOptionsObject::PropBand(sd_bus_message* reply, sd_bus_error* /*error*/) {
    return sd_bus_message_append(reply, "s", std::string(BandName(options_.band)).c_str());
}

}  // namespace qm::service

namespace qm::service {

int HotspotOptionsObject::PropMaxChannelWidth(sd_bus_message* reply, sd_bus_error* /*error*/) {
    return sd_bus_message_append(reply, "s", std::string(WidthName(options_.maxWidth)).c_str());
}

}  // namespace qm::service
