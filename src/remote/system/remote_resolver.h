// Host names of the hotspot's clients: what the service learned of its peers (the names they
// gave its DHCP server) first, since the machine's resolver usually knows nothing of them and
// may take seconds to say so; the C library's resolver for every other address.
#pragma once

#include "client/service_link.h"
#include "platform/resolver.h"

namespace qm::remote {

class PeersFirstResolver final : public Resolver {
public:
    // `link` and `system` must outlive this object.
    PeersFirstResolver(client::ServiceLink* link, Resolver* system)
        : link_(link), system_(system) {}

    std::optional<std::string> GetHostByAddr(const Ipv4Address& address) override;

private:
    client::ServiceLink* link_;
    Resolver* system_;
};

}  // namespace qm::remote
