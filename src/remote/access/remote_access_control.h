// The devices kept off the hotspot, over the service: its BlockedDevices property and its Block
// and Unblock methods, as the window's AccessControl.
#pragma once

#include <vector>

#include "client/service_client.h"
#include "platform/access_control.h"

namespace qm::remote {

class RemoteAccessControl final : public AccessControl {
public:
    // `link` must outlive this object.
    explicit RemoteAccessControl(client::ServiceLink* link) : service_(link) {}

    // Changes may make polkit ask for a password.
    Win32Error BlockDevice(const MacAddress& mac) override;
    Win32Error UnblockDevice(const MacAddress& mac) override;
    // The list as the service gives it; an entry that is not an address fails the read.
    Win32Error BlockedDevices(std::vector<MacAddress>* macs) override;

private:
    client::ServiceClient service_;
};

}  // namespace qm::remote
