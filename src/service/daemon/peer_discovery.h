// What the service learns about the hotspot's clients after they join: the IPv4 address the
// neighbour table lists for each MAC ("arp -a" in the Windows layout) and the host name the
// resolver gives for it (the DHCP lease first on Linux).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "service/daemon/hosted_network_driver.h"
#include "service/daemon/service_back_end.h"

namespace qm::service {

struct PeerAddress {
    Mac mac{};
    std::string ip;    // "" while unknown
    std::string name;  // "" while unknown; always valid UTF-8
};

// One round of discovery: the addresses of the peers still incomplete, the links of all.
struct PeerSurvey {
    std::vector<PeerAddress> addresses;
    std::vector<PeerLink> links;
};

// Looks every peer up. Safe on any thread: the console tools and the resolver are.
std::vector<PeerAddress> DiscoverPeers(ServiceBackEnd& backEnd, const std::vector<Mac>& peers);

// The join time a peer's connected time gives, when it is more than `slackUsec` before the
// one the service noted (the peer was there before the service saw it); empty otherwise.
std::optional<std::uint64_t> EarlierJoin(std::uint64_t joinedUsec, std::uint64_t connectedSeconds,
                                         std::uint64_t nowUsec, std::uint64_t slackUsec);

// True when `text` is well-formed UTF-8 (what D-Bus strings must be).
bool IsValidUtf8(std::string_view text);

}  // namespace qm::service
