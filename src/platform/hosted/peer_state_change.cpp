/*
 * Fills a notification payload from one address, a direction and a reason, keeping no state of its
 * own.
 */
#include "platform/hosted/peer_state_change.h"

#include <cstring>

namespace qm::hosted {

using namespace wlan;

WLAN_HOSTED_NETWORK_DATA_PEER_STATE_CHANGE PeerStateChange(const MacAddress& mac, bool joined,
                                                           WLAN_HOSTED_NETWORK_REASON reason) {
    WLAN_HOSTED_NETWORK_DATA_PEER_STATE_CHANGE change{};
    std::memcpy(change.OldState.PeerMacAddress, mac.data(), mac.size());
    std::memcpy(change.NewState.PeerMacAddress, mac.data(), mac.size());
    // The two states mirror each other: a join goes from invalid to authenticated, a departure
    // from authenticated to invalid, so a receiver can tell the direction from either side.
    change.OldState.PeerAuthState = joined ? wlan_hosted_network_peer_state_invalid
                                           : wlan_hosted_network_peer_state_authenticated;
    change.NewState.PeerAuthState = joined ? wlan_hosted_network_peer_state_authenticated
                                           : wlan_hosted_network_peer_state_invalid;
    change.PeerStateChangeReason = reason;
    return change;
}

}  // namespace qm::hosted
