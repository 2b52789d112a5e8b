// The one table between result codes and the service's D-Bus errors, used by the daemon to
// answer and by its clients to turn an answer back into the code their callers expect. The
// hosted-network methods carry Win32 codes, the sharing methods HRESULTs; a code of the table
// has an error name of its own, every other one goes as Failed with the code at the start of
// the message ("0x%08X ").
#pragma once

#include <string>
#include <string_view>

#include "util/hresult.h"

namespace qm::bus {

// A failure as it crosses the bus.
struct BusError {
    std::string name;
    std::string message;
};

// The error for a failed Win32 code; `text` says what failed, in words.
BusError ErrorFromWin32(Win32Error code, std::string_view text);
// The error for a failed HRESULT: one made from a Win32 code of the table (facility Win32) gets
// that code's name, any other one is Failed.
BusError ErrorFromHResult(HRESULT hr, std::string_view text);

// The Win32 code an error stands for: the table's code for our names, the code at the start
// of a Failed message, a code of its kind for the bus's own errors (the service not running,
// access denied by the bus, bad arguments, no reply), ERROR_GEN_FAILURE for anything else.
Win32Error Win32FromError(std::string_view name, std::string_view message);
// The same as an HRESULT.
HRESULT HResultFromError(std::string_view name, std::string_view message);

// The words of an error's message, without the code that Failed puts in front.
std::string_view ErrorText(std::string_view name, std::string_view message);

// The Win32 code a client reports when a call got no answer in time.
inline constexpr Win32Error kErrorTimeout = 1460;  // ERROR_TIMEOUT

}  // namespace qm::bus
