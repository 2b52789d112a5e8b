// The payload of a station's peer state change notification (28 bytes): the same address in
// the old and the new state, authenticated on the side it joined.
#pragma once

#include "clients/mac_address.h"
#include "platform/wlan_api.h"

namespace qm::hosted {

wlan::WLAN_HOSTED_NETWORK_DATA_PEER_STATE_CHANGE PeerStateChange(
    const MacAddress& mac, bool joined, wlan::WLAN_HOSTED_NETWORK_REASON reason);

}  // namespace qm::hosted
