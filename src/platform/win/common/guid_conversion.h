// Between the Windows GUID and the seams' qm::Guid (the same 16 bytes).
#pragma once

#include <windows.h>

#include <algorithm>

#include "util/guid.h"

namespace winplat {

inline GUID ToGuid(const qm::Guid& guid) {
    GUID result{};
    result.Data1 = guid.Data1;
    result.Data2 = guid.Data2;
    result.Data3 = guid.Data3;
    std::copy(std::begin(guid.Data4), std::end(guid.Data4), std::begin(result.Data4));
    return result;
}

inline qm::Guid FromGuid(const GUID& guid) {
    qm::Guid result;
    result.Data1 = guid.Data1;
    result.Data2 = guid.Data2;
    result.Data3 = guid.Data3;
    std::copy(std::begin(guid.Data4), std::end(guid.Data4), std::begin(result.Data4));
    return result;
}

}  // namespace winplat
