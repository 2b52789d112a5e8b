// What a failed call to the service means: one kind per error name of the service's API (and
// the bus's own answers for a service that is not there or did not answer), with the sentence
// for people that came with it.
#pragma once

#include <string>
#include <string_view>

#include "client/service_link.h"

namespace qm::client {

enum class ErrorKind {
    kNone,               // the call succeeded
    kNotAuthorized,      // the caller lacks the polkit action (or the bus refused the call)
    kInvalidArgument,    // an argument out of range or malformed
    kBusy,               // not possible in the hotspot's state now
    kRadioBlocked,       // Wi-Fi is switched off (rfkill)
    kNoRadio,            // no Wi-Fi adapter that can run an access point
    kRegulatoryRefused,  // the regulatory domain or the radio does not allow it
    kNotFound,           // the connection or device named is not there
    kFailed,             // anything else the service reports
    kServiceMissing,     // nobody owns the service's name and the bus cannot start it
    kNoAnswer,           // the call got no answer in time
    kBadReply,           // the answer did not have the contract's shape
};

struct ServiceError {
    ErrorKind kind = ErrorKind::kNone;
    std::string sentence;  // the service's words; "" when it gave none
    std::string name;      // the D-Bus error name as it came

    bool Ok() const { return kind == ErrorKind::kNone; }
};

// The kind an error name stands for; kFailed for a name this client does not know.
ErrorKind KindOfErrorName(std::string_view name);
ServiceError ErrorOf(const CallOutcome& outcome);

// The service's sentence, or a sentence of the client's own for the kind when there is none.
std::string Describe(const ServiceError& error);

}  // namespace qm::client
