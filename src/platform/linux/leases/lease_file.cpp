/*
 * Reads the DHCP server's lease file and turns it into one DhcpLease per MAC address.
 * ReadLeaseFile obtains a copy of the text that did not change between two reads, and ParseLeases
 * splits it into lines and fields and skips lines that do not parse. Host names come from the
 * clients, so UsableHostName decodes them strictly as UTF-8 and refuses control characters before
 * they are kept.
 */
#include "platform/linux/leases/lease_file.h"

#include <arpa/inet.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>

#include "platform/linux/common/files.h"

namespace qm::lnx {
namespace {

// The next code point of well-formed UTF-8 at `text[*i]` (advancing `*i`), or nothing for a
// malformed, over-long, surrogate or out-of-range sequence.
std::optional<std::uint32_t> NextCodePoint(std::string_view text, std::size_t* i) {
    // The caller must ensure that *i is inside the text, as the loop in UsableHostName does.
    const auto first = static_cast<unsigned char>(text[*i]);
    std::size_t length = 0;
    std::uint32_t value = 0;
    if (first < 0x80) {
        ++*i;
        return first;
    } else if ((first & 0xE0) == 0xC0) {
        length = 2;
        value = first & 0x1F;
    } else if ((first & 0xF0) == 0xE0) {
        length = 3;
        value = first & 0x0F;
    } else if ((first & 0xF8) == 0xF0) {
        length = 4;
        value = first & 0x07;
    } else {
        return std::nullopt;
    }
    if (*i + length > text.size()) {
        return std::nullopt;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[*i + k]);
        if ((next & 0xC0) != 0x80) {
            return std::nullopt;
        }
        value = (value << 6) | (next & 0x3F);
    }
    // Indexed by sequence length: the least value that needs that many bytes. The bytes C3 A9 give
    // (3 << 6) | 0x29 = 0xE9 and pass, while C0 80 gives 0, below 0x80, and is refused as
    // over-long.
    constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kLeast[length] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
        return std::nullopt;
    }
    *i += length;
    return value;
}

bool ParseMac(std::string_view text, MacBytes* mac) {
    // The fixed length keeps all the indexes below in range. Bytes are written to *mac as they are
    // read, so after a failure it may be partly filled and must not be used.
    if (text.size() != 17) {
        return false;
    }
    for (std::size_t i = 0; i < mac->size(); ++i) {
        const std::string_view pair = text.substr(i * 3, 2);
        if (i > 0 && text[i * 3 - 1] != ':') {
            return false;
        }
        const auto [end, ec] =
            std::from_chars(pair.data(), pair.data() + pair.size(), (*mac)[i], 16);
        // Both characters have to be hex digits: for "a:" from_chars succeeds but stops after the
        // first one.
        if (ec != std::errc() || end != pair.data() + pair.size()) {
            return false;
        }
    }
    return true;
}

bool ParseIpv4(std::string_view text, Ipv4Bytes* address) {
    // Fifteen characters are the longest dotted address. Limiting the characters also keeps out a
    // null byte, at which inet_pton would stop and accept just the part before it.
    if (text.size() > 15 || text.find_first_not_of("0123456789.") != std::string_view::npos) {
        return false;
    }
    const std::string dotted(text);
    in_addr parsed{};
    if (::inet_pton(AF_INET, dotted.c_str(), &parsed) != 1) {
        return false;
    }
    // inet_pton stores network byte order, so the first byte of the array is the first number of
    // the text.
    std::memcpy(address->data(), &parsed, address->size());
    return true;
}

bool ParseExpiry(std::string_view text, std::uint64_t* expires) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *expires);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (start <= line.size()) {
        const std::size_t space = line.find(' ', start);
        const std::size_t end = space == std::string_view::npos ? line.size() : space;
        // Runs of spaces and spaces at either end yield no empty fields. The views point into the
        // caller's text and live no longer than it does.
        if (end > start) {
            fields.push_back(line.substr(start, end - start));
        }
        if (space == std::string_view::npos) {
            break;
        }
        start = space + 1;
    }
    return fields;
}

}  // namespace

std::optional<std::string> UsableHostName(std::string_view name) {
    if (name.empty() || name.size() > kMaxHostNameBytes) {
        return std::nullopt;
    }
    std::size_t i = 0;
    while (i < name.size()) {
        const std::optional<std::uint32_t> c = NextCodePoint(name, &i);
        // Tested on the decoded value because the controls from 0x80 to 0x9F take two bytes in
        // UTF-8 and could not be told from parts of ordinary letters byte by byte.
        if (!c || *c < 0x20 || (*c >= 0x7F && *c <= 0x9F)) {
            return std::nullopt;
        }
    }
    return std::string(name);
}

std::vector<DhcpLease> ParseLeases(std::string_view text) {
    std::map<MacBytes, DhcpLease> byMac;
    std::size_t start = 0;
    std::size_t newline = 0;
    // Only lines closed by a newline are read, so a half-written last line is ignored.
    while ((newline = text.find('\n', start)) != std::string_view::npos) {
        const std::vector<std::string_view> fields = Fields(text.substr(start, newline - start));
        start = newline + 1;
        DhcpLease lease;
        if (fields.size() < 4 || !ParseExpiry(fields[0], &lease.expires) ||
            !ParseMac(fields[1], &lease.mac) || !ParseIpv4(fields[2], &lease.address)) {
            continue;
        }
        // "*" stands for no name. An unusable name also leaves the host name empty, but the lease
        // itself is kept.
        if (fields[3] != "*") {
            lease.hostName = UsableHostName(fields[3]).value_or("");
        }
        auto [it, added] = byMac.try_emplace(lease.mac, lease);
        // For a repeated MAC the lease that lasts longest wins, with 0 ranking above any time.
        // Expiries 100 then 200 keep 200, 200 then 0 keep 0, and 0 then 200 still keep 0. On a tie
        // the later line wins.
        if (!added && (lease.expires == 0 ||
                       (it->second.expires != 0 && lease.expires >= it->second.expires))) {
            it->second = lease;
        }
    }
    std::vector<DhcpLease> leases;
    leases.reserve(byMac.size());
    for (auto& [mac, lease] : byMac) {
        leases.push_back(std::move(lease));
    }
    return leases;
}

int ReadLeaseFile(const std::string& path, std::string* text) {
    constexpr int kAttempts = 5;
    std::string first;
    std::string second;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (const int rc = ReadWholeFile(path, &first); rc != 0) {
            return rc;
        }
        if (const int rc = ReadWholeFile(path, &second); rc != 0) {
            return rc;
        }
        // Two equal reads that end in a newline, or are both empty, suggest that no write was
        // under way. Otherwise both reads are repeated, up to five times without a pause, before
        // EAGAIN is returned.
        if (first == second && (first.empty() || first.back() == '\n')) {
            *text = std::move(first);
            return 0;
        }
    }
    return EAGAIN;
}

}  // namespace qm::lnx
