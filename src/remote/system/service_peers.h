// The service's clients (GetClients) as the window's look-ups use them: the text of each one's
// MAC address, IP address and host name (empty when not known yet), when it joined and its
// link's values where the service reports them.
#pragma once

#include <vector>

#include "client/service_client.h"
#include "platform/linux/console/arp_table.h"

namespace qm::remote {

using ServicePeer = client::ClientInfo;

// False when the service did not answer or the answer could not be read.
bool ReadServicePeers(client::ServiceLink* link, std::vector<ServicePeer>* peers);

// The peers whose MAC address ("aa:bb:cc:dd:ee:ff") and IP address (dotted) both read as such;
// the others are left out.
std::vector<lnx::KnownAddress> KnownAddressesOf(const std::vector<ServicePeer>& peers);

}  // namespace qm::remote
