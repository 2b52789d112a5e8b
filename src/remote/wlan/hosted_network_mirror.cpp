/*
 * Compares what the service reports with the state and peers last told to the callers, and returns
 * a notification for each difference. Single signals and whole fetches pass through the same steps
 * (MoveTo, OnPeerJoined, OnPeerLeft), so a change heard both ways is reported once. Peers are kept
 * only while the state is active.
 */
#include "remote/wlan/hosted_network_mirror.h"

#include <algorithm>
#include <string_view>

#include "client/service_records.h"
#include "platform/hosted/peer_state_change.h"
#include "remote/wlan/wlan_shapes.h"

namespace qm::remote {

using namespace wlan;

namespace {

template <typename T>
WlanNotification Make(std::uint32_t code, const T& payload) {
    // The payload is the struct's raw bytes, so T must be a plain struct without pointers to data
    // that could go away before delivery.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&payload);
    return WlanNotification{code, {bytes, bytes + sizeof payload}};
}

}  // namespace

bool ParseStateText(const char* text, WLAN_HOSTED_NETWORK_STATE* state) {
    client::HotspotState word{};
    if (text == nullptr || !client::ParseHotspotState(text, &word)) {
        return false;
    }
    *state = StateShape(word);
    return true;
}

void HostedNetworkMirror::MoveTo(WLAN_HOSTED_NETWORK_STATE newState,
                                 WLAN_HOSTED_NETWORK_REASON reason, Notifications* out) {
    if (newState == state_) {
        return;
    }
    // Leaving the active state takes the peers with it (the callers drop their list then).
    if (state_ == wlan_hosted_network_active) {
        peers_.clear();
    }
    // Built before state_ is overwritten, because the payload carries the old state. Peers dropped
    // above get no notification of their own: the state change stands for them.
    out->push_back(Make(wlan_hosted_network_state_change,
                        WLAN_HOSTED_NETWORK_STATE_CHANGE{state_, newState, reason}));
    state_ = newState;
}

HostedNetworkMirror::Notifications HostedNetworkMirror::OnStateChanged(
    WLAN_HOSTED_NETWORK_STATE newState, WLAN_HOSTED_NETWORK_REASON reason) {
    Notifications out;
    MoveTo(newState, reason, &out);
    return out;
}

HostedNetworkMirror::Notifications HostedNetworkMirror::OnPeerJoined(
    const PeerMac& mac, WLAN_HOSTED_NETWORK_REASON reason) {
    Notifications out;
    // A join outside the active state is dropped, not remembered, which keeps peers_ empty
    // whenever the network is not active.
    if (state_ != wlan_hosted_network_active ||
        std::find(peers_.begin(), peers_.end(), mac) != peers_.end()) {
        return out;
    }
    peers_.push_back(mac);
    out.push_back(Make(wlan_hosted_network_peer_state_change,
                       qm::hosted::PeerStateChange(mac, true, reason)));
    return out;
}

HostedNetworkMirror::Notifications HostedNetworkMirror::OnPeerLeft(
    const PeerMac& mac, WLAN_HOSTED_NETWORK_REASON reason) {
    Notifications out;
    auto it = std::find(peers_.begin(), peers_.end(), mac);
    // Also the case for a departure that arrives after the network stopped, since MoveTo has
    // emptied the list by then.
    if (it == peers_.end()) {
        return out;
    }
    peers_.erase(it);
    out.push_back(Make(wlan_hosted_network_peer_state_change,
                       qm::hosted::PeerStateChange(mac, false, reason)));
    return out;
}

HostedNetworkMirror::Notifications HostedNetworkMirror::OnRadioStateChanged(
    DOT11_RADIO_STATE software, DOT11_RADIO_STATE hardware) {
    // No radio state is kept here to compare with, so the caller must filter out repeats.
    return {Make(wlan_hosted_network_radio_state_change,
                 WLAN_HOSTED_NETWORK_RADIO_STATE{software, hardware})};
}

HostedNetworkMirror::Notifications HostedNetworkMirror::OnFetched(
    WLAN_HOSTED_NETWORK_STATE state, const std::vector<PeerMac>& peers,
    WLAN_HOSTED_NETWORK_REASON reason) {
    Notifications out;
    MoveTo(state, reason, &out);
    if (state_ != wlan_hosted_network_active) {
        return out;
    }
    // A copy, because OnPeerLeft erases from peers_ during the loop. With A and B known and B and
    // C fetched, A is reported as left, B gives nothing and C is reported as joined.
    const std::vector<PeerMac> known = peers_;
    for (const PeerMac& mac : known) {
        if (std::find(peers.begin(), peers.end(), mac) == peers.end()) {
            Notifications left = OnPeerLeft(mac, wlan_hosted_network_reason_peer_departed);
            out.insert(out.end(), left.begin(), left.end());
        }
    }
    for (const PeerMac& mac : peers) {
        Notifications joined = OnPeerJoined(mac, wlan_hosted_network_reason_peer_arrived);
        out.insert(out.end(), joined.begin(), joined.end());
    }
    return out;
}

HostedNetworkMirror::Notifications HostedNetworkMirror::OnServiceGone() {
    return OnStateChanged(wlan_hosted_network_unavailable,
                          wlan_hosted_network_reason_service_unavailable);
}

}  // namespace qm::remote
