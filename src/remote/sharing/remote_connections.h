// The service's connections as the sharing objects' source: the list and roles are the
// Sharing interface's Connections property (read once and kept in step through the cache), each
// change a control call (which polkit may guard with a password prompt). The connections are
// keyed by the service's ids (interface names) and carry the GUID that names the same
// interface in the hosted network's status; a refusal comes back as E_ACCESSDENIED.
#pragma once

#include "client/service_client.h"
#include "platform/linux/sharing/connection_source.h"
#include "remote/sharing/connections_cache.h"

namespace qm::remote {

class RemoteConnections final : public lnx::ConnectionSource {
public:
    // `link` and `cache` must outlive this object.
    RemoteConnections(client::ServiceLink* link, ConnectionsCache* cache)
        : service_(link), cache_(cache) {}

    bool Installed() override;
    HRESULT List(std::vector<lnx::ConnectionRecord>* connections) override;
    HRESULT Describe(const std::string& key, lnx::ConnectionRecord* connection) override;
    HRESULT QueryRole(const std::string& key, lnx::ShareRole* role) override;
    HRESULT Enable(const std::string& key, lnx::ShareRole role) override;
    HRESULT Disable(const std::string& key) override;

private:
    // The cache's properties, read from the service when it has none.
    HRESULT Properties(client::SharingProperties* properties);
    HRESULT Find(const std::string& key, client::ConnectionInfo* connection);

    client::ServiceClient service_;
    ConnectionsCache* cache_;
};

// The record the sharing objects show for one of the service's connections.
lnx::ConnectionRecord RecordOf(const client::ConnectionInfo& connection);
// "none", "public", "private"; false for anything else.
bool ParseRole(const std::string& text, lnx::ShareRole* role);

}  // namespace qm::remote
