// The kernel's view of the network through rtnetlink (libnl-route): interfaces, IPv4
// addresses and the IPv4 neighbour table, plus a monitor for interfaces that come and go.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/linux/common/unique_fd.h"

namespace qm::lnx {

using Ipv4Bytes = std::array<std::uint8_t, 4>;  // network order, first byte first
using MacBytes = std::array<std::uint8_t, 6>;

struct LinkInfo {
    int index = 0;
    std::string name;
    unsigned arpType = 0;  // ARPHRD_*
    std::string kind;      // "veth", "bridge", ... ; empty for a plain device
    MacBytes mac{};
    bool hasMac = false;
    unsigned flags = 0;          // IFF_*
    std::uint8_t operState = 0;  // IF_OPER_*
};

struct AddressInfo {
    int index = 0;
    Ipv4Bytes address{};
    int prefixLength = 0;
};

struct NeighbourInfo {
    int index = 0;
    Ipv4Bytes address{};
    MacBytes mac{};
    bool hasMac = false;
    std::uint16_t state = 0;  // NUD_*
};

// Each returns 0 or an errno value.
int ListLinks(std::vector<LinkInfo>* links);
int ListIpv4Addresses(std::vector<AddressInfo>* addresses);
int ListIpv4Neighbours(std::vector<NeighbourInfo>* neighbours);
// The index of interface `name`, or 0 when there is none.
int LinkIndexOf(const std::string& name);

// Adds `address`/`prefixLength` (with its broadcast address) to interface `index`. An address
// that is already there counts as success.
int AddIpv4Address(int index, const Ipv4Bytes& address, int prefixLength);
// Removes it; an address that is not there counts as success.
int DeleteIpv4Address(int index, const Ipv4Bytes& address, int prefixLength);
// Deletes every IPv4 neighbour entry of interface `index` that the kernel learnt (permanent
// entries stay).
int FlushIpv4Neighbours(int index);

// The nftables ruleset's generation: a number the kernel changes with every change of any
// table, so that what was read from a table may be kept until it changes. Returns 0 or errno.
int NftRulesetGeneration(std::uint32_t* generation);

// Interface additions and removals, read from a netlink socket subscribed to link changes.
struct LinkEvent {
    bool removed = false;
    int index = 0;
    std::string name;
    unsigned flags = 0;
};

class LinkMonitor {
public:
    // Returns 0 or errno.
    int Open();
    int Fd() const { return socket_.Get(); }
    // Reads what is pending without waiting. Returns 0, or errno (ENOBUFS means events were
    // lost and the caller should look at the interfaces afresh).
    int Read(std::vector<LinkEvent>* events);

private:
    UniqueFd socket_;
};

}  // namespace qm::lnx
