// Reverse lookup of IPv4 addresses: the name resolver behind gethostbyaddr. Several client
// polling threads call it at the same time, so every implementation is thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// An IPv4 address as four bytes in network order, first byte first (192.168.137.1 is
// {192, 168, 137, 1}).
using Ipv4Address = std::array<std::uint8_t, 4>;

class Resolver {
public:
    virtual ~Resolver() = default;
    // The official host name of `address`, as the bytes the resolver gives (normally UTF-8, but
    // not guaranteed to be valid), or nothing when the lookup fails or finds no name.
    virtual std::optional<std::string> GetHostByAddr(const Ipv4Address& address) = 0;
};
