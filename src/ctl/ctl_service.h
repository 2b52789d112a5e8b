// What quillmoorctl shows of the service, made from the client library's records: the
// hotspot's status gathered from its properties, the sharing and the other firewalls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/service_records.h"
#include "clients/mac_address.h"
#include "platform/hotspot_options.h"

namespace qm::ctl {

using BlockerRow = client::FirewallBlocker;
using ClientRow = client::ClientInfo;
using ConnectionRow = client::ConnectionInfo;

struct HotspotStatus {
    std::string state;
    std::string name;  // the SSID's bytes
    std::uint32_t maxClients = 0;
    std::string interfaceName;
    bool modeAllowed = false;
    std::uint32_t clients = 0;
    HotspotAir air;                    // the standard and channel width while active
    std::vector<BlockerRow> blockers;  // what other firewalls stop of the shared traffic
    // The connection the clients' traffic goes out through; "" when none is shared.
    std::string sharedFrom;
};

// The status as the hotspot's properties give it (without blockers and sharing).
HotspotStatus StatusOf(const client::HotspotProperties& properties);

}  // namespace qm::ctl
