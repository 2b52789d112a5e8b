/*
 * Publishes the hotspot on the bus and keeps the loop's picture of it: the last snapshot and what
 * is known of the joined peers. Property reads and GetClients answer from that picture, while
 * control methods pass through Guard, run as a job on the worker and bring back an outcome with a
 * fresh snapshot. Snapshots, whether from a job or fetched after a model event, go through Apply,
 * which finds the differences, replaces the picture and emits the signals. Beside this runs a
 * cycle of surveys for the peers' addresses, names and link values, set off by an arrival, a
 * change of the lease file or a timer. Jobs work on copies and do not touch the object, whose
 * state belongs to the loop.
 */
#include "service/daemon/hosted_network_object.h"

#include <sys/inotify.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "clients/mac_address.h"
#include "platform/linux/common/log.h"
#include "service/api/bus_errors.h"
#include "service/api/bus_names.h"
#include "service/bus/vtable.h"
#include "service/daemon/local_side.h"

namespace qm::service {

namespace {

using Self = HostedNetworkObject;
using sdbus::MethodThunk;

// In microseconds, as sd-event counts: two seconds from the end of one survey to the start of the
// next.
constexpr std::uint64_t kDiscoveryIntervalUsec = 2'000'000;
// A join time moves earlier when the radio's connected time says the peer came more than this
// before the service saw it (it was there before the service started).
constexpr std::uint64_t kJoinSlackUsec = 3'000'000;
// Longest key text the API takes: 64 hex digits.
constexpr std::size_t kMaxKeyText = 64;

constexpr std::uint64_t kEmits = SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE;
constexpr std::uint64_t kOpen = SD_BUS_VTABLE_UNPRIVILEGED;  // polkit decides, not sd-bus

// sd-bus is C code, so no exception may travel through it. Without the catch blocks one would hit
// noexcept and end the process; with them it becomes an error reply.
int GetProperty(sd_bus* /*bus*/, const char* /*path*/, const char* /*interface*/,
                const char* property, sd_bus_message* reply, void* userdata,
                sd_bus_error* error) noexcept {
    try {
        return static_cast<Self*>(userdata)->Property(reply, property);
    } catch (const std::bad_alloc&) {
        return -ENOMEM;
    } catch (...) {
        return sd_bus_error_set(error, bus::kErrorFailed, "The service failed unexpectedly.");
    }
}

// One getter serves all the properties and tells them apart by name. kEmits promises a
// PropertiesChanged signal, which Apply and OnEvent have to send when a value changes.
#define QM_PROPERTY(name, type) SD_BUS_PROPERTY(name, type, GetProperty, 0, kEmits)

// sd-bus keeps a pointer to this table rather than a copy, so it needs static storage. The
// signatures must agree with the code behind them: a property declared "u" needs a "u" appended in
// Property, and a method's arguments must be read with the types given here.
const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    QM_PROPERTY("State", "s"),
    QM_PROPERTY("StateReason", "s"),
    QM_PROPERTY("Name", "ay"),
    QM_PROPERTY("MaxClients", "u"),
    QM_PROPERTY("MaxClientsLimit", "u"),
    QM_PROPERTY("Allowed", "b"),
    QM_PROPERTY("Interface", "s"),
    QM_PROPERTY("Bssid", "s"),
    QM_PROPERTY("Frequency", "u"),
    QM_PROPERTY("Standard", "s"),
    QM_PROPERTY("ChannelWidth", "u"),
    QM_PROPERTY("ClientCount", "u"),
    QM_PROPERTY("SoftwareRadioOn", "b"),
    QM_PROPERTY("HardwareRadioOn", "b"),
    QM_PROPERTY("BlockedDevices", "as"),
    SD_BUS_METHOD_WITH_NAMES("GetClients", "", "", "aa{sv}", SD_BUS_PARAM(clients),
                             (MethodThunk<Self, &Self::GetClients>), kOpen),
    SD_BUS_METHOD_WITH_NAMES("Configure", "a{sv}", SD_BUS_PARAM(settings), "", "",
                             (MethodThunk<Self, &Self::Configure>), kOpen),
    SD_BUS_METHOD_WITH_NAMES("SetKey", "sb", SD_BUS_PARAM(key) SD_BUS_PARAM(persistent), "", "",
                             (MethodThunk<Self, &Self::SetKey>), kOpen),
    SD_BUS_METHOD_WITH_NAMES("GetKey", "", "", "sb", SD_BUS_PARAM(key) SD_BUS_PARAM(persistent),
                             (MethodThunk<Self, &Self::GetKey>), kOpen),
    SD_BUS_METHOD_WITH_NAMES("Start", "b", SD_BUS_PARAM(stay), "", "",
                             (MethodThunk<Self, &Self::Start>), kOpen),
    SD_BUS_METHOD("Release", "", "", (MethodThunk<Self, &Self::Release>), kOpen),
    SD_BUS_METHOD("Stop", "", "", (MethodThunk<Self, &Self::StopAll>), kOpen),
    SD_BUS_METHOD_WITH_NAMES("Block", "s", SD_BUS_PARAM(mac), "", "",
                             (MethodThunk<Self, &Self::Block>), kOpen),
    SD_BUS_METHOD_WITH_NAMES("Unblock", "s", SD_BUS_PARAM(mac), "", "",
                             (MethodThunk<Self, &Self::Unblock>), kOpen),
    SD_BUS_METHOD("FlushNeighbours", "", "", (MethodThunk<Self, &Self::FlushNeighbours>), kOpen),
    SD_BUS_SIGNAL_WITH_NAMES("ClientJoined", "a{sv}", SD_BUS_PARAM(client), 0),
    SD_BUS_SIGNAL_WITH_NAMES("ClientLeft", "ss", SD_BUS_PARAM(mac) SD_BUS_PARAM(reason), 0),
    SD_BUS_SIGNAL_WITH_NAMES("ClientUpdated", "a{sv}", SD_BUS_PARAM(client), 0),
    SD_BUS_VTABLE_END,
};

#undef QM_PROPERTY

// What a job hands back to the loop in one piece: how the command went and the state right after
// it.
struct ControlResult {
    Outcome outcome;
    HostedSnapshot snapshot;
};

struct KeyResult {
    Outcome outcome;
    StoredKey key;
};

// Wall-clock time, because clients receive join times as microseconds since 1970. The discovery
// timer runs on the monotonic clock, so the two must not be mixed.
std::uint64_t NowUsec() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

std::string MacWord(const MacAddress& mac) {
    // The zero address is the snapshot's default while no access point runs; clients get an empty
    // string for it.
    return mac == MacAddress{} ? std::string() : MacColonText(mac);
}

// A started hotspot serves its clients even when nothing is shared; a stopped one takes that
// local-only side down.
Outcome Started(WorkerSide& w, Outcome outcome) {
    // After a failed start the local side is left alone, and Stopped does the same after a failed
    // stop.
    if (outcome.ok) {
        ServeClientsAfterStart(w);
    }
    return outcome;
}

Outcome Stopped(WorkerSide& w, Outcome outcome) {
    if (outcome.ok) {
        EndLocalSideAfterStop(w);
    }
    return outcome;
}

// Decides what the radio is asked about. On a move from 5 GHz to 2.4 GHz with the width setting
// untouched, the check uses kWidest, so the kept width does not enter into the answer. When the
// width itself is changed, the new one is checked.
lnx::AirChoice::Value AirToCheck(const HotspotOptions& next, const HotspotOptions& current) {
    lnx::AirChoice::Value air{next.security, next.band, next.maxWidth};
    // The width only when it is the change: a band change keeps the width as a limit.
    if (next.maxWidth == current.maxWidth) {
        air.maxWidth = ChannelWidth::kWidest;
    }
    return air;
}

}  // namespace

