/*
 * Carries a bus call across the wait for an answer that comes later. The call is first held under
 * a number, within its caller's share; then polkit is asked, and a grant hands that number to the
 * work, whose outcome goes back to the caller through it. Refusals become D-Bus errors with a
 * sentence for the user. After a grant the call stays held, so the granted work has to end in a
 * reply.
 */
#include "service/daemon/service_context.h"

#include "platform/linux/common/log.h"
#include "platform/linux/common/step_times.h"
#include "service/api/bus_errors.h"
#include "service/api/bus_names.h"

namespace qm::service {
void Guard(ServiceContext& context, sd_bus_message* call, const char* action, std::string what,
           std::function<void(std::uint64_t id)> granted) {
    const std::uint64_t id = HoldOrRefuse(context, call);
    if (id == 0) {
        return;
    }
    // A password is asked for only when the caller said it can wait for one.
    const bool interactive = sd_bus_message_get_allow_interactive_authorization(call) > 0;
    // `action` is kept as a bare pointer and `context` by reference until the verdict comes, so
    // both must outlive the check. The timer in `asked` starts here, so the logged time covers the
    // whole wait for polkit.
    context.authorizer->Check(
        call, action, interactive,
        [&context, id, action, what = std::move(what), granted = std::move(granted),
         asked = lnx::StepTimes()](Verdict verdict) mutable {
            asked.Mark("polkit");
            lnx::BackEndTrace(what + ": " + asked.Text());
            if (verdict == Verdict::kAllowed) {
                granted(id);
                return;
            }
            // Taken here only when nothing was granted: on a grant the call stays held for
            // Reply(). With kGone it is taken too, but gets no answer.
            sdbus::MessagePtr held = context.calls->Take(id);
            if (held != nullptr && verdict != Verdict::kGone) {
                ReplyNotGranted(held.get(), verdict, what, action);
            }
        });
}

std::uint64_t HoldOrRefuse(ServiceContext& context, sd_bus_message* call) {
    const std::uint64_t id = context.calls->Hold(call, context.callers->Uid(call));
    if (id == 0) {
        ReplyError(call, bus::ErrorKind::kBusy,
                   "Too many of this user's requests wait for the service; try again once "
                   "they are answered.");
    }
    return id;
}

int ReplyNotGranted(sd_bus_message* call, Verdict verdict, const std::string& what,
                    const char* action) {
    switch (verdict) {
        case Verdict::kChallenge:
            return sd_bus_reply_method_errorf(
                call, bus::kErrorNotAuthorized,
                "%s needs the authorization %s, for which polkit would ask for a password; this "
                "call does not allow that (call again allowing interactive authorization).",
                what.c_str(), action);
        case Verdict::kTimedOut:
            return sd_bus_reply_method_errorf(
                call, bus::kErrorNotAuthorized,
                "%s needs the authorization %s, and polkit gave no answer in time.", what.c_str(),
                action);
        case Verdict::kBusy:
            return ReplyError(call, bus::ErrorKind::kBusy,
                              "Too many of this user's requests wait for polkit; try again "
                              "once they are answered.");
        // Verdicts without a sentence of their own end here, so one added later reads as a refusal
        // until it gets a case.
        default:
            return sd_bus_reply_method_errorf(call, bus::kErrorNotAuthorized,
                                              "%s needs the authorization %s, which was refused.",
                                              what.c_str(), action);
    }
}

void Guard(ServiceContext& context, sd_bus_message* call, std::string what,
           std::function<void(std::uint64_t id)> granted) {
    Guard(context, call, bus::kControlAction, std::move(what), std::move(granted));
}

void Reply(ServiceContext& context, std::uint64_t id, const Outcome& outcome) {
    sdbus::MessagePtr call = context.calls->Take(id);
    if (call == nullptr) {
        return;
    }
    if (outcome.ok) {
        sd_bus_reply_method_return(call.get(), "");
    } else {
        ReplyError(call.get(), outcome.kind, outcome.text);
    }
}

int ReplyError(sd_bus_message* call, bus::ErrorKind kind, std::string_view text) {
    // The text goes in as an argument with its length: a string_view need not end in a zero byte,
    // and a percent sign in it must not be read as a format.
    return sd_bus_reply_method_errorf(call, bus::ErrorName(kind), "%.*s",
                                      static_cast<int>(text.size()), text.data());
}

}  // namespace qm::service
