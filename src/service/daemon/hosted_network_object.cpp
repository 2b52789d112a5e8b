#include "service/daemon/hosted_network_object.h"

#include <sys/inotify.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "clients/mac_address.h"
#include "platform/linux/common/log.h"
#include "service/api/bus_errors.h"
#include "service/api/bus_names.h"
#include "service/api/bus_values.h"
#include "service/bus/vtable.h"
#include "service/daemon/local_side.h"

namespace qm::service {

using namespace wlan;

namespace {

using Self = HostedNetworkObject;
using sdbus::MethodThunk;
using sdbus::PropertyThunk;

constexpr std::uint64_t kDiscoveryIntervalUsec = 2'000'000;
// A join time moves earlier when the radio's connected time says the peer came more than this
// before the service saw it (it was there before the service started).
constexpr std::uint64_t kJoinSlackUsec = 3'000'000;
// Longest key the API takes: a 63-character passphrase and its NUL, or a 64-byte buffer.
constexpr std::size_t kMaxKeyBytes = 64;

constexpr std::uint64_t kEmits = SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE;
constexpr std::uint64_t kOpen = SD_BUS_VTABLE_UNPRIVILEGED;  // polkit decides, not sd-bus

const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("State", "s", (PropertyThunk<Self, &Self::PropState>), 0, kEmits),
    SD_BUS_PROPERTY("Name", "ay", (PropertyThunk<Self, &Self::PropName>), 0, kEmits),
    SD_BUS_PROPERTY("MaxPeers", "u", (PropertyThunk<Self, &Self::PropMaxPeers>), 0, kEmits),
    SD_BUS_PROPERTY("Interface", "s", (PropertyThunk<Self, &Self::PropInterface>), 0, kEmits),
    SD_BUS_PROPERTY("ModeAllowed", "b", (PropertyThunk<Self, &Self::PropModeAllowed>), 0, kEmits),
    SD_BUS_PROPERTY("Standard", "s", (PropertyThunk<Self, &Self::PropStandard>), 0, kEmits),
    SD_BUS_PROPERTY("ChannelWidth", "u", (PropertyThunk<Self, &Self::PropChannelWidth>), 0, kEmits),
    SD_BUS_METHOD_WITH_NAMES("GetStatus", "", "", "ssayiuaay",
                             SD_BUS_PARAM(state) SD_BUS_PARAM(device_id) SD_BUS_PARAM(bssid)
                                 SD_BUS_PARAM(phy_type) SD_BUS_PARAM(frequency)
                                     SD_BUS_PARAM(peer_macs),
                             (MethodThunk<Self, &Self::GetStatus>), kOpen),
    SD_BUS_METHOD_WITH_NAMES("GetPeers", "", "", "aa{sv}", SD_BUS_PARAM(peers),
                             (MethodThunk<Self, &Self::GetPeers>), kOpen),
    SD_BUS_METHOD_WITH_NAMES("GetSecurity", "", "", "ii",
                             SD_BUS_PARAM(auth_algorithm) SD_BUS_PARAM(cipher_algorithm),
                             (MethodThunk<Self, &Self::GetSecurity>), kOpen),
    SD_BUS_METHOD("InitSettings", "", "", (MethodThunk<Self, &Self::InitSettings>), kOpen),
    SD_BUS_METHOD_WITH_NAMES("SetSettings", "ayu", SD_BUS_PARAM(name) SD_BUS_PARAM(max_peers), "",
                             "", (MethodThunk<Self, &Self::SetSettings>), kOpen),
    SD_BUS_METHOD_WITH_NAMES("SetModeAllowed", "b", SD_BUS_PARAM(allowed), "", "",
                             (MethodThunk<Self, &Self::SetModeAllowed>), kOpen),
    SD_BUS_METHOD_WITH_NAMES("SetKey", "aybb",
                             SD_BUS_PARAM(key) SD_BUS_PARAM(is_passphrase) SD_BUS_PARAM(persistent),
                             "", "", (MethodThunk<Self, &Self::SetKey>), kOpen),
    SD_BUS_METHOD_WITH_NAMES("GetKey", "", "", "aybb",
                             SD_BUS_PARAM(key) SD_BUS_PARAM(is_passphrase) SD_BUS_PARAM(persistent),
                             (MethodThunk<Self, &Self::GetKey>), kOpen),
    SD_BUS_METHOD("Start", "", "", (MethodThunk<Self, &Self::Start>), kOpen),
    SD_BUS_METHOD("Stop", "", "", (MethodThunk<Self, &Self::Stop>), kOpen),
    SD_BUS_METHOD("ForceStart", "", "", (MethodThunk<Self, &Self::ForceStart>), kOpen),
    SD_BUS_METHOD("ForceStop", "", "", (MethodThunk<Self, &Self::ForceStop>), kOpen),
    SD_BUS_METHOD("FlushNeighbours", "", "", (MethodThunk<Self, &Self::FlushNeighbours>), kOpen),
    SD_BUS_PROPERTY("BlockedDevices", "as", (PropertyThunk<Self, &Self::PropBlockedDevices>), 0,
                    kEmits),
    SD_BUS_METHOD_WITH_NAMES("Block", "s", SD_BUS_PARAM(mac), "", "",
                             (MethodThunk<Self, &Self::Block>), kOpen),
    SD_BUS_METHOD_WITH_NAMES("Unblock", "s", SD_BUS_PARAM(mac), "", "",
                             (MethodThunk<Self, &Self::Unblock>), kOpen),
    SD_BUS_SIGNAL_WITH_NAMES("StateChanged", "ssi",
                             SD_BUS_PARAM(old_state) SD_BUS_PARAM(new_state) SD_BUS_PARAM(reason),
                             0),
    SD_BUS_SIGNAL_WITH_NAMES("PeerJoined", "ayi", SD_BUS_PARAM(mac) SD_BUS_PARAM(reason), 0),
    SD_BUS_SIGNAL_WITH_NAMES("PeerLeft", "ayi", SD_BUS_PARAM(mac) SD_BUS_PARAM(reason), 0),
    SD_BUS_SIGNAL_WITH_NAMES("PeerUpdated", "a{sv}", SD_BUS_PARAM(peer), 0),
    SD_BUS_SIGNAL_WITH_NAMES("RadioStateChanged", "ii",
                             SD_BUS_PARAM(software) SD_BUS_PARAM(hardware), 0),
    SD_BUS_VTABLE_END,
};

struct ControlResult {
    Win32Error code = ERROR_SUCCESS;
    std::string why;  // the back end's reason for a failure; empty when it gave none
    HostedSnapshot snapshot;
};

struct KeyResult {
    Win32Error code = ERROR_SUCCESS;
    StoredKey key;
};

std::uint64_t NowUsec() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

const char* StateOf(std::int32_t state) {
    const char* name = bus::StateName(state);
    return name != nullptr ? name : bus::kStateUnavailable;
}

int AppendMac(sd_bus_message* m, const std::uint8_t* mac) {
    return sd_bus_message_append_array(m, 'y', mac, 6);
}

// The words for a call that failed: the back end's reason; else, for a network that is
// unavailable, why it is; else what failed.
std::string FailureText(const ControlResult& result, const std::string& what) {
    if (!result.why.empty()) {
        return result.why;
    }
    const HostedSnapshot& s = result.snapshot;
    if (result.code != ERROR_INVALID_STATE || s.state != wlan::wlan_hosted_network_unavailable) {
        return what + " failed.";
    }
    if (!s.modeAllowed) {
        return what + " failed: the hosted network is not allowed (allow it first).";
    }
    return what + " failed: the hotspot is unavailable (" +
           (s.interfaceName.empty()
                ? std::string("no Wi-Fi adapter of this computer can be an access point")
                : "its interface " + s.interfaceName +
                      " is not there or cannot be an access point") +
           ").";
}

}  // namespace

