/*
 * Turns kernel link, address and neighbour lists into the text of a Windows ARP table.
 * ReadArpTable fetches the three lists, narrows the links if asked, merges in addresses known from
 * elsewhere and passes the result to RenderArpTable. Usable decides both which entries are printed
 * and which kernel entries stand in the way of a known address.
 */
#include "platform/linux/console/arp_table.h"

#include <linux/if_arp.h>
#include <linux/neighbour.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

namespace qm::lnx {
namespace {

std::string Dotted(const Ipv4Bytes& a) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
    return buf;
}

std::string Dashed(const MacBytes& m) {
    char buf[18];
    std::snprintf(buf, sizeof buf, "%02x-%02x-%02x-%02x-%02x-%02x", m[0], m[1], m[2], m[3], m[4],
                  m[5]);
    return buf;
}

// Text that already fills the width still gets one space, so neighbouring columns never run
// together.
std::string PadTo(std::string text, std::size_t width) {
    if (text.size() < width) {
        text.append(width - text.size(), ' ');
    } else {
        text.push_back(' ');
    }
    return text;
}

// An entry with a physical address that is neither incomplete nor failed.
bool Usable(const NeighbourInfo& n) {
    return n.hasMac && (n.state & (NUD_INCOMPLETE | NUD_FAILED)) == 0;
}

}  // namespace

std::string RenderArpTable(const std::vector<LinkInfo>& links,
                           const std::vector<AddressInfo>& addresses,
                           const std::vector<NeighbourInfo>& neighbours) {
    // The map puts the interfaces in index order whatever order `links` has. It holds pointers
    // into `links`, which must stay unchanged meanwhile.
    std::map<int, const LinkInfo*> byIndex;
    for (const LinkInfo& link : links) {
        byIndex[link.index] = &link;
    }
    std::string out;
    for (const auto& [index, link] : byIndex) {
        if (link->arpType == ARPHRD_LOOPBACK) {
            continue;
        }
        // Only the first address listed for an interface appears in its heading; an interface
        // without one is skipped along with its neighbours.
        auto own = std::find_if(addresses.begin(), addresses.end(),
                                [index = index](const AddressInfo& a) { return a.index == index; });
        if (own == addresses.end()) {
            continue;
        }
        std::vector<const NeighbourInfo*> entries;
        for (const NeighbourInfo& n : neighbours) {
            if (n.index == index && Usable(n)) {
                entries.push_back(&n);
            }
        }
        if (entries.empty()) {
            continue;
        }
        std::sort(
            entries.begin(), entries.end(),
            [](const NeighbourInfo* a, const NeighbourInfo* b) { return a->address < b->address; });
        char header[64];
        std::snprintf(header, sizeof header, " --- 0x%x\r\n", static_cast<unsigned>(index));
        out += "\r\nInterface: " + Dotted(own->address) + header;
        out += "  Internet Address      Physical Address      Type\r\n";
        for (const NeighbourInfo* n : entries) {
            // Permanent entries and those that need no ARP are shown as static, the rest as
            // dynamic. Two leading spaces and two fields of 22 put the columns at 2, 24 and 46, in
            // line with the heading.
            const bool isStatic = (n->state & (NUD_PERMANENT | NUD_NOARP)) != 0;
            out += "  " + PadTo(Dotted(n->address), 22) + PadTo(Dashed(n->mac), 22) +
                   (isStatic ? "static    " : "dynamic   ") + "\r\n";
        }
    }
    if (out.empty()) {
        return "No ARP Entries Found.\r\n";
    }
    return out;
}

void AddKnownAddresses(std::vector<NeighbourInfo>* neighbours, int index,
                       const std::vector<KnownAddress>& known) {
    // The count is taken before anything is added, so known addresses are compared with the
    // kernel's entries only: two known addresses with the same MAC are both added.
    const std::size_t kernels = neighbours->size();
    for (const KnownAddress& k : known) {
        // Worked out anew in each round, because push_back may move the vector's storage and
        // invalidate iterators.
        const auto end = neighbours->begin() + static_cast<std::ptrdiff_t>(kernels);
        const bool listed = std::any_of(neighbours->begin(), end, [&](const NeighbourInfo& n) {
            return n.index == index && Usable(n) && n.mac == k.mac;
        });
        if (!listed) {
            // NUD_REACHABLE with `hasMac` set makes the entry pass Usable, and it is printed as
            // dynamic.
            neighbours->push_back(NeighbourInfo{index, k.address, k.mac, true, NUD_REACHABLE});
        }
    }
}

bool ParseKnownAddress(const std::string& mac, const std::string& ip, KnownAddress* known) {
    unsigned bytes[6] = {};
    char end = 0;
    in_addr address{};
    // %2x also accepts a single digit, so the length test turns down "a:bb:cc:dd:ee:ff" with its
    // 16 characters. The final %c matches anything after the sixth group and makes the count 7
    // instead of 6. `known` is written only after both addresses have parsed.
    if (mac.size() != 17 ||
        std::sscanf(mac.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &bytes[0], &bytes[1], &bytes[2],
                    &bytes[3], &bytes[4], &bytes[5], &end) != 6 ||
        ::inet_pton(AF_INET, ip.c_str(), &address) != 1) {
        return false;
    }
    for (std::size_t i = 0; i < known->mac.size(); ++i) {
        known->mac[i] = static_cast<std::uint8_t>(bytes[i]);
    }
    // inet_pton stores network byte order, so the first octet lands in the first byte.
    std::memcpy(known->address.data(), &address, known->address.size());
    return true;
}

int ReadArpTable(std::string* text, const std::string& onlyInterface, const std::string& knownOn,
                 const std::vector<KnownAddress>& known) {
    std::vector<LinkInfo> links;
    std::vector<AddressInfo> addresses;
    std::vector<NeighbourInfo> neighbours;
    int rc = ListLinks(&links);
    if (rc == 0)
        rc = ListIpv4Addresses(&addresses);
    if (rc == 0)
        rc = ListIpv4Neighbours(&neighbours);
    if (rc != 0) {
        return rc;
    }
    if (!onlyInterface.empty()) {
        std::erase_if(links, [&](const LinkInfo& link) { return link.name != onlyInterface; });
    }
    // Looked up after the filter above, so known addresses are dropped when their interface isn't
    // among those to be printed.
    const auto target = std::find_if(links.begin(), links.end(),
                                     [&](const LinkInfo& link) { return link.name == knownOn; });
    if (!knownOn.empty() && target != links.end()) {
        AddKnownAddresses(&neighbours, target->index, known);
    }
    *text = RenderArpTable(links, addresses, neighbours);
    return 0;
}

}  // namespace qm::lnx
