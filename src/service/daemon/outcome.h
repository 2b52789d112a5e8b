// What a command of the service came to: done, or a kind of failure and a sentence for people.
#pragma once

#include <string>
#include <utility>

#include "service/api/bus_errors.h"

namespace qm::service {

struct Outcome {
    bool ok = true;
    bus::ErrorKind kind = bus::ErrorKind::kFailed;
    std::string text;

    static Outcome Done() { return {}; }
    static Outcome Fail(bus::ErrorKind kind, std::string text) {
        return {false, kind, std::move(text)};
    }
};

}  // namespace qm::service
