// One entry of the sharing manager: a network connection, its properties, its sharing
// configuration (only for connections that qualify for sharing) and its sharing state as last
// read. Owned by the manager's entry array; a new entry is all zero.
#pragma once

#include <cstdint>

#include "platform/sharing_api.h"

class CSharingManager;

class CIcsConnection {
public:
    // Allocation tag of the entry's text copies, for fault injection in tests.
    struct TextCopyForTests {};

    CIcsConnection() = default;
    CIcsConnection(const CIcsConnection&) = delete;
    CIcsConnection& operator=(const CIcsConnection&) = delete;
    // Frees the text copies, then releases the configuration and the connection.
    ~CIcsConnection();

    // Fills this entry from `connection`, found at position `position` of the enumeration.
    // S_OK: shareable; S_FALSE: complete but not a LAN-type connection, or disconnected;
    // E_UNEXPECTED: already filled; E_INVALIDARG: no manager or connection; E_OUTOFMEMORY:
    // a text copy failed; otherwise the failing call's result.
    HRESULT Fill(CSharingManager* manager, netcon::INetConnection* connection,
                 std::int32_t position);

    CSharingManager* owner = nullptr;  // back pointer, not a reference
    netcon::INetConnection* connection = nullptr;
    netcon::INetSharingConfiguration* configuration = nullptr;
    std::int32_t index = 0;
    bool sharingEnabled = false;
    bool isPublic = false;   // enabled, and the public (shared) side
    bool isPrivate = false;  // enabled, and the private (home network) side
    bool shareable = false;
    netcon::NETCON_PROPERTIES properties{};  // its texts are this entry's own copies

private:
    HRESULT CopyProperties(const netcon::NETCON_PROPERTIES& source);
};
