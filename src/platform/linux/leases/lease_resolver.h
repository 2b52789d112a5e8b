// Reverse lookups that also know our DHCP clients: the system's resolver first, then, for
// addresses it cannot name, the host names clients gave our DHCP server (its lease file),
// since the machine's resolver is usually not pointed at that server.
#pragma once

#include <string>

#include "platform/resolver.h"

namespace qm::lnx {

class LeaseFallbackResolver final : public Resolver {
public:
    // `system`: the resolver asked first (not owned). `leaseFile`: dnsmasq's lease file.
    LeaseFallbackResolver(Resolver* system, std::string leaseFile)
        : system_(system), leaseFile_(std::move(leaseFile)) {}

    std::optional<std::string> GetHostByAddr(const Ipv4Address& address) override;

private:
    Resolver* system_;
    std::string leaseFile_;
};

// The host name that a dnsmasq lease file gives `address` (lines "expiry mac ip name id";
// "*" means no name). Nothing when the address has no named lease.
std::optional<std::string> HostNameFromLeases(const std::string& leaseText,
                                              const Ipv4Address& address);

}  // namespace qm::lnx
