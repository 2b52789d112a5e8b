/*
 * Looks an address up among the service's named peers and asks the system resolver when none
 * matches or the service does not answer.
 */
#include "remote/system/remote_resolver.h"

#include <cstdio>

#include "remote/system/service_peers.h"

namespace qm::remote {

std::optional<std::string> PeersFirstResolver::GetHostByAddr(const Ipv4Address& address) {
    char dotted[16];
    std::snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", address[0], address[1], address[2],
                  address[3]);
    std::vector<ServicePeer> peers;
    if (ReadServicePeers(link_, &peers)) {
        for (const ServicePeer& peer : peers) {
            if (peer.ip == dotted && !peer.name.empty()) {
                return peer.name;
            }
        }
    }
    return system_ != nullptr ? system_->GetHostByAddr(address) : std::nullopt;
}

}  // namespace qm::remote
