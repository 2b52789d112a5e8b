// What keeps the hotspot from starting, or ends it, told in words the user can act on. The
// checks before a start and the reading of hostapd's own failure lines both end here, so the
// same cause reads the same whichever of them found it.
#pragma once

#include <sys/types.h>
#include <string>
#include <string_view>

#include "util/hresult.h"

namespace qm::lnx {

enum class StartObstacle {
    kNone,
    kSoftBlocked,         // rfkill: switched off in software
    kHardBlocked,         // rfkill: switched off by a switch or key
    kBlocked,             // rfkill, not saying which
    kNoAccessPointRadio,  // no radio (or not this interface's) can be an access point
    kInterfaceMissing,    // the configured interface is not there
    kChannelForbidden,    // the regulatory domain forbids sending on the channel
    kChannelUnavailable,  // the radio does not offer the channel (absent or disabled)
    kCountryUnknown,      // the configured country has no rules in the regulatory database
    kInterfaceBusy,       // another hostapd or another program holds the interface
    kOther,               // hostapd failed for a reason not listed above
};

// The facts a message names.
struct StartContext {
    std::string interfaceName;
    int channel = 0;
    std::string country;  // the rules that apply ("DE", "00"); empty when not known
    pid_t otherPid = 0;   // kInterfaceBusy: the other hostapd, when known
    std::string detail;   // kOther: hostapd's own line
};

struct StartProblem {
    StartObstacle obstacle = StartObstacle::kNone;
    std::string message;  // empty for kNone

    explicit operator bool() const { return obstacle != StartObstacle::kNone; }
};

// One sentence (or two) for the cause, naming what to do about it.
std::string DescribeObstacle(StartObstacle obstacle, const StartContext& context);
inline StartProblem MakeProblem(StartObstacle obstacle, const StartContext& context) {
    return {obstacle,
            obstacle == StartObstacle::kNone ? std::string() : DescribeObstacle(obstacle, context)};
}

// The result code a start fails with for each cause.
Win32Error StartError(StartObstacle obstacle);

// Reads hostapd's output (its log of one run) and names what stopped it. `context` gives the
// interface, channel and country for the words. Called once hostapd failed: kOther, with its
// most telling line, when none of the known causes shows.
StartProblem ExplainHostapdFailure(std::string_view log, StartContext context);

}  // namespace qm::lnx
