// Faults armed by tests against a simulated service: the Nth call of a named function from now
// fails with a code or has its reply changed. Remembers which faults fired, so that a test can
// insist that every fault it armed was actually reached.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/hresult.h"

class SimFaultPlan {
public:
    enum class Action {
        Fail,        // the call fails with `code` and changes nothing
        Truncate,    // the call succeeds, its reply is cut to `size` bytes
        Drop,        // the call succeeds but returns no reply data
        SkewLength,  // the call succeeds and reports a length off by `delta`
    };

    struct Fault {
        std::string function;
        int qualifier = -1;  // e.g. a property opcode; -1 matches every call of the function
        int remaining = 1;   // calls to go, this one included
        Action action = Action::Fail;
        Win32Error code = 0;
        std::uint32_t size = 0;
        int delta = 0;
    };

    void Arm(Fault fault);

    // Counts a call and returns the fault that fires on it, if any. `qualifier` is the call's
    // own qualifier (an opcode), matched against faults that name one.
    std::optional<Fault> OnCall(std::string_view function, int qualifier = -1);

    int Fired() const;
    // Faults armed but never reached, named "<function>#<remaining>" for the test's message.
    std::vector<std::string> Unfired() const;
    void Clear();

    int CallCount(std::string_view function) const;
    void ClearCallCounts();

private:
    mutable std::mutex lock_;
    std::vector<Fault> armed_;
    std::vector<std::pair<std::string, int>> calls_;
    int fired_ = 0;
};
