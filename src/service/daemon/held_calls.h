// Method calls the service answers later (after polkit, after the worker): each is held by
// number, so work that runs on other threads never touches an sd-bus object.
//
// Held calls are bounded: a caller (a uid other than root's) has at most kMaxPerCaller held at
// once and all of them together kMaxHeld, so unprivileged callers cannot pile up memory or
// work in the root service; a call beyond is refused at once.
#pragma once

#include <sys/types.h>
#include <systemd/sd-bus.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

#include "platform/linux/common/sd_handles.h"

namespace qm::service {

class HeldCalls {
public:
    static constexpr std::size_t kMaxPerCaller = 16;
    static constexpr std::size_t kMaxHeld = 256;

    // Holds `call` of the caller `uid` (nothing: the bus could not say who it is, counted as
    // one unknown caller). Returns its number, or 0 when the caller's share or the total is
    // taken.
    std::uint64_t Hold(sd_bus_message* call, std::optional<uid_t> uid) {
        const bool root = uid && *uid == 0;
        const uid_t key = uid.value_or(static_cast<uid_t>(-1));
        const auto mine = perCaller_.find(key);
        if (!root && (unprivileged_ >= kMaxHeld ||
                      (mine != perCaller_.end() && mine->second >= kMaxPerCaller))) {
            return 0;
        }
        const std::uint64_t id = next_++;
        calls_.emplace(id, Entry{sdbus::Hold(call), key, root});
        if (!root) {
            ++perCaller_[key];
            ++unprivileged_;
        }
        return id;
    }
    // The call, no longer held; null when it was taken already or dropped.
    sdbus::MessagePtr Take(std::uint64_t id) {
        auto it = calls_.find(id);
        if (it == calls_.end()) {
            return nullptr;
        }
        sdbus::MessagePtr call = std::move(it->second.call);
        if (!it->second.root) {
            --unprivileged_;
            if (auto count = perCaller_.find(it->second.uid); --count->second == 0) {
                perCaller_.erase(count);
            }
        }
        calls_.erase(it);
        return call;
    }
    // Drops every held call unanswered (the service is ending).
    void Clear() {
        calls_.clear();
        perCaller_.clear();
        unprivileged_ = 0;
    }

private:
    struct Entry {
        sdbus::MessagePtr call;
        uid_t uid = 0;
        bool root = false;
    };

    std::uint64_t next_ = 1;
    std::map<std::uint64_t, Entry> calls_;
    std::map<uid_t, std::size_t> perCaller_;
    std::size_t unprivileged_ = 0;
};

}  // namespace qm::service
