// The Sharing interface on the service's object: the connections and their roles as a property
// (looked at again every few seconds, after every change and whenever the hotspot's state
// changes, and signalled when they changed); what the hotspot shares; changes guarded by polkit,
// after a fresh listing that tells unknown connections and changes that change nothing apart
// without asking anyone.
#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "service/daemon/service_context.h"
#include "service/daemon/sharing_driver.h"

namespace qm::service {

class SharingObject {
public:
    // `stateDir`: where the connection shared last is kept ("" keeps it in memory only).
    SharingObject(ServiceContext& context, bool installed, std::vector<ConnectionInfo> first,
                  std::string stateDir = {});
    SharingObject(const SharingObject&) = delete;
    SharingObject& operator=(const SharingObject&) = delete;

    int Register();
    // Looks at the connections again and signals when they changed.
    void Refresh();

    // Whether the hotspot is active (the Sharing property follows it).
    void SetHotspotActive(bool active);

    int Enable(sd_bus_message* call, sd_bus_error* error);
    int Disable(sd_bus_message* call, sd_bus_error* error);
    int DisableAll(sd_bus_message* call, sd_bus_error* error);
    int GetFirewallBlockers(sd_bus_message* call, sd_bus_error* error);
    int PropInstalled(sd_bus_message* reply, sd_bus_error* error);
    int PropLastShared(sd_bus_message* reply, sd_bus_error* error);
    int PropConnections(sd_bus_message* reply, sd_bus_error* error);
    int PropSharing(sd_bus_message* reply, sd_bus_error* error);

private:
    struct Listing {
        HRESULT hr = S_OK;
        std::vector<ConnectionInfo> connections;
    };
    using Change = std::function<HRESULT(SharingDriver&)>;
    // The worker's job that lists the connections.
    static Listing ListAll(WorkerSide& w);
    using Look = std::function<bool(const std::vector<ConnectionInfo>&, sd_bus_message* call)>;

    using ListingAnswer = std::function<void(const Listing&, sd_bus_message* call)>;
    template <typename Answer>
    struct Waiter {
        std::uint64_t held = 0;
        Answer answer;
    };
    // Answers the held call `held` with the next listing: the one under way, or a new one.
    // Reads that come while a listing runs share it, so the worker has at most one queued.
    void AfterListing(std::uint64_t held, ListingAnswer answer);

    // Lists the connections, lets `look` answer the call at once (an unknown connection, no
    // change to make) or not; then asks polkit and makes the change.
    void LookThenChange(sd_bus_message* call, std::string what, Look look, Change change);
    void Take(const Listing& listing);
    const char* SharingWord() const;
    static int OnRefreshTimer(sd_event_source* source, std::uint64_t usec, void* self);
    // Keeps the public connection of `connections` as the one shared last.
    void RememberShared(const std::vector<ConnectionInfo>& connections);

    ServiceContext& context_;
    const bool installed_;
    std::vector<ConnectionInfo> connections_;
    const std::string stateDir_;
    std::string lastShared_;
    bool hotspotActive_ = false;
    bool refreshing_ = false;
    bool listing_ = false;
    std::vector<Waiter<ListingAnswer>> listingWaiters_;
    bool findingBlockers_ = false;
    std::vector<std::uint64_t> blockerWaiters_;
    sdbus::SlotPtr slot_;
    sdbus::SourcePtr refreshTimer_;
};

}  // namespace qm::service
