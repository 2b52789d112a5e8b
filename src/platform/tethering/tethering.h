// Windows' Mobile Hotspot (the tethering manager) as a seam in C++ terms: the connections it can
// share, its access point's name and key, start and stop, its operational state and the
// clients it lists. The Windows back end binds it to the Windows Runtime; tests use a fake.
// Results are HRESULTs. Portable: no OS headers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "clients/mac_address.h"
#include "util/guid.h"
#include "util/hresult.h"

namespace qm::tethering {

// TetheringOperationalState, with its documented values.
enum class OperationalState : std::int32_t {
    kUnknown = 0,
    kOn = 1,
    kOff = 2,
    kInTransition = 3,
};

// A connection the hotspot can share: its adapter (the id the sharing records use) and name.
struct Profile {
    qm::Guid adapterId;
    std::u16string name;
};

// A device on the hotspot: its MAC address and the names and addresses Windows knows for it.
struct Client {
    MacAddress mac{};
    std::vector<std::u16string> hostNames;
};

// The access point's name and passphrase in the bytes of the ANSI code page, as the hosted
// network's settings hold them.
struct AccessPoint {
    std::string ssid;
    std::string passphrase;
};

class Tethering {
public:
    virtual ~Tethering() = default;

    // The connections whose sharing the tethering manager allows, and the one that reaches the
    // Internet now (a zero id when none does).
    virtual HRESULT ListProfiles(std::vector<Profile>* profiles, qm::Guid* internet) = 0;
    // The access point as Windows keeps it, read through the manager of `profile`.
    virtual HRESULT CurrentAccessPoint(const qm::Guid& profile, AccessPoint* accessPoint) = 0;
    // Shares `profile` over the hotspot with this name and passphrase. On failure `why` may hold
    // the manager's own words.
    virtual HRESULT Start(const qm::Guid& profile, const AccessPoint& accessPoint,
                          std::u16string* why) = 0;
    // Stops the hotspot started last; S_OK when none runs.
    virtual HRESULT Stop() = 0;
    // Of the hotspot started last; kOff when none runs.
    virtual HRESULT State(OperationalState* state) = 0;
    virtual HRESULT Clients(std::vector<Client>* clients) = 0;
    // The largest number of clients the hotspot takes.
    virtual std::uint32_t MaxClients() = 0;
};

}  // namespace qm::tethering
