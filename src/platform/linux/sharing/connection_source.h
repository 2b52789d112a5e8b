// Where the sharing objects get their connections from and where their changes go: the kernel
// and our nftables rules in process (LinuxConnections), or the Quillmoor service over the bus.
// The COM-style objects (SharingObjects) are written once over this.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sharing_api.h"

namespace qm::lnx {

enum class ShareRole { kNone, kPublic, kPrivate };

// One connection as the sharing objects describe it.
struct ConnectionRecord {
    std::string key;  // how the source finds it again (an interface name, the service's id)
    qm::Guid guid;
    std::string name;
    std::string deviceName;
    netcon::NETCON_STATUS status = netcon::NCS_DISCONNECTED;
    netcon::NETCON_MEDIATYPE mediaType = netcon::NCM_NONE;
    std::uint32_t characteristics = netcon::NCCF_ALL_USERS;
    bool wireless = false;  // a Wi-Fi interface
};

// A connection that is no longer there.
inline const HRESULT kConnectionGone = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);

class ConnectionSource {
public:
    virtual ~ConnectionSource() = default;
    // The sharing tools are there.
    virtual bool Installed() = 0;
    // Every connection, in the order the enumeration hands them out.
    virtual HRESULT List(std::vector<ConnectionRecord>* connections) = 0;
    // One connection as it is now; kConnectionGone when it is not there any more.
    virtual HRESULT Describe(const std::string& key, ConnectionRecord* connection) = 0;
    virtual HRESULT QueryRole(const std::string& key, ShareRole* role) = 0;
    // Another connection in that role stops being it. Nothing stays behind on failure.
    virtual HRESULT Enable(const std::string& key, ShareRole role) = 0;
    // S_OK also when it had no role.
    virtual HRESULT Disable(const std::string& key) = 0;
};

}  // namespace qm::lnx
