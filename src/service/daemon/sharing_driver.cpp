#include "service/daemon/sharing_driver.h"

#include "service/api/bus_names.h"
#include "service/api/bus_values.h"

namespace qm::service {

namespace {

const char* RoleText(lnx::ShareRole role) {
    switch (role) {
        case lnx::ShareRole::kPublic:
            return bus::kRolePublic;
        case lnx::ShareRole::kPrivate:
            return bus::kRolePrivate;
        case lnx::ShareRole::kNone:
            break;
    }
    return bus::kRoleNone;
}

}  // namespace

HRESULT SharingDriver::Open() {
    installed_ = source_.Installed();
    return S_OK;
}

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
        ConnectionInfo info;
        info.id = bus::GuidText(record.guid);
        info.name = record.name;
        info.deviceName = record.deviceName;
        info.status = record.status;
        info.mediaType = record.mediaType;
        info.characteristics = record.characteristics;
        info.role = RoleText(role);
        out.push_back(std::move(info));
    }
    *connections = std::move(out);
    return S_OK;
}

HRESULT SharingDriver::Find(const std::string& id, std::string* key) {
    Guid wanted;
    if (!bus::GuidFromText(id, &wanted)) {
        return lnx::kConnectionGone;
    }
    std::vector<lnx::ConnectionRecord> records;
    if (const HRESULT hr = source_.List(&records); FAILED(hr)) {
        return hr;
    }
    for (const lnx::ConnectionRecord& record : records) {
        if (record.guid == wanted) {
            *key = record.key;
            return S_OK;
        }
    }
    return lnx::kConnectionGone;
}

HRESULT SharingDriver::Enable(const std::string& id, bool isPublic) {
    std::string key;
    if (const HRESULT hr = Find(id, &key); FAILED(hr)) {
        return hr;
    }
    return source_.Enable(key, isPublic ? lnx::ShareRole::kPublic : lnx::ShareRole::kPrivate);
}

HRESULT SharingDriver::Disable(const std::string& id) {
    std::string key;
    if (const HRESULT hr = Find(id, &key); FAILED(hr)) {
        return hr;
    }
    return source_.Disable(key);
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
        if (FAILED(hr) && SUCCEEDED(first)) {
            first = hr;  // go on with the others, report the first failure
        }
    }
    return first;
}

}  // namespace qm::service
