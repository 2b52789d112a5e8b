// Reading and changing the sharing state of the manager's entries. The flags of an entry are
// only the last reading of the system's state; every decision re-reads them first.
#include "ics/sharing_manager.h"

HRESULT CSharingManager::FindConnection(const qm::Guid* guid, std::int32_t* position) const {
    if (count_ <= 0 || guid == nullptr || position == nullptr || connections_ == nullptr) {
        return E_INVALIDARG;
    }
    for (std::int32_t i = 0; i < count_; ++i) {
        const CIcsConnection& candidate = connections_[i];
        // Non-shareable entries are passed over even when the GUID matches, so a found entry has a
        // configuration that EnableSharing can use without a null check.
        if (candidate.shareable && candidate.properties.guidId == *guid) {
            *position = i;
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

// Tests the configuration and not shareable, because Fill calls this before it sets shareable. If
// the first query fails, the flags keep their previous reading. If the type query fails, the entry
// ends up enabled with neither side set, and that failure is returned.
HRESULT CSharingManager::RefreshConnection(CIcsConnection* entry) {
    if (entry == nullptr || entry->owner != this || entry->configuration == nullptr) {
        return E_INVALIDARG;
    }
    netcon::VARIANT_BOOL enabled = VARIANT_FALSE;
    HRESULT hr = entry->configuration->get_SharingEnabled(&enabled);
    if (FAILED(hr)) {
        return hr;
    }
    entry->isPublic = false;
    entry->isPrivate = false;
    entry->sharingEnabled = enabled == VARIANT_TRUE;
    if (entry->sharingEnabled) {
        netcon::SHARINGCONNECTIONTYPE type = netcon::ICSSHARINGTYPE_PUBLIC;
        hr = entry->configuration->get_SharingConnectionType(&type);
        if (SUCCEEDED(hr)) {
            entry->isPublic = type == netcon::ICSSHARINGTYPE_PUBLIC;
            entry->isPrivate = type == netcon::ICSSHARINGTYPE_PRIVATE;
        }
    }
    return hr;
}

HRESULT CSharingManager::DisableConnectionSharing(CIcsConnection* entry) {
    if (entry == nullptr || entry->owner != this || !entry->shareable) {
        return E_INVALIDARG;
    }
    HRESULT hr = RefreshConnection(entry);
    if (FAILED(hr)) {
        return hr;
    }
    // S_FALSE passes the FAILED checks in EnableSharing and ReshareQuietly, so they go on to
    // enable an entry that was already off.
    if (!entry->sharingEnabled) {
        return S_FALSE;
    }
    hr = entry->configuration->DisableSharing();
    if (SUCCEEDED(hr)) {
        // The result is dropped on purpose of the return value: the caller learns whether
        // switching off worked, not whether the re-read did.
        RefreshConnection(entry);
    }
    return hr;
}

void CSharingManager::DisableEntryQuietly(CIcsConnection* entry) {
    if (FAILED(RefreshConnection(entry)) || !entry->sharingEnabled) {
        return;
    }
    if (SUCCEEDED(entry->configuration->DisableSharing())) {
        RefreshConnection(entry);
    }
}

void CSharingManager::DisableAllSharing() {
    for (std::int32_t i = 0; i < count_ && connections_ != nullptr; ++i) {
        if (connections_[i].shareable) {
            DisableEntryQuietly(&connections_[i]);
        }
    }
}

// Both GUIDs are looked up first, so one without a shareable entry fails before any sharing is
// changed. After that the steps are not rolled back: when enabling the private side fails, the
// public side is already on.
HRESULT CSharingManager::EnableSharing(const qm::Guid* publicGuid, const qm::Guid* privateGuid) {
    std::int32_t publicIndex = -1;
    std::int32_t privateIndex = -1;
    HRESULT hr = FindConnection(publicGuid, &publicIndex);
    if (FAILED(hr)) {
        return hr;
    }
    hr = FindConnection(privateGuid, &privateIndex);
    if (FAILED(hr)) {
        return hr;
    }
    CIcsConnection* publicEntry = &connections_[publicIndex];
    CIcsConnection* privateEntry = &connections_[privateIndex];

    RefreshConnection(publicEntry);
    RefreshConnection(privateEntry);
    if (publicEntry->sharingEnabled && publicEntry->isPublic && privateEntry->sharingEnabled &&
        privateEntry->isPrivate) {
        return S_OK;  // already shared that way
    }

    // Covers every shareable entry, so a connection outside the chosen pair loses its sharing as
    // well.
    DisableAllSharing();

    // Normally S_FALSE by now. DisableAllSharing passes over failures, so this call is where a
    // public entry that could not be switched off stops the operation with an error.
    hr = DisableConnectionSharing(publicEntry);
    if (FAILED(hr)) {
        return hr;
    }
    hr = publicEntry->configuration->EnableSharing(netcon::ICSSHARINGTYPE_PUBLIC);
    if (FAILED(hr)) {
        return hr;
    }
    RefreshConnection(publicEntry);

    hr = DisableConnectionSharing(privateEntry);
    if (FAILED(hr)) {
        return hr;
    }
    hr = privateEntry->configuration->EnableSharing(netcon::ICSSHARINGTYPE_PRIVATE);
    if (SUCCEEDED(hr)) {
        RefreshConnection(privateEntry);
    }
    return hr;
}

void CSharingManager::RememberSharedPair() {
    savedPublicIndex_ = -1;
    savedPrivateIndex_ = -1;
    for (std::int32_t i = 0; i < count_ && connections_ != nullptr; ++i) {
        CIcsConnection& candidate = connections_[i];
        if (!candidate.shareable) {
            continue;
        }
        RefreshConnection(&candidate);  // a failed query leaves the flags as last read
        // Entry 0 shared as public and entry 2 as private gives 0 and 2; with nothing shared both
        // stay -1. If several entries report the same side, the last one wins.
        if (candidate.sharingEnabled) {
            if (candidate.isPublic) {
                savedPublicIndex_ = i;
            }
            if (candidate.isPrivate) {
                savedPrivateIndex_ = i;
            }
        }
    }
}

void CSharingManager::ReshareQuietly(CIcsConnection* entry, netcon::SHARINGCONNECTIONTYPE type) {
    if (FAILED(DisableConnectionSharing(entry))) {
        return;
    }
    if (SUCCEEDED(entry->configuration->EnableSharing(type))) {
        RefreshConnection(entry);
    }
}

void CSharingManager::RestoreSharedPair() {
    // Sharing goes off before the pair is checked, so a half-remembered pair leaves everything
    // off: with 1 and -1 saved, entry(-1) is null and nothing is shared again. entry() also gives
    // null for a position beyond the end of a shorter array built since.
    DisableAllSharing();
    CIcsConnection* publicEntry = entry(savedPublicIndex_);
    CIcsConnection* privateEntry = entry(savedPrivateIndex_);
    if (publicEntry != nullptr && privateEntry != nullptr && publicEntry->shareable &&
        privateEntry->shareable) {
        ReshareQuietly(publicEntry, netcon::ICSSHARINGTYPE_PUBLIC);
        ReshareQuietly(privateEntry, netcon::ICSSHARINGTYPE_PRIVATE);
    }
    savedPublicIndex_ = -1;
    savedPrivateIndex_ = -1;
}
