// Keeping devices off the hotspot by their MAC address: a list the hosted-network service
// keeps across restarts and applies whenever its access point runs. A blocked device that is
// joined is disconnected at once, and cannot join again until it is unblocked. Results are
// Win32 error codes. Only some hosted networks have it (not the one of Windows).
//
// Besides blocking, an access mode says who joins: everyone not blocked (open); only the
// allowed devices (allow-list); or everyone not blocked, with nothing forwarded for a device
// until it is allowed (ask). The allowed devices are one list for both modes, kept like the
// blocked ones; a device is on one list at most. Hosted networks without access modes answer
// ERROR_NOT_SUPPORTED.
#pragma once

#include <string_view>
#include <vector>

#include "clients/mac_address.h"
#include "util/hresult.h"

enum class AccessMode {
    kOpen,       // every device that is not blocked joins and is served
    kAllowList,  // only the allowed devices join
    kAsk,        // every device not blocked joins; a device not yet allowed is held (waiting)
};

// The mode's word on the bus and the command line: "open", "allow-list", "ask".
inline const char* AccessModeName(AccessMode mode) {
    switch (mode) {
        case AccessMode::kAllowList:
            return "allow-list";
        case AccessMode::kAsk:
            return "ask";
        case AccessMode::kOpen:
            break;
    }
    return "open";
}

// Reads one of those words (exactly); `mode` is set only on success.
inline bool ParseAccessMode(std::string_view text, AccessMode* mode) {
    for (const AccessMode m : {AccessMode::kOpen, AccessMode::kAllowList, AccessMode::kAsk}) {
        if (text == AccessModeName(m)) {
            *mode = m;
            return true;
        }
    }
    return false;
}

class AccessControl {
public:
    virtual ~AccessControl() = default;

    // Adds the device to the list (already there: nothing more to store) and disconnects it if
    // it is joined. It is no longer an allowed device. Nothing changes on failure.
    virtual Win32Error BlockDevice(const MacAddress& mac) = 0;
    // Takes it off the list; ERROR_NOT_FOUND when it was not there.
    virtual Win32Error UnblockDevice(const MacAddress& mac) = 0;
    // The list, in the order the devices were blocked.
    virtual Win32Error BlockedDevices(std::vector<MacAddress>* macs) = 0;

    // --- Access modes ---
    // Stored, and applied at once while the hotspot runs: a joined device the new mode keeps
    // out is disconnected (allow-list), or held until it is allowed (ask).
    virtual Win32Error SetAccessMode(AccessMode /*mode*/) { return ERROR_NOT_SUPPORTED; }
    virtual Win32Error GetAccessMode(AccessMode* /*mode*/) { return ERROR_NOT_SUPPORTED; }
    // Adds the device to the allowed list (already there: nothing more to store), unblocking
    // it; a joined device waiting for approval is served at once. Nothing changes on failure.
    virtual Win32Error AllowDevice(const MacAddress& /*mac*/) { return ERROR_NOT_SUPPORTED; }
    // Takes it off the allowed list (ERROR_NOT_FOUND when it was not there): while it is joined,
    // the allow-list mode disconnects it and the ask mode holds it again.
    virtual Win32Error ForgetDevice(const MacAddress& /*mac*/) { return ERROR_NOT_SUPPORTED; }
    // The allowed list, in the order the devices were allowed.
    virtual Win32Error AllowedDevices(std::vector<MacAddress>* /*macs*/) {
        return ERROR_NOT_SUPPORTED;
    }
    // The joined devices held until they are allowed (ask mode; none in the others), in the
    // order they joined.
    virtual Win32Error WaitingDevices(std::vector<MacAddress>* /*macs*/) {
        return ERROR_NOT_SUPPORTED;
    }
};
