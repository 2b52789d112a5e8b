// Reverse lookups that know our DHCP clients: the host name a client gave our DHCP server (its
// lease file) first, since the machine's resolver is usually not pointed at that server and may
// take seconds to give up on such an address; the system's resolver for every other address.
#pragma once

#include <string>

#include "platform/linux/console/arp_table.h"
#include "platform/resolver.h"

namespace qm::lnx {

class LeaseFirstResolver final : public Resolver {
public:
    // `system`: the resolver for addresses without a named lease (not owned). `leaseFile`:
    // dnsmasq's lease file.
    LeaseFirstResolver(Resolver* system, std::string leaseFile)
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

// The MAC and IP address of every well-formed lease in a dnsmasq lease file's text.
std::vector<KnownAddress> AddressesFromLeases(const std::string& leaseText);

}  // namespace qm::lnx
