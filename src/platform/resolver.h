// Reverse lookup of IPv4 addresses: the name resolver behind gethostbyaddr. Several client
// polling threads call it at the same time, so every implementation is thread-safe.
#pragma once

#include <optional>
#include <string>

#include "util/ipv4_address.h"

class Resolver {
public:
    virtual ~Resolver() = default;
    // The official host name of `address`, as the bytes the resolver gives (normally UTF-8, but
    // not guaranteed to be valid), or nothing when the lookup fails or finds no name.
    virtual std::optional<std::string> GetHostByAddr(const Ipv4Address& address) = 0;
};
