// Our nftables table: masquerading out of the public interface and the forward rules of the
// private side. The table is the record of what is shared: it is written whole in one
// transaction and read back from the kernel.
#pragma once

#include <string>
#include <vector>

namespace qm::lnx {

struct SharedPair {
    std::string publicInterface;   // "" when none
    std::string privateInterface;  // "" when none
    bool operator==(const SharedPair&) const = default;
};

// The nft script that replaces table `ip <table>` by one for `pair` (or removes it when the
// pair is empty). Interface names must be safe (IsSafeInterfaceName); "" is returned otherwise.
std::string BuildSharingRuleset(const std::string& table, const SharedPair& pair);

// Reads `nft list table ip <table>` output back into a pair.
SharedPair ParseSharingTable(const std::string& listing);

// From `nft list ruleset` output: "family table/chain" of every IPv4-relevant (ip, inet) base
// chain on the forward hook with policy drop, outside table `ip <ourTable>`.
std::vector<std::string> FindDroppingForwardChains(const std::string& ruleset,
                                                   const std::string& ourTable);

}  // namespace qm::lnx
