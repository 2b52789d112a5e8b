/*
 * Decides whether a name can be given to our nftables table and, if not, says why in words that
 * finish a sentence. The form is checked first, so the two lookups after it and the messages that
 * quote the name deal with plain ASCII words. The first objection found is the one returned.
 * Nothing is kept between calls, so the answer depends on the name alone.
 */
#include "platform/linux/sharing/nft_table_name.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace qm::lnx {
namespace {

// Tables of other programs, compared without regard to case: iptables-nft's and ebtables-nft's
// tables, and those of firewalld, container and VM managers and intrusion blockers.
constexpr std::string_view kOtherProgramsTables[] = {"filter",    "nat",
                                                     "mangle",    "raw",
                                                     "security",  "broute",
                                                     "firewalld", "firewalld_policy_drop",
                                                     "docker",    "docker_bridges",
                                                     "libvirt",   "libvirt_network",
                                                     "netavark",  "podman",
                                                     "lxd",       "incus",
                                                     "crowdsec",  "crowdsec6",
                                                     "sshguard",  "fail2ban",
                                                     "f2b_table", "kube_proxy",
                                                     "cilium",    "ufw",
                                                     "nm_shared"};

// Words that nft 1.0 reads as part of its language where a table's name is expected.
constexpr std::string_view kNftWords[] = {
    "accept",     "add",      "ah",        "all",      "and",      "arp",      "bridge",
    "cgroup",     "chain",    "comment",   "comp",     "constant", "continue", "counter",
    "cpu",        "create",   "ct",        "day",      "dccp",     "define",   "delete",
    "describe",   "device",   "devices",   "dnat",     "drop",     "dst",      "dup",
    "dynamic",    "ecn",      "element",   "elements", "esp",      "ether",    "exists",
    "expires",    "export",   "exthdr",    "fib",      "flags",    "flow",     "flowtable",
    "flush",      "frag",     "fwd",       "get",      "goto",     "handle",   "hbh",
    "hook",       "hour",     "ibriport",  "ibrname",  "icmp",     "icmpv6",   "igmp",
    "iif",        "iifgroup", "iifname",   "iiftype",  "import",   "include",  "index",
    "inet",       "insert",   "interval",  "ip",       "ip6",      "ipsec",    "jhash",
    "jump",       "limit",    "list",      "log",      "lt",       "map",      "mark",
    "masquerade", "meta",     "meter",     "mh",       "missing",  "monitor",  "netdev",
    "nftrace",    "not",      "notrack",   "numgen",   "obriport", "obrname",  "offload",
    "oif",        "oifgroup", "oifname",   "oiftype",  "or",       "osf",      "pkttype",
    "policy",     "position", "priority",  "queue",    "quota",    "random",   "redefine",
    "redirect",   "reject",   "rename",    "replace",  "reset",    "return",   "rt",
    "rt0",        "rt2",      "rtclassid", "rule",     "ruleset",  "sctp",     "secmark",
    "set",        "size",     "skgid",     "skuid",    "snat",     "socket",   "srh",
    "symhash",    "synproxy", "table",     "tcp",      "th",       "time",     "timeout",
    "tproxy",     "type",     "typeof",    "udp",      "udplite",  "undefine", "update",
    "vlan",       "vmap",     "xt",
};

// ASCII letters whatever the locale, which std::isalpha would not promise.
bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

// The two lists are compared differently. "Docker" is lowered to "docker" and refused as another
// program's table, while "Chain" passes where "chain" is refused, because nft's keywords are lower
// case and its language tells case apart.
std::string NftTableNameProblem(std::string_view name) {
    // The test for an empty name must stand before name[0]. A name of 32 characters passes and one
    // of 33 does not.
    if (name.empty() || name.size() > 32 || !IsLetter(name[0]) ||
        !std::all_of(name.begin(), name.end(),
                     [](char c) { return IsLetter(c) || (c >= '0' && c <= '9') || c == '_'; })) {
        return "must be a letter followed by up to 31 letters, digits or underscores";
    }
    // A lowered copy for the lookup; `name` itself stays as written for the message and for the
    // word list.
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // BuildSharingRuleset starts its script by deleting the table of this name in the families ip
    // and inet, so a clash here would wipe out another program's rules.
    if (std::find(std::begin(kOtherProgramsTables), std::end(kOtherProgramsTables), lower) !=
        std::end(kOtherProgramsTables)) {
        return "must not be the name of another program's table (" + std::string(name) +
               "): a start of the service removes the table of that name";
    }
    // Looked up as written. A word such as "counter" would reach nft where the script needs a
    // name, and the whole script would be refused.
    if (std::find(std::begin(kNftWords), std::end(kNftWords), name) != std::end(kNftWords)) {
        return "must not be a word of nft's language (" + std::string(name) + ")";
    }
    // Empty means accepted; BuildSharingRuleset tests for exactly that before it writes anything.
    return {};
}

}  // namespace qm::lnx