HostedNetworkObject::HostedNetworkObject(ServiceContext& context, HostedSnapshot first)
    : context_(context), snapshot_(std::move(first)) {
    const std::uint64_t now = NowUsec();
    for (const Mac& mac : snapshot_.peers) {
        peers_[mac].joinedUsec = now;
    }
}

int HostedNetworkObject::Register() {
    sd_bus_slot* slot = nullptr;
    const int r = sd_bus_add_object_vtable(context_.bus, &slot, bus::kObjectPath,
                                           bus::kHostedNetworkInterface, kVtable, this);
    if (r < 0) {
        return r;
    }
    slot_.reset(slot);
    ArmDiscovery();
    return 0;
}

void HostedNetworkObject::Stop() {
    stopped_ = true;
    discoveryTimer_.reset();
    leaseWatch_.reset();
}

int HostedNetworkObject::WatchLeases(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size()) {
        return -EINVAL;
    }
    // The folder, not the file: the server makes the file anew at each start.
    leaseName_ = path.substr(slash + 1);
    sd_event_source* source = nullptr;
    const int r =
        sd_event_add_inotify(context_.event, &source, path.substr(0, slash).c_str(),
                             IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO, &OnLeasesChanged, this);
    if (r >= 0) {
        leaseWatch_.reset(source);
    }
    return r;
}

