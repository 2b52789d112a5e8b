// The client's picture of the service's hosted network (its state and its peers), kept in
// step with the service's signals and with what a fetch of the whole state returns, and the
// WLAN API notifications that each change means to the client's callers: a state change of
// 12 bytes (old state, new state, reason), a peer state change of 28 bytes, a radio state
// change of 8 bytes, with the payloads the in-process back ends produce.
//
// The old state of every change is the one the callers last heard, so a signal that repeats
// what they know, a peer that joins twice, or a fetch that finds what the signals said gives
// no notification at all. Not thread-safe: its owner locks around it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/wlan_api.h"

namespace qm::remote {

using PeerMac = std::array<std::uint8_t, 6>;

struct WlanNotification {
    std::uint32_t code = 0;
    std::vector<std::uint8_t> payload;
};

class HostedNetworkMirror {
public:
    using Notifications = std::vector<WlanNotification>;

    wlan::WLAN_HOSTED_NETWORK_STATE State() const { return state_; }
    const std::vector<PeerMac>& Peers() const { return peers_; }

    Notifications OnStateChanged(wlan::WLAN_HOSTED_NETWORK_STATE newState,
                                 wlan::WLAN_HOSTED_NETWORK_REASON reason);
    Notifications OnPeerJoined(const PeerMac& mac, wlan::WLAN_HOSTED_NETWORK_REASON reason);
    Notifications OnPeerLeft(const PeerMac& mac, wlan::WLAN_HOSTED_NETWORK_REASON reason);
    Notifications OnRadioStateChanged(wlan::DOT11_RADIO_STATE software,
                                      wlan::DOT11_RADIO_STATE hardware);
    // The whole state as fetched: what changed since the callers last heard becomes
    // notifications (a state change first, then peers that left, then peers that joined).
    Notifications OnFetched(wlan::WLAN_HOSTED_NETWORK_STATE state,
                            const std::vector<PeerMac>& peers,
                            wlan::WLAN_HOSTED_NETWORK_REASON reason);
    // The service left the bus: the hosted network is unavailable until it comes back.
    Notifications OnServiceGone();

private:
    void MoveTo(wlan::WLAN_HOSTED_NETWORK_STATE newState, wlan::WLAN_HOSTED_NETWORK_REASON reason,
                Notifications* out);

    wlan::WLAN_HOSTED_NETWORK_STATE state_ = wlan::wlan_hosted_network_unavailable;
    std::vector<PeerMac> peers_;  // only while active, in the order they joined
};

// The state a name of the service stands for; false for a null or unknown name.
bool ParseStateText(const char* text, wlan::WLAN_HOSTED_NETWORK_STATE* state);

}  // namespace qm::remote
