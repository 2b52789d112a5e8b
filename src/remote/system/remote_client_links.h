// The hotspot's clients as the service knows them (GetClients): when each joined, and its signal
// and byte counts where the service's radio reports them; and the radio's standard and width.
#pragma once

#include "platform/client_links.h"
#include "remote/system/service_peers.h"

namespace qm::remote {

class RemoteClientLinks final : public ClientLinkSource {
public:
    // `link` must outlive this object.
    explicit RemoteClientLinks(client::ServiceLink* link) : link_(link) {}

    // Every peer the service lists, whatever `macs` holds; none when it does not answer.
    std::vector<ClientLink> Links(const std::vector<std::array<std::uint8_t, 6>>& macs) override;
    // The service's Standard and ChannelWidth; empty when it does not answer.
    qm::HotspotAir Air() override;

private:
    client::ServiceLink* link_;
};

// The peers whose MAC address reads as a device's, with what the service knows of each link.
std::vector<ClientLink> ClientLinksOf(const std::vector<ServicePeer>& peers);

}  // namespace qm::remote
