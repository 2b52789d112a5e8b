// Method calls the service answers later (after polkit, after the worker): each is held by
// number, so work that runs on other threads never touches an sd-bus object.
#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <map>

#include "service/bus/sd_handles.h"

namespace qm::service {

class HeldCalls {
public:
    std::uint64_t Hold(sd_bus_message* call) {
        const std::uint64_t id = next_++;
        calls_.emplace(id, sdbus::Hold(call));
        return id;
    }
    // The call, no longer held; null when it was taken already or dropped.
    sdbus::MessagePtr Take(std::uint64_t id) {
        auto it = calls_.find(id);
        if (it == calls_.end()) {
            return nullptr;
        }
        sdbus::MessagePtr call = std::move(it->second);
        calls_.erase(it);
        return call;
    }
    // Drops every held call unanswered (the service is ending).
    void Clear() { calls_.clear(); }

private:
    std::uint64_t next_ = 1;
    std::map<std::uint64_t, sdbus::MessagePtr> calls_;
};

}  // namespace qm::service