int HostedNetworkObject::OnLeasesChanged(sd_event_source* /*source*/,
                                         const struct inotify_event* event, void* self) {
    auto* object = static_cast<HostedNetworkObject*>(self);
    if (event->len > 0 && object->leaseName_ == event->name && object->HasIncompletePeer()) {
        object->LookAtPeers();
    }
    return 0;
}

// ---- Snapshot and signals -------------------------------------------------------------------

void HostedNetworkObject::Apply(const HostedSnapshot& next) {
    std::vector<const char*> changed;
    if (next.state != snapshot_.state) {
        changed.push_back("State");
    }
    if (next.name != snapshot_.name) {
        changed.push_back("Name");
    }
    if (next.maxPeers != snapshot_.maxPeers) {
        changed.push_back("MaxPeers");
    }
    if (next.interfaceName != snapshot_.interfaceName) {
        changed.push_back("Interface");
    }
    if (next.air.standard != snapshot_.air.standard) {
        changed.push_back("Standard");
    }
    if (next.air.widthMhz != snapshot_.air.widthMhz) {
        changed.push_back("ChannelWidth");
    }
    if (next.modeAllowed != snapshot_.modeAllowed) {
        changed.push_back("ModeAllowed");
    }
    if (next.blocked != snapshot_.blocked) {
        changed.push_back("BlockedDevices");
    }
    const bool stateChanged = next.state != snapshot_.state;
    snapshot_ = next;

    // Peers: the ones that came get their joining time, the ones that went are forgotten.
    std::map<Mac, PeerInfo> peers;
    const std::uint64_t now = NowUsec();
    bool arrived = false;
    for (const Mac& mac : snapshot_.peers) {
        auto it = peers_.find(mac);
        arrived = arrived || it == peers_.end();
        peers[mac] = it != peers_.end() ? it->second : PeerInfo{{}, {}, now, {}};
    }
    peers_ = std::move(peers);

    if (!changed.empty()) {
        changed.push_back(nullptr);
        sd_bus_emit_properties_changed_strv(context_.bus, bus::kObjectPath,
                                            bus::kHostedNetworkInterface,
                                            const_cast<char**>(changed.data()));
    }
    if (stateChanged && onStateChanged) {
        onStateChanged();
    }
    if (onSnapshot) {
        onSnapshot(snapshot_);
    }
    if (arrived && !stopped_) {
        // Its lease may be there already (granted before its arrival reached us).
        LookAtPeers();
    } else {
        ArmDiscovery();
    }
}

void HostedNetworkObject::StopForEveryone(std::function<void(const std::string&)> failed) {
    context_.host->Run<ControlResult>(
        [](WorkerSide& w) {
            ControlResult result;
            result.code = w.hosted->ForceStop();
            EndLocalSideAfterStop(w);
            result.snapshot = w.hosted->Snapshot();
            return result;
        },
        [this, failed = std::move(failed)](ControlResult result) {
            Apply(result.snapshot);
            if (result.code != ERROR_SUCCESS) {
                failed(bus::ErrorFromWin32(result.code, "Stopping the hotspot failed.").message);
            }
        });
}

void HostedNetworkObject::OnEvent(HostedEvent event) {
    context_.host->Run<HostedSnapshot>([](WorkerSide& w) { return w.hosted->Snapshot(); },
                                       [this, event = std::move(event)](HostedSnapshot snapshot) {
                                           Apply(snapshot);
                                           Emit(event);
                                       });
}

