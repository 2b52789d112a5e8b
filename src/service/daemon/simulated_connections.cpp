#include "service/daemon/simulated_connections.h"

#include "service/api/bus_values.h"
#include "util/text.h"

namespace qm::service {
namespace {

bool Known(SimSharing& sharing, const std::string& key, Guid* guid) {
    if (!bus::GuidFromText(key, guid)) {
        return false;
    }
    for (const SimConnection& connection : sharing.Connections()) {
        if (connection.guid == *guid) {
            return true;
        }
    }
    return false;
}

}  // namespace

lnx::ConnectionRecord SimulatedConnections::RecordOf(const SimConnection& connection) const {
    lnx::ConnectionRecord record;
    record.key = bus::GuidText(connection.guid);
    record.guid = connection.guid;
    record.name = connection.guid == hosted_
                      ? hostedName_
                      : Utf16ToUtf8(connection.name.value_or(std::u16string()));
    record.deviceName = Utf16ToUtf8(connection.deviceName.value_or(std::u16string()));
    record.status = connection.status;
    record.mediaType = connection.mediaType;
    record.characteristics = connection.characteristics;
    return record;
}

HRESULT SimulatedConnections::List(std::vector<lnx::ConnectionRecord>* connections) {
    connections->clear();
    for (const SimConnection& connection : sharing_.Connections()) {
        connections->push_back(RecordOf(connection));
    }
    return S_OK;
}

HRESULT SimulatedConnections::Describe(const std::string& key, lnx::ConnectionRecord* connection) {
    Guid guid;
    if (!bus::GuidFromText(key, &guid)) {
        return lnx::kConnectionGone;
    }
    for (const SimConnection& c : sharing_.Connections()) {
        if (c.guid == guid) {
            *connection = RecordOf(c);
            return S_OK;
        }
    }
    return lnx::kConnectionGone;
}

HRESULT SimulatedConnections::QueryRole(const std::string& key, lnx::ShareRole* role) {
    Guid guid;
    if (!Known(sharing_, key, &guid)) {
        return lnx::kConnectionGone;
    }
    const SimSharingState state = sharing_.SharingState();
    *role = state.publicConnection == guid    ? lnx::ShareRole::kPublic
            : state.privateConnection == guid ? lnx::ShareRole::kPrivate
                                              : lnx::ShareRole::kNone;
    return S_OK;
}

HRESULT SimulatedConnections::Enable(const std::string& key, lnx::ShareRole role) {
    Guid guid;
    if (role == lnx::ShareRole::kNone || !bus::GuidFromText(key, &guid)) {
        return role == lnx::ShareRole::kNone ? E_INVALIDARG : lnx::kConnectionGone;
    }
    const auto type = role == lnx::ShareRole::kPublic ? netcon::ICSSHARINGTYPE_PUBLIC
                                                      : netcon::ICSSHARINGTYPE_PRIVATE;
    return sharing_.ShareConnection(guid, type) ? S_OK : lnx::kConnectionGone;
}

HRESULT SimulatedConnections::Disable(const std::string& key) {
    Guid guid;
    if (!bus::GuidFromText(key, &guid)) {
        return lnx::kConnectionGone;
    }
    return sharing_.UnshareConnection(guid) ? S_OK : lnx::kConnectionGone;
}

}  // namespace qm::service
