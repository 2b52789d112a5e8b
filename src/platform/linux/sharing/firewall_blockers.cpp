/*
 * Tests a hotspot against foreign firewall rules by walking sample packets through them and
 * describing what gets refused. FindFirewallBlockers builds the paths, sends each packet through
 * every foreign base chain on the same hook with fw::Walk, and folds the refusals of one chain
 * into one blocker. The table's shape decides the owner, and the owner picks both the wording of
 * the reason and the commands. The commands are only returned as text; nothing here runs them or
 * changes a rule.
 */
#include "platform/linux/sharing/firewall_blockers.h"

#include <optional>

namespace qm::lnx {
namespace {

using fw::Action;
using fw::Hook;
using fw::Packet;
using fw::Refusal;
using fw::Table;

// Stand-ins for the traffic of a client (192.168.137.50) and a server beyond the public
// interface (a documentation address: only walked through the rules, never sent).
constexpr std::uint32_t kClient = (192u << 24) | (168u << 16) | (137u << 8) | 50u;
constexpr std::uint32_t kHotspot = (192u << 24) | (168u << 16) | (137u << 8) | 1u;
constexpr std::uint32_t kServer = (198u << 24) | (51u << 16) | (100u << 8) | 10u;

// The first two paths use the input hook and the last two the forward hook. When several paths are
// refused by one chain, the earliest one tried supplies the reason.
enum class Path { kDhcp, kDns, kOut, kBack };

Packet PacketOf(Path path, const SharedPair& pair) {
    switch (path) {
        case Path::kDhcp:
            return {Hook::kInput, pair.privateInterface, "",   "udp", 68, 67, 0,
                    0xffffffffu,  "broadcast",           "new"};
        case Path::kDns:
            // Port 40000 stands for a client's ephemeral port. The lookup goes to the hotspot's
            // own address, so the address type is "local" rather than "broadcast".
            return {Hook::kInput, pair.privateInterface,
                    "",           "udp",
                    40000,        53,
                    kClient,      kHotspot,
                    "local",      "new"};
        case Path::kOut:
            return {Hook::kForward,
                    pair.privateInterface,
                    pair.publicInterface,
                    "tcp",
                    40000,
                    443,
                    kClient,
                    kServer,
                    "unicast",
                    "new"};
        case Path::kBack:
            // Leaves the switch for the return below, which gives the function a result on every
            // way out.
            break;
    }
    // The reply mirrors kOut: interfaces, ports and addresses are swapped and the state is
    // "established". A chain that accepts only established traffic thus passes this packet and
    // still refuses kOut.
    return {Hook::kForward,
            pair.publicInterface,
            pair.privateInterface,
            "tcp",
            443,
            40000,
            kServer,
            kClient,
            "unicast",
            "established"};
}

// Chain names are compared in exact case, so an nftables table "ip filter" with a chain called
// "input" stays a plain nftables table. A legacy table qualifies whatever chains it has.
bool IsIptablesTable(const Table& t) {
    return t.legacy || (t.family == "ip" && t.name == "filter" &&
                        (t.Find("INPUT") != nullptr || t.Find("FORWARD") != nullptr));
}

// The order of the tests matters because Docker, ufw and hand-written rules can share one filter
// table. With both DOCKER-USER and ufw- chains present, the forward hook is credited to Docker and
// the input hook to ufw.
std::string OwnerOf(const Table& t, Hook hook) {
    if (!t.legacy && t.name == "firewalld") {
        return "firewalld";
    }
    if (IsIptablesTable(t)) {
        if (hook == Hook::kForward && t.Find("DOCKER-USER") != nullptr) {
            return "Docker";
        }
        if (t.HasChainStartingWith("ufw-")) {
            return "ufw";
        }
        return t.legacy ? "iptables-legacy" : "iptables";
    }
    return "nftables";
}

std::string ReasonOf(const std::string& owner, const Table& t, const std::string& base, Hook hook,
                     const Refusal& r) {
    // A refusal inside a ufw-skip-to-policy- chain carries a real rule index, yet it expresses the
    // default policy, so it is worded like one.
    const bool byPolicy =
        r.rule < 0 || (owner == "ufw" && r.chain.rfind("ufw-skip-to-policy-", 0) == 0);
    if (owner == "ufw" && byPolicy) {
        return hook == Hook::kInput ? "ufw's default incoming policy is deny"
                                    : "ufw's default routed policy is deny";
    }
    if (owner == "Docker" && r.rule < 0) {
        return "Docker sets the forward policy to drop";
    }
    if (r.rule < 0) {
        return "its policy is drop";
    }
    const std::string verb = r.action == Action::kReject ? "rejects" : "drops";
    const fw::Chain* chain = t.Find(r.chain);
    // Rule indexes start at 0: in a chain of five rules, index 4 gives 4 + 1 == 5 and is the last.
    // The "ends in" wording also needs the base chain itself and a rule without conditions,
    // otherwise it would claim too much.
    const bool last = chain != nullptr && r.rule + 1 == static_cast<int>(chain->rules.size());
    if (r.chain == base && last && r.unconditional) {
        return std::string("it ends in a rule that ") + verb + " everything not allowed before";
    }
    // The index is shown counted from one, so index 2 reads as "rule 3".
    return "rule " + std::to_string(r.rule + 1) + " of chain " + r.chain + " " + verb + " it";
}

// The commands follow the owner's own tool, since a rule put in behind a manager's back is not
// part of that manager's configuration. The interface names are pasted in as they are, and only
// the base chain is ever named, even if the refusal came from a chain it jumps to.
std::vector<std::string> CommandsFor(const std::string& owner, const Table& t,
                                     const std::string& base, Hook hook, const SharedPair& pair) {
    const std::string& priv = pair.privateInterface;
    const std::string& pub = pair.publicInterface;
    const std::string iptables = t.legacy ? "iptables-legacy" : "iptables";
    const std::string established = " -m conntrack --ctstate RELATED,ESTABLISHED -j ACCEPT";
    if (owner == "firewalld") {
        // A zone that accepts everything from the interface: one that every firewalld has.
        return {"firewall-cmd --zone=trusted --change-interface=" + priv};
    }
    if (owner == "ufw") {
        if (hook == Hook::kInput) {
            return {"ufw allow in on " + priv + " to any port 67 proto udp",
                    "ufw allow in on " + priv + " to any port 53"};
        }
        return {"ufw route allow in on " + priv + " out on " + pub};
    }
    if (owner == "Docker") {
        // -I puts a rule at the top of the chain, ahead of later drops. The second command admits
        // only replies from the public side, not new connections.
        return {iptables + " -I DOCKER-USER -i " + priv + " -o " + pub + " -j ACCEPT",
                iptables + " -I DOCKER-USER -i " + pub + " -o " + priv + established};
    }
    if (owner == "iptables" || owner == "iptables-legacy") {
        if (hook == Hook::kInput) {
            return {iptables + " -I " + base + " -i " + priv +
                    " -p udp -m multiport --dports 53,67 -j ACCEPT"};
        }
        return {iptables + " -I " + base + " -i " + priv + " -o " + pub + " -j ACCEPT",
                iptables + " -I " + base + " -i " + pub + " -o " + priv + established};
    }
    // "insert" places the rule at the start of the chain; "add" would append it after the rule
    // that refuses the packet, where it would never be reached.
    const std::string insert = "nft insert rule " + t.family + " " + t.name + " " + base + " ";
    if (hook == Hook::kInput) {
        return {insert + "iifname \"" + priv + "\" udp dport { 53, 67 } accept"};
    }
    return {insert + "iifname \"" + priv + "\" oifname \"" + pub + "\" accept",
            insert + "iifname \"" + pub + "\" oifname \"" + priv +
                "\" ct state established,related accept"};
}

// A base chain has one hook, so the list holds either input paths or forwarding paths, not a mix.
// It must not be empty: an empty list would fall through to the text about replies.
std::string TrafficOf(const std::vector<Path>& stopped, const SharedPair& pair) {
    const auto has = [&](Path p) {
        for (Path s : stopped) {
            if (s == p) {
                return true;
            }
        }
        return false;
    };
    if (has(Path::kDhcp) || has(Path::kDns)) {
        const std::string what = has(Path::kDhcp) && has(Path::kDns) ? "DHCP and DNS"
                                 : has(Path::kDhcp)                  ? "DHCP"
                                                                     : "DNS";
        return what + " from the hotspot's clients (" + pair.privateInterface +
               ") to this computer";
    }
    if (has(Path::kOut) && has(Path::kBack)) {
        return "forwarding between " + pair.privateInterface + " and " + pair.publicInterface;
    }
    if (has(Path::kOut)) {
        return "the clients' connections out through " + pair.publicInterface;
    }
    return "replies from " + pair.publicInterface + " to the clients";
}

}  // namespace

// With two commands the end reads "To allow it: first; second". Without commands that part is left
// out altogether.
std::string FirewallBlocker::Message() const {
    std::string text = owner + ": table " + family + " " + table + ", chain " + chain + " stops " +
                       traffic + " (" + reason + ").";
    if (!commands.empty()) {
        text += " To allow it: ";
        for (std::size_t i = 0; i < commands.size(); ++i) {
            text += (i == 0 ? "" : "; ") + commands[i];
        }
    }
    return text;
}

// Yields at most one blocker for each base chain, in the order of the tables and their chains.
std::vector<FirewallBlocker> FindFirewallBlockers(const std::vector<fw::Table>& tables,
                                                  const SharedPair& pair,
                                                  const std::string& ourTable) {
    std::vector<FirewallBlocker> found;
    if (pair.privateInterface.empty()) {
        return found;
    }
    std::vector<Path> paths = {Path::kDhcp, Path::kDns};
    if (!pair.publicInterface.empty()) {
        paths.push_back(Path::kOut);
        paths.push_back(Path::kBack);
    }
    for (const Table& table : tables) {
        // A legacy table is checked even if its family and name equal ours, because our own table
        // lives in nftables.
        if (!table.legacy && table.family == kTableFamily && table.name == ourTable) {
            continue;
        }
        for (const fw::Chain& base : table.chains) {
            // Chains without a hook see packets only through jumps, which the walk follows from
            // the base chain.
            if (!base.hook) {
                continue;
            }
            std::vector<Path> stopped;
            std::optional<Refusal> first;
            for (Path path : paths) {
                const Packet packet = PacketOf(path, pair);
                if (packet.hook != *base.hook) {
                    continue;
                }
                if (auto refusal = fw::Walk(table, base, packet)) {
                    stopped.push_back(path);
                    // Only the first refusal is kept. If DHCP and DNS are dropped by different
                    // rules, the traffic names both but the reason describes the DHCP one.
                    if (!first) {
                        first = refusal;
                    }
                }
            }
            if (stopped.empty()) {
                continue;
            }
            FirewallBlocker b;
            b.owner = OwnerOf(table, *base.hook);
            b.family = table.family;
            b.table = table.name;
            b.chain = base.name;
            b.traffic = TrafficOf(stopped, pair);
            // The refusal is set here, since it is filled together with the first entry of the
            // stopped list.
            b.reason = ReasonOf(b.owner, table, base.name, *base.hook, *first);
            if (table.legacy) {
                b.reason += "; iptables-legacy rules, not shown by nft";
            }
            b.commands = CommandsFor(b.owner, table, base.name, *base.hook, pair);
            found.push_back(std::move(b));
        }
    }
    return found;
}

}  // namespace qm::lnx
