// Stable name-based identifiers (RFC 4122 version 5) for network interfaces.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "util/guid.h"

namespace qm::lnx {

// 16 bytes in RFC 4122 (big-endian) order.
using UuidBytes = std::array<std::uint8_t, 16>;

// The version-5 UUID of `name` in this program's own namespace: the same name always gives
// the same identifier, on every machine and in every run.
UuidBytes InterfaceUuid(std::string_view interfaceName);

// The same identifier as a GUID whose text form is the UUID's text form.
qm::Guid InterfaceGuid(std::string_view interfaceName);

}  // namespace qm::lnx