void HostedNetworkObject::Emit(const HostedEvent& event) {
    sd_bus* bus = context_.bus;
    const auto& p = event.payload;
    if (event.code == wlan_hosted_network_state_change &&
        p.size() >= sizeof(WLAN_HOSTED_NETWORK_STATE_CHANGE)) {
        WLAN_HOSTED_NETWORK_STATE_CHANGE change;
        std::memcpy(&change, p.data(), sizeof change);
        sd_bus_emit_signal(bus, bus::kObjectPath, bus::kHostedNetworkInterface, "StateChanged",
                           "ssi", StateOf(change.OldState), StateOf(change.NewState),
                           static_cast<std::int32_t>(change.StateChangeReason));
    } else if (event.code == wlan_hosted_network_peer_state_change &&
               p.size() >= sizeof(WLAN_HOSTED_NETWORK_DATA_PEER_STATE_CHANGE)) {
        WLAN_HOSTED_NETWORK_DATA_PEER_STATE_CHANGE change;
        std::memcpy(&change, p.data(), sizeof change);
        const bool joined =
            change.NewState.PeerAuthState == wlan_hosted_network_peer_state_authenticated;
        const WLAN_HOSTED_NETWORK_PEER_STATE& peer = joined ? change.NewState : change.OldState;
        sd_bus_message* m = nullptr;
        if (sd_bus_message_new_signal(bus, &m, bus::kObjectPath, bus::kHostedNetworkInterface,
                                      joined ? "PeerJoined" : "PeerLeft") < 0) {
            return;
        }
        sdbus::MessagePtr signal(m);
        if (AppendMac(m, peer.PeerMacAddress) >= 0 &&
            sd_bus_message_append(m, "i",
                                  static_cast<std::int32_t>(change.PeerStateChangeReason)) >= 0) {
            sd_bus_send(bus, m, nullptr);
        }
    } else if (event.code == wlan_hosted_network_radio_state_change &&
               p.size() >= sizeof(WLAN_HOSTED_NETWORK_RADIO_STATE)) {
        WLAN_HOSTED_NETWORK_RADIO_STATE radio;
        std::memcpy(&radio, p.data(), sizeof radio);
        sd_bus_emit_signal(bus, bus::kObjectPath, bus::kHostedNetworkInterface, "RadioStateChanged",
                           "ii", static_cast<std::int32_t>(radio.dot11SoftwareRadioState),
                           static_cast<std::int32_t>(radio.dot11HardwareRadioState));
    }
}

int HostedNetworkObject::AppendPeer(sd_bus_message* m, const Mac& mac, const PeerInfo& info) {
    int r = sd_bus_message_open_container(m, 'a', "{sv}");
    if (r < 0) {
        return r;
    }
    r = sd_bus_message_append(m, "{sv}{sv}{sv}{sv}", "mac", "s", bus::MacText(mac).c_str(), "ip",
                              "s", info.ip.c_str(), "name", "s", info.name.c_str(), "joined", "t",
                              info.joinedUsec);
    // The link's values only once the radio told them.
    if (r >= 0 && info.link.signal) {
        r = sd_bus_message_append(m, "{sv}", "signal", "i", *info.link.signal);
    }
    if (r >= 0 && info.link.rxBytes) {
        r = sd_bus_message_append(m, "{sv}", "rx_bytes", "t", *info.link.rxBytes);
    }
    if (r >= 0 && info.link.txBytes) {
        r = sd_bus_message_append(m, "{sv}", "tx_bytes", "t", *info.link.txBytes);
    }
    if (r >= 0 && info.link.sentBytes) {
        r = sd_bus_message_append(m, "{sv}", "sent_bytes", "t", *info.link.sentBytes);
    }
    if (r >= 0 && info.link.receivedBytes) {
        r = sd_bus_message_append(m, "{sv}", "received_bytes", "t", *info.link.receivedBytes);
    }
    if (r < 0) {
        return r;
    }
    return sd_bus_message_close_container(m);
}

void HostedNetworkObject::EmitPeerUpdated(const Mac& mac, const PeerInfo& info) {
    sd_bus_message* m = nullptr;
    if (sd_bus_message_new_signal(context_.bus, &m, bus::kObjectPath, bus::kHostedNetworkInterface,
                                  "PeerUpdated") < 0) {
        return;
    }
    sdbus::MessagePtr signal(m);
    if (AppendPeer(m, mac, info) >= 0) {
        sd_bus_send(context_.bus, m, nullptr);
    }
}

// ---- Peer addresses and names ----------------------------------------------------------------

bool HostedNetworkObject::HasIncompletePeer() const {
    if (snapshot_.state != wlan_hosted_network_active) {
        return false;
    }
    for (const auto& [mac, info] : peers_) {
        if (info.ip.empty() || info.name.empty()) {
            return true;
        }
    }
    return false;
}

void HostedNetworkObject::ArmDiscovery() {
    if (stopped_) {
        return;
    }
    if (snapshot_.state != wlan_hosted_network_active || peers_.empty()) {
        // Nothing to survey: the service sleeps until a peer joins.
        if (discoveryTimer_ != nullptr) {
            sd_event_source_set_enabled(discoveryTimer_.get(), SD_EVENT_OFF);
        }
        return;
    }
    std::uint64_t now = 0;
    sd_event_now(context_.event, CLOCK_MONOTONIC, &now);
    if (discoveryTimer_ == nullptr) {
        sd_event_source* source = nullptr;
        if (sd_event_add_time(context_.event, &source, CLOCK_MONOTONIC,
                              now + kDiscoveryIntervalUsec, 0, &OnDiscoveryTimer, this) >= 0) {
            discoveryTimer_.reset(source);
        }
        return;
    }
    int enabled = SD_EVENT_OFF;
    sd_event_source_get_enabled(discoveryTimer_.get(), &enabled);
    if (enabled != SD_EVENT_OFF) {
        return;  // already due: a later change does not put it off
    }
    sd_event_source_set_time(discoveryTimer_.get(), now + kDiscoveryIntervalUsec);
    sd_event_source_set_enabled(discoveryTimer_.get(), SD_EVENT_ONESHOT);
}

