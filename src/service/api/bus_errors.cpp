#include "service/api/bus_errors.h"

#include <cstdint>
#include <cstdio>

#include "service/api/bus_names.h"

namespace qm::bus {
namespace {

struct NamedCode {
    const char* name;
    Win32Error code;
};

// Each of our error names stands for exactly one Win32 code.
constexpr NamedCode kOurErrors[] = {
    {kErrorNotAuthorized, ERROR_ACCESS_DENIED},
    {kErrorInvalidState, ERROR_INVALID_STATE},
    {kErrorInvalidParameter, ERROR_INVALID_PARAMETER},
    {kErrorBadConfiguration, ERROR_BAD_CONFIGURATION},
    {kErrorUnknownConnection, ERROR_NOT_FOUND},
};

// Errors of the bus itself (the daemon never sends these) and the codes a caller sees for them.
constexpr NamedCode kBusErrors[] = {
    {"org.freedesktop.DBus.Error.ServiceUnknown", ERROR_SERVICE_NOT_ACTIVE},
    {"org.freedesktop.DBus.Error.NameHasNoOwner", ERROR_SERVICE_NOT_ACTIVE},
    {"org.freedesktop.DBus.Error.Disconnected", ERROR_SERVICE_NOT_ACTIVE},
    {"org.freedesktop.DBus.Error.AccessDenied", ERROR_ACCESS_DENIED},
    {"org.freedesktop.DBus.Error.InteractiveAuthorizationRequired", ERROR_ACCESS_DENIED},
    {"org.freedesktop.DBus.Error.InvalidArgs", ERROR_INVALID_PARAMETER},
    {"org.freedesktop.DBus.Error.NoMemory", ERROR_NOT_ENOUGH_MEMORY},
    {"org.freedesktop.DBus.Error.NoReply", kErrorTimeout},
    {"org.freedesktop.DBus.Error.Timeout", kErrorTimeout},
    {"org.freedesktop.DBus.Error.TimedOut", kErrorTimeout},
};

constexpr std::uint32_t kWin32FacilityMask = 0xFFFF0000u;
constexpr std::uint32_t kWin32Facility = 0x80070000u;

const char* NameOf(Win32Error code) {
    for (const NamedCode& e : kOurErrors) {
        if (e.code == code) {
            return e.name;
        }
    }
    return nullptr;
}

BusError Failed(std::uint32_t value, std::string_view text) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "0x%08X ", static_cast<unsigned>(value));
    BusError error{kErrorFailed, prefix};
    error.message.append(text);
    return error;
}

// The value of a Failed message's "0x%08X " prefix; false when it has none.
bool ParseFailedPrefix(std::string_view message, std::uint32_t* value) {
    if (message.size() < 10 || message[0] != '0' || (message[1] != 'x' && message[1] != 'X') ||
        (message.size() > 10 && message[10] != ' ')) {
        return false;
    }
    std::uint32_t v = 0;
    for (std::size_t i = 2; i < 10; ++i) {
        const char c = message[i];
        std::uint32_t digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<std::uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        } else {
            return false;
        }
        v = v * 16 + digit;
    }
    *value = v;
    return true;
}

}  // namespace

BusError ErrorFromWin32(Win32Error code, std::string_view text) {
    if (const char* name = NameOf(code)) {
        return BusError{name, std::string(text)};
    }
    return Failed(code, text);
}

BusError ErrorFromHResult(HRESULT hr, std::string_view text) {
    const auto value = static_cast<std::uint32_t>(hr);
    if ((value & kWin32FacilityMask) == kWin32Facility) {
        if (const char* name = NameOf(value & 0xFFFFu)) {
            return BusError{name, std::string(text)};
        }
    }
    return Failed(value, text);
}

Win32Error Win32FromError(std::string_view name, std::string_view message) {
    for (const NamedCode& e : kOurErrors) {
        if (name == e.name) {
            return e.code;
        }
    }
    for (const NamedCode& e : kBusErrors) {
        if (name == e.name) {
            return e.code;
        }
    }
    std::uint32_t value = 0;
    if (name == kErrorFailed && ParseFailedPrefix(message, &value) && value != 0) {
        // An HRESULT made from a Win32 code carries that code in its low half.
        return (value & kWin32FacilityMask) == kWin32Facility ? value & 0xFFFFu : value;
    }
    return ERROR_GEN_FAILURE;
}

HRESULT HResultFromError(std::string_view name, std::string_view message) {
    std::uint32_t value = 0;
    if (name == kErrorFailed && ParseFailedPrefix(message, &value) && value != 0) {
        // Failure HRESULTs have the top bit; anything else is a Win32 code.
        return (value & 0x80000000u) != 0 ? static_cast<HRESULT>(value) : HRESULT_FROM_WIN32(value);
    }
    return HRESULT_FROM_WIN32(Win32FromError(name, message));
}

std::string_view ErrorText(std::string_view name, std::string_view message) {
    std::uint32_t value = 0;
    if (name == kErrorFailed && ParseFailedPrefix(message, &value)) {
        return message.size() > 11 ? message.substr(11) : std::string_view{};
    }
    return message;
}

}  // namespace qm::bus
