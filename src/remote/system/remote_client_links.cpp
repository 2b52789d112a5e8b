/*
 * Turns the service's peer records into the window's client links, and its hotspot properties into
 * the radio's standard and channel width; a failed read gives an empty result, not an error.
 */
#include "remote/system/remote_client_links.h"

#include <chrono>
#include <string_view>

#include "clients/mac_address.h"

namespace qm::remote {

std::vector<ClientLink> ClientLinksOf(const std::vector<ServicePeer>& peers) {
    std::vector<ClientLink> links;
    for (const ServicePeer& peer : peers) {
        ClientLink link;
        // One unreadable address drops only that peer; the others are still listed.
        if (!ParseDeviceMac(std::string_view(peer.mac), &link.mac)) {
            continue;
        }
        // Zero means no join time is known, so `joined` keeps its default instead of becoming
        // 1970.
        if (peer.joinedMicroseconds != 0) {
            link.joined = std::chrono::system_clock::time_point(
                std::chrono::duration_cast<std::chrono::system_clock::duration>(
                    std::chrono::microseconds(peer.joinedMicroseconds)));
        }
        link.signalDbm = peer.signalDbm;
        link.rxBytes = peer.rxBytes;
        link.txBytes = peer.txBytes;
        links.push_back(link);
    }
    return links;
}

// The requested addresses are ignored: every peer with a readable address is returned, and the
// caller has to match them.
std::vector<ClientLink> RemoteClientLinks::Links(
    const std::vector<std::array<std::uint8_t, 6>>& /*macs*/) {
    std::vector<ServicePeer> peers;
    return ReadServicePeers(link_, &peers) ? ClientLinksOf(peers) : std::vector<ClientLink>{};
}

qm::HotspotAir RemoteClientLinks::Air() {
    client::HotspotProperties properties;
    if (!client::ServiceClient(link_).Hotspot(&properties).Ok()) {
        return {};
    }
    return qm::HotspotAir{properties.standard, properties.channelWidthMhz};
}

}  // namespace qm::remote
