// The client's picture of the hosted network and the notifications each change means: the
// payloads and sizes the in-process back ends produce, nothing for what callers already know.
#include "remote/wlan/hosted_network_mirror.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace qm::remote {
namespace {

using namespace wlan;

// The two addresses differ in the last byte alone, the one Describe() prints, so they show as 0A
// and 0B.
const PeerMac kA = {0x02, 0, 0, 0, 0, 0x0A};
const PeerMac kB = {0x02, 0, 0, 0, 0, 0x0B};

// One notification as text: "state <old>-><new> r<reason>", "join <last byte> r<reason>",
// "leave <last byte> r<reason>", "radio <sw>/<hw>", checking each payload's size on the way.
std::string Describe(const WlanNotification& n) {
    char text[64];
    switch (n.code) {
        case wlan_hosted_network_state_change: {
            // Checked before the copy, which takes sizeof c bytes and would read past the end of a
            // shorter payload. Three 4-byte values make 12.
            if (n.payload.size() != 12) {
                return "bad state size";
            }
            WLAN_HOSTED_NETWORK_STATE_CHANGE c;
            // Copied and not cast, because a buffer of bytes does not promise the struct's
            // alignment.
            std::memcpy(&c, n.payload.data(), sizeof c);
            std::snprintf(text, sizeof text, "state %d->%d r%d", c.OldState, c.NewState,
                          c.StateChangeReason);
            return text;
        }
        case wlan_hosted_network_peer_state_change: {
            // Two peer states and a reason: each state is a 6-byte address, 2 bytes of padding and
            // a 4-byte value, so 12 + 12 + 4 = 28.
            if (n.payload.size() != 28) {
                return "bad peer size";
            }
            WLAN_HOSTED_NETWORK_DATA_PEER_STATE_CHANGE c;
            std::memcpy(&c, n.payload.data(), sizeof c);
            const bool joined =
                c.NewState.PeerAuthState == wlan_hosted_network_peer_state_authenticated &&
                c.OldState.PeerAuthState == wlan_hosted_network_peer_state_invalid;
            const bool left =
                c.NewState.PeerAuthState == wlan_hosted_network_peer_state_invalid &&
                c.OldState.PeerAuthState == wlan_hosted_network_peer_state_authenticated;
            // The two flags cannot both be true, so they are equal only when the change is neither
            // a join nor a leave. Both halves must also name the same peer.
            if (std::memcmp(c.OldState.PeerMacAddress, c.NewState.PeerMacAddress, 6) != 0 ||
                joined == left) {
                return "bad peer change";
            }
            std::snprintf(text, sizeof text, "%s %02X r%d", joined ? "join" : "leave",
                          c.NewState.PeerMacAddress[5], c.PeerStateChangeReason);
            return text;
        }
        case wlan_hosted_network_radio_state_change: {
            if (n.payload.size() != 8) {
                return "bad radio size";
            }
            WLAN_HOSTED_NETWORK_RADIO_STATE r;
            std::memcpy(&r, n.payload.data(), sizeof r);
            std::snprintf(text, sizeof text, "radio %d/%d", r.dot11SoftwareRadioState,
                          r.dot11HardwareRadioState);
            return text;
        }
        default:
            return "unknown code";
    }
}

using Step = std::function<HostedNetworkMirror::Notifications(HostedNetworkMirror&)>;

// Makes a step that runs later. The arguments are captured by value because the step is stored in
// a test parameter and outlives this call. The reason is a plain number so that the cases can use
// the one they expect to read back after "r".
Step State(WLAN_HOSTED_NETWORK_STATE s, int reason = 0) {
    return [=](HostedNetworkMirror& m) {
        return m.OnStateChanged(s, static_cast<WLAN_HOSTED_NETWORK_REASON>(reason));
    };
}
// The reason is fixed and prints as r20.
Step Join(const PeerMac& mac) {
    return [=](HostedNetworkMirror& m) {
        return m.OnPeerJoined(mac, wlan_hosted_network_reason_peer_arrived);
    };
}
// The default, 21, is also the reason expected when a fetch finds a known peer missing.
Step Leave(const PeerMac& mac, int reason = 21) {
    return [=](HostedNetworkMirror& m) {
        return m.OnPeerLeft(mac, static_cast<WLAN_HOSTED_NETWORK_REASON>(reason));
    };
}
// Stands for a full answer from the service: the state and the whole list of peers, not a change
// to either.
Step Fetched(WLAN_HOSTED_NETWORK_STATE s, std::vector<PeerMac> peers) {
    return [=](HostedNetworkMirror& m) {
        return m.OnFetched(s, peers, wlan_hosted_network_reason_success);
    };
}
// Stands for the loss of the service; the mirror is expected to fall to state 0 with reason 24.
Step Gone() {
    return [](HostedNetworkMirror& m) { return m.OnServiceGone(); };
}
Step Radio(int sw, int hw) {
    return [=](HostedNetworkMirror& m) {
        return m.OnRadioStateChanged(static_cast<DOT11_RADIO_STATE>(sw),
                                     static_cast<DOT11_RADIO_STATE>(hw));
    };
}

// The name becomes part of the test's name, so it has to be unique and made of letters, digits or
// underscores.
struct MirrorCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> expected;
};

