// What a failed call to the service means to the WLAN API's and the sharing objects' callers:
// each kind of the service's errors maps to the Win32 code (or HRESULT) the window's core
// expects (a refusal to "access denied", so the window shows its administrator message; a
// service that is not there to ERROR_SERVICE_NOT_ACTIVE).
#pragma once

#include "client/service_error.h"
#include "util/hresult.h"

namespace qm::remote {

// The Win32 code a client reports when a call got no answer in time (ERROR_TIMEOUT).
inline constexpr Win32Error kErrorTimeout = 1460;

// The service is not on the bus (nobody owns its name and it cannot be started, or it left
// while the call was waiting), or the bus itself is gone.
inline bool ServiceMissing(const client::ServiceError& error) {
    return error.kind == client::ErrorKind::kServiceMissing;
}

// ERROR_SUCCESS for a call that succeeded.
Win32Error Win32FromError(const client::ServiceError& error);
// S_OK for a call that succeeded; HRESULT_FROM_WIN32 of the code above otherwise.
HRESULT HResultFromError(const client::ServiceError& error);

}  // namespace qm::remote
