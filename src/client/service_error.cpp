/*
 * Translates the D-Bus error name of a finished call into an ErrorKind and finds words for it.
 * ErrorOf looks the name up in one table and keeps the name and message beside the kind; Describe
 * later chooses between that message, a fixed sentence and the bare name. No state is kept.
 */
#include "client/service_error.h"

#include <cerrno>

#include "service/api/bus_names.h"

namespace qm::client {
namespace {

struct NamedKind {
    std::string_view name;
    ErrorKind kind;
};

// Names are compared whole, so each spelling of a timeout or a missing service needs a row of its
// own. A new error of the service needs its row here, or it will be reported as kFailed.
constexpr NamedKind kNames[] = {
    // The service's own.
    {bus::kErrorNotAuthorized, ErrorKind::kNotAuthorized},
    {bus::kErrorInvalidArgument, ErrorKind::kInvalidArgument},
    {bus::kErrorBusy, ErrorKind::kBusy},
    {bus::kErrorRadioBlocked, ErrorKind::kRadioBlocked},
    {bus::kErrorNoRadio, ErrorKind::kNoRadio},
    {bus::kErrorRegulatoryRefused, ErrorKind::kRegulatoryRefused},
    {bus::kErrorNotFound, ErrorKind::kNotFound},
    {bus::kErrorFailed, ErrorKind::kFailed},
    // The bus's: a refusal by its policy or for want of interactive authorisation.
    {"org.freedesktop.DBus.Error.AccessDenied", ErrorKind::kNotAuthorized},
    {"org.freedesktop.DBus.Error.InteractiveAuthorizationRequired", ErrorKind::kNotAuthorized},
    {"org.freedesktop.DBus.Error.InvalidArgs", ErrorKind::kInvalidArgument},
    // Nobody there, or the bus itself gone.
    {"org.freedesktop.DBus.Error.ServiceUnknown", ErrorKind::kServiceMissing},
    {"org.freedesktop.DBus.Error.NameHasNoOwner", ErrorKind::kServiceMissing},
    {"org.freedesktop.DBus.Error.Disconnected", ErrorKind::kServiceMissing},
    {"org.freedesktop.DBus.Error.NoServer", ErrorKind::kServiceMissing},
    {"org.freedesktop.DBus.Error.NoNetwork", ErrorKind::kServiceMissing},
    {"org.freedesktop.DBus.Error.Spawn.ServiceNotFound", ErrorKind::kServiceMissing},
    {"org.freedesktop.DBus.Error.Spawn.ChildExited", ErrorKind::kServiceMissing},
    {"org.freedesktop.DBus.Error.Spawn.ExecFailed", ErrorKind::kServiceMissing},
    {"org.freedesktop.DBus.Error.Spawn.Failed", ErrorKind::kServiceMissing},
    {"org.freedesktop.systemd1.NoSuchUnit", ErrorKind::kServiceMissing},
    // No answer in time: no proof that the service is gone.
    {"org.freedesktop.DBus.Error.NoReply", ErrorKind::kNoAnswer},
    {"org.freedesktop.DBus.Error.Timeout", ErrorKind::kNoAnswer},
    {"org.freedesktop.DBus.Error.TimedOut", ErrorKind::kNoAnswer},
    // A reply the reader could not take (-EBADMSG).
    {"org.freedesktop.DBus.Error.InconsistentMessage", ErrorKind::kBadReply},
    {"System.Error.EBADMSG", ErrorKind::kBadReply},
};

}  // namespace

ErrorKind KindOfErrorName(std::string_view name) {
    // An outcome without an error name is a success, which is what makes ServiceError::Ok() true.
    if (name.empty()) {
        return ErrorKind::kNone;
    }
    for (const NamedKind& n : kNames) {
        if (n.name == name) {
            return n.kind;
        }
    }
    // Also reached by errno values that have no row, such as System.Error.EDEADLK from a call made
    // on the link's own thread.
    return ErrorKind::kFailed;
}

ServiceError ErrorOf(const CallOutcome& outcome) {
    // The original name is kept because several names share a kind, and Describe may have to show
    // it.
    return ServiceError{KindOfErrorName(outcome.errorName), outcome.errorMessage,
                        outcome.errorName};
}

std::string Describe(const ServiceError& error) {
    // Words that came with the error win over the fixed ones, whatever the kind.
    if (!error.sentence.empty()) {
        return error.sentence;
    }
    switch (error.kind) {
        case ErrorKind::kNone:
            return "done";
        case ErrorKind::kNotAuthorized:
            return "not allowed";
        case ErrorKind::kServiceMissing:
            return "the Quillmoor service is not running";
        case ErrorKind::kNoAnswer:
            return "the Quillmoor service did not answer in time";
        case ErrorKind::kBadReply:
            return "the Quillmoor service's answer could not be read";
        // Kinds without a fixed sentence, such as kBusy, show the D-Bus name when no message came.
        default:
            return error.name;
    }
}

}  // namespace qm::client
