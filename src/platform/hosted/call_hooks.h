// Instrumentation points of a hosted-network service's API, for a back end that injects faults
// (the simulation) or reports misuse. The defaults change nothing.
#pragma once

#include <cstdint>

#include "util/hresult.h"

namespace qm::hosted {

class CallHooks {
public:
    struct Outcome {
        enum class Kind {
            kProceed,
            kFail,      // the call fails with `code` and changes nothing
            kTruncate,  // a property reply is cut to `size` bytes
            kDrop,      // a property reply comes back empty
        };
        Kind kind = Kind::kProceed;
        Win32Error code = ERROR_SUCCESS;
        std::uint32_t size = 0;
    };

    virtual ~CallHooks() = default;
    // Counts a call of an API function (named as in WlanApi); `qualifier` is the property
    // opcode where the function has one, else -1.
    virtual Outcome OnCall(const char* /*function*/, int /*qualifier*/) { return {}; }
    // Whether the service's next buffer allocation fails.
    virtual bool AllocationFails() { return false; }
    // A client gave back a buffer the service did not hand out, or gave one back twice.
    virtual void ForeignFree(void* /*memory*/) {}
};

}  // namespace qm::hosted
