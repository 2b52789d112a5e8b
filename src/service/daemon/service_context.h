// What the service's bus objects share: the bus, the loop, the back end's worker, polkit and
// the calls that wait for an answer; and the ways they answer a held call.
#pragma once

#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "service/daemon/authorizer.h"
#include "service/daemon/back_end_host.h"
#include "service/daemon/held_calls.h"
#include "service/daemon/outcome.h"

namespace qm::service {

struct ServiceContext {
    sd_bus* bus = nullptr;
    sd_event* event = nullptr;
    BackEndHost* host = nullptr;
    Authorizer* authorizer = nullptr;
    CallerIds* callers = nullptr;
    HeldCalls* calls = nullptr;
};

// Holds `call` and asks polkit for `action` (bus::kControlAction unless named), interactively
// when the call allows it. Granted: `granted` runs with the held call's number (the call is then
// answered through it). Refused: the call is answered with NotAuthorized naming the action and
// `what` ("Starting the hotspot"), also where polkit would have asked for a password (the
// message says so), or Busy when too many checks wait. A caller that left the
// bus meanwhile gets nothing, and nothing is done for it.
void Guard(ServiceContext& context, sd_bus_message* call, const char* action, std::string what,
           std::function<void(std::uint64_t id)> granted);
void Guard(ServiceContext& context, sd_bus_message* call, std::string what,
           std::function<void(std::uint64_t id)> granted);
// Holds `call` for a later answer within its caller's share (see HeldCalls); 0 after refusing
// it at once as busy.
std::uint64_t HoldOrRefuse(ServiceContext& context, sd_bus_message* call);

// Answers `call` for a check that did not grant `action` (not for kAllowed or kGone).
int ReplyNotGranted(sd_bus_message* call, Verdict verdict, const std::string& what,
                    const char* action);

// Answers a held call: with no values when `outcome` is done, else with its kind's error and
// its sentence.
void Reply(ServiceContext& context, std::uint64_t id, const Outcome& outcome);

// Answers a call at once with the error of `kind` and the sentence `text`.
int ReplyError(sd_bus_message* call, bus::ErrorKind kind, std::string_view text);

}  // namespace qm::service
