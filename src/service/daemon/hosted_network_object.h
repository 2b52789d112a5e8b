// org.quillmoor.HostedNetwork1 on the service's object: the hosted network's properties and
// read methods answered from the latest snapshot (at once, whatever the worker is doing), its
// control methods guarded by polkit and carried out on the worker, and its notifications sent
// as signals after the snapshot they lead to, so a client that reads on a signal sees the state
// the signal announced.
#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "service/daemon/hosted_network_driver.h"
#include "service/daemon/peer_discovery.h"
#include "service/daemon/service_context.h"

namespace qm::service {

class HostedNetworkObject {
public:
    HostedNetworkObject(ServiceContext& context, HostedSnapshot first);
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
    // Stops the network for everyone on the service's own account (the idle stop); a failure
    // goes to `failed` with its sentence.
    void StopForEveryone(std::function<void(const std::string&)> failed);

    // --- Method and property handlers (called through the vtable) ---
    int GetStatus(sd_bus_message* call, sd_bus_error* error);
    int GetPeers(sd_bus_message* call, sd_bus_error* error);
    int GetSecurity(sd_bus_message* call, sd_bus_error* error);
    int InitSettings(sd_bus_message* call, sd_bus_error* error);
    int SetSettings(sd_bus_message* call, sd_bus_error* error);
    int SetModeAllowed(sd_bus_message* call, sd_bus_error* error);
    int SetKey(sd_bus_message* call, sd_bus_error* error);
    int GetKey(sd_bus_message* call, sd_bus_error* error);
    int Start(sd_bus_message* call, sd_bus_error* error);
    int Stop(sd_bus_message* call, sd_bus_error* error);
    int ForceStart(sd_bus_message* call, sd_bus_error* error);
    int ForceStop(sd_bus_message* call, sd_bus_error* error);
    int FlushNeighbours(sd_bus_message* call, sd_bus_error* error);
    int Block(sd_bus_message* call, sd_bus_error* error);
    int Unblock(sd_bus_message* call, sd_bus_error* error);
    int PropBlockedDevices(sd_bus_message* reply, sd_bus_error* error);
    int PropState(sd_bus_message* reply, sd_bus_error* error);
    int PropName(sd_bus_message* reply, sd_bus_error* error);
    int PropMaxPeers(sd_bus_message* reply, sd_bus_error* error);
    int PropInterface(sd_bus_message* reply, sd_bus_error* error);
    int PropStandard(sd_bus_message* reply, sd_bus_error* error);
    int PropChannelWidth(sd_bus_message* reply, sd_bus_error* error);
    int PropModeAllowed(sd_bus_message* reply, sd_bus_error* error);

private:
    struct PeerInfo {
        std::string ip;
        std::string name;
        std::uint64_t joinedUsec = 0;  // since 1970 UTC
        PeerLink link;                 // the latest the radio told (its mac unused)
    };

    // Asks polkit, runs `job` on the worker, takes the snapshot after it, answers.
    void Control(sd_bus_message* call, std::string what,
                 std::function<Win32Error(WorkerSide&)> job);
    // Runs `job` for the held call `id` and answers it after the snapshot.
    void Carry(std::uint64_t id, const std::string& what,
               std::function<Win32Error(WorkerSide&)> job);
    void Apply(const HostedSnapshot& next);
    void Emit(const HostedEvent& event);
    int AppendPeer(sd_bus_message* m, const Mac& mac, const PeerInfo& info);
    void EmitPeerUpdated(const Mac& mac, const PeerInfo& info);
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
    HostedSnapshot snapshot_;
    std::map<Mac, PeerInfo> peers_;
    // Bus clients that called Start and are still on the bus.
    std::set<std::string> starters_;
    sdbus::SlotPtr slot_;
    sdbus::SourcePtr discoveryTimer_;
    sdbus::SourcePtr leaseWatch_;
    std::string leaseName_;  // the watched file's name in its folder
    bool discovering_ = false;
    bool lookAgain_ = false;  // a change came while a look-up was under way
    bool stopped_ = false;
};

}  // namespace qm::service
