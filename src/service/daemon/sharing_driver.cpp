/*
 * Translates between the connection source and the words the bus interface uses. Listing joins
 * each record with a separately asked role and turns media type, status and role into fixed words;
 * changes go the other way, from an id and a flag to a role set at the source. Failures come back
 * as the source's own HRESULT, so callers can still tell a vanished connection from other errors.
 */
#include "service/daemon/sharing_driver.h"

#include "service/api/bus_names.h"

namespace qm::service {

namespace {

const char* RoleText(lnx::ShareRole role) {
    switch (role) {
        case lnx::ShareRole::kPublic:
            return bus::kRolePublic;
        case lnx::ShareRole::kPrivate:
            return bus::kRolePrivate;
        // kNone and a value outside the enum both come out as the word for no role.
        case lnx::ShareRole::kNone:
            break;
    }
    return bus::kRoleNone;
}

}  // namespace

const char* ConnectionTypeWord(const lnx::ConnectionRecord& record) {
    // Asked before the media type: a wireless adapter that reports NCM_LAN is "wifi", not
    // "ethernet".
    if (record.wireless) {
        return "wifi";
    }
    switch (record.mediaType) {
        case netcon::NCM_TUNNEL:
            return "vpn";
        case netcon::NCM_PHONE:
        case netcon::NCM_PPPOE:
        case netcon::NCM_ISDN:
            return "mobile";
        case netcon::NCM_BRIDGE:
            return "bridge";
        case netcon::NCM_LAN:
            // A bridge may also be reported as NCM_LAN; then only the exact device name "bridge"
            // sets it apart from a wired adapter.
            return record.deviceName == "bridge" ? "bridge" : "ethernet";
        default:
            return "other";
    }
}

const char* ConnectionStateWord(netcon::NETCON_STATUS status) {
    switch (status) {
        case netcon::NCS_CONNECTED:
        case netcon::NCS_AUTHENTICATION_SUCCEEDED:
            return "connected";
        case netcon::NCS_CONNECTING:
        case netcon::NCS_AUTHENTICATING:
        // Waiting for credentials still counts as on the way to a connection.
        case netcon::NCS_CREDENTIALS_REQUIRED:
            return "connecting";
        case netcon::NCS_HARDWARE_NOT_PRESENT:
        case netcon::NCS_HARDWARE_DISABLED:
        case netcon::NCS_HARDWARE_MALFUNCTION:
            return "unavailable";
        default:
            return "disconnected";
    }
}

HRESULT SharingDriver::Open() {
    installed_ = source_.Installed();
    return S_OK;
}

// Writes to `connections` only after the whole pass succeeded. Of three records whose second has
// vanished, two come out; another failure to read a role ends the listing and leaves the caller's
// vector as it was.
HRESULT SharingDriver::List(std::vector<ConnectionInfo>* connections) {
    std::vector<lnx::ConnectionRecord> records;
    if (const HRESULT hr = source_.List(&records); FAILED(hr)) {
        return hr;
    }
    std::vector<ConnectionInfo> out;
    out.reserve(records.size());
    for (const lnx::ConnectionRecord& record : records) {
        lnx::ShareRole role = lnx::ShareRole::kNone;
        const HRESULT hr = source_.QueryRole(record.key, &role);
        if (hr == lnx::kConnectionGone) {
            continue;  // went away since the list was taken
        }
        if (FAILED(hr)) {
            return hr;
        }
        out.push_back(ConnectionInfo{record.key, record.name, record.deviceName,
                                     ConnectionTypeWord(record), ConnectionStateWord(record.status),
                                     RoleText(role)});
    }
    *connections = std::move(out);
    return S_OK;
}

HRESULT SharingDriver::Enable(const std::string& id, bool isPublic) {
    lnx::ConnectionRecord record;
    // Describe() serves as the check that `id` exists: its error goes back unchanged, and the
    // record is not used further.
    if (const HRESULT hr = source_.Describe(id, &record); FAILED(hr)) {
        return hr;
    }
    return source_.Enable(id, isPublic ? lnx::ShareRole::kPublic : lnx::ShareRole::kPrivate);
}

HRESULT SharingDriver::Disable(const std::string& id) {
    lnx::ConnectionRecord record;
    if (const HRESULT hr = source_.Describe(id, &record); FAILED(hr)) {
        return hr;
    }
    return source_.Disable(id);
}

HRESULT SharingDriver::DisableAll() {
    std::vector<lnx::ConnectionRecord> records;
    if (const HRESULT hr = source_.List(&records); FAILED(hr)) {
        return hr;
    }
    HRESULT first = S_OK;
    for (const lnx::ConnectionRecord& record : records) {
        lnx::ShareRole role = lnx::ShareRole::kNone;
        if (FAILED(source_.QueryRole(record.key, &role)) || role == lnx::ShareRole::kNone) {
            continue;
        }
        const HRESULT hr = source_.Disable(record.key);
        // If the first of three fails with one error and the third with another, all three are
        // still tried and the first error is returned.
        if (FAILED(hr) && SUCCEEDED(first)) {
            first = hr;  // go on with the others, report the first failure
        }
    }
    return first;
}

}  // namespace qm::service
