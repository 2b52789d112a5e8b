// Who may use a polkit action: callers whose effective uid is 0 (as the bus reports it, never a
// value from the message) always; everyone else as polkit decides, asked without
// blocking so the service keeps answering others while a password dialog is open. When polkit
// cannot be reached or fails, the answer is no.
#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <functional>
#include <map>

#include "service/bus/sd_handles.h"

namespace qm::service {

enum class Verdict {
    kAllowed,
    kChallenge,  // polkit would allow it after asking for a password (only without interaction)
    kRefused,
};

class Authorizer {
public:
    explicit Authorizer(sd_bus* bus);
    // Pending checks are dropped: their callbacks never run.
    ~Authorizer();
    Authorizer(const Authorizer&) = delete;
    Authorizer& operator=(const Authorizer&) = delete;

    // Decides whether the sender of `call` may use `action` (a polkit action id). `done` runs on
    // the loop's thread, before Check returns when no question to polkit is needed. `interactive`:
    // polkit may ask the user for a password (its agent shows a dialog), so the answer may take
    // minutes.
    void Check(sd_bus_message* call, const char* action, bool interactive,
               std::function<void(Verdict)> done);

    // How long the service waits for polkit's answer to an interactive question.
    static constexpr std::uint64_t kInteractiveTimeoutUsec = 600ull * 1000 * 1000;

private:
    struct Pending {
        Authorizer* owner = nullptr;
        std::uint64_t id = 0;
        sdbus::SlotPtr slot;
        std::function<void(Verdict)> done;
    };

    static int OnReply(sd_bus_message* reply, void* userdata, sd_bus_error* error);

    sd_bus* bus_;
    std::uint64_t nextId_ = 1;
    std::map<std::uint64_t, Pending> pending_;
};

}  // namespace qm::service
