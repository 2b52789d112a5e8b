// The service's peers as its GetPeers method gives them: the text of each one's MAC address,
// IP address and host name (empty when not known yet), when it joined and its link's values
// where the service reports them. Other keys are skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/console/arp_table.h"
#include "remote/bus/service_link.h"

namespace qm::remote {

struct ServicePeer {
    std::string mac;
    std::string ip;
    std::string name;
    std::optional<std::uint64_t> joinedMicroseconds;  // since 1970 UTC
    std::optional<std::int32_t> signalDbm;
    std::optional<std::uint64_t> rxBytes;
    std::optional<std::uint64_t> txBytes;
};

// False when the service did not answer or the answer could not be read.
bool ReadServicePeers(ServiceLink* link, std::vector<ServicePeer>* peers);

// The peers whose MAC address ("aa:bb:cc:dd:ee:ff") and IP address (dotted) both read as such;
// the others are left out.
std::vector<lnx::KnownAddress> KnownAddressesOf(const std::vector<ServicePeer>& peers);

}  // namespace qm::remote
