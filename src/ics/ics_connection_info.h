// The window's snapshot of one network connection: its GUID, name and sharing flags as the
// sharing manager last read them. Not updated afterwards; stays valid after the manager drops
// or rebuilds its entries.
#pragma once

#include <string>

#include "clients/ref_object.h"
#include "util/guid.h"

class CIcsConnectionInfo : public CRefObject {
public:
    CIcsConnectionInfo() = default;

    qm::Guid guid;
    std::u16string name;  // empty when the connection has none
    bool sharingEnabled = false;
    bool isPublic = false;
    bool isPrivate = false;
    bool shareable = false;

protected:
    ~CIcsConnectionInfo() override = default;
};