const char* StateWord(HotspotState state) {
    // There is no default branch, so a compiler can warn when a state is added without a word. An
    // unexpected value falls through to "unavailable".
    switch (state) {
        case HotspotState::kActive:
            return bus::kStateActive;
        case HotspotState::kIdle:
            return bus::kStateIdle;
        case HotspotState::kUnavailable:
            break;
    }
    return bus::kStateUnavailable;
}

const char* LeaveWord(LeaveCause cause) {
    switch (cause) {
        case LeaveCause::kTimedOut:
            return bus::kLeftTimedOut;
        case LeaveCause::kBlocked:
            return bus::kLeftBlocked;
        case LeaveCause::kStopped:
            return bus::kLeftStopped;
        case LeaveCause::kLeft:
            break;
    }
    return bus::kLeftLeft;
}

// ---- The object -----------------------------------------------------------------------------

HostedNetworkObject::HostedNetworkObject(ServiceContext& context, HostedSnapshot first,
                                         HotspotOptionsObject& options)
    : context_(context), options_(options), snapshot_(std::move(first)), reason_(bus::kReasonNone) {
    // Peers present at the start have no known join time, so they get the present until a survey's
    // connected time moves it back. They are part of the first snapshot, so no ClientJoined is
    // sent for them.
    const std::uint64_t now = NowUsec();
    for (const MacAddress& mac : snapshot_.peers) {
        peers_[mac].joinedUsec = now;
    }
}

int HostedNetworkObject::Register() {
    sd_bus_slot* slot = nullptr;
    const int r = sd_bus_add_object_vtable(context_.bus, &slot, bus::kObjectPath,
                                           bus::kHotspotInterface, kVtable, this);
    if (r < 0) {
        return r;
    }
    // The slot has to be kept, because releasing it takes the object off the bus.
    slot_.reset(slot);
    // Peers may have been there before the service, and no arrival would start the surveys for
    // them.
    ArmDiscovery();
    return 0;
}

void HostedNetworkObject::Stop() {
    // Set first because results of jobs still under way may reach Apply later: ArmDiscovery then
    // returns at once and does not bring the timer back.
    stopped_ = true;
    discoveryTimer_.reset();
    leaseWatch_.reset();
    holders_.clear();
}

// ---- Snapshot and signals -------------------------------------------------------------------

