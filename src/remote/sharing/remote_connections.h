// The service's connections as the sharing objects' source: the list and roles read from the
// service, each change a control call (which polkit may guard with a password prompt). The
// connections are keyed by the service's ids; a refusal comes back as E_ACCESSDENIED.
#pragma once

#include <mutex>
#include <optional>

#include "platform/linux/sharing/connection_source.h"
#include "remote/bus/service_link.h"

namespace qm::remote {

class RemoteConnections final : public lnx::ConnectionSource {
public:
    // The link must outlive this object.
    explicit RemoteConnections(ServiceLink* link) : link_(link) {}

    bool Installed() override;
    HRESULT List(std::vector<lnx::ConnectionRecord>* connections) override;
    HRESULT Describe(const std::string& key, lnx::ConnectionRecord* connection) override;
    HRESULT QueryRole(const std::string& key, lnx::ShareRole* role) override;
    HRESULT Enable(const std::string& key, lnx::ShareRole role) override;
    HRESULT Disable(const std::string& key) override;

private:
    ServiceLink* link_;
    std::mutex lock_;
    std::optional<bool> installed_;  // a constant of the service, read once it answers
};

// "none", "public", "private"; false for anything else.
bool ParseRole(const char* text, lnx::ShareRole* role);

}  // namespace qm::remote
