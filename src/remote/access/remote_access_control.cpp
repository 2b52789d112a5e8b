/*
 * Forwards block and unblock requests to the service client and turns its errors into Win32 codes;
 * the blocked list is read from the hotspot properties, with each text entry parsed into an
 * address.
 */
#include "remote/access/remote_access_control.h"

#include "remote/bus/call_results.h"

namespace qm::remote {

Win32Error RemoteAccessControl::BlockDevice(const MacAddress& mac) {
    return Win32FromError(service_.Block(mac));
}

Win32Error RemoteAccessControl::UnblockDevice(const MacAddress& mac) {
    return Win32FromError(service_.Unblock(mac));
}

Win32Error RemoteAccessControl::BlockedDevices(std::vector<MacAddress>* macs) {
    if (macs == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    client::HotspotProperties properties;
    if (const client::ServiceError error = service_.Hotspot(&properties); !error.Ok()) {
        return Win32FromError(error);
    }
    // Built aside, so that a bad entry part-way through leaves the caller's list untouched.
    std::vector<MacAddress> list;
    for (const std::string& text : properties.blockedDevices) {
        MacAddress mac{};
        if (!ParseDeviceMac(std::string_view(text), &mac)) {
            return ERROR_INVALID_DATA;
        }
        list.push_back(mac);
    }
    *macs = std::move(list);
    return ERROR_SUCCESS;
}

}  // namespace qm::remote