void HostedNetworkObject::Apply(const HostedSnapshot& next, const char* cause) {
    std::vector<const char*> changed;
    // `s` refers to `snapshot_` itself, so the comparisons must be finished before the assignment
    // further down. After it they would find no difference.
    const HostedSnapshot& s = snapshot_;
    const bool stateChanged = next.state != s.state;
    if (stateChanged) {
        // The cause counts only when the state really changed; otherwise the reason for the last
        // change stays. A null cause stands for a request.
        reason_ = cause != nullptr ? cause : bus::kReasonRequested;
        changed.push_back("State");
        changed.push_back("StateReason");
    }
    // ClientCount compares numbers, not addresses. If one peer leaves and another joins between
    // two snapshots, the count is not announced, but ClientLeft and ClientJoined still go out.
    const std::pair<bool, const char*> checks[] = {
        {next.name != s.name, "Name"},
        {next.maxClients != s.maxClients, "MaxClients"},
        {next.maxClientsLimit != s.maxClientsLimit, "MaxClientsLimit"},
        {next.allowed != s.allowed, "Allowed"},
        {next.interfaceName != s.interfaceName, "Interface"},
        {next.bssid != s.bssid, "Bssid"},
        {next.frequencyMhz != s.frequencyMhz, "Frequency"},
        {next.air.standard != s.air.standard, "Standard"},
        {next.air.widthMhz != s.air.widthMhz, "ChannelWidth"},
        {next.peers.size() != s.peers.size(), "ClientCount"},
        {next.blocked != s.blocked, "BlockedDevices"},
    };
    for (const auto& [differs, name] : checks) {
        if (differs) {
            changed.push_back(name);
        }
    }
    // Must come before the signals: sd-bus calls Property for the values while it builds
    // PropertiesChanged and has to find the new ones.
    snapshot_ = next;

    // Peers: the ones that came get their joining time, the ones that went are forgotten.
    const std::uint64_t now = NowUsec();
    // Known peers move from `peers_` to the new map and keep their details, so whatever remains in
    // `peers_` has gone. With A and B before and B and C now, B moves over, C is an arrival and A
    // is left as gone.
    std::map<MacAddress, PeerInfo> peers;
    std::vector<MacAddress> arrived;
    for (const MacAddress& mac : snapshot_.peers) {
        auto it = peers_.find(mac);
        if (it == peers_.end()) {
            arrived.push_back(mac);
            peers[mac] = PeerInfo{{}, {}, now, {}};
        } else {
            peers[mac] = std::move(it->second);
            peers_.erase(it);
        }
    }
    std::vector<std::pair<MacAddress, LeaveCause>> gone;
    for (const auto& [mac, info] : peers_) {
        // A reason noted by OnEvent comes first. Without one the state decides: a peer missing
        // while the hotspot is active left, and otherwise the hotspot was stopped.
        auto why = leaving_.find(mac);
        gone.emplace_back(mac, why != leaving_.end()                      ? why->second
                               : snapshot_.state == HotspotState::kActive ? LeaveCause::kLeft
                                                                          : LeaveCause::kStopped);
    }
    peers_ = std::move(peers);
    // Emptied so that an old reason cannot be attached to a later departure of the same device.
    leaving_.clear();

    if (!changed.empty()) {
        // The call takes no length and reads names up to the null pointer.
        changed.push_back(nullptr);
        sd_bus_emit_properties_changed_strv(context_.bus, bus::kObjectPath, bus::kHotspotInterface,
                                            const_cast<char**>(changed.data()));
    }
    for (const auto& [mac, why] : gone) {
        sd_bus_emit_signal(context_.bus, bus::kObjectPath, bus::kHotspotInterface, "ClientLeft",
                           "ss", MacColonText(mac).c_str(), LeaveWord(why));
    }
    // Departures are announced before arrivals, and both after `peers_` has been replaced, which
    // is where an arrival's details are taken from.
    for (const MacAddress& mac : arrived) {
        EmitPeer("ClientJoined", mac, peers_[mac]);
    }
    // The callbacks run once the snapshot and the peers agree again, so they see a consistent
    // object. Both are optional.
    if (stateChanged && onStateChanged) {
        onStateChanged();
    }
    if (onSnapshot) {
        onSnapshot(snapshot_);
    }
    // An arrival is surveyed at once instead of waiting for the timer. In the other case
    // ArmDiscovery starts the timer, leaves it running or turns it off, as the new state requires.
    if (!arrived.empty() && !stopped_) {
        // Its lease may be there already (granted before its arrival reached us).
        LookAtPeers();
    } else {
        ArmDiscovery();
    }
}

void HostedNetworkObject::StopForEveryone(std::function<void(const std::string&)> failed) {
    // No bus call stands behind this stop, so it does not pass through Guard, and a failure goes
    // to `failed` instead of into a reply.
    context_.host->Run<ControlResult>(
        [](WorkerSide& w) {
            ControlResult result;
            result.outcome = Stopped(w, w.hosted->Stop());
            result.snapshot = w.hosted->Snapshot();
            return result;
        },
        [this, failed = std::move(failed)](ControlResult result) {
            // Applied even after a failure; the idle reason is recorded only if the state did
            // change.
            Apply(result.snapshot, bus::kReasonIdleTimeout);
            if (!result.outcome.ok) {
                failed(result.outcome.text);
            }
        });
}

// Takes an event mostly as a sign that something happened. Radio switches and leave reasons are
// kept from it, but the state itself comes from a fresh snapshot, so when two events come close
// together the second may find nothing left to report.
void HostedNetworkObject::OnEvent(HostedEvent event) {
    const char* cause = nullptr;
    switch (event.kind) {
        case HostedEvent::Kind::kRadio: {
            std::vector<const char*> changed;
            if (event.softwareOn != softwareOn_) {
                changed.push_back("SoftwareRadioOn");
            }
            if (event.hardwareOn != hardwareOn_) {
                changed.push_back("HardwareRadioOn");
            }
            // Stored before the signal because the getters read these members. The switches are
            // not part of the snapshot, so none is fetched for them.
            softwareOn_ = event.softwareOn;
            hardwareOn_ = event.hardwareOn;
            if (!changed.empty()) {
                changed.push_back(nullptr);
                sd_bus_emit_properties_changed_strv(context_.bus, bus::kObjectPath,
                                                    bus::kHotspotInterface,
                                                    const_cast<char**>(changed.data()));
            }
            return;
        }
        case HostedEvent::Kind::kPeerLeft:
            // The snapshot shows that a peer is missing but not why, so the reason waits here
            // until Apply needs it.
            leaving_[event.mac] = event.left;
            break;
        case HostedEvent::Kind::kState:
            switch (event.cause) {
                case StateCause::kNone:
                    cause = bus::kReasonNone;
                    break;
                case StateCause::kRequested:
                    cause = bus::kReasonRequested;
                    break;
                case StateCause::kRadioOff:
                    // With both switches on, the radio was not switched off, so the interface must
                    // have gone down. The choice uses the switch values of the last radio event,
                    // so that event has to arrive before this one to count.
                    cause = softwareOn_ && hardwareOn_ ? bus::kReasonInterfaceDown
                                                       : bus::kReasonRadioBlocked;
                    break;
                case StateCause::kRadioGone:
                    cause = bus::kReasonRadioGone;
                    break;
                case StateCause::kFailed:
                    cause = bus::kReasonFailed;
                    break;
                case StateCause::kSettingsChanged:
                    cause = bus::kReasonSettingsChanged;
                    break;
                case StateCause::kServiceStopped:
                    cause = bus::kReasonServiceStopped;
                    break;
            }
            break;
        default:
            break;
    }
    // The snapshot is taken on the worker, where the model is used, and the continuation applies
    // it to the loop's picture.
    context_.host->Run<HostedSnapshot>(
        [](WorkerSide& w) { return w.hosted->Snapshot(); },
        [this, cause](HostedSnapshot snapshot) { Apply(snapshot, cause); });
}

