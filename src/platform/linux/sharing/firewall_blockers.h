// Which other firewall would stop the hotspot: DHCP and DNS from the clients to this computer,
// the clients' connections out through the public interface, and the replies back. Each
// blocker names who owns the rules (firewalld, ufw, Docker, iptables, iptables-legacy or a
// plain nftables table), the table and chain, why, and the commands that allow the traffic.
#pragma once

#include <string>
#include <vector>

#include "platform/linux/sharing/firewall_model.h"
#include "platform/linux/sharing/nft_rules.h"

namespace qm::lnx {

struct FirewallBlocker {
    std::string owner;   // "firewalld", "ufw", "Docker", "iptables", "iptables-legacy", "nftables"
    std::string family;  // of the table: "ip" or "inet"
    std::string table;
    std::string chain;                  // the base chain that refuses the traffic
    std::string traffic;                // what it stops, in words
    std::string reason;                 // how: its policy, or the rule that drops or rejects
    std::vector<std::string> commands;  // what allows the traffic

    // One line for the event log.
    std::string Message() const;
    bool operator==(const FirewallBlocker&) const = default;
};

// The blockers among `tables` (any source) for `pair`, our own table `ip <ourTable>` left out.
// Needs the private interface; the forwarding paths are checked only with a public one too.
std::vector<FirewallBlocker> FindFirewallBlockers(const std::vector<fw::Table>& tables,
                                                  const SharedPair& pair,
                                                  const std::string& ourTable);

}  // namespace qm::lnx
