// The simulated neighbour (ARP) table of the PC: per interface, the IPv4 addresses of its
// neighbours with their physical addresses. "arp -a" prints it and "netsh interface ip delete
// arpcache" empties it; tests and the simulated clients fill it. Thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/resolver.h"

using MacBytes = std::array<std::uint8_t, 6>;

enum class NeighbourType { kDynamic, kStatic };

struct SimNeighbour {
    Ipv4Address address{};
    MacBytes mac{};
    NeighbourType type = NeighbourType::kDynamic;
};

class SimNeighbourTable {
public:
    // Adds interface `index` with its own address, or gives an existing one a new address.
    void AddInterface(std::uint32_t index, const Ipv4Address& address);
    // Removes the interface and its entries; false when there is no such interface.
    bool RemoveInterface(std::uint32_t index);
    // Adds the entry of `address` to the interface, or replaces it; false when the interface
    // does not exist.
    bool AddEntry(std::uint32_t interfaceIndex, const Ipv4Address& address, const MacBytes& mac,
                  NeighbourType type = NeighbourType::kDynamic);
    // Removes one entry; false when it was not there.
    bool RemoveEntry(std::uint32_t interfaceIndex, const Ipv4Address& address);
    // Removes every entry with this physical address, on every interface; returns how many.
    std::size_t RemoveMac(const MacBytes& mac);
    // Removes every entry of every interface (the interfaces stay), as a cache flush does.
    void Flush();

    std::vector<SimNeighbour> Entries(std::uint32_t interfaceIndex) const;
    std::size_t EntryCount() const;

    // The table as "arp -a" prints it on Windows: a blank line and an "Interface: <address> ---
    // 0x<index>" line per interface that has entries (by index), the column heading, then one
    // line per entry (by address) with columns at 2, 24 and 46; CRLF line ends. An empty table
    // prints "No ARP Entries Found.".
    std::string RenderArpListing() const;

private:
    struct Interface {
        Ipv4Address address{};
        std::map<Ipv4Address, SimNeighbour> entries;
    };

    mutable std::mutex lock_;
    std::map<std::uint32_t, Interface> interfaces_;
};

// "192.168.137.1".
std::string FormatIpv4(const Ipv4Address& address);
// "0a-1b-2c-3d-4e-5f": lower case with dashes, as "arp -a" prints physical addresses.
std::string FormatArpMac(const MacBytes& mac);
