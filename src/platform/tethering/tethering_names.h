// Host names of the Mobile Hotspot's clients as the tethering manager lists them (each client's
// names and addresses), answered to the window's reverse lookups before the system's resolver
// is asked. Thread-safe: the radio updates it on the service's thread while client polling
// threads look names up.
#pragma once

#include <map>
#include <mutex>
#include <vector>

#include "platform/resolver.h"
#include "platform/tethering/tethering.h"

namespace qm::tethering {

class TetheringNames final : public Resolver {
public:
    // `fallback` (not owned, may be null) answers addresses no client lists.
    explicit TetheringNames(Resolver* fallback) : fallback_(fallback) {}

    // Replaces what is known with the clients' names: for each IPv4 address a client lists,
    // its first name that is not an address.
    void Update(const std::vector<Client>& clients);

    std::optional<std::string> GetHostByAddr(const Ipv4Address& address) override;

private:
    Resolver* const fallback_;
    std::mutex lock_;
    std::map<Ipv4Address, std::string> names_;
};

}  // namespace qm::tethering
