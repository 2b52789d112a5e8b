/*
 * Decides whether a packet survives one table's filter chain. Walk starts at a base chain;
 * WalkChain tests the rules in order and hands the verdict of a matching one to Apply, which calls
 * WalkChain again for jumps and gotos. An accept or a refusal ends the whole walk at once, while
 * falling off a chain goes back to the caller and, at the top, to the base chain's policy. The
 * tables are only read, so walks do not affect each other. The address parsers at the end produce
 * the closed ranges that Match::Test compares against.
 */
#include "platform/linux/sharing/firewall_model.h"

#include <algorithm>
#include <cstdlib>

namespace qm::lnx::fw {
namespace {

// Both wildcard styles are taken: '*' from nft and '+' from iptables. "eth+" compares three
// characters and matches "eth0"; a lone "+" matches every name, the empty one included.
bool NameMatches(const std::string& pattern, const std::string& name) {
    if (!pattern.empty() && (pattern.back() == '*' || pattern.back() == '+')) {
        return name.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    }
    return pattern == name;
}

bool AnyName(const std::vector<std::string>& patterns, const std::string& name) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& p) { return NameMatches(p, name); });
}

// Both ends belong to the range, so a single port 53 is stored as {53, 53}. An empty list matches
// nothing.
bool InRanges(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges,
              std::uint32_t value) {
    return std::any_of(ranges.begin(), ranges.end(),
                       [&](const auto& r) { return r.first <= value && value <= r.second; });
}

Tri Of(bool yes) {
    return yes ? Tri::kYes : Tri::kNo;
}

// What the packet's conntrack state is, as the state names of a match see it.
bool CtStateIs(const std::vector<std::string>& names, const std::string& state) {
    return std::find(names.begin(), names.end(), state) != names.end();
}

// The result of one rule or one chain. kFallThrough means that no final verdict was reached and
// the caller decides how to go on.
enum class Flow { kAccept, kRefuse, kFallThrough };

// The refusal has a meaning only when the flow is kRefuse.
struct Outcome {
    Flow flow = Flow::kFallThrough;
    Refusal refusal;
};

// Bounds the recursion, so chains that jump to each other in a loop still end. A jump at the limit
// is not followed and counts as falling through.
constexpr int kMaxDepth = 32;

// Declared ahead because Apply and WalkChain call each other.
Outcome WalkChain(const Table& table, const Chain& chain, const Packet& packet, int depth);

// Follows the verdict of rule `index`; kFallThrough means: go on with the next rule of
// `chain`, except for a goto or return, which `returns` reports.
Outcome Apply(const Table& table, const Chain& chain, int index, const Verdict& v,
              const Packet& packet, int depth, bool* returns) {
    const Rule& rule = chain.rules[static_cast<std::size_t>(index)];
    Outcome out;
    switch (v.action) {
        case Action::kNone:
            break;
        case Action::kAccept:
            out.flow = Flow::kAccept;
            break;
        case Action::kDrop:
        case Action::kReject:
            out.flow = Flow::kRefuse;
            // A rule with a verdict map is never unconditional, even with no matches: the
            // interface name looked up in the map is a condition too.
            out.refusal = {chain.name, index, v.action, rule.matches.empty() && !rule.vmapKey};
            break;
        case Action::kReturn:
            *returns = true;
            break;
        case Action::kJump:
        case Action::kGoto: {
            // The target may not exist in the table, as with LOG or MARK read from iptables text.
            // The outcome then stays kFallThrough and the next rule is tried.
            const Chain* target = table.Find(v.target);
            if (target != nullptr && depth < kMaxDepth) {
                // An accept or refusal from the target is passed up unchanged, so the reported
                // chain and index are those of the rule that refused, not of the jump.
                out = WalkChain(table, *target, packet, depth + 1);
            }
            // A goto does not come back here: falling off its chain returns from this one.
            if (out.flow == Flow::kFallThrough && v.action == Action::kGoto) {
                *returns = true;
            }
            break;
        }
    }
    return out;
}

Outcome WalkChain(const Table& table, const Chain& chain, const Packet& packet, int depth) {
    for (int i = 0; i < static_cast<int>(chain.rules.size()); ++i) {
        const Rule& rule = chain.rules[static_cast<std::size_t>(i)];
        // One kNo settles the rule and ends the loop. A kUnknown does not, since a later match may
        // still be a clear no.
        Tri all = Tri::kYes;
        for (const Match& m : rule.matches) {
            const Tri t = m.Test(packet);
            if (t == Tri::kNo) {
                all = Tri::kNo;
                break;
            }
            if (t == Tri::kUnknown) {
                all = Tri::kUnknown;
            }
        }
        if (all != Tri::kYes) {
            continue;
        }
        Verdict verdict = rule.verdict;
        if (rule.vmapKey) {
            const std::string& key = *rule.vmapKey == Match::Kind::kIif ? packet.iif : packet.oif;
            const auto hit = std::find_if(rule.vmap.begin(), rule.vmap.end(),
                                          [&](const auto& e) { return NameMatches(e.first, key); });
            // An interface the map does not list gets no verdict, and the walk goes on with the
            // next rule.
            if (hit == rule.vmap.end()) {
                continue;
            }
            verdict = hit->second;
        }
        bool returns = false;
        const Outcome out = Apply(table, chain, i, verdict, packet, depth, &returns);
        // On a return or a finished goto the outcome is still kFallThrough, so the chain that
        // jumped here continues after its jump.
        if (out.flow != Flow::kFallThrough || returns) {
            return out;
        }
    }
    return {};
}

}  // namespace

