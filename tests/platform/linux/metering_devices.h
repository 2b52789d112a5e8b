// Two devices the meter's tests give limits and counts to.
#pragma once

#include "clients/mac_address.h"

namespace qm::lnx::testing {

inline constexpr MacAddress kPhone = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
inline constexpr MacAddress kLaptop = {0xa4, 0x5e, 0x60, 0x01, 0x02, 0x03};

}  // namespace qm::lnx::testing
