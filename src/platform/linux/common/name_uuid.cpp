/*
 * Derives an interface's identifier by hashing its name with SHA-1 under a fixed namespace, then
 * repacks the bytes as a GUID. Changing a namespace byte would change the identifier of every
 * interface.
 */
#include "platform/linux/common/name_uuid.h"

#include <uuid/uuid.h>

#include <cstring>

namespace qm::lnx {
namespace {
// The namespace of interface names: a fixed random UUID of ours.
constexpr UuidBytes kInterfaceNamespace = {0x6f, 0x3a, 0x1c, 0x52, 0x9e, 0x4d, 0x4b, 0x07,
                                           0xa8, 0x31, 0x5d, 0x20, 0xc7, 0x7e, 0x94, 0x1b};
}  // namespace

UuidBytes InterfaceUuid(std::string_view interfaceName) {
    uuid_t ns;
    std::memcpy(ns, kInterfaceNamespace.data(), sizeof ns);
    uuid_t out;
    uuid_generate_sha1(out, ns, interfaceName.data(), interfaceName.size());
    UuidBytes result{};
    std::memcpy(result.data(), out, result.size());
    return result;
}

qm::Guid InterfaceGuid(std::string_view interfaceName) {
    const UuidBytes u = InterfaceUuid(interfaceName);
    qm::Guid g;
    // The integer fields are put together from big-endian bytes: 12 34 56 78 becomes 0x12345678.
    // Data4 is a plain byte array, so it is copied in order.
    g.Data1 = (static_cast<std::uint32_t>(u[0]) << 24) | (static_cast<std::uint32_t>(u[1]) << 16) |
              (static_cast<std::uint32_t>(u[2]) << 8) | u[3];
    g.Data2 = static_cast<std::uint16_t>((u[4] << 8) | u[5]);
    g.Data3 = static_cast<std::uint16_t>((u[6] << 8) | u[7]);
    std::memcpy(g.Data4, u.data() + 8, 8);
    return g;
}

}  // namespace qm::lnx
