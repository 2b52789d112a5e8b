// Who may use a polkit action: callers whose effective uid is 0 (as the bus reports it, never a
// value from the message) always; everyone else as polkit decides, asked without blocking so
// the service keeps answering others while a password dialog is open. When polkit cannot be
// reached or fails, the answer is no.
//
// The questions are bounded: a caller (a uid) has at most kMaxPerCaller waiting and everyone
// together kMaxPending, far below what the bus lets one connection have outstanding, so one
// user's flood cannot crowd out another's question. A question whose caller leaves the bus is
// withdrawn from polkit (its password dialog closes) and its answer never acted on; one that
// polkit leaves unanswered past kInteractiveTimeoutUsec is withdrawn too, before the clients'
// own two minutes run out, so nothing happens after a client gave up.
#pragma once

#include <systemd/sd-bus.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "platform/linux/common/sd_handles.h"
#include "service/daemon/caller_ids.h"

namespace qm::service {

enum class Verdict {
    kAllowed,
    kChallenge,  // polkit would allow it after asking for a password (only without interaction)
    kRefused,
    kTimedOut,  // no answer in time; the question was withdrawn
    kBusy,      // too many questions wait already; polkit was not asked
    kGone,      // the caller left the bus; nothing is to be answered or done
};

class Authorizer {
public:
    static constexpr std::size_t kMaxPerCaller = 8;
    static constexpr std::size_t kMaxPending = 64;
    // How long the service waits for polkit's answer to an interactive question: less than the
    // two minutes the service's clients wait for a reply.
    static constexpr std::uint64_t kInteractiveTimeoutUsec = 100ull * 1000 * 1000;

    Authorizer(sd_bus* bus, CallerIds& callers);
    // Pending checks are withdrawn: their callbacks never run.
    ~Authorizer();
    Authorizer(const Authorizer&) = delete;
    Authorizer& operator=(const Authorizer&) = delete;

    // Decides whether the sender of `call` may use `action` (a polkit action id). `done` runs
    // on the loop's thread, before Check returns when no question to polkit is needed.
    // `interactive`: polkit may ask the user for a password (its agent shows a dialog), so the
    // answer may take minutes.
    void Check(sd_bus_message* call, const char* action, bool interactive,
               std::function<void(Verdict)> done);

    // A bus name left: its questions are withdrawn and answered kGone.
    void OnCallerGone(const std::string& uniqueName);

private:
    struct Pending {
        Authorizer* owner = nullptr;
        std::uint64_t id = 0;
        std::string sender;
        uid_t uid = 0;
        sdbus::SlotPtr slot;
        std::function<void(Verdict)> done;
    };

    static int OnReply(sd_bus_message* reply, void* userdata, sd_bus_error* error);
    // Tells polkit to drop question `id` (no answer expected).
    void Withdraw(std::uint64_t id);
    // Removes the entry and runs its callback with `verdict`.
    void Finish(std::uint64_t id, Verdict verdict);

    sd_bus* bus_;
    CallerIds& callers_;
    std::uint64_t nextId_ = 1;
    std::map<std::uint64_t, Pending> pending_;
    std::map<uid_t, std::size_t> perCaller_;
};

// The id polkit knows question `id` by, to withdraw it.
std::string CancellationId(std::uint64_t id);

}  // namespace qm::service
