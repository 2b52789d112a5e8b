/*
 * Answers the sharing objects' questions from the cached sharing properties and sends their
 * changes to the service. List and Installed use the properties directly, while Describe and
 * QueryRole go through Find, which looks up one connection by its id. All of these start in
 * Properties, which reads from the service only when the cache is empty. Enable and Disable call
 * the service and then empty the cache, so the next question is answered from a new read.
 */
#include "remote/sharing/remote_connections.h"

#include <string_view>

#include "platform/linux/common/name_uuid.h"
#include "remote/bus/call_results.h"
#include "service/api/bus_names.h"

namespace qm::remote {

namespace {

netcon::NETCON_STATUS StatusOf(std::string_view state) {
    if (state == "connected") {
        return netcon::NCS_CONNECTED;
    }
    if (state == "connecting") {
        return netcon::NCS_CONNECTING;
    }
    if (state == "unavailable") {
        return netcon::NCS_MEDIA_DISCONNECTED;
    }
    // Any other state, including one this code does not know, counts as disconnected.
    return netcon::NCS_DISCONNECTED;
}

netcon::NETCON_MEDIATYPE MediaOf(std::string_view type) {
    if (type == "ethernet" || type == "wifi") {
        return netcon::NCM_LAN;
    }
    if (type == "vpn") {
        return netcon::NCM_TUNNEL;
    }
    if (type == "mobile") {
        return netcon::NCM_PHONE;
    }
    if (type == "bridge") {
        return netcon::NCM_BRIDGE;
    }
    return netcon::NCM_NONE;
}

// Anything but kPublic comes out as private, kNone included, so callers must rule out kNone first,
// as Enable does.
const char* RoleText(lnx::ShareRole role) {
    return role == lnx::ShareRole::kPublic ? bus::kRolePublic : bus::kRolePrivate;
}

}  // namespace

lnx::ConnectionRecord RecordOf(const client::ConnectionInfo& c) {
    lnx::ConnectionRecord record;
    record.key = c.id;
    // The GUID is derived from the id alone, so the same interface gets the same GUID on every
    // read.
    record.guid = lnx::InterfaceGuid(c.id);
    record.name = c.name;
    record.deviceName = c.device;
    record.status = StatusOf(c.state);
    record.mediaType = MediaOf(c.type);
    record.characteristics = netcon::NCCF_ALL_USERS;
    return record;
}

// On unknown text `*role` keeps its old value.
bool ParseRole(const std::string& text, lnx::ShareRole* role) {
    if (text == bus::kRoleNone) {
        *role = lnx::ShareRole::kNone;
    } else if (text == bus::kRolePublic) {
        *role = lnx::ShareRole::kPublic;
    } else if (text == bus::kRolePrivate) {
        *role = lnx::ShareRole::kPrivate;
    } else {
        return false;
    }
    return true;
}

HRESULT RemoteConnections::Properties(client::SharingProperties* properties) {
    if (std::optional<client::SharingProperties> known = cache_->Get()) {
        *properties = std::move(*known);
        return S_OK;
    }
    // Must be taken before the call: a change that arrives while the service is answering then
    // raises the generation, and Store discards this read. The caller still gets what was read; it
    // just is not kept.
    const std::uint64_t readAt = cache_->Generation();
    client::SharingProperties read;
    const client::ServiceError error = service_.Sharing(&read);
    if (!error.Ok()) {
        return HResultFromError(error);
    }
    cache_->Store(readAt, read);
    *properties = std::move(read);
    return S_OK;
}

// A failed read counts as not installed, so the reason for the failure is not passed on.
bool RemoteConnections::Installed() {
    client::SharingProperties properties;
    return SUCCEEDED(Properties(&properties)) && properties.installed;
}

HRESULT RemoteConnections::List(std::vector<lnx::ConnectionRecord>* connections) {
    client::SharingProperties properties;
    if (const HRESULT hr = Properties(&properties); FAILED(hr)) {
        return hr;
    }
    // Filled aside, so `*connections` changes only on success.
    std::vector<lnx::ConnectionRecord> records;
    for (const client::ConnectionInfo& c : properties.connections) {
        records.push_back(RecordOf(c));
    }
    *connections = std::move(records);
    return S_OK;
}

HRESULT RemoteConnections::Find(const std::string& key, client::ConnectionInfo* connection) {
    client::SharingProperties properties;
    if (const HRESULT hr = Properties(&properties); FAILED(hr)) {
        return hr;
    }
    // The properties are this call's own copy, so moving the match out leaves the cache intact.
    for (client::ConnectionInfo& c : properties.connections) {
        if (c.id == key) {
            *connection = std::move(c);
            return S_OK;
        }
    }
    return lnx::kConnectionGone;
}

HRESULT RemoteConnections::Describe(const std::string& key, lnx::ConnectionRecord* connection) {
    client::ConnectionInfo found;
    if (const HRESULT hr = Find(key, &found); FAILED(hr)) {
        return hr;
    }
    *connection = RecordOf(found);
    return S_OK;
}

HRESULT RemoteConnections::QueryRole(const std::string& key, lnx::ShareRole* role) {
    client::ConnectionInfo found;
    if (const HRESULT hr = Find(key, &found); FAILED(hr)) {
        return hr;
    }
    // The connection exists but its role text is unknown; this is an error rather than kNone,
    // which would pass it off as not shared.
    return ParseRole(found.role, role) ? S_OK : HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
}

HRESULT RemoteConnections::Enable(const std::string& key, lnx::ShareRole role) {
    if (role == lnx::ShareRole::kNone) {
        return E_INVALIDARG;
    }
    const client::ServiceError error = service_.Enable(key, RoleText(role));
    cache_->Forget();  // read again, whatever the signals brought meanwhile
    return HResultFromError(error);
}

HRESULT RemoteConnections::Disable(const std::string& key) {
    const client::ServiceError error = service_.Disable(key);
    // Done even when the call failed, since a call that got no answer may still have taken effect.
    // Forget also raises the generation, so a read begun before this point is not stored.
    cache_->Forget();
    return HResultFromError(error);
}

}  // namespace qm::remote
