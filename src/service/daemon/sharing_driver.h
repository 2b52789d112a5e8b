// Connection sharing as the service drives it, on the worker thread: the connections with
// their roles, and the changes to them, straight through the back end's connection source.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/linux/sharing/connection_source.h"

namespace qm::service {

struct ConnectionInfo {
    std::string id;  // registry form
    std::string name;
    std::string deviceName;
    std::int32_t status = 0;
    std::int32_t mediaType = 0;
    std::uint32_t characteristics = 0;
    std::string role;  // "none", "public" or "private"

    friend bool operator==(const ConnectionInfo&, const ConnectionInfo&) = default;
};

class SharingDriver {
public:
    explicit SharingDriver(lnx::ConnectionSource& source) : source_(source) {}
    SharingDriver(const SharingDriver&) = delete;
    SharingDriver& operator=(const SharingDriver&) = delete;

    // Asks once whether the sharing tools are there.
    HRESULT Open();
    bool Installed() const { return installed_; }

    // Every connection with its role; one that goes away while it is listed is left out.
    HRESULT List(std::vector<ConnectionInfo>* connections);
    // Shares `id` as public (its traffic out) or private (the hotspot's side).
    HRESULT Enable(const std::string& id, bool isPublic);
    HRESULT Disable(const std::string& id);
    // Every connection that has a role loses it; goes on past a failure and reports the first.
    HRESULT DisableAll();

private:
    // The source's key of the connection `id`; kConnectionGone when there is none.
    HRESULT Find(const std::string& id, std::string* key);

    lnx::ConnectionSource& source_;
    bool installed_ = false;
};

}  // namespace qm::service
