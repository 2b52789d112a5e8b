// Connection sharing as the service drives it, on the worker thread: the connections with
// their roles in the service's words, and the changes to them, straight through the back end's
// connection source. A connection's id is the source's key (on Linux the interface name).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/linux/sharing/connection_source.h"

namespace qm::service {

struct ConnectionInfo {
    std::string id;
    std::string name;
    std::string device;  // the adapter's description
    std::string type;    // "ethernet", "wifi", "vpn", "mobile", "bridge" or "other"
    std::string state;   // "connected", "connecting", "disconnected" or "unavailable"
    std::string role;    // "none", "public" or "private"

    friend bool operator==(const ConnectionInfo&, const ConnectionInfo&) = default;
};

// The type and state words of a connection record.
const char* ConnectionTypeWord(const lnx::ConnectionRecord& record);
const char* ConnectionStateWord(netcon::NETCON_STATUS status);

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
    lnx::ConnectionSource& source_;
    bool installed_ = false;
};

}  // namespace qm::service
