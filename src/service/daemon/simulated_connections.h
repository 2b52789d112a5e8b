// The simulated PC's connections as the service's connection source: the list, the roles and
// their changes read and made on the simulated sharing state itself, keyed by the names they
// are listed under.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/linux/sharing/connection_source.h"
#include "platform/sim/sharing/sim_sharing.h"

namespace qm::service {

class SimulatedConnections final : public lnx::ConnectionSource {
public:
    // `sharing` must outlive this object. The connection `hosted` (the hosted network's adapter)
    // is listed under `hostedName`, the interface name the service gives the hotspot.
    SimulatedConnections(SimSharing& sharing, const Guid& hosted, std::string hostedName)
        : sharing_(sharing), hosted_(hosted), hostedName_(std::move(hostedName)) {}

    bool Installed() override { return sharing_.SharingInstalled(); }
    HRESULT List(std::vector<lnx::ConnectionRecord>* connections) override;
    HRESULT Describe(const std::string& key, lnx::ConnectionRecord* connection) override;
    HRESULT QueryRole(const std::string& key, lnx::ShareRole* role) override;
    HRESULT Enable(const std::string& key, lnx::ShareRole role) override;
    HRESULT Disable(const std::string& key) override;

private:
    lnx::ConnectionRecord RecordOf(const SimConnection& connection) const;
    // The connection listed under `key`.
    bool Find(const std::string& key, Guid* guid) const;

    SimSharing& sharing_;
    Guid hosted_;
    std::string hostedName_;
};

}  // namespace qm::service
