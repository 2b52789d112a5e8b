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

// Reads the three tables from the kernel and renders them, for `onlyInterface` alone when it
// is given. Returns 0 or errno.
int ReadArpTable(std::string* text, const std::string& onlyInterface = {});

}  // namespace qm::lnx
