// What a failed call to the service means to the WLAN API's and the sharing objects' callers:
// the error table shared with the daemon maps the answer back to the Win32 code or HRESULT it
// stands for (a refusal to "access denied", so the window shows its administrator message; a
// service that is not there to ERROR_SERVICE_NOT_ACTIVE).
#pragma once

#include <string>

#include "remote/bus/service_link.h"
#include "util/hresult.h"

namespace qm::remote {

// The service is not on the bus (nobody owns its name and it cannot be started, or it left
// while the call was waiting), or the bus itself is gone.
bool ServiceMissing(const CallOutcome& outcome);

// ERROR_SUCCESS for a successful outcome.
Win32Error Win32FromOutcome(const CallOutcome& outcome);
// S_OK for a successful outcome.
HRESULT HResultFromOutcome(const CallOutcome& outcome);

// A sentence for a person: the reason the service gave (without the code in front), or the
// bus's error name when there are no words.
std::string DescribeOutcome(const CallOutcome& outcome);

}  // namespace qm::remote