void HostedNetworkObject::EmitPeer(const char* member, const MacAddress& mac,
                                   const PeerInfo& info) {
    sd_bus_message* m = nullptr;
    if (sd_bus_message_new_signal(context_.bus, &m, bus::kObjectPath, bus::kHotspotInterface,
                                  member) < 0) {
        return;
    }
    // Takes over the new message at once, so it is released on the way out whether or not it was
    // sent.
    sdbus::MessagePtr signal(m);
    // A message whose dictionary could not be completed is not sent. The peer's details can still
    // be read with GetClients.
    if (AppendPeer(m, mac, info) >= 0) {
        sd_bus_send(context_.bus, m, nullptr);
    }
}

// ---- Who holds a start -----------------------------------------------------------------------

bool HostedNetworkObject::Watch(const std::string& sender) {
    // One watch a sender is enough, however many starts it holds: the number is kept by the model,
    // not here.
    if (holders_.count(sender) != 0) {
        return true;
    }
    sd_bus_track* track = nullptr;
    if (sd_bus_track_new(context_.bus, &track, &OnHolderGone, this) < 0) {
        return false;
    }
    // Owned from here on, so the track is released if the name cannot be added.
    sdbus::TrackPtr owned(track);
    if (sd_bus_track_add_name(track, sender.c_str()) < 0) {
        return false;
    }
    holders_.emplace(sender, std::move(owned));
    return true;
}

int HostedNetworkObject::OnHolderGone(sd_bus_track* track, void* self) {
    auto* object = static_cast<HostedNetworkObject*>(self);
    for (auto it = object->holders_.begin(); it != object->holders_.end(); ++it) {
        if (it->second.get() == track) {
            object->OnClientGone(it->first);
            break;
        }
    }
    return 0;
}

void HostedNetworkObject::OnClientGone(const std::string& uniqueName) {
    if (holders_.erase(uniqueName) == 0) {
        return;
    }
    context_.host->Run<HostedSnapshot>(
        [uniqueName](WorkerSide& w) {
            w.hosted->ClientGone(uniqueName);
            EndLocalSideAfterStop(w);
            return w.hosted->Snapshot();
        },
        [this](HostedSnapshot snapshot) { Apply(snapshot, bus::kReasonRequested); });
}

// ---- Read methods and properties -------------------------------------------------------------

int HostedNetworkObject::Property(sd_bus_message* reply, const char* name) {
    const HostedSnapshot& s = snapshot_;
    const std::string_view p = name;
    if (p == "State") {
        return sd_bus_message_append(reply, "s", StateWord(s.state));
    }
    if (p == "StateReason") {
        return sd_bus_message_append(reply, "s", reason_);
    }
    if (p == "Name") {
        // An SSID is a string of bytes and need not be valid UTF-8, which a D-Bus string must be;
        // hence the byte array.
        return sd_bus_message_append_array(reply, 'y', s.name.data(), s.name.size());
    }
    if (p == "MaxClients") {
        return sd_bus_message_append(reply, "u", s.maxClients);
    }
    if (p == "MaxClientsLimit") {
        return sd_bus_message_append(reply, "u", s.maxClientsLimit);
    }
    if (p == "Allowed") {
        // sd-bus reads a "b" from the argument list as an int, so a bool is converted first.
        return sd_bus_message_append(reply, "b", static_cast<int>(s.allowed));
    }
    if (p == "Interface") {
        return sd_bus_message_append(reply, "s", s.interfaceName.c_str());
    }
    if (p == "Bssid") {
        return sd_bus_message_append(reply, "s", MacWord(s.bssid).c_str());
    }
    if (p == "Frequency") {
        return sd_bus_message_append(reply, "u", s.frequencyMhz);
    }
    if (p == "Standard") {
        return sd_bus_message_append(reply, "s", s.air.standard.c_str());
    }
    if (p == "ChannelWidth") {
        return sd_bus_message_append(reply, "u", s.air.widthMhz);
    }
    if (p == "ClientCount") {
        return sd_bus_message_append(reply, "u", static_cast<std::uint32_t>(s.peers.size()));
    }
    if (p == "SoftwareRadioOn") {
        return sd_bus_message_append(reply, "b", static_cast<int>(softwareOn_));
    }
    if (p == "HardwareRadioOn") {
        return sd_bus_message_append(reply, "b", static_cast<int>(hardwareOn_));
    }
    if (p == "BlockedDevices") {
        int r = sd_bus_message_open_container(reply, 'a', "s");
        // The first failed append ends the loop, and the array is closed only if all the entries
        // went in.
        for (std::size_t i = 0; r >= 0 && i < s.blocked.size(); ++i) {
            r = sd_bus_message_append(reply, "s", MacColonText(s.blocked[i]).c_str());
        }
        return r < 0 ? r : sd_bus_message_close_container(reply);
    }
    // Reached when a property stands in kVtable but has no branch above, so a new row needs both.
    return -ENOENT;
}

