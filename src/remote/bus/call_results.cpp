#include "remote/bus/call_results.h"

#include <string_view>

#include "service/api/bus_errors.h"

namespace qm::remote {

namespace {

// What the bus answers when nobody owns the name, the name cannot be started, or the
// connection is lost.
constexpr std::string_view kMissingNames[] = {
    "org.freedesktop.DBus.Error.ServiceUnknown",
    "org.freedesktop.DBus.Error.NameHasNoOwner",
    "org.freedesktop.DBus.Error.Disconnected",
    "org.freedesktop.DBus.Error.NoServer",
    "org.freedesktop.DBus.Error.NoNetwork",
    "org.freedesktop.DBus.Error.Spawn.ServiceNotFound",
    "org.freedesktop.DBus.Error.Spawn.ChildExited",
    "org.freedesktop.DBus.Error.Spawn.ExecFailed",
    "org.freedesktop.DBus.Error.Spawn.Failed",
    "org.freedesktop.systemd1.NoSuchUnit",
};

}  // namespace

bool ServiceMissing(const CallOutcome& outcome) {
    for (std::string_view name : kMissingNames) {
        if (outcome.errorName == name) {
            return true;
        }
    }
    return false;
}

Win32Error Win32FromOutcome(const CallOutcome& outcome) {
    if (outcome.Ok()) {
        return ERROR_SUCCESS;
    }
    if (ServiceMissing(outcome)) {
        return ERROR_SERVICE_NOT_ACTIVE;
    }
    return bus::Win32FromError(outcome.errorName, outcome.errorMessage);
}

HRESULT HResultFromOutcome(const CallOutcome& outcome) {
    if (outcome.Ok()) {
        return S_OK;
    }
    if (ServiceMissing(outcome)) {
        return HRESULT_FROM_WIN32(ERROR_SERVICE_NOT_ACTIVE);
    }
    return bus::HResultFromError(outcome.errorName, outcome.errorMessage);
}

std::string DescribeOutcome(const CallOutcome& outcome) {
    if (outcome.Ok()) {
        return "done";
    }
    const std::string_view text = bus::ErrorText(outcome.errorName, outcome.errorMessage);
    return text.empty() ? outcome.errorName : std::string(text);
}

}  // namespace qm::remote