int HostedNetworkObject::OnDiscoveryTimer(sd_event_source* /*source*/, std::uint64_t /*usec*/,
                                          void* self) {
    static_cast<HostedNetworkObject*>(self)->LookAtPeers();
    return 0;
}

void HostedNetworkObject::LookAtPeers() {
    if (discovering_) {
        lookAgain_ = true;
        return;
    }
    Discover();
}

void HostedNetworkObject::Discover() {
    std::vector<Mac> incomplete;
    std::vector<Mac> all;
    if (snapshot_.state == wlan_hosted_network_active) {
        for (const auto& [mac, info] : peers_) {
            all.push_back(mac);
            if (info.ip.empty() || info.name.empty()) {
                incomplete.push_back(mac);
            }
        }
    }
    if (all.empty()) {
        ArmDiscovery();
        return;
    }
    discovering_ = true;
    context_.host->Discover(std::move(incomplete), std::move(all), [this](PeerSurvey survey) {
        discovering_ = false;
        OnSurvey(survey);
        if (lookAgain_) {
            lookAgain_ = false;
            Discover();
        } else {
            ArmDiscovery();
        }
    });
}

void HostedNetworkObject::OnSurvey(const PeerSurvey& survey) {
    // Links first: they change quietly (clients read them with GetPeers), except for a join
    // time that moves, which goes out with the address changes below.
    std::set<Mac> moved;
    const std::uint64_t now = NowUsec();
    for (const PeerLink& link : survey.links) {
        auto it = peers_.find(link.mac);
        if (it == peers_.end()) {
            continue;  // it left meanwhile
        }
        PeerInfo& info = it->second;
        info.link = link;
        if (!link.connectedSeconds) {
            continue;
        }
        if (auto joined =
                EarlierJoin(info.joinedUsec, *link.connectedSeconds, now, kJoinSlackUsec)) {
            info.joinedUsec = *joined;
            moved.insert(link.mac);
        }
    }
    for (const PeerAddress& peer : survey.addresses) {
        auto it = peers_.find(peer.mac);
        if (it == peers_.end()) {
            continue;
        }
        PeerInfo& info = it->second;
        const bool changed = (!peer.ip.empty() && peer.ip != info.ip) ||
                             (!peer.name.empty() && peer.name != info.name);
        if (!changed) {
            continue;
        }
        if (!peer.ip.empty()) {
            info.ip = peer.ip;
        }
        if (!peer.name.empty()) {
            info.name = peer.name;
        }
        moved.insert(peer.mac);
    }
    for (const Mac& mac : moved) {
        auto it = peers_.find(mac);
        if (it != peers_.end()) {
            EmitPeerUpdated(mac, it->second);
        }
    }
}

void HostedNetworkObject::OnClientGone(const std::string& uniqueName) {
    if (starters_.erase(uniqueName) == 0) {
        return;
    }
    context_.host->Run<HostedSnapshot>(
        [uniqueName](WorkerSide& w) {
            w.hosted->ClientGone(uniqueName);
            EndLocalSideAfterStop(w);
            return w.hosted->Snapshot();
        },
        [this](HostedSnapshot snapshot) { Apply(snapshot); });
}

// ---- Read methods and properties -------------------------------------------------------------

int HostedNetworkObject::GetStatus(sd_bus_message* call, sd_bus_error* /*error*/) {
    sd_bus_message* m = nullptr;
    int r = sd_bus_message_new_method_return(call, &m);
    if (r < 0) {
        return r;
    }
    sdbus::MessagePtr reply(m);
    const HostedSnapshot& s = snapshot_;
    if ((r = sd_bus_message_append(m, "ss", StateOf(s.state), s.deviceId.c_str())) < 0 ||
        (r = AppendMac(m, s.bssid.data())) < 0 ||
        (r = sd_bus_message_append(m, "iu", s.phyType, s.frequency)) < 0 ||
        (r = sd_bus_message_open_container(m, 'a', "ay")) < 0) {
        return r;
    }
    for (const Mac& mac : s.peers) {
        if ((r = AppendMac(m, mac.data())) < 0) {
            return r;
        }
    }
    if ((r = sd_bus_message_close_container(m)) < 0) {
        return r;
    }
    return sd_bus_send(nullptr, m, nullptr);
}

