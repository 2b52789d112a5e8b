/*
 * Finds host names and known addresses in the text of a lease file, line by line and word by word.
 * GetHostByAddr reads the file anew for each lookup, so a fresh lease counts at once, and turns to
 * the other resolver when the file gives no name.
 */
#include "platform/linux/leases/lease_resolver.h"

#include <cstdio>
#include <sstream>

#include "platform/linux/common/files.h"

namespace qm::lnx {

std::optional<std::string> HostNameFromLeases(const std::string& leaseText,
                                              const Ipv4Address& address) {
    char dotted[16];
    std::snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", address[0], address[1], address[2],
                  address[3]);
    std::istringstream lines(leaseText);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string expiry, mac, ip, name;
        if (!(fields >> expiry >> mac >> ip >> name)) {
            continue;
        }
        if (ip == dotted && name != "*" && !name.empty()) {
            return name;
        }
    }
    return std::nullopt;
}

std::vector<KnownAddress> AddressesFromLeases(const std::string& leaseText) {
    std::vector<KnownAddress> known;
    std::istringstream lines(leaseText);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string expiry, mac, ip;
        KnownAddress k;
        // Three words are enough here, as a lease without a name still ties a MAC to an address.
        if (fields >> expiry >> mac >> ip && ParseKnownAddress(mac, ip, &k)) {
            known.push_back(k);
        }
    }
    return known;
}

std::optional<std::string> LeaseFirstResolver::GetHostByAddr(const Ipv4Address& address) {
    std::string text;
    if (!leaseFile_.empty() && ReadWholeFile(leaseFile_, &text) == 0) {
        if (auto name = HostNameFromLeases(text, address)) {
            return name;
        }
    }
    // Also reached when the file cannot be read; with no other resolver the answer is nothing.
    return system_ != nullptr ? system_->GetHostByAddr(address) : std::nullopt;
}

}  // namespace qm::lnx
