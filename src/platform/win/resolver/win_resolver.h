// The Windows Sockets resolver: reverse lookups through gethostbyaddr, whose result lives in
// per-thread storage, so polling threads may call it at once. Windows Sockets must have been
// started (WSAStartup) by the program before the first lookup.
#pragma once

#include "platform/resolver.h"

class WinResolver : public Resolver {
public:
    std::optional<std::string> GetHostByAddr(const Ipv4Address& address) override;
};