// Answers at once from the loop's picture, without Guard and without the worker, so link values
// are as old as the last survey.
int HostedNetworkObject::GetClients(sd_bus_message* call, sd_bus_error* /*error*/) {
    sd_bus_message* m = nullptr;
    int r = sd_bus_message_new_method_return(call, &m);
    if (r < 0) {
        return r;
    }
    sdbus::MessagePtr reply(m);
    if ((r = sd_bus_message_open_container(m, 'a', "a{sv}")) < 0) {
        return r;
    }
    // Goes through the snapshot to keep the order of joining, since `peers_` is sorted by address.
    // Apply and the constructor give both the same addresses, so the lookup finds an entry and
    // does not make one.
    for (const MacAddress& mac : snapshot_.peers) {
        if ((r = AppendPeer(m, mac, peers_[mac])) < 0) {
            return r;
        }
    }
    if ((r = sd_bus_message_close_container(m)) < 0) {
        return r;
    }
    return sd_bus_send(nullptr, m, nullptr);
}

int HostedNetworkObject::WatchLeases(const std::string& path) {
    // "/run/dir/leases" is split into the folder "/run/dir" to watch and the name "leases" to
    // compare. A path with no slash, or one that ends in a slash, has no such pair and gives
    // -EINVAL.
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
    // Without a watch the surveys by timer still go on, so a failure here costs promptness.
    if (r >= 0) {
        leaseWatch_.reset(source);
    }
    return r;
}

int HostedNetworkObject::OnLeasesChanged(sd_event_source* /*source*/,
                                         const struct inotify_event* event, void* self) {
    auto* object = static_cast<HostedNetworkObject*>(self);
    // The watch covers the whole folder, so other files are sorted out by name, which is present
    // only when `len` is above 0. Once the peers all have an address and a name, lease renewals
    // set off no survey.
    if (event->len > 0 && object->leaseName_ == event->name && object->HasIncompletePeer()) {
        object->LookAtPeers();
    }
    return 0;
}

// ---- The clients' dictionaries --------------------------------------------------------------

