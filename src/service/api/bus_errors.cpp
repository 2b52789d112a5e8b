/*
 * Maps between error kinds, bus error names and Windows codes. A failure given as a Win32Error or
 * HRESULT is reduced to a kind, which ErrorName turns into a name for the bus; ErrorKindOf goes
 * from a name back to a kind. Whatever has no entry becomes kFailed, so each function gives an
 * answer for any input.
 */
#include "service/api/bus_errors.h"

#include <cstdint>

#include "service/api/bus_names.h"

namespace qm::bus {
namespace {

struct NamedKind {
    ErrorKind kind;
    const char* name;
};

// Read in both directions, by ErrorName and ErrorKindOf, so a new kind needs a row here or it goes
// out as kErrorFailed.
constexpr NamedKind kNames[] = {
    {ErrorKind::kNotAuthorized, kErrorNotAuthorized},
    {ErrorKind::kInvalidArgument, kErrorInvalidArgument},
    {ErrorKind::kBusy, kErrorBusy},
    {ErrorKind::kRadioBlocked, kErrorRadioBlocked},
    {ErrorKind::kNoRadio, kErrorNoRadio},
    {ErrorKind::kRegulatoryRefused, kErrorRegulatoryRefused},
    {ErrorKind::kNotFound, kErrorNotFound},
    {ErrorKind::kFailed, kErrorFailed},
};

// Errors of the bus itself that have a kind of ours.
constexpr NamedKind kBusNames[] = {
    {ErrorKind::kNotAuthorized, "org.freedesktop.DBus.Error.AccessDenied"},
    {ErrorKind::kNotAuthorized, "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired"},
    {ErrorKind::kInvalidArgument, "org.freedesktop.DBus.Error.InvalidArgs"},
};

constexpr std::uint32_t kWin32FacilityMask = 0xFFFF0000u;
constexpr std::uint32_t kWin32Facility = 0x80070000u;

}  // namespace

const char* ErrorName(ErrorKind kind) {
    for (const NamedKind& n : kNames) {
        if (n.kind == kind) {
            return n.name;
        }
    }
    return kErrorFailed;
}

ErrorKind ErrorKindOf(std::string_view name) {
    for (const NamedKind& n : kNames) {
        if (name == n.name) {
            return n.kind;
        }
    }
    // These names are only read: AccessDenied gives kNotAuthorized, for which ErrorName answers
    // kErrorNotAuthorized.
    for (const NamedKind& n : kBusNames) {
        if (name == n.name) {
            return n.kind;
        }
    }
    return ErrorKind::kFailed;
}

// For failures only: a success code would also land in the default and come out as kFailed.
ErrorKind KindOfWin32(Win32Error code) {
    switch (code) {
        case ERROR_ACCESS_DENIED:
            return ErrorKind::kNotAuthorized;
        case ERROR_INVALID_PARAMETER:
            return ErrorKind::kInvalidArgument;
        case ERROR_INVALID_STATE:
        case ERROR_BUSY:
            return ErrorKind::kBusy;
        case ERROR_NOT_READY:  // a radio switched off (rfkill)
            return ErrorKind::kRadioBlocked;
        case ERROR_NOT_SUPPORTED:  // no radio that can be an access point
            return ErrorKind::kNoRadio;
        case ERROR_BAD_CONFIGURATION:  // the domain or the radio forbids the channel
            return ErrorKind::kRegulatoryRefused;
        case ERROR_NOT_FOUND:
            return ErrorKind::kNotFound;
        default:
            return ErrorKind::kFailed;
    }
}

ErrorKind KindOfHResult(HRESULT hr) {
    const auto value = static_cast<std::uint32_t>(hr);
    // The upper half must match exactly. 0x80070005 passes and leaves 5, ERROR_ACCESS_DENIED,
    // hence kNotAuthorized; 0x80004005 has another facility and gives kFailed.
    if ((value & kWin32FacilityMask) == kWin32Facility) {
        return KindOfWin32(value & 0xFFFFu);
    }
    return ErrorKind::kFailed;
}

}  // namespace qm::bus