int HostedNetworkObject::GetPeers(sd_bus_message* call, sd_bus_error* /*error*/) {
    sd_bus_message* m = nullptr;
    int r = sd_bus_message_new_method_return(call, &m);
    if (r < 0) {
        return r;
    }
    sdbus::MessagePtr reply(m);
    if ((r = sd_bus_message_open_container(m, 'a', "a{sv}")) < 0) {
        return r;
    }
    for (const Mac& mac : snapshot_.peers) {
        if ((r = AppendPeer(m, mac, peers_[mac])) < 0) {
            return r;
        }
    }
    if ((r = sd_bus_message_close_container(m)) < 0) {
        return r;
    }
    return sd_bus_send(nullptr, m, nullptr);
}

int HostedNetworkObject::GetSecurity(sd_bus_message* call, sd_bus_error* /*error*/) {
    return sd_bus_reply_method_return(call, "ii", snapshot_.authAlgorithm,
                                      snapshot_.cipherAlgorithm);
}

int HostedNetworkObject::PropState(sd_bus_message* reply, sd_bus_error* /*error*/) {
    return sd_bus_message_append(reply, "s", StateOf(snapshot_.state));
}

int HostedNetworkObject::PropName(sd_bus_message* reply, sd_bus_error* /*error*/) {
    return sd_bus_message_append_array(reply, 'y', snapshot_.name.data(), snapshot_.name.size());
}

int HostedNetworkObject::PropMaxPeers(sd_bus_message* reply, sd_bus_error* /*error*/) {
    return sd_bus_message_append(reply, "u", snapshot_.maxPeers);
}

int HostedNetworkObject::PropInterface(sd_bus_message* reply, sd_bus_error* /*error*/) {
    return sd_bus_message_append(reply, "s", snapshot_.interfaceName.c_str());
}

int HostedNetworkObject::PropStandard(sd_bus_message* reply, sd_bus_error* /*error*/) {
    return sd_bus_message_append(reply, "s", snapshot_.air.standard.c_str());
}

int HostedNetworkObject::PropChannelWidth(sd_bus_message* reply, sd_bus_error* /*error*/) {
    return sd_bus_message_append(reply, "u", snapshot_.air.widthMhz);
}

int HostedNetworkObject::PropBlockedDevices(sd_bus_message* reply, sd_bus_error* /*error*/) {
    int r = sd_bus_message_open_container(reply, 'a', "s");
    for (std::size_t i = 0; r >= 0 && i < snapshot_.blocked.size(); ++i) {
        r = sd_bus_message_append(reply, "s", bus::MacText(snapshot_.blocked[i]).c_str());
    }
    return r < 0 ? r : sd_bus_message_close_container(reply);
}

int HostedNetworkObject::PropModeAllowed(sd_bus_message* reply, sd_bus_error* /*error*/) {
    return sd_bus_message_append(reply, "b", static_cast<int>(snapshot_.modeAllowed));
}

// ---- Control methods -------------------------------------------------------------------------

void HostedNetworkObject::Control(sd_bus_message* call, std::string what,
                                  std::function<Win32Error(WorkerSide&)> job) {
    Guard(context_, call, what,
          [this, what, job = std::move(job)](std::uint64_t id) { Carry(id, what, job); });
}

void HostedNetworkObject::Carry(std::uint64_t id, const std::string& what,
                                std::function<Win32Error(WorkerSide&)> job) {
    context_.host->Run<ControlResult>(
        [job = std::move(job)](WorkerSide& w) {
            ControlResult result;
            {
                const lnx::FailureWords words;
                result.code = job(w);
                if (result.code != ERROR_SUCCESS) {
                    result.why = words.Text();
                }
            }
            result.snapshot = w.hosted->Snapshot();
            return result;
        },
        [this, id, what](ControlResult result) {
            Apply(result.snapshot);
            // The caller reads why in the error, as the service's messages say it.
            ReplyWin32(context_, id, result.code, FailureText(result, what));
        });
}

int HostedNetworkObject::InitSettings(sd_bus_message* call, sd_bus_error* /*error*/) {
    if (snapshot_.configured) {
        return sd_bus_reply_method_return(call, "");  // nothing to make
    }
    Control(call, "Making the hosted network's first settings",
            [](WorkerSide& w) { return w.hosted->InitSettings(); });
    return 1;
}

