// An IPv4 address as four bytes in network order, first byte first (192.168.137.1 is
// {192, 168, 137, 1}).
#pragma once

#include <array>
#include <cstdint>

using Ipv4Address = std::array<std::uint8_t, 4>;
