// The leases our dnsmasq writes to its lease file: a client's MAC, the IPv4 address it was
// given and the host name it sent. The file and every name in it are a client's words, so
// nothing in it is trusted: a line that is not a whole, well-formed IPv4 lease is skipped, a
// name that could not be shown as it is counts as no name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/netlink/netlink.h"

namespace qm::lnx {

struct DhcpLease {
    std::uint64_t expires = 0;  // seconds since 1970; 0 for a lease that never ends
    MacBytes mac{};
    Ipv4Bytes address{};
    std::string hostName;  // "" when the client sent none or an unusable one

    friend bool operator==(const DhcpLease&, const DhcpLease&) = default;
};

// The longest host name kept, in bytes (the longest DNS name).
inline constexpr std::size_t kMaxHostNameBytes = 253;

// `name` when it is 1 to kMaxHostNameBytes bytes of valid UTF-8 without control characters
// (C0, DEL, C1); nothing otherwise.
std::optional<std::string> UsableHostName(std::string_view name);

// The leases of a lease file's text, one per MAC (the latest expiry wins). Lines are
// "expiry mac ip name client-id" ("*" for no name); a line without its newline (the file was
// cut while written), DHCPv6 lines and anything malformed give nothing.
std::vector<DhcpLease> ParseLeases(std::string_view text);

// Reads the lease file as one consistent version. dnsmasq rewrites it in place (truncated,
// then written in pieces), so a read may catch it half-written: the text counts only when two
// reads in a row agree and it is empty or ends with a newline. Returns 0, EAGAIN while it
// keeps changing, or another errno (ENOENT before the server's first start).
int ReadLeaseFile(const std::string& path, std::string* text);

}  // namespace qm::lnx
