/*
 * Answers questions about connections by walking the simulated sharing state on each call; no
 * records are kept here, so a change made in that state shows in the next call. Lookups rebuild
 * the record of one connection after another until its key matches. The role calls first turn the
 * key into a GUID, then read or change the sharing state under that GUID. A key that matches
 * nothing gives kConnectionGone.
 */
#include "service/daemon/simulated_connections.h"

#include "util/text.h"

namespace qm::service {

lnx::ConnectionRecord SimulatedConnections::RecordOf(const SimConnection& connection) const {
    lnx::ConnectionRecord record;
    record.guid = connection.guid;
    record.name = connection.guid == hosted_
                      ? hostedName_
                      : Utf16ToUtf8(connection.name.value_or(std::u16string()));
    // Since the key is the listed name, two connections with the same name share a key, and
    // lookups reach only the first of them.
    record.key = record.name;
    record.deviceName = Utf16ToUtf8(connection.deviceName.value_or(std::u16string()));
    record.status = connection.status;
    record.mediaType = connection.mediaType;
    record.characteristics = connection.characteristics;
    // The hosted adapter counts as wireless whatever its device name; the others need the exact
    // text "Wi-Fi", case included.
    record.wireless =
        connection.guid == hosted_ || record.deviceName.find("Wi-Fi") != std::string::npos;
    return record;
}

// Writes *guid only on a match, so callers must check the result before using it.
bool SimulatedConnections::Find(const std::string& key, Guid* guid) const {
    for (const SimConnection& connection : sharing_.Connections()) {
        if (RecordOf(connection).key == key) {
            *guid = connection.guid;
            return true;
        }
    }
    return false;
}

HRESULT SimulatedConnections::List(std::vector<lnx::ConnectionRecord>* connections) {
    connections->clear();
    for (const SimConnection& connection : sharing_.Connections()) {
        connections->push_back(RecordOf(connection));
    }
    return S_OK;
}

HRESULT SimulatedConnections::Describe(const std::string& key, lnx::ConnectionRecord* connection) {
    for (const SimConnection& c : sharing_.Connections()) {
        if (RecordOf(c).key == key) {
            *connection = RecordOf(c);
            return S_OK;
        }
    }
    return lnx::kConnectionGone;
}

HRESULT SimulatedConnections::QueryRole(const std::string& key, lnx::ShareRole* role) {
    Guid guid;
    if (!Find(key, &guid)) {
        return lnx::kConnectionGone;
    }
    // One snapshot serves both comparisons. Public is tested first and would win if both roles
    // named this connection.
    const SimSharingState state = sharing_.SharingState();
    *role = state.publicConnection == guid    ? lnx::ShareRole::kPublic
            : state.privateConnection == guid ? lnx::ShareRole::kPrivate
                                              : lnx::ShareRole::kNone;
    return S_OK;
}

HRESULT SimulatedConnections::Enable(const std::string& key, lnx::ShareRole role) {
    Guid guid;
    // Tested before the lookup: kNone with an unknown key gives E_INVALIDARG, not kConnectionGone.
    if (role == lnx::ShareRole::kNone) {
        return E_INVALIDARG;
    }
    if (!Find(key, &guid)) {
        return lnx::kConnectionGone;
    }
    const auto type = role == lnx::ShareRole::kPublic ? netcon::ICSSHARINGTYPE_PUBLIC
                                                      : netcon::ICSSHARINGTYPE_PRIVATE;
    return sharing_.ShareConnection(guid, type) ? S_OK : lnx::kConnectionGone;
}

HRESULT SimulatedConnections::Disable(const std::string& key) {
    Guid guid;
    if (!Find(key, &guid)) {
        return lnx::kConnectionGone;
    }
    return sharing_.UnshareConnection(guid) ? S_OK : lnx::kConnectionGone;
}

}  // namespace qm::service
