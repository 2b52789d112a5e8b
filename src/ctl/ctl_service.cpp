/*
 * Copies the hotspot's properties into the status record, turning the state into its word;
 * `blockers` and `sharedFrom` keep their empty defaults.
 */
#include "ctl/ctl_service.h"

namespace qm::ctl {

HotspotStatus StatusOf(const client::HotspotProperties& p) {
    HotspotStatus s;
    s.state = client::HotspotStateWord(p.state);
    s.name = p.name;
    s.maxClients = p.maxClients;
    s.interfaceName = p.interfaceName;
    s.modeAllowed = p.allowed;
    s.clients = p.clientCount;
    s.air = HotspotAir{p.standard, p.channelWidthMhz};
    return s;
}

}  // namespace qm::ctl
