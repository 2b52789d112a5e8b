/*
 * Combines DHCP leases and the kernel's neighbour table into one list of clients, keyed by MAC
 * address. ReadClientAddresses gathers both sources and tolerates the lack of either, and
 * MergeClientAddresses does the combining without any system access.
 */
#include "platform/linux/leases/client_addresses.h"

#include <linux/neighbour.h>

#include <algorithm>
#include <cerrno>
#include <map>

namespace qm::lnx {
namespace {

// An entry that names where the MAC is now: not one still being resolved or that failed.
bool Usable(const NeighbourInfo& n) {
    // Entries in other states, such as NUD_STALE, still count, so a client that has been quiet for
    // a while keeps its address.
    return n.hasMac && (n.state & (NUD_INCOMPLETE | NUD_FAILED | NUD_NOARP)) == 0 &&
           n.mac != MacBytes{} && n.address != Ipv4Bytes{};
}

}  // namespace

std::vector<ClientAddress> MergeClientAddresses(const std::vector<DhcpLease>& leases,
                                                const std::vector<NeighbourInfo>& neighbours,
                                                int index) {
    std::map<MacBytes, std::vector<Ipv4Bytes>> seen;
    for (const NeighbourInfo& n : neighbours) {
        if (n.index == index && Usable(n)) {
            seen[n.mac].push_back(n.address);
        }
    }
    for (auto& [mac, addresses] : seen) {
        // Sorting makes front() the lowest address, so the choice does not depend on the order in
        // which the kernel lists its entries.
        std::sort(addresses.begin(), addresses.end());
    }
    std::map<MacBytes, ClientAddress> clients;
    for (const DhcpLease& lease : leases) {
        ClientAddress& c = clients[lease.mac];
        c.mac = lease.mac;
        c.address = lease.address;
        c.hostName = lease.hostName;
        const auto it = seen.find(lease.mac);
        // A lease on .10 gives way to .20 when the MAC is seen only at .20 and .30, but stands if
        // .10 is among them or the MAC is not seen at all.
        if (it != seen.end() &&
            std::find(it->second.begin(), it->second.end(), lease.address) == it->second.end()) {
            c.address = it->second.front();
        }
    }
    for (const auto& [mac, addresses] : seen) {
        if (clients.find(mac) == clients.end()) {
            clients[mac] = ClientAddress{mac, addresses.front(), {}};
        }
    }
    std::vector<ClientAddress> out;
    out.reserve(clients.size());
    for (auto& [mac, client] : clients) {
        out.push_back(std::move(client));
    }
    return out;
}

int ReadClientAddresses(const std::string& leaseFile, const std::string& interfaceName,
                        std::vector<ClientAddress>* clients) {
    std::string text;
    int rc = ReadLeaseFile(leaseFile, &text);
    // After any other error the text is still empty, because ReadLeaseFile sets it only on
    // success. The clients then come from the neighbours alone and rc is still returned.
    if (rc == ENOENT || rc == EAGAIN) {
        text.clear();
        rc = 0;
    }
    std::vector<NeighbourInfo> neighbours;
    const int index = interfaceName.empty() ? 0 : LinkIndexOf(interfaceName);
    if (index == 0 || ListIpv4Neighbours(&neighbours) != 0) {
        neighbours.clear();
    }
    *clients = MergeClientAddresses(ParseLeases(text), neighbours, index);
    return rc;
}

}  // namespace qm::lnx
