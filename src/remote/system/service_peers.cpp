/*
 * Fetches the service's client list and turns it into known addresses; entries that do not parse
 * are dropped, so the result can be shorter than the input.
 */
#include "remote/system/service_peers.h"

namespace qm::remote {

std::vector<lnx::KnownAddress> KnownAddressesOf(const std::vector<ServicePeer>& peers) {
    std::vector<lnx::KnownAddress> known;
    for (const ServicePeer& peer : peers) {
        lnx::KnownAddress k;
        if (lnx::ParseKnownAddress(peer.mac, peer.ip, &k)) {
            known.push_back(k);
        }
    }
    return known;
}

bool ReadServicePeers(client::ServiceLink* link, std::vector<ServicePeer>* peers) {
    return client::ServiceClient(link).Clients(peers).Ok();
}

}  // namespace qm::remote
