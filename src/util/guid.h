// A 16-byte GUID with the layout of the Windows GUID structure, for adapter and connection ids.
#pragma once

#include <cstdint>

namespace qm {

struct Guid {
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::uint8_t Data4[8] = {};

    friend bool operator==(const Guid&, const Guid&) = default;
};

static_assert(sizeof(Guid) == 16);

}  // namespace qm
