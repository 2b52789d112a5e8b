// The kernel's IPv4 neighbour table printed the way the Windows "arp -a" prints its table, so
// the one address-discovery algorithm reads both.
#pragma once

#include <string>
#include <vector>

#include "platform/linux/netlink/netlink.h"

namespace qm::lnx {

// Per interface with an IPv4 address and at least one usable entry, in interface-index order:
// a blank line, "Interface: <address> --- 0x<index>", the heading, then one line per entry
// sorted by address: columns at 2, 24 and 46, the physical address in lower case with dashes,
// the type "dynamic" or "static". Lines end in CRLF. Entries without a physical address
// (incomplete or failed) are left out; loopback is left out. With no entry at all the text is
// "No ARP Entries Found.".
std::string RenderArpTable(const std::vector<LinkInfo>& links,
                           const std::vector<AddressInfo>& addresses,
                           const std::vector<NeighbourInfo>& neighbours);

// A neighbour known from elsewhere than the kernel (the address the hotspot's DHCP server
// handed to a client).
struct KnownAddress {
    MacBytes mac{};
    Ipv4Bytes address{};
};

// Reads a MAC address "aa:bb:cc:dd:ee:ff" (either case) and a dotted IPv4 address; false when
// either is anything else.
bool ParseKnownAddress(const std::string& mac, const std::string& ip, KnownAddress* known);

// Adds each of `known` as a reachable entry of interface `index`, unless the kernel already
// has a usable entry for its MAC address there (the kernel's own word wins).
void AddKnownAddresses(std::vector<NeighbourInfo>* neighbours, int index,
                       const std::vector<KnownAddress>& known);

// Reads the three tables from the kernel and renders them, for `onlyInterface` alone when it
// is given, with `known` added to the entries of interface `knownOn`. Returns 0 or errno.
int ReadArpTable(std::string* text, const std::string& onlyInterface = {},
                 const std::string& knownOn = {}, const std::vector<KnownAddress>& known = {});

}  // namespace qm::lnx
