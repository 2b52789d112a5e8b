// What the service learns about the hotspot's clients after they join: on Linux the address and
// host name its own DHCP server and neighbour table give each MAC; on the simulated PC the
// address its neighbour table lists ("arp -a" in the Windows layout) and the name its resolver
// gives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "service/daemon/hosted_network_driver.h"
#include "service/daemon/service_back_end.h"

namespace qm::service {

struct PeerAddress {
    MacAddress mac{};
    std::string ip;    // "" while unknown
    std::string name;  // "" while unknown; always valid UTF-8
};

// One round of discovery: the addresses of the peers still incomplete, the links of all.
struct PeerSurvey {
    std::vector<PeerAddress> addresses;
    std::vector<PeerLink> links;
};

// Looks every peer up, one entry per peer in order; nothing when the simulated PC's table cannot
// be read. Safe on any thread: the back ends' look-ups are.
std::vector<PeerAddress> DiscoverPeers(ServiceBackEnd& backEnd,
                                       const std::vector<MacAddress>& peers);

// The join time a peer's connected time gives, when it is more than `slackUsec` before the
// one the service noted (the peer was there before the service saw it); empty otherwise.
std::optional<std::uint64_t> EarlierJoin(std::uint64_t joinedUsec, std::uint64_t connectedSeconds,
                                         std::uint64_t nowUsec, std::uint64_t slackUsec);

// True when `text` is well-formed UTF-8 (what D-Bus strings must be).
bool IsValidUtf8(std::string_view text);

}  // namespace qm::service
