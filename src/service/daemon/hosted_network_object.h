// The Hotspot interface on the service's object: the hotspot's state, settings, radio and
// clients as properties (PropertiesChanged after every snapshot that changes them), its clients
// as dictionaries with signals as they join, leave and become known, and its control methods
// guarded by polkit and carried out on the worker. Reads are answered from the latest snapshot,
// at once, whatever the worker is doing. The security, band, width and idle stop are the
// options object's properties on the same interface; Configure changes both sides at once.
#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "service/daemon/hosted_network_driver.h"
#include "service/daemon/hotspot_changes.h"
#include "service/daemon/hotspot_options_object.h"
#include "service/daemon/peer_discovery.h"
#include "service/daemon/service_context.h"

namespace qm::service {

// The words of the bus for the state, why it changed and how a client left.
const char* StateWord(HotspotState state);
const char* LeaveWord(LeaveCause cause);

class HostedNetworkObject {
public:
    HostedNetworkObject(ServiceContext& context, HostedSnapshot first,
                        HotspotOptionsObject& options);
    HostedNetworkObject(const HostedNetworkObject&) = delete;
    HostedNetworkObject& operator=(const HostedNetworkObject&) = delete;

    // Puts the interface on the bus and starts watching the peers. Returns 0 or -errno.
    int Register();
    // Stops the peer watch (the service is ending).
    void Stop();
    // Looks at the peers again whenever the file `path` changes (the DHCP server's leases: a
    // new lease gives a peer its address and name). Returns 0 or -errno.
    int WatchLeases(const std::string& path);

    // A notification of the service's own handle (on the loop's thread).
    void OnEvent(HostedEvent event);
    // A bus client left: its starts are undone.
    void OnClientGone(const std::string& uniqueName);
    // Runs after every state change (the sharing side looks at its connections again).
    std::function<void()> onStateChanged;
    // Runs with every snapshot taken (the idle stop watches state and peers).
    std::function<void(const HostedSnapshot&)> onSnapshot;
    // Stops the hotspot for everyone on the service's own account (the idle stop); a failure
    // goes to `failed` with its sentence.
    void StopForEveryone(std::function<void(const std::string&)> failed);
    const HostedSnapshot& Snapshot() const { return snapshot_; }

    // --- Method and property handlers (called through the vtable) ---
    int GetClients(sd_bus_message* call, sd_bus_error* error);
    int Configure(sd_bus_message* call, sd_bus_error* error);
    int SetKey(sd_bus_message* call, sd_bus_error* error);
    int GetKey(sd_bus_message* call, sd_bus_error* error);
    int Start(sd_bus_message* call, sd_bus_error* error);
    int Release(sd_bus_message* call, sd_bus_error* error);
    int StopAll(sd_bus_message* call, sd_bus_error* error);
    int FlushNeighbours(sd_bus_message* call, sd_bus_error* error);
    int Block(sd_bus_message* call, sd_bus_error* error);
    int Unblock(sd_bus_message* call, sd_bus_error* error);
    int Property(sd_bus_message* reply, const char* name);

private:
    struct PeerInfo {
        std::string ip;
        std::string name;
        std::uint64_t joinedUsec = 0;  // since 1970 UTC
        PeerLink link;                 // the latest the radio told (its mac unused)
    };

    // Asks polkit, runs `job` on the worker, takes the snapshot after it, answers. A state that
    // changes meanwhile changed for `cause`.
    void Control(sd_bus_message* call, std::string what, std::function<Outcome(WorkerSide&)> job,
                 const char* cause = nullptr);
    // Runs `job` for the held call `id` and answers it after the snapshot.
    void Carry(std::uint64_t id, std::function<Outcome(WorkerSide&)> job,
               const char* cause = nullptr, std::function<void(Outcome&)> after = {});
    // Takes a snapshot; a state that changed changed for `cause` (a StateReason word).
    void Apply(const HostedSnapshot& next, const char* cause);
    int AppendPeer(sd_bus_message* m, const MacAddress& mac, const PeerInfo& info);
    void EmitPeer(const char* member, const MacAddress& mac, const PeerInfo& info);
    // Watches a connection that was granted a start: when it leaves the bus, its holds are
    // undone. The holds themselves are counted by the driver.
    bool Watch(const std::string& sender);
    static int OnHolderGone(sd_bus_track* track, void* self);
    bool HasIncompletePeer() const;
    // Arms the survey timer while peers are joined; turns it off otherwise.
    void ArmDiscovery();
    // Looks the incomplete peers up now, or once more after the look-up under way.
    void LookAtPeers();
    void Discover();
    void OnSurvey(const PeerSurvey& survey);
    static int OnDiscoveryTimer(sd_event_source* source, std::uint64_t usec, void* self);
    static int OnLeasesChanged(sd_event_source* source, const struct inotify_event* event,
                               void* self);

    ServiceContext& context_;
    HotspotOptionsObject& options_;
    HostedSnapshot snapshot_;
    const char* reason_;  // the StateReason word
    bool softwareOn_ = true;
    bool hardwareOn_ = true;
    std::map<MacAddress, PeerInfo> peers_;
    // Why a peer left, from its notification, until the snapshot without it is taken.
    std::map<MacAddress, LeaveCause> leaving_;
    std::map<std::string, sdbus::TrackPtr> holders_;
    sdbus::SlotPtr slot_;
    sdbus::SourcePtr discoveryTimer_;
    sdbus::SourcePtr leaseWatch_;
    std::string leaseName_;  // the watched file's name in its folder
    bool discovering_ = false;
    bool lookAgain_ = false;  // a change came while a look-up was under way
    bool stopped_ = false;
};

}  // namespace qm::service
