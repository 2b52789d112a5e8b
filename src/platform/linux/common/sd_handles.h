// Owning handles for sd-bus and sd-event objects: each releases its object with the library's
// own unref function when it goes out of scope. sd-bus objects are not thread-safe; every
// handle here is made, used and released on the thread that runs the event loop.
#pragma once

#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include <memory>

namespace qm::sdbus {

struct BusRelease {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct EventRelease {
    void operator()(sd_event* event) const { sd_event_unref(event); }
};
struct MessageRelease {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
struct SlotRelease {
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
struct SourceRelease {
    void operator()(sd_event_source* source) const { sd_event_source_disable_unref(source); }
};
struct TrackRelease {
    void operator()(sd_bus_track* track) const { sd_bus_track_unref(track); }
};

using BusPtr = std::unique_ptr<sd_bus, BusRelease>;
using EventPtr = std::unique_ptr<sd_event, EventRelease>;
using MessagePtr = std::unique_ptr<sd_bus_message, MessageRelease>;
using SlotPtr = std::unique_ptr<sd_bus_slot, SlotRelease>;
using SourcePtr = std::unique_ptr<sd_event_source, SourceRelease>;
using TrackPtr = std::unique_ptr<sd_bus_track, TrackRelease>;

// A new reference to `message`, held by the returned handle.
inline MessagePtr Hold(sd_bus_message* message) {
    return MessagePtr(sd_bus_message_ref(message));
}

// An sd_bus_error that frees what it holds.
class BusError {
public:
    BusError() = default;
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    ~BusError() { sd_bus_error_free(&error_); }

    sd_bus_error* Get() { return &error_; }
    bool IsSet() const { return sd_bus_error_is_set(&error_) != 0; }
    const char* Name() const { return error_.name != nullptr ? error_.name : ""; }
    const char* Message() const { return error_.message != nullptr ? error_.message : ""; }

private:
    sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

}  // namespace qm::sdbus