// The early returns are answers that negation must not turn round: a match that cannot apply stays
// kNo and an unknown one stays kUnknown, with or without "!=".
Tri Match::Test(const Packet& p) const {
    Tri t = Tri::kUnknown;
    switch (kind) {
        case Kind::kIif:
            t = Of(AnyName(names, p.iif));
            break;
        case Kind::kOif:
            if (p.hook == Hook::kInput) {
                return Tri::kNo;  // no output interface yet: nft and iptables never match
            }
            t = Of(AnyName(names, p.oif));
            break;
        case Kind::kL4:
            t = Of(std::find(names.begin(), names.end(), p.l4) != names.end());
            break;
        case Kind::kSport:
        case Kind::kDport:
            // A port of another transport is no match at all, negated or not (the protocol
            // is an implicit condition of the port).
            if (!proto.empty() && proto != p.l4) {
                return Tri::kNo;
            }
            t = Of(InRanges(ranges,
                            static_cast<std::uint32_t>(kind == Kind::kSport ? p.sport : p.dport)));
            break;
        case Kind::kCtState:
            t = Of(CtStateIs(names, p.ct));
            break;
        case Kind::kSaddr:
            t = Of(InRanges(ranges, p.saddr));
            break;
        case Kind::kDaddr:
            t = Of(InRanges(ranges, p.daddr));
            break;
        case Kind::kDaddrType:
            t = Of(std::find(names.begin(), names.end(), p.daddrType) != names.end());
            break;
        case Kind::kNever:
            return Tri::kNo;
        case Kind::kUnknown:
            // A condition on a header of another transport cannot hold either way.
            return !proto.empty() && proto != p.l4 ? Tri::kNo : Tri::kUnknown;
    }
    if (negate) {
        t = t == Tri::kYes ? Tri::kNo : Tri::kYes;
    }
    return t;
}

// The pointer leads into the table's own vector and is valid only until chains are added or the
// table is moved or destroyed.
const Chain* Table::Find(const std::string& chainName) const {
    for (const Chain& c : chains) {
        if (c.name == chainName) {
            return &c;
        }
    }
    return nullptr;
}

bool Table::HasChainStartingWith(const std::string& prefix) const {
    return std::any_of(chains.begin(), chains.end(),
                       [&](const Chain& c) { return c.name.rfind(prefix, 0) == 0; });
}

std::optional<Refusal> Walk(const Table& table, const Chain& base, const Packet& packet) {
    const Outcome out = WalkChain(table, base, packet, 0);
    if (out.flow == Flow::kRefuse) {
        return out.refusal;
    }
    // The policy counts only for the base chain and only after the whole walk fell through. Index
    // -1 tells ReasonOf that no rule was involved.
    if (out.flow == Flow::kFallThrough && base.dropPolicy) {
        return Refusal{base.name, -1, Action::kDrop, true};
    }
    return std::nullopt;
}

bool ParseIpv4(const std::string& text, std::uint32_t* address) {
    std::uint32_t value = 0;
    std::size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        if (at >= text.size() || text[at] < '0' || text[at] > '9') {
            return false;
        }
        std::uint32_t octet = 0;
        std::size_t digits = 0;
        // Stopping after three digits keeps the octet at 999 or less. A fourth digit is left in
        // place and fails the check for the dot or for the end of the text.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 3) {
            octet = octet * 10 + static_cast<std::uint32_t>(text[at] - '0');
            ++at;
            ++digits;
        }
        if (octet > 255) {
            return false;
        }
        value = (value << 8) | octet;
        if (part < 3) {
            if (at >= text.size() || text[at] != '.') {
                return false;
            }
            ++at;
        }
    }
    if (at != text.size()) {
        return false;
    }
    *address = value;
    return true;
}

bool ParseIpv4Range(const std::string& text, std::pair<std::uint32_t, std::uint32_t>* range) {
    const auto slash = text.find('/');
    std::uint32_t base = 0;
    if (!ParseIpv4(text.substr(0, slash), &base)) {
        return false;
    }
    int length = 32;
    if (slash != std::string::npos) {
        const std::string digits = text.substr(slash + 1);
        if (digits.empty() || digits.size() > 2 ||
            digits.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        length = std::atoi(digits.c_str());
        if (length > 32) {
            return false;
        }
    }
    const std::uint32_t mask = length == 0 ? 0 : ~std::uint32_t{0} << (32 - length);
    *range = {base & mask, (base & mask) | ~mask};
    return true;
}

}  // namespace qm::lnx::fw