int HostedNetworkObject::SetSettings(sd_bus_message* call, sd_bus_error* /*error*/) {
    const void* data = nullptr;
    std::size_t size = 0;
    std::uint32_t maxPeers = 0;
    int r = sd_bus_message_read_array(call, 'y', &data, &size);
    if (r < 0 || (r = sd_bus_message_read(call, "u", &maxPeers)) < 0) {
        return r;
    }
    if (size == 0 || size > DOT11_SSID_MAX_LENGTH) {
        return ReplyWin32Now(call, ERROR_INVALID_PARAMETER,
                             "The network name must have 1 to 32 bytes.");
    }
    std::string name(static_cast<const char*>(data), size);
    // Nothing would change: the same values, and no running network to move to idle.
    if (snapshot_.configured && name == snapshot_.name && maxPeers == snapshot_.maxPeers &&
        snapshot_.state != wlan_hosted_network_active) {
        return sd_bus_reply_method_return(call, "");
    }
    Control(call, "Changing the hosted network's settings",
            [name = std::move(name), maxPeers](WorkerSide& w) {
                return w.hosted->SetSettings(name, maxPeers);
            });
    return 1;
}

int HostedNetworkObject::SetModeAllowed(sd_bus_message* call, sd_bus_error* /*error*/) {
    int allowed = 0;
    if (const int r = sd_bus_message_read(call, "b", &allowed); r < 0) {
        return r;
    }
    if ((allowed != 0) == snapshot_.modeAllowed) {
        return sd_bus_reply_method_return(call, "");
    }
    Control(call, allowed ? "Allowing the hosted network" : "Disallowing the hosted network",
            [allowed](WorkerSide& w) { return w.hosted->SetModeAllowed(allowed != 0); });
    return 1;
}

int HostedNetworkObject::SetKey(sd_bus_message* call, sd_bus_error* /*error*/) {
    const void* data = nullptr;
    std::size_t size = 0;
    int isPassphrase = 0;
    int persistent = 0;
    int r = sd_bus_message_read_array(call, 'y', &data, &size);
    if (r < 0 || (r = sd_bus_message_read(call, "bb", &isPassphrase, &persistent)) < 0) {
        return r;
    }
    if (size > kMaxKeyBytes) {
        return ReplyWin32Now(call, ERROR_INVALID_PARAMETER, "The key is too long.");
    }
    // Never a no-op shortcut here: comparing with the stored key would tell a caller without
    // the right whether its guess is the key.
    auto key = std::make_shared<SecretBytes>(static_cast<const std::uint8_t*>(data), size);
    Control(call, "Changing the hosted network's key",
            [key, isPassphrase, persistent](WorkerSide& w) {
                return w.hosted->SetKey(*key, isPassphrase != 0, persistent != 0);
            });
    return 1;
}

int HostedNetworkObject::GetKey(sd_bus_message* call, sd_bus_error* /*error*/) {
    Guard(context_, call, bus::kReadKeyAction, "Reading the hosted network's key",
          [this](std::uint64_t id) {
              context_.host->Run<std::shared_ptr<KeyResult>>(
                  [](WorkerSide& w) {
                      auto result = std::make_shared<KeyResult>();
                      result->code = w.hosted->GetKey(&result->key);
                      return result;
                  },
                  [this, id](std::shared_ptr<KeyResult> result) {
                      if (result->code != ERROR_SUCCESS) {
                          ReplyWin32(context_, id, result->code, "Reading the key failed.");
                          return;
                      }
                      sdbus::MessagePtr held = context_.calls->Take(id);
                      sd_bus_message* m = nullptr;
                      if (held == nullptr || sd_bus_message_new_method_return(held.get(), &m) < 0) {
                          return;
                      }
                      sdbus::MessagePtr reply(m);
                      if (sd_bus_message_append_array(m, 'y', result->key.bytes.Data(),
                                                      result->key.bytes.Size()) >= 0 &&
                          sd_bus_message_append(m, "bb", static_cast<int>(result->key.isPassphrase),
                                                static_cast<int>(result->key.persistent)) >= 0) {
                          sd_bus_send(nullptr, m, nullptr);
                      }
                  });
          });
    return 1;
}

// A started hotspot serves its clients even when nothing is shared; a stopped one takes that
// local-only side down.
static Win32Error Started(WorkerSide& w, Win32Error code) {
    if (code == ERROR_SUCCESS) {
        ServeClientsAfterStart(w);
    }
    return code;
}