int HostedNetworkObject::AppendPeer(sd_bus_message* m, const MacAddress& mac,
                                    const PeerInfo& info) {
    // On failure the container may be left open, so callers must drop the message, as EmitPeer and
    // GetClients do. An address or name not yet known is sent as an empty string.
    int r = sd_bus_message_open_container(m, 'a', "{sv}");
    if (r < 0) {
        return r;
    }
    r = sd_bus_message_append(m, "{sv}{sv}{sv}{sv}", "mac", "s", MacColonText(mac).c_str(), "ip",
                              "s", info.ip.c_str(), "name", "s", info.name.c_str(), "joined", "t",
                              info.joinedUsec);
    // The link's values only once the radio told them.
    if (r >= 0 && info.link.signal) {
        r = sd_bus_message_append(m, "{sv}", "signal", "i", *info.link.signal);
    }
    // Values the radio has not given are left out instead of sent as 0, so a client can tell
    // "unknown" from "none". After a failed append, `r` skips the remaining ones and is returned
    // below.
    if (r >= 0 && info.link.rxBytes) {
        r = sd_bus_message_append(m, "{sv}", "rx_bytes", "t", *info.link.rxBytes);
    }
    if (r >= 0 && info.link.txBytes) {
        r = sd_bus_message_append(m, "{sv}", "tx_bytes", "t", *info.link.txBytes);
    }
    if (r >= 0 && info.link.connectedSeconds) {
        r = sd_bus_message_append(m, "{sv}", "connected_seconds", "t", *info.link.connectedSeconds);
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

// ---- Peer addresses and names ----------------------------------------------------------------

bool HostedNetworkObject::HasIncompletePeer() const {
    // An inactive hotspot has nobody to look up, so lease changes are then ignored.
    if (snapshot_.state != HotspotState::kActive) {
        return false;
    }
    for (const auto& [mac, info] : peers_) {
        if (info.ip.empty() || info.name.empty()) {
            return true;
        }
    }
    return false;
}

// Sees to it that the timer runs exactly while there are peers to survey. The timer fires once,
// and a finished survey arms it again, so the interval counts from the end of a survey and a slow
// one does not cause a backlog.
void HostedNetworkObject::ArmDiscovery() {
    if (stopped_) {
        return;
    }
    if (snapshot_.state != HotspotState::kActive || peers_.empty()) {
        // Nothing to survey: the service sleeps until a peer joins.
        if (discoveryTimer_ != nullptr) {
            // Switched off but kept, so that the code below can use it again when a peer joins.
            sd_event_source_set_enabled(discoveryTimer_.get(), SD_EVENT_OFF);
        }
        return;
    }
    std::uint64_t now = 0;
    sd_event_now(context_.event, CLOCK_MONOTONIC, &now);
    if (discoveryTimer_ == nullptr) {
        sd_event_source* source = nullptr;
        // A new time source fires once by default, and accuracy 0 selects sd-event's own default.
        // If it cannot be made, the pointer stays null and the next call tries again.
        if (sd_event_add_time(context_.event, &source, CLOCK_MONOTONIC,
                              now + kDiscoveryIntervalUsec, 0, &OnDiscoveryTimer, this) >= 0) {
            discoveryTimer_.reset(source);
        }
        return;
    }
    // If the timer is due at 12 s, a change at 11 s leaves it at 12 s. Moving it to 13 s would let
    // a steady run of changes put the survey off for ever.
    int enabled = SD_EVENT_OFF;
    sd_event_source_get_enabled(discoveryTimer_.get(), &enabled);
    if (enabled != SD_EVENT_OFF) {
        return;  // already due: a later change does not put it off
    }
    // The time is set before the timer is enabled: with its old time, already past, it would fire
    // at once.
    sd_event_source_set_time(discoveryTimer_.get(), now + kDiscoveryIntervalUsec);
    sd_event_source_set_enabled(discoveryTimer_.get(), SD_EVENT_ONESHOT);
}

int HostedNetworkObject::OnDiscoveryTimer(sd_event_source* /*source*/, std::uint64_t /*usec*/,
                                          void* self) {
    static_cast<HostedNetworkObject*>(self)->LookAtPeers();
    return 0;
}

void HostedNetworkObject::LookAtPeers() {
    // A survey under way was given its lists before this request and may miss a new peer, so
    // another must follow. Requests collapse into one flag: three during a survey cause one more,
    // not three.
    if (discovering_) {
        lookAgain_ = true;
        return;
    }
    Discover();
}

void HostedNetworkObject::Discover() {
    std::vector<MacAddress> incomplete;
    std::vector<MacAddress> all;
    if (snapshot_.state == HotspotState::kActive) {
        // A peer with both address and name is still put in `all`, because its link values go on
        // changing. `incomplete` holds those with either one missing.
        for (const auto& [mac, info] : peers_) {
            all.push_back(mac);
            if (info.ip.empty() || info.name.empty()) {
                incomplete.push_back(mac);
            }
        }
    }
    if (all.empty()) {
        // Without peers this turns the timer off, which ends the cycle until somebody joins.
        ArmDiscovery();
        return;
    }
    discovering_ = true;
    context_.host->Discover(std::move(incomplete), std::move(all), [this](PeerSurvey survey) {
        // Both flags are cleared before Discover can run again, since the new survey sets
        // `discovering_` itself and requests made during it must be noted afresh.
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
    std::set<MacAddress> moved;
    const std::uint64_t now = NowUsec();
    for (const PeerLink& link : survey.links) {
        // Uses find and not the index operator, which would bring back a peer that has left since
        // the survey began.
        auto it = peers_.find(link.mac);
        if (it == peers_.end()) {
            continue;  // it left meanwhile
        }
        PeerInfo& info = it->second;
        info.link = link;
        if (!link.connectedSeconds) {
            continue;
        }
        // If a peer was noted at 1000 s, it is now 1010 s and the radio reports 60 s of
        // connection, it came at about 950 s, far more than the 3 s of slack earlier, so the time
        // moves. A report of 12 s points to 998 s, and the noted time stands.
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
        // An empty address or name in the survey means that none was found; it neither counts as a
        // change nor erases what is known.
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
    // `moved` is a set, so a peer whose join time and address both changed gets one signal.
    // Changes in link values alone send none.
    for (const MacAddress& mac : moved) {
        auto it = peers_.find(mac);
        if (it != peers_.end()) {
            EmitPeer("ClientUpdated", mac, it->second);
        }
    }
}

// ---- Control methods -------------------------------------------------------------------------

void HostedNetworkObject::Control(sd_bus_message* call, std::string what,
                                  std::function<Outcome(WorkerSide&)> job, const char* cause) {
    // The job is carried out after Guard lets the call through. From then on the call is known by
    // its number, so the job never handles the message.
    Guard(context_, call, std::move(what),
          [this, job = std::move(job), cause](std::uint64_t id) { Carry(id, job, cause); });
}

// The shared course of a control call: the job on the worker, then its results on the loop.
// `after` is for work that has to wait for the job and may still change the answer.
void HostedNetworkObject::Carry(std::uint64_t id, std::function<Outcome(WorkerSide&)> job,
                                const char* cause, std::function<void(Outcome&)> after) {
    context_.host->Run<ControlResult>(
        [job = std::move(job)](WorkerSide& w) {
            ControlResult result;
            {
                const lnx::FailureWords words;
                result.outcome = job(w);
                // The back end's words replace the text only for the general kFailed. A more
                // specific kind, such as kRegulatoryRefused, keeps the sentence it was given.
                if (!result.outcome.ok && !words.Text().empty() &&
                    result.outcome.kind == bus::ErrorKind::kFailed) {
                    result.outcome.text = words.Text();  // the back end's own reason
                }
            }
            // Taken after a failed job too, because a command may have changed something before it
            // failed.
            result.snapshot = w.hosted->Snapshot();
            return result;
        },
        [this, id, cause, after = std::move(after)](ControlResult result) {
            // The order matters: the changed properties go out before the caller's reply, and
            // `after` runs before Reply because it may turn a success into a failure.
            Apply(result.snapshot, cause);
            if (after) {
                after(result.outcome);
            }
            Reply(context_, id, result.outcome);
        });
}

int HostedNetworkObject::Configure(sd_bus_message* call, sd_bus_error* /*error*/) {
    HotspotChanges changes;
    std::string why;
    // Three ways to go on: a negative value is an error in reading the message, 0 is a refused
    // setting explained in `why`, and a positive one means that `changes` can be used.
    const int r =
        ReadHotspotChanges(call, options_.Options(), snapshot_.maxClientsLimit, &changes, &why);
    if (r < 0) {
        return r;
    }
    if (r == 0) {
        return ReplyError(call, bus::ErrorKind::kInvalidArgument, why);
    }
    const HostedSnapshot& s = snapshot_;
    // A setting that is absent takes its current value, so leaving the name out and sending the
    // present name come to the same: no change.
    const std::string name = changes.name.value_or(s.name);
    const std::uint32_t maxClients = changes.maxClients.value_or(s.maxClients);
    const bool settingsChange = name != s.name || maxClients != s.maxClients;
    const bool allowedChange = changes.allowed && *changes.allowed != s.allowed;
    const bool optionsChange = changes.options && *changes.options != options_.Options();
    if (!settingsChange && !allowedChange && !optionsChange) {
        return sd_bus_reply_method_return(call, "");  // nothing to change, nothing to ask
    }
    Guard(context_, call, "Changing the hotspot's settings", [=, this](std::uint64_t id) {
        // Read again at this point, because the options may have changed while the call waited for
        // permission.
        const HotspotOptions current = options_.Options();
        const std::optional<lnx::AirChoice::Value> air =
            optionsChange ? std::optional(AirToCheck(*changes.options, current)) : std::nullopt;
        // Only security, band and width concern the radio, so a change of other options skips the
        // check. `air` has a value whenever this is true.
        const bool airChange = optionsChange && (changes.options->security != current.security ||
                                                 changes.options->band != current.band ||
                                                 changes.options->maxWidth != current.maxWidth);
        const HostedSnapshot before = snapshot_;
        const bool allowed = changes.allowed.value_or(before.allowed);
        Carry(
            id,
            [=](WorkerSide& w) {
                // The radio and the regulatory domain are asked first: a refusal changes nothing.
                if (airChange) {
                    if (std::string refusal = w.backEnd->CheckAir(*air); !refusal.empty()) {
                        return Outcome::Fail(bus::ErrorKind::kRegulatoryRefused, refusal);
                    }
                }
                if (settingsChange || allowedChange) {
                    // Stored at once or not at all.
                    if (Outcome o = w.hosted->Configure(
                            settingsChange ? std::optional(name) : std::nullopt,
                            settingsChange ? std::optional(maxClients) : std::nullopt,
                            allowedChange ? std::optional(allowed) : std::nullopt);
                        !o.ok) {
                        return o;
                    }
                    // Once the hotspot is no longer allowed, the local side is ended as after a
                    // stop.
                    if (allowedChange && !allowed) {
                        EndLocalSideAfterStop(w);
                    }
                }
                return Outcome::Done();
            },
            settingsChange ? bus::kReasonSettingsChanged : bus::kReasonRequested,
            [=, this](Outcome& done) {
                // The options are stored on the loop, so this cannot be part of the job. It waits
                // for the job's success, so options are not taken after a refusal by the radio or
                // the model.
                if (!done.ok || !optionsChange) {
                    return;
                }
                if (std::string failure = options_.Take(*changes.options); !failure.empty()) {
                    // Nothing half-done: the hotspot's side goes back as it was.
                    context_.host->Run<int>(
                        [=](WorkerSide& w) {
                            w.hosted->Configure(before.name, before.maxClients, before.allowed);
                            return 0;
                        },
                        [](int) {});
                    // Replaces the outcome that Carry is about to send, so the caller hears of the
                    // failure.
                    done = Outcome::Fail(bus::ErrorKind::kFailed, failure);
                }
            });
    });
    // Tells sd-bus that the call is handled, though its reply comes later. The other methods that
    // go through Guard return 1 for the same reason.
    return 1;
}

int HostedNetworkObject::SetKey(sd_bus_message* call, sd_bus_error* /*error*/) {
    const char* text = nullptr;
    int persistent = 0;
    if (const int r = sd_bus_message_read(call, "sb", &text, &persistent); r < 0) {
        return r;
    }
    const std::string_view keyText = text;
    // A std::function needs captures that can be copied. Sharing a pointer means that copying the
    // job does not copy the key.
    auto bytes = std::make_shared<SecretBytes>();
    bool isPassphrase = false;
    std::string why;
    // The length is tested first, so an overlong text is refused before KeyFromText copies it.
    if (keyText.size() > kMaxKeyText || !KeyFromText(keyText, bytes.get(), &isPassphrase, &why)) {
        return ReplyError(call, bus::ErrorKind::kInvalidArgument, kKeyRule);
    }
    // Never a no-op shortcut here: comparing with the stored key would tell a caller without
    // the right whether its guess is the key.
    Control(call, "Changing the hotspot's key", [bytes, isPassphrase, persistent](WorkerSide& w) {
        return w.hosted->SetKey(*bytes, isPassphrase, persistent != 0);
    });
    return 1;
}

int HostedNetworkObject::GetKey(sd_bus_message* call, sd_bus_error* /*error*/) {
    // Names an action of its own, so reading the key can be permitted apart from the control
    // methods. It does not use Carry, because the answer holds values and the state does not
    // change.
    Guard(context_, call, bus::kReadKeyAction, "Reading the hotspot's key",
          [this](std::uint64_t id) {
              context_.host->Run<std::shared_ptr<KeyResult>>(
                  [](WorkerSide& w) {
                      auto result = std::make_shared<KeyResult>();
                      result->outcome = w.hosted->GetKey(&result->key);
                      return result;
                  },
                  [this, id](std::shared_ptr<KeyResult> result) {
                      if (!result->outcome.ok) {
                          Reply(context_, id, result->outcome);
                          return;
                      }
                      // Reply sends only an outcome, so on success the held call is taken here and
                      // answered directly. It is null if the held calls were dropped meanwhile.
                      sdbus::MessagePtr held = context_.calls->Take(id);
                      sd_bus_message* m = nullptr;
                      if (held == nullptr || sd_bus_message_new_method_return(held.get(), &m) < 0) {
                          return;
                      }
                      sdbus::MessagePtr reply(m);
                      // The key as plain text exists for the time it takes to fill the message and
                      // is wiped below.
                      std::string text = KeyText(result->key.bytes, result->key.isPassphrase);
                      if (sd_bus_message_append(m, "sb", text.c_str(),
                                                static_cast<int>(result->key.persistent)) >= 0) {
                          sd_bus_send(nullptr, m, nullptr);
                      }
                      ::explicit_bzero(text.data(), text.size());
                  });
          });
    return 1;
}

int HostedNetworkObject::Start(sd_bus_message* call, sd_bus_error* /*error*/) {
    int stay = 0;
    if (const int r = sd_bus_message_read(call, "b", &stay); r < 0) {
        return r;
    }
    const char* senderText = sd_bus_message_get_sender(call);
    // A hold belongs to a bus name, so without one there would be nobody to tie it to.
    if (senderText == nullptr) {
        return ReplyError(call, bus::ErrorKind::kInvalidArgument, "The caller has no bus name.");
    }
    // Copied, because the text belongs to the message while the lambdas below run after this
    // method has returned.
    const std::string sender = senderText;
    // Granted only while the caller is on the bus (one that leaves meanwhile is never granted).
    Guard(context_, call, "Starting the hotspot", [this, sender, stay](std::uint64_t id) {
        if (stay != 0) {
            // A start that stays belongs to no client, so the caller is not watched and its
            // leaving makes no difference.
            Carry(id, [](WorkerSide& w) { return Started(w, w.hosted->StartToStay()); });
            return;
        }
        // Watched from now on: when it leaves the bus, its holds are undone.
        if (!Watch(sender)) {
            Reply(context_, id,
                  Outcome::Fail(bus::ErrorKind::kFailed, "The caller cannot be watched."));
            return;
        }
        // Written by the job on the worker and read on the loop after the job has finished, so the
        // two do not meet and no lock is needed.
        auto holds = std::make_shared<unsigned>(0);
        Carry(
            id,
            [sender, holds](WorkerSide& w) {
                Outcome done = Started(w, w.hosted->Hold(sender));
                *holds = w.hosted->HoldsOf(sender);
                return done;
            },
            nullptr,
            [this, sender, holds](const Outcome&) {
                // The count is asked for instead of inferred from the outcome. If a second Start
                // fails while the first is still held, it is 1 and the watch must stay.
                if (*holds == 0) {
                    holders_.erase(sender);  // nothing to watch it for
                }
            });
    });
    return 1;
}

int HostedNetworkObject::Release(sd_bus_message* call, sd_bus_error* /*error*/) {
    const char* senderText = sd_bus_message_get_sender(call);
    const std::string sender = senderText != nullptr ? senderText : "";
    // Decided before Guard, so a caller that holds nothing is not asked for permission. An absent
    // sender becomes the empty string, which is not a name Start would have watched.
    if (holders_.count(sender) == 0) {
        return ReplyError(call, bus::ErrorKind::kNotFound,
                          "This connection holds no start of the hotspot.");
    }
    Guard(context_, call, "Releasing the hotspot", [this, sender](std::uint64_t id) {
        auto holds = std::make_shared<unsigned>(0);
        Carry(
            id,
            [sender, holds](WorkerSide& w) {
                Outcome done = Stopped(w, w.hosted->Release(sender));
                *holds = w.hosted->HoldsOf(sender);
                return done;
            },
            nullptr,
            [this, sender, holds](const Outcome&) {
                // After two starts the first Release leaves a count of 1 and the watch stays; the
                // second brings it to 0 and ends the watch.
                if (*holds == 0) {
                    holders_.erase(sender);
                }
            });
    });
    return 1;
}

int HostedNetworkObject::StopAll(sd_bus_message* call, sd_bus_error* /*error*/) {
    // Stopping an idle hotspot succeeds without asking for permission, going by the loop's last
    // snapshot.
    if (snapshot_.state != HotspotState::kActive) {
        return sd_bus_reply_method_return(call, "");  // nothing runs
    }
    Control(call, "Stopping the hotspot",
            [](WorkerSide& w) { return Stopped(w, w.hosted->Stop()); });
    return 1;
}

int HostedNetworkObject::FlushNeighbours(sd_bus_message* call, sd_bus_error* /*error*/) {
    Control(call, "Forgetting the hotspot's neighbours",
            [](WorkerSide& w) { return w.hosted->FlushNeighbours(); });
    return 1;
}

// Reads the one MAC argument of Block and Unblock; false (answered already) when it is not a
// device's address.
static bool ReadDeviceMac(sd_bus_message* call, MacAddress* mac, int* r) {
    const char* text = nullptr;
    *r = sd_bus_message_read(call, "s", &text);
    // When this function returns false, `*r` is what the handler has to return: the read error, or
    // the result of the error reply already sent.
    if (*r < 0) {
        return false;
    }
    if (!ParseDeviceMac(std::string_view(text), mac)) {
        *r = ReplyError(call, bus::ErrorKind::kInvalidArgument,
                        "A device's MAC address is six pairs of hex digits joined by ':' or '-' "
                        "(aa:bb:cc:dd:ee:ff), and not a group or zero address.");
        return false;
    }
    return true;
}

int HostedNetworkObject::Block(sd_bus_message* call, sd_bus_error* /*error*/) {
    MacAddress mac{};
    int r = 0;
    if (!ReadDeviceMac(call, &mac, &r)) {
        return r;
    }
    const auto has = [&mac](const std::vector<MacAddress>& list) {
        return std::find(list.begin(), list.end(), mac) != list.end();
    };
    // A blocked device that is still among the peers is not settled yet, so that request goes on
    // to the model.
    if (has(snapshot_.blocked) && !has(snapshot_.peers)) {
        return sd_bus_reply_method_return(call, "");  // kept out already
    }
    Control(call, "Blocking " + MacColonText(mac),
            [mac](WorkerSide& w) { return w.hosted->Block(mac); });
    return 1;
}

int HostedNetworkObject::Unblock(sd_bus_message* call, sd_bus_error* /*error*/) {
    MacAddress mac{};
    int r = 0;
    if (!ReadDeviceMac(call, &mac, &r)) {
        return r;
    }
    // Answered from the loop's picture before Guard, so nobody is asked to permit an unblocking
    // that has nothing to undo.
    if (std::find(snapshot_.blocked.begin(), snapshot_.blocked.end(), mac) ==
        snapshot_.blocked.end()) {
        return ReplyError(call, bus::ErrorKind::kNotFound, MacColonText(mac) + " is not blocked.");
    }
    Control(call, "Unblocking " + MacColonText(mac),
            [mac](WorkerSide& w) { return w.hosted->Unblock(mac); });
    return 1;
}

}  // namespace qm::service
