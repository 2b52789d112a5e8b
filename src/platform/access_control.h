// Keeping devices off the hotspot by their MAC address: a list the hosted-network service
// keeps across restarts and applies whenever its access point runs. A blocked device that is
// joined is disconnected at once, and cannot join again until it is unblocked. Results are
// Win32 error codes. Only some hosted networks have it (not the one of Windows).
#pragma once

#include <vector>

#include "clients/mac_address.h"
#include "util/hresult.h"

class AccessControl {
public:
    virtual ~AccessControl() = default;

    // Adds the device to the list (already there: nothing more to store) and disconnects it if
    // it is joined. Nothing changes on failure.
    virtual Win32Error BlockDevice(const MacAddress& mac) = 0;
    // Takes it off the list; ERROR_NOT_FOUND when it was not there.
    virtual Win32Error UnblockDevice(const MacAddress& mac) = 0;
    // The list, in the order the devices were blocked.
    virtual Win32Error BlockedDevices(std::vector<MacAddress>* macs) = 0;
};
