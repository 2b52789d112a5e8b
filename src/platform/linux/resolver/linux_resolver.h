// The system's name resolver on Linux: reverse lookups through getnameinfo, which is
// thread-safe (unlike gethostbyaddr's static result).
#pragma once

#include "platform/resolver.h"

class LinuxResolver : public Resolver {
public:
    std::optional<std::string> GetHostByAddr(const Ipv4Address& address) override;
};
