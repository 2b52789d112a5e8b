/*
 * Turns each client's mixed list of names and addresses into a map from IPv4 address to UTF-8
 * name. Update builds a new map and swaps it in; GetHostByAddr reads it under the same lock and
 * passes misses to the fallback.
 */
#include "platform/tethering/tethering_names.h"

#include "util/text.h"

namespace qm::tethering {

namespace {

// "a.b.c.d" with each part 0-255 and nothing else.
std::optional<Ipv4Address> ParseIpv4(std::u16string_view text) {
    Ipv4Address address{};
    std::size_t part = 0;
    // -1 means this part has no digit yet, so "1..2" fails at the second dot and "1.2.3." at the
    // final check.
    int value = -1;
    for (const char16_t c : text) {
        if (c >= u'0' && c <= u'9') {
            value = (value < 0 ? 0 : value * 10) + (c - u'0');
            // Checked after each digit, so value never exceeds 2559 and long digit runs cannot
            // overflow.
            if (value > 255) {
                return std::nullopt;
            }
        } else if (c == u'.' && value >= 0 && part < 3) {
            address[part++] = static_cast<std::uint8_t>(value);
            value = -1;
        } else {
            return std::nullopt;
        }
    }
    if (part != 3 || value < 0) {
        return std::nullopt;
    }
    address[3] = static_cast<std::uint8_t>(value);
    return address;
}

bool IsAddress(std::u16string_view text) {
    return ParseIpv4(text).has_value() || text.find(u':') != std::u16string_view::npos;
}

}  // namespace

void TetheringNames::Update(const std::vector<Client>& clients) {
    std::map<Ipv4Address, std::string> names;
    for (const Client& client : clients) {
        std::u16string name;
        for (const std::u16string& text : client.hostNames) {
            if (!text.empty() && !IsAddress(text)) {
                name = text;
                break;
            }
        }
        if (name.empty()) {
            continue;
        }
        for (const std::u16string& text : client.hostNames) {
            if (const std::optional<Ipv4Address> address = ParseIpv4(text)) {
                // An address listed by two clients keeps the later one's name.
                names[*address] = qm::Utf16ToUtf8(name);
            }
        }
    }
    // Declared after `names`, the guard unlocks first; the old map is freed outside the lock.
    std::lock_guard<std::mutex> guard(lock_);
    names_.swap(names);
}

std::optional<std::string> TetheringNames::GetHostByAddr(const Ipv4Address& address) {
    {
        // The block releases the lock before the fallback runs, so a slow lookup does not hold up
        // Update.
        std::lock_guard<std::mutex> guard(lock_);
        const auto found = names_.find(address);
        if (found != names_.end()) {
            return found->second;
        }
    }
    return fallback_ != nullptr ? fallback_->GetHostByAddr(address) : std::nullopt;
}

}  // namespace qm::tethering
