// Other firewalls' rules as far as they matter to a hotspot: the filter chains on the input and
// forward hooks of IPv4 (nftables tables of family ip and inet, iptables' filter table), and
// the walk of one packet through them. The model comes from `nft -j list ruleset` or from
// `iptables-save` text (firewall_sources.h). A condition the model does not understand is
// "unknown": a rule that needs one is passed over, so the walk neither counts on an accept it
// cannot be sure of nor blames a drop that may not apply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qm::lnx::fw {

enum class Hook { kInput, kForward };

// One IPv4 packet: where it comes in and goes out, its transport and its conntrack state.
struct Packet {
    Hook hook = Hook::kInput;
    std::string iif;
    std::string oif;  // "" on the input hook
    std::string l4;   // "udp" or "tcp"
    int sport = 0;
    int dport = 0;
    std::uint32_t saddr = 0;  // host byte order
    std::uint32_t daddr = 0;
    std::string daddrType;  // "local", "broadcast" or "unicast" (routed elsewhere)
    std::string ct;         // "new" or "established"
};

enum class Tri { kNo, kYes, kUnknown };

struct Match {
    enum class Kind {
        kIif,        // names: interface names, a trailing '*' matches a prefix
        kOif,        //   (same)
        kL4,         // names: "udp", "tcp", ...
        kSport,      // ranges; proto: "udp", "tcp" or "" for either
        kDport,      //   (same)
        kCtState,    // names: "new", "established", "related", "invalid", "untracked"
        kSaddr,      // ranges of addresses
        kDaddr,      //   (same)
        kDaddrType,  // names: "local", "broadcast", "multicast", "unicast", ...
        kNever,      // cannot be true for an IPv4 packet (an IPv6 header field, say)
        kUnknown,    // proto set: a condition on that transport's header (no for others)
    };
    Kind kind = Kind::kUnknown;
    bool negate = false;
    std::vector<std::string> names;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
    std::string proto;

    Tri Test(const Packet& p) const;
};

enum class Action { kNone, kAccept, kDrop, kReject, kJump, kGoto, kReturn };

struct Verdict {
    Action action = Action::kNone;
    std::string target;  // the chain of a jump or goto
};

struct Rule {
    std::vector<Match> matches;  // all must hold
    Verdict verdict;
    // A verdict map on the input or output interface name (nft `iifname vmap { ... }`).
    std::optional<Match::Kind> vmapKey;
    std::vector<std::pair<std::string, Verdict>> vmap;
};

struct Chain {
    std::string name;
    std::optional<Hook> hook;  // set for a filter base chain on one of our hooks
    bool dropPolicy = false;
    std::vector<Rule> rules;
};

struct Table {
    std::string family;  // "ip" or "inet"
    std::string name;
    bool legacy = false;  // from iptables-legacy, out of nft's sight
    // Holds iptables extensions that nft's JSON does not open up (iptables-nft's table):
    // iptables-nft-save tells its rules in full.
    bool xtExtensions = false;
    std::vector<Chain> chains;

    const Chain* Find(const std::string& chainName) const;
    bool HasChainStartingWith(const std::string& prefix) const;
};

// Where a walk ended with the packet refused.
struct Refusal {
    std::string chain;  // the chain of the refusing rule (the base chain for its policy)
    int rule = -1;      // index of the rule in that chain; -1: the base chain's drop policy
    Action action = Action::kDrop;  // kDrop or kReject
    bool unconditional = false;     // a rule with no condition (or the policy)
};

// Walks `packet` through base chain `base` of `table` (jumps, gotos, returns and verdict maps
// followed). Empty when the chain lets it pass (accepted or left to an accept policy).
std::optional<Refusal> Walk(const Table& table, const Chain& base, const Packet& packet);

// "192.168.137.1" to host byte order; false when the text is not a dotted quad.
bool ParseIpv4(const std::string& text, std::uint32_t* address);
// An address or "a.b.c.d/len" as a closed range; false when it is neither.
bool ParseIpv4Range(const std::string& text, std::pair<std::uint32_t, std::uint32_t>* range);

}  // namespace qm::lnx::fw