class MirrorSequences : public ::testing::TestWithParam<MirrorCase> {};

TEST_P(MirrorSequences, GiveExactlyTheseNotifications) {
    // A new mirror starts in state 0, which is why the first change in the cases reads "state
    // 0->".
    HostedNetworkMirror mirror;
    std::vector<std::string> got;
    // One step may give no notification or several. They are joined into one list, so a case
    // checks their order but not which step gave them.
    for (const Step& step : GetParam().steps) {
        for (const WlanNotification& n : step(mirror)) {
            got.push_back(Describe(n));
        }
    }
    EXPECT_EQ(got, GetParam().expected);
}

// With peer A known, a fetch that lists only B gives "leave 0A r21" before "join 0B r20". Leaving
// the active state, by contrast, gives the state change alone: callers get no leave for A, yet A
// is forgotten, so its next join is reported again. The old state is the last one reported: after
// the service went, the next change starts from 0, not from 2. A repeated state is silent even
// when its reason differs, as with 17 after 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, MirrorSequences,
    ::testing::Values(
        MirrorCase{"FirstFetchOfAnIdleNetwork",
                   {Fetched(wlan_hosted_network_idle, {})},
                   {"state 0->1 r0"}},
        MirrorCase{"FirstFetchOfAnActiveNetworkReportsItsPeers",
                   {Fetched(wlan_hosted_network_active, {kA, kB})},
                   {"state 0->2 r0", "join 0A r20", "join 0B r20"}},
        MirrorCase{"RepeatedStateIsSilent",
                   {State(wlan_hosted_network_idle), State(wlan_hosted_network_idle, 17)},
                   {"state 0->1 r0"}},
        MirrorCase{
            "OldStateIsTheOneCallersKnow",
            {State(wlan_hosted_network_active, 0), Gone(), State(wlan_hosted_network_idle, 11)},
            {"state 0->2 r0", "state 2->0 r24", "state 0->1 r11"}},
        MirrorCase{"APeerJoinsOnce",
                   {State(wlan_hosted_network_active), Join(kA), Join(kA)},
                   {"state 0->2 r0", "join 0A r20"}},
        MirrorCase{"PeersOnlyCountWhileActive",
                   {State(wlan_hosted_network_idle), Join(kA), Leave(kA)},
                   {"state 0->1 r0"}},
        MirrorCase{"AnUnknownPeerLeavingIsSilent",
                   {State(wlan_hosted_network_active), Join(kA), Leave(kB), Leave(kA, 22)},
                   {"state 0->2 r0", "join 0A r20", "leave 0A r22"}},
        MirrorCase{
            "StoppingForgetsThePeers",
            {State(wlan_hosted_network_active), Join(kA), State(wlan_hosted_network_idle, 17),
             State(wlan_hosted_network_active), Join(kA)},
            {"state 0->2 r0", "join 0A r20", "state 2->1 r17", "state 1->2 r0", "join 0A r20"}},
        MirrorCase{"AFetchReconcilesThePeers",
                   {State(wlan_hosted_network_active), Join(kA),
                    Fetched(wlan_hosted_network_active, {kB})},
                   {"state 0->2 r0", "join 0A r20", "leave 0A r21", "join 0B r20"}},
        MirrorCase{"AFetchThatAgreesIsSilent",
                   {State(wlan_hosted_network_active), Join(kA),
                    Fetched(wlan_hosted_network_active, {kA})},
                   {"state 0->2 r0", "join 0A r20"}},
        MirrorCase{"TheServiceGoingMakesItUnavailable",
                   {Fetched(wlan_hosted_network_active, {kA}), Gone(), Gone()},
                   {"state 0->2 r0", "join 0A r20", "state 2->0 r24"}},
        MirrorCase{"ARestartedServiceIsFetchedAfresh",
                   {Fetched(wlan_hosted_network_active, {kA}), Gone(),
                    Fetched(wlan_hosted_network_idle, {})},
                   {"state 0->2 r0", "join 0A r20", "state 2->0 r24", "state 0->1 r0"}},
        MirrorCase{"RadioChangesPassThrough", {Radio(1, 2)}, {"radio 1/2"}}),
    [](const ::testing::TestParamInfo<MirrorCase>& param) { return param.param.name; });

}  // namespace
}  // namespace qm::remote
