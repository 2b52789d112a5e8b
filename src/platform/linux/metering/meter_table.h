// The clients' meter: an nftables table of its own (family inet, beside the sharing table, so
// rewriting either leaves the other alone) whose forward chain, on the hotspot's interface,
// drops what goes over a device's rate (a limit object per device and direction, looked up
// by its address) or its data cap (a quota object shared by both directions), then counts
// what is forwarded from and to each address (dynamic sets with counters, so counting starts
// with a device's first packet, whenever the service looks) and for all together. The rules
// run after the sharing table's (a higher priority number): only what sharing lets through
// is counted.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/metering/client_limits.h"

namespace qm::lnx {

// The meter table that goes with the sharing table `sharingTable`.
std::string MeterTableName(const std::string& sharingTable);

// The table as the kernel holds it.
struct MeterListing {
    std::map<std::string, std::uint64_t> sent;      // dotted address: bytes forwarded from it
    std::map<std::string, std::uint64_t> received;  // dotted address: bytes forwarded to it
    // Dotted address: the limit or quota object it is mapped to.
    std::map<std::string, std::string> upLimits;
    std::map<std::string, std::string> downLimits;
    std::map<std::string, std::string> caps;
    std::map<std::string, std::uint64_t> limits;  // object name: bytes per second
    struct Quota {
        std::uint64_t bytes = 0;
        std::uint64_t used = 0;
        friend bool operator==(const Quota&, const Quota&) = default;
    };
    std::map<std::string, Quota> quotas;  // object name
    std::uint64_t sentTotal = 0;
    std::uint64_t receivedTotal = 0;

    friend bool operator==(const MeterListing&, const MeterListing&) = default;
};

// The nft script that makes the table anew for the hotspot interface `interfaceName` (every
// counter at zero, no limit). "" for a table or interface name nft could misread.
std::string BuildMeterTable(const std::string& table, const std::string& interfaceName);
// The nft script that removes the table (none there: nothing happens).
std::string RemoveMeterTableScript(const std::string& table);

// Reads `nft -j list table inet <table>`. False for text that is not such a listing.
bool ParseMeterListing(std::string_view json, MeterListing* listing);

// A connected device as the meter should hold it.
struct MeterWish {
    MacAddress mac{};
    std::string address;   // dotted
    bool restart = false;  // its counts begin anew (it joined again, or took another's address)
    ClientLimit limit;     // its rates and cap (the mac is not read)
};

// The names of a device's objects: "u_" (rate from it), "d_" (rate to it), "q_" (its cap),
// then the MAC's twelve hex digits.
std::string MeterObjectName(char kind, const MacAddress& mac);

// The commands, one nft transaction, that bring the table from `now` to `wishes`: the counts
// of addresses no wished device holds and of restarted devices removed; each wished device's
// rates and cap as objects mapped from its address (a changed rate or cap replaces its object;
// a changed cap keeps what its quota has counted; a new quota starts from what the device has
// been counted since it joined). A device that is not connected keeps its quota while `book`
// still gives it that cap, so that leaving and joining again does not start a cap anew; its
// other objects go. "" when nothing is to change.
std::string PlanMeterChanges(const std::string& table, const MeterListing& now,
                             const std::vector<MeterWish>& wishes,
                             const std::vector<ClientLimit>& book);

}  // namespace qm::lnx
