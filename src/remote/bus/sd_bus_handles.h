// Owning holders for sd-bus and sd-event objects, so that every reference taken is dropped on
// every path.
#pragma once

#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include <memory>
#include <string>

namespace qm::remote {

// Sends what is still queued and closes the connection before dropping the reference, so anyone
// else holding a reference is left with a closed bus.
struct BusUnref {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
// Dropping the last reference also removes the match or callback behind the slot, so keep the
// holder for as long as the callback is wanted.
struct SlotUnref {
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
struct EventUnref {
    void operator()(sd_event* event) const { sd_event_unref(event); }
};
// Disables first: another reference may keep the source alive, and it would otherwise go on
// firing.
struct EventSourceUnref {
    void operator()(sd_event_source* source) const { sd_event_source_disable_unref(source); }
};

using BusPtr = std::unique_ptr<sd_bus, BusUnref>;
using MessagePtr = std::unique_ptr<sd_bus_message, MessageUnref>;
using SlotPtr = std::unique_ptr<sd_bus_slot, SlotUnref>;
using EventPtr = std::unique_ptr<sd_event, EventUnref>;
using EventSourcePtr = std::unique_ptr<sd_event_source, EventSourceUnref>;

// An sd_bus_error that frees itself.
class ScopedBusError {
public:
    ScopedBusError() = default;
    ~ScopedBusError() { sd_bus_error_free(&error_); }
    // A copy would share the name and message strings, and both destructors would free them.
    ScopedBusError(const ScopedBusError&) = delete;
    ScopedBusError& operator=(const ScopedBusError&) = delete;

    sd_bus_error* Get() { return &error_; }
    bool IsSet() const { return sd_bus_error_is_set(&error_) != 0; }
    std::string Name() const { return error_.name != nullptr ? error_.name : ""; }
    std::string Message() const { return error_.message != nullptr ? error_.message : ""; }

private:
    sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

}  // namespace qm::remote