static Win32Error Stopped(WorkerSide& w, Win32Error code) {
    if (code == ERROR_SUCCESS) {
        EndLocalSideAfterStop(w);
    }
    return code;
}

int HostedNetworkObject::Start(sd_bus_message* call, sd_bus_error* /*error*/) {
    const char* senderText = sd_bus_message_get_sender(call);
    if (senderText == nullptr) {
        return ReplyWin32Now(call, ERROR_INVALID_PARAMETER, "The caller has no bus name.");
    }
    const std::string sender = senderText;
    // Granted only while the caller is on the bus (one that leaves meanwhile is never granted).
    Guard(context_, call, "Starting the hosted network", [this, sender](std::uint64_t id) {
        // Watched from now on: when it leaves the bus, its starts are undone.
        starters_.insert(sender);
        Carry(id, "Starting the hosted network",
              [sender](WorkerSide& w) { return Started(w, w.hosted->Start(sender)); });
    });
    return 1;
}

int HostedNetworkObject::Stop(sd_bus_message* call, sd_bus_error* /*error*/) {
    const char* senderText = sd_bus_message_get_sender(call);
    const std::string sender = senderText != nullptr ? senderText : "";
    if (starters_.count(sender) == 0) {
        return ReplyWin32Now(call, ERROR_INVALID_STATE,
                             "This connection has not started the hosted network.");
    }
    Control(call, "Stopping the hosted network",
            [sender](WorkerSide& w) { return Stopped(w, w.hosted->Stop(sender)); });
    return 1;
}

int HostedNetworkObject::ForceStart(sd_bus_message* call, sd_bus_error* /*error*/) {
    Control(call, "Starting the hosted network for the service",
            [](WorkerSide& w) { return Started(w, w.hosted->ForceStart()); });
    return 1;
}

int HostedNetworkObject::ForceStop(sd_bus_message* call, sd_bus_error* /*error*/) {
    if (snapshot_.state != wlan_hosted_network_active) {
        return sd_bus_reply_method_return(call, "");  // nothing runs
    }
    Control(call, "Stopping the hosted network for everyone",
            [](WorkerSide& w) { return Stopped(w, w.hosted->ForceStop()); });
    return 1;
}

int HostedNetworkObject::FlushNeighbours(sd_bus_message* call, sd_bus_error* /*error*/) {
    Control(call, "Forgetting the hotspot's neighbours",
            [](WorkerSide& w) { return w.hosted->FlushNeighbours(); });
    return 1;
}

// Reads the one MAC argument of Block and Unblock; false (answered already) when it is not a
// device's address.
static bool ReadDeviceMac(sd_bus_message* call, Mac* mac, int* r) {
    const char* text = nullptr;
    *r = sd_bus_message_read(call, "s", &text);
    if (*r < 0) {
        return false;
    }
    if (!ParseDeviceMac(std::string_view(text), mac)) {
        *r = ReplyWin32Now(call, ERROR_INVALID_PARAMETER,
                           "A device's MAC address is six pairs of hex digits joined by ':' "
                           "(aa:bb:cc:dd:ee:ff), and not a group or zero address.");
        return false;
    }
    return true;
}

int HostedNetworkObject::Block(sd_bus_message* call, sd_bus_error* /*error*/) {
    Mac mac{};
    int r = 0;
    if (!ReadDeviceMac(call, &mac, &r)) {
        return r;
    }
    const auto has = [&mac](const std::vector<Mac>& list) {
        return std::find(list.begin(), list.end(), mac) != list.end();
    };
    if (has(snapshot_.blocked) && !has(snapshot_.peers)) {
        return sd_bus_reply_method_return(call, "");  // kept out already
    }
    Control(call, "Blocking " + bus::MacText(mac),
            [mac](WorkerSide& w) { return w.hosted->Block(mac); });
    return 1;
}

int HostedNetworkObject::Unblock(sd_bus_message* call, sd_bus_error* /*error*/) {
    Mac mac{};
    int r = 0;
    if (!ReadDeviceMac(call, &mac, &r)) {
        return r;
    }
    if (std::find(snapshot_.blocked.begin(), snapshot_.blocked.end(), mac) ==
        snapshot_.blocked.end()) {
        return ReplyWin32Now(call, ERROR_NOT_FOUND, bus::MacText(mac) + " is not blocked.");
    }
    Control(call, "Unblocking " + bus::MacText(mac),
            [mac](WorkerSide& w) { return w.hosted->Unblock(mac); });
    return 1;
}

}  // namespace qm::service
