// Connection sharing as the service drives it, on the worker thread: the sharing manager made
// once through SharingApi (with the thread's apartment and the property-block library), the
// connections with their roles, and the changes to them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ics/com_ptr.h"
#include "ics/netshell_binding.h"
#include "platform/sharing_api.h"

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
    explicit SharingDriver(SharingApi& api);
    // Releases the manager, the library and the apartment (on the thread that opened them).
    ~SharingDriver();
    SharingDriver(const SharingDriver&) = delete;
    SharingDriver& operator=(const SharingDriver&) = delete;

    HRESULT Open();
    bool Installed() const { return installed_; }

    HRESULT List(std::vector<ConnectionInfo>* connections);
    // Shares `id` as public (its traffic out) or private (the hotspot's side).
    HRESULT Enable(const std::string& id, bool isPublic);
    HRESULT Disable(const std::string& id);
    HRESULT DisableAll();

private:
    struct Found;
    // Calls `visit` for every connection; stops at the first failure it returns.
    template <typename Visit>
    HRESULT ForEach(Visit visit);
    HRESULT Configuration(const std::string& id, ComPtr<netcon::INetSharingConfiguration>* out);

    SharingApi& api_;
    bool apartment_ = false;
    NetshellBinding netshell_;
    ComPtr<netcon::INetSharingManager> manager_;
    bool installed_ = false;
};

}  // namespace qm::service
