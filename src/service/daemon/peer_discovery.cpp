/*
 * Finds the address and host name of each joined client and corrects its join time. DiscoverPeers
 * first asks the back end for the peers it knows itself; only when that gives no list does it read
 * the console's neighbour table and ask the resolver. Names from either source pass through the
 * UTF-8 check before they are returned.
 */
#include "service/daemon/peer_discovery.h"

#include <algorithm>
#include <cstdio>

#include "clients/arp_listing.h"
#include "clients/inet_address.h"

namespace qm::service {

// Decodes each character in full, because the bit patterns of the bytes alone do not reveal every
// bad form. Empty text is valid.
bool IsValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t value = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
            value = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            value = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            value = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text fails here, before the loop below could read
        // past it.
        if (i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            value = (value << 6) | (next & 0x3F);
        }
        // No over-long forms, no surrogates, nothing past U+10FFFF.
        const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        // `least` is indexed by the sequence length. The bytes C3 A9 give 0xE9, at least 0x80, and
        // pass; C0 80 gives 0, below 0x80, and fails; ED A0 80 gives 0xD800, a surrogate, and
        // fails.
        if (value < least[length] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
            return false;
        }
        i += length;
    }
    return true;
}

std::optional<std::uint64_t> EarlierJoin(std::uint64_t joinedUsec, std::uint64_t connectedSeconds,
                                         std::uint64_t nowUsec, std::uint64_t slackUsec) {
    constexpr std::uint64_t kUsec = 1'000'000;
    // This also keeps the product below from overflowing and the subtraction from wrapping under
    // zero.
    if (connectedSeconds > nowUsec / kUsec) {
        return std::nullopt;  // before 1970: a broken clock or counter
    }
    const std::uint64_t joined = nowUsec - connectedSeconds * kUsec;
    // The first test must come first, as the unsigned difference would wrap otherwise. With a
    // noted join at 100 s, now 110 s and a slack of 5 s, 30 s connected gives 80 s, which is
    // returned; 12 s gives 98 s, which is within the slack.
    if (joined >= joinedUsec || joinedUsec - joined <= slackUsec) {
        return std::nullopt;
    }
    return joined;
}

namespace {

// A name fit for the bus: valid UTF-8 without NUL.
std::string BusName(const std::string& name) {
    // An unfit name becomes empty, so the peer keeps its address and merely has no name.
    return IsValidUtf8(name) && name.find('\0') == std::string::npos ? name : std::string();
}

}  // namespace

std::vector<PeerAddress> DiscoverPeers(ServiceBackEnd& backEnd,
                                       const std::vector<MacAddress>& peers) {
    std::vector<PeerAddress> found;
    if (peers.empty()) {
        return found;
    }
    // An empty list still counts as an answer: the console is not asked then, and each peer comes
    // back with its MAC alone.
    if (std::optional<std::vector<KnownPeer>> known = backEnd.KnownPeers()) {
        for (const MacAddress& mac : peers) {
            PeerAddress peer;
            peer.mac = mac;
            const auto it = std::find_if(known->begin(), known->end(),
                                         [&mac](const KnownPeer& k) { return k.mac == mac; });
            if (it != known->end()) {
                peer.ip = it->ip;
                peer.name = BusName(it->name);
            }
            found.push_back(std::move(peer));
        }
        return found;
    }
    std::string listing;
    if (!backEnd.Commands().RunCommand(u"arp -a", &listing)) {
        return found;
    }
    for (const MacAddress& mac : peers) {
        PeerAddress peer;
        peer.mac = mac;
        // Six pairs of digits and five dashes make 17 characters, plus the NUL.
        char dashed[18];
        std::snprintf(dashed, sizeof dashed, "%02x-%02x-%02x-%02x-%02x-%02x", mac[0], mac[1],
                      mac[2], mac[3], mac[4], mac[5]);
        const ArpMatch match = FindAddressOf(listing, MacKey(WidenBytes(dashed)));
        if (match.found && !match.address.empty()) {
            const Ipv4Address address = InetAddr(match.address);
            // All ones is how inet_addr reports text that is no address, so such a match leaves
            // the address empty and no name is looked up.
            if (address != Ipv4Address{255, 255, 255, 255}) {
                char ip[16];
                std::snprintf(ip, sizeof ip, "%u.%u.%u.%u", address[0], address[1], address[2],
                              address[3]);
                peer.ip = ip;
                const std::optional<std::string> name = backEnd.Names().GetHostByAddr(address);
                if (name) {
                    peer.name = BusName(*name);
                }
            }
        }
        found.push_back(std::move(peer));
    }
    return found;
}

}  // namespace qm::service
