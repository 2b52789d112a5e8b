// The devices kept off the hotspot, over the service: its BlockedDevices property and its Block
// and Unblock methods. The window uses it as its AccessControl; quillmoorctl reads the answers
// in full (the service's own words for a failure).
#pragma once

#include <string>
#include <vector>

#include "platform/access_control.h"
#include "remote/bus/service_link.h"

namespace qm::remote {

class RemoteAccessControl final : public AccessControl {
public:
    // `link` must outlive this object.
    explicit RemoteAccessControl(ServiceLink* link) : link_(link) {}

    // Changes may make polkit ask for a password: they wait up to two minutes.
    CallOutcome Block(const MacAddress& mac);
    CallOutcome Unblock(const MacAddress& mac);
    // The list as the service gives it; an entry that is not an address fails the read.
    CallOutcome Blocked(std::vector<MacAddress>* macs);

    // --- AccessControl ---
    Win32Error BlockDevice(const MacAddress& mac) override;
    Win32Error UnblockDevice(const MacAddress& mac) override;
    Win32Error BlockedDevices(std::vector<MacAddress>* macs) override;

private:
    CallOutcome Change(const char* member, const MacAddress& mac);

    ServiceLink* link_;
};

}  // namespace qm::remote
