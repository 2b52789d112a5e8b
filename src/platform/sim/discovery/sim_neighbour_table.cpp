/*
 * Keeps a simulated neighbour table, grouped by interface, and prints it in the layout of "arp
 * -a". An interface has to be added before it can take entries, and within it an address has one
 * entry at most. Each table method takes the same lock for its whole run, so a listing shows one
 * consistent state. The lock is not recursive, so these methods must not call one another while
 * holding it; the formatting helpers are free functions that need no lock.
 */
#include "platform/sim/discovery/sim_neighbour_table.h"

#include <cstdio>

std::string FormatIpv4(const Ipv4Address& address) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address[0], address[1], address[2], address[3]);
    return text;
}

std::string FormatArpMac(const MacBytes& mac) {
    // Six two-digit groups and five dashes make 17 characters, plus the NUL.
    char text[18];
    std::snprintf(text, sizeof text, "%02x-%02x-%02x-%02x-%02x-%02x", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return text;
}

namespace {

// Appends `text` and pads it with spaces to `width` characters.
void AppendPadded(std::string* line, const std::string& text, std::size_t width) {
    line->append(text);
    // Longer text is neither cut nor followed by a space, so a column width must exceed its
    // longest value.
    if (text.size() < width) {
        line->append(width - text.size(), ' ');
    }
}

}  // namespace

void SimNeighbourTable::AddInterface(std::uint32_t index, const Ipv4Address& address) {
    std::lock_guard<std::mutex> guard(lock_);
    // Adding an index again changes its address only; the entries it already has stay.
    interfaces_[index].address = address;
}

bool SimNeighbourTable::RemoveInterface(std::uint32_t index) {
    std::lock_guard<std::mutex> guard(lock_);
    // The interface's entries go with it.
    return interfaces_.erase(index) != 0;
}

bool SimNeighbourTable::AddEntry(std::uint32_t interfaceIndex, const Ipv4Address& address,
                                 const MacBytes& mac, NeighbourType type) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = interfaces_.find(interfaceIndex);
    if (it == interfaces_.end()) {
        return false;
    }
    // A second add for the same address replaces the MAC and type of the first.
    it->second.entries[address] = SimNeighbour{address, mac, type};
    return true;
}

bool SimNeighbourTable::RemoveEntry(std::uint32_t interfaceIndex, const Ipv4Address& address) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = interfaces_.find(interfaceIndex);
    return it != interfaces_.end() && it->second.entries.erase(address) != 0;
}

std::size_t SimNeighbourTable::RemoveMac(const MacBytes& mac) {
    std::lock_guard<std::mutex> guard(lock_);
    std::size_t removed = 0;
    for (auto& [index, iface] : interfaces_) {
        for (auto it = iface.entries.begin(); it != iface.entries.end();) {
            if (it->second.mac == mac) {
                // erase returns the following entry, so the iterator advances by hand only when
                // nothing was removed.
                it = iface.entries.erase(it);
                ++removed;
            } else {
                ++it;
            }
        }
    }
    return removed;
}

void SimNeighbourTable::Flush() {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto& [index, iface] : interfaces_) {
        // The interfaces themselves stay, so entries can be added again without another
        // AddInterface.
        iface.entries.clear();
    }
}

std::vector<SimNeighbour> SimNeighbourTable::Entries(std::uint32_t interfaceIndex) const {
    std::lock_guard<std::mutex> guard(lock_);
    // The caller gets copies that later changes do not touch; an unknown interface gives an empty
    // list.
    std::vector<SimNeighbour> result;
    const auto it = interfaces_.find(interfaceIndex);
    if (it != interfaces_.end()) {
        for (const auto& [address, entry] : it->second.entries) {
            result.push_back(entry);
        }
    }
    return result;
}

std::size_t SimNeighbourTable::EntryCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    std::size_t count = 0;
    for (const auto& [index, iface] : interfaces_) {
        count += iface.entries.size();
    }
    return count;
}

std::string SimNeighbourTable::RenderArpListing() const {
    std::lock_guard<std::mutex> guard(lock_);
    std::string listing;
    for (const auto& [index, iface] : interfaces_) {
        if (iface.entries.empty()) {
            continue;
        }
        // The longest header takes 45 characters, with a 15-character address and 8 hex digits, so
        // 64 bytes hold it.
        char header[64];
        std::snprintf(header, sizeof header, "\r\nInterface: %s --- 0x%x\r\n",
                      FormatIpv4(iface.address).c_str(), static_cast<unsigned>(index));
        listing.append(header);
        listing.append("  Internet Address      Physical Address      Type\r\n");
        for (const auto& [address, entry] : iface.entries) {
            std::string line = "  ";
            AppendPadded(&line, FormatIpv4(address), 22);
            AppendPadded(&line, FormatArpMac(entry.mac), 22);
            AppendPadded(&line, entry.type == NeighbourType::kStatic ? "static" : "dynamic", 10);
            line.append("\r\n");
            listing.append(line);
        }
    }
    // Reached with no interfaces and also when none of them has an entry, as empty ones print no
    // header.
    if (listing.empty()) {
        listing = "No ARP Entries Found.\r\n";
    }
    return listing;
}
