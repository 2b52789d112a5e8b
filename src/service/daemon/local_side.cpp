/*
 * Gives a running hotspot a private side when no connection is shared, and takes that side down
 * after a stop. Both functions pass the same gates in turn: a back end that serves clients without
 * sharing, sharing that is installed, the hosted network's state, then the list of connections.
 * Whichever gate fails ends the call quietly, and the caller gets no result; a failed Enable is
 * only logged.
 */
#include "service/daemon/local_side.h"

#include <algorithm>

#include "platform/linux/common/log.h"
#include "service/api/bus_names.h"
#include "service/daemon/hosted_network_driver.h"
#include "service/daemon/service_back_end.h"
#include "service/daemon/sharing_driver.h"

namespace qm::service {
namespace {

struct Sides {
    const ConnectionInfo* hotspot = nullptr;
    const ConnectionInfo* shared = nullptr;  // the public one
};

// The pointers lead into `connections`, so the vector must outlive the result unchanged. The id is
// compared first, so the hotspot itself is not taken for the shared connection even if its role is
// public.
Sides FindSides(const std::vector<ConnectionInfo>& connections, const std::string& hotspotId) {
    Sides sides;
    for (const ConnectionInfo& c : connections) {
        if (c.id == hotspotId) {
            sides.hotspot = &c;
        } else if (c.role == bus::kRolePublic) {
            sides.shared = &c;
        }
    }
    return sides;
}

}  // namespace

void ServeClientsAfterStart(WorkerSide& w) {
    if (!w.backEnd->ServesClientsWithoutSharing() || w.sharing == nullptr ||
        !w.sharing->Installed()) {
        return;
    }
    const HostedSnapshot s = w.hosted->Snapshot();
    if (s.state != HotspotState::kActive || s.interfaceName.empty()) {
        return;
    }
    std::vector<ConnectionInfo> connections;
    if (FAILED(w.sharing->List(&connections))) {
        return;
    }
    const Sides sides = FindSides(connections, s.interfaceName);
    if (sides.hotspot == nullptr) {
        return;
    }
    // A hotspot that is already private skips Enable, but the message below can still follow.
    if (sides.hotspot->role != bus::kRolePrivate) {
        if (const HRESULT hr = w.sharing->Enable(s.interfaceName, false); FAILED(hr)) {
            lnx::BackEndLog("warning: the hotspot on " + s.interfaceName +
                            " gives its clients no addresses: DHCP and DNS could not be set up "
                            "on it.");
            return;
        }
    }
    if (sides.shared == nullptr) {
        lnx::BackEndLog("The hotspot on " + s.interfaceName + " is " + kNotSharingWords +
                        ": its clients get addresses and names from this computer only.");
    }
}

void EndLocalSideAfterStop(WorkerSide& w) {
    if (!w.backEnd->ServesClientsWithoutSharing() || w.sharing == nullptr ||
        !w.sharing->Installed()) {
        return;
    }
    const HostedSnapshot s = w.hosted->Snapshot();
    // An active hotspot still needs its private side.
    if (s.state == HotspotState::kActive) {
        return;
    }
    std::vector<ConnectionInfo> connections;
    if (FAILED(w.sharing->List(&connections))) {
        return;
    }
    const auto isPublic = [](const ConnectionInfo& c) { return c.role == bus::kRolePublic; };
    // A single public connection keeps the private side in place, as the two form a shared pair.
    if (std::any_of(connections.begin(), connections.end(), isPublic)) {
        return;
    }
    for (const ConnectionInfo& c : connections) {
        if (c.role == bus::kRolePrivate) {
            w.sharing->Disable(c.id);
        }
    }
}

}  // namespace qm::service
