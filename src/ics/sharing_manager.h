// The Internet Connection Sharing manager: enumerates the PC's network connections once into
// entries, hands the window snapshots of them, and enables or disables sharing for a public
// and a private connection. One manager exists at a time; every operation runs on the thread
// that created it, inside the COM apartment that Create opened there.
#pragma once

#include <cstdint>
#include <memory>

#include "ics/ics_connection.h"
#include "ics/ics_connection_info.h"
#include "ics/netshell_binding.h"
#include "platform/sharing_api.h"
#include "util/alloc.h"
#include "util/guid.h"
#include "util/ref_list.h"

class CSharingManager {
public:
    // Loads the library binding, opens the apartment, creates the manager and enumerates the
    // connections. S_OK and *manager set, or any other result (S_FALSE included: the thread
    // already had an apartment) and *manager null with everything undone.
    static HRESULT Create(SharingApi& api, CSharingManager** manager);
    // Drops the entries and the sharing manager, deletes the manager, closes the apartment
    // and unloads the binding. Null is ignored.
    static void Destroy(CSharingManager* manager);

    // Enumerates the connections into new entries. E_UNEXPECTED when the sharing manager is
    // still held, when sharing is not installed, or when connections appeared between the
    // counting and the filling pass; otherwise the first failing call's result. Entries
    // filled before a failure stay.
    HRESULT Initialize();
    // Drops the entries and the sharing manager and enumerates afresh. The remembered pair's
    // positions are kept.
    HRESULT Reinitialize();
    // Replaces the list's records with one new snapshot per entry, in entry order. Stops
    // quietly when a record cannot be allocated.
    void ListConnections(qm::CRefList<CIcsConnectionInfo>* list) const;

    // Position of the first shareable entry whose GUID equals *guid; E_INVALIDARG when there
    // is none, the GUID is null or there are no entries.
    HRESULT FindConnection(const qm::Guid* guid, std::int32_t* position) const;
    // Re-reads an entry's sharing state; the result of the last query made. E_INVALIDARG for
    // an entry of another manager or one without a sharing configuration.
    HRESULT RefreshConnection(CIcsConnection* entry);
    // Switches sharing off on a shareable entry: S_FALSE when it was not on, else the result
    // of switching it off, or a failed query's result. E_INVALIDARG for a non-shareable entry.
    HRESULT DisableConnectionSharing(CIcsConnection* entry);
    // Switches sharing off on every shareable entry; failures are passed over.
    void DisableAllSharing();
    // Shares the public connection with the private one (public side first). S_OK without
    // any change when that pair is already shared so.
    HRESULT EnableSharing(const qm::Guid* publicGuid, const qm::Guid* privateGuid);
    // Remembers which entries are shared as public and as private now.
    void RememberSharedPair();
    // Switches all sharing off and shares the remembered pair again if both sides were
    // remembered; then forgets the pair.
    void RestoreSharedPair();

    // Read access for the window and tests.
    std::int32_t count() const { return count_; }
    // The entry at `position`, or null outside 0..count-1 (or when no entries exist).
    CIcsConnection* entry(std::int32_t position) const;
    bool sharingInstalled() const { return sharingInstalled_; }
    bool holdsSharingManager() const { return sharingManager_ != nullptr; }
    std::int32_t savedPublicIndex() const { return savedPublicIndex_; }
    std::int32_t savedPrivateIndex() const { return savedPrivateIndex_; }

private:
    template <typename T, typename... Args>
    friend T* qm::NewNoThrow(Args&&... args);
    friend class CIcsConnection;

    CSharingManager(SharingApi& api, NetshellBinding&& binding);
    ~CSharingManager();

    // Destroys every entry and forgets them.
    void DropConnections();
    void ReleaseSharingManager();
    // Re-reads the entry's state and, if sharing is on, switches it off and re-reads it.
    void DisableEntryQuietly(CIcsConnection* entry);
    // Switches an entry's sharing off and enables it as `type`, re-reading it after success.
    void ReshareQuietly(CIcsConnection* entry, netcon::SHARINGCONNECTIONTYPE type);

    netcon::INetSharingManager* sharingManager_ = nullptr;
    CIcsConnection* connections_ = nullptr;
    bool sharingInstalled_ = false;
    std::int32_t count_ = 0;
    std::int32_t savedPublicIndex_ = -1;
    std::int32_t savedPrivateIndex_ = -1;

    SharingApi& api_;
    NetshellBinding binding_;
};

// Owns a manager and destroys it with CSharingManager::Destroy.
struct SharingManagerDestroyer {
    void operator()(CSharingManager* manager) const { CSharingManager::Destroy(manager); }
};
using SharingManagerPtr = std::unique_ptr<CSharingManager, SharingManagerDestroyer>;
