// The kinds of failure the service answers with, one error name each, and the daemon's table
// from the back end's failures (the hosted network's Win32 codes, the sharing side's HRESULTs)
// to those kinds. A message is always a sentence for people; no code travels in it.
#pragma once

#include <string>
#include <string_view>

#include "util/hresult.h"

namespace qm::bus {

enum class ErrorKind {
    kNotAuthorized,
    kInvalidArgument,
    kBusy,
    kRadioBlocked,
    kNoRadio,
    kRegulatoryRefused,
    kNotFound,
    kFailed,
};

// The error name of a kind (bus_names.h).
const char* ErrorName(ErrorKind kind);
// The kind an error name stands for: the bus's own errors as the nearest kind (access denied
// and interactive authorisation required: kNotAuthorized; invalid arguments: kInvalidArgument);
// kFailed for any other name.
ErrorKind ErrorKindOf(std::string_view name);

// The kind of a failed Win32 code of the hosted network or its radio.
ErrorKind KindOfWin32(Win32Error code);
// The kind of a failed HRESULT of the sharing side (a Win32 code inside one counts as itself).
ErrorKind KindOfHResult(HRESULT hr);

}  // namespace qm::bus
