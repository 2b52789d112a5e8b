// Where the hotspot's clients are, from what the service itself knows: the leases of its own
// DHCP server (address and host name) and the kernel's neighbour table of the hotspot's
// interface (the address of a client that set its own). No name server is asked.
#pragma once

#include <string>
#include <vector>

#include "platform/linux/leases/lease_file.h"
#include "platform/linux/netlink/netlink.h"

namespace qm::lnx {

struct ClientAddress {
    MacBytes mac{};
    Ipv4Bytes address{};
    std::string hostName;  // "" when unknown; always usable text (see UsableHostName)

    friend bool operator==(const ClientAddress&, const ClientAddress&) = default;
};

// One entry per MAC address that has a lease or a usable neighbour entry on interface
// `index`. A lease gives the address unless the neighbour table knows the MAC only at other
// addresses (the client left its lease for an address of its own); then the lowest of those.
// The host name always comes from the lease.
std::vector<ClientAddress> MergeClientAddresses(const std::vector<DhcpLease>& leases,
                                                const std::vector<NeighbourInfo>& neighbours,
                                                int index);

// The clients of the hotspot interface `interfaceName` with its lease file `leaseFile`. A
// lease file that is missing or keeps changing counts as no leases; a neighbour table that
// cannot be read (or an interface that is not there) as no neighbours. Returns 0, or the
// errno of the lease file when it could not be read for another reason.
int ReadClientAddresses(const std::string& leaseFile, const std::string& interfaceName,
                        std::vector<ClientAddress>* clients);

}  // namespace qm::lnx
