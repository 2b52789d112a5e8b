/*
 * Turns the system's firewall listings into the table model. ReadSystemTables runs the tools it
 * finds and feeds their output to two parsers, one for nft's JSON and one for iptables-save text.
 * Both build rules on one principle: whatever cannot be read becomes a Match of kind kUnknown,
 * which makes the walk pass over the rule. Tables and chains have to be listed before the rules
 * that belong to them, because each rule is attached by name to a chain already stored. The order
 * of the rules is kept, since verdicts and reported indexes depend on it.
 */
#include "platform/linux/sharing/firewall_sources.h"

#include <unistd.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/linux/common/child_process.h"

namespace qm::lnx::fw {
namespace {

using nlohmann::json;
using Kind = Match::Kind;

// ---- nftables JSON ----

const std::vector<std::string> kTransports = {"udp", "tcp"};
// Transport headers other than UDP and TCP: a condition on them never holds for our packets.
const std::vector<std::string> kOtherTransports = {"icmp", "icmpv6", "sctp",    "dccp", "esp",
                                                   "ah",   "comp",   "udplite", "igmp"};

bool Contains(const std::vector<std::string>& list, const std::string& s) {
    for (const std::string& e : list) {
        if (e == s) {
            return true;
        }
    }
    return false;
}

// The elements of a right-hand side: a value, an anonymous set or a plain array. False for a
// named set ("@name") or anything else that cannot be seen here.
bool Elements(const json& right, std::vector<json>* out) {
    if (right.is_string()) {
        if (right.get<std::string>().rfind('@', 0) == 0) {
            return false;
        }
        out->push_back(right);
        return true;
    }
    // A prefix or range object counts as one element and is opened later by AddressRanges or
    // PortRanges.
    if (right.is_number() || (right.is_object() && !right.contains("set"))) {
        out->push_back(right);
        return true;
    }
    const json& list = right.is_object() ? right["set"] : right;
    if (!list.is_array()) {
        return false;
    }
    for (const json& e : list) {
        out->push_back(e);
    }
    return true;
}

// Other protocol numbers get a made-up name such as "#47". It equals neither "udp" nor "tcp", so
// the match gives a definite answer instead of an unknown one.
std::string L4Name(const json& v) {
    if (v.is_number_integer()) {
        switch (v.get<int>()) {
            case 6:
                return "tcp";
            case 17:
                return "udp";
            default:
                return "#" + std::to_string(v.get<int>());
        }
    }
    return v.is_string() ? v.get<std::string>() : std::string();
}

// On false the output may already hold some names. The callers then leave the kind at kUnknown,
// for which Test does not look at names.
bool Names(const std::vector<json>& elements, bool l4, std::vector<std::string>* names) {
    for (const json& e : elements) {
        if (l4) {
            names->push_back(L4Name(e));
        } else if (e.is_string()) {
            names->push_back(e.get<std::string>());
        } else {
            return false;
        }
    }
    return true;
}

// Port 53 becomes {53, 53} and a range keeps its two ends. One unreadable element fails the whole
// list, because a partial list could turn into a false "no match".
bool PortRanges(const std::vector<json>& elements,
                std::vector<std::pair<std::uint32_t, std::uint32_t>>* ranges) {
    for (const json& e : elements) {
        if (e.is_number_unsigned()) {
            ranges->emplace_back(e.get<std::uint32_t>(), e.get<std::uint32_t>());
        } else if (e.is_object() && e.contains("range") && e["range"].is_array() &&
                   e["range"].size() == 2 && e["range"][0].is_number_unsigned() &&
                   e["range"][1].is_number_unsigned()) {
            ranges->emplace_back(e["range"][0].get<std::uint32_t>(),
                                 e["range"][1].get<std::uint32_t>());
        } else {
            return false;
        }
    }
    return true;
}

// Accepts a single address, a prefix or a range with both ends given. An IPv6 address fails to
// parse, which leaves the condition unknown.
bool AddressRanges(const std::vector<json>& elements,
                   std::vector<std::pair<std::uint32_t, std::uint32_t>>* ranges) {
    for (const json& e : elements) {
        std::pair<std::uint32_t, std::uint32_t> r;
        if (e.is_string() && ParseIpv4Range(e.get<std::string>(), &r)) {
            ranges->push_back(r);
        } else if (e.is_object() && e.contains("prefix") && e["prefix"].is_object() &&
                   e["prefix"]["addr"].is_string() && e["prefix"]["len"].is_number_unsigned() &&
                   ParseIpv4Range(e["prefix"]["addr"].get<std::string>() + "/" +
                                      std::to_string(e["prefix"]["len"].get<unsigned>()),
                                  &r)) {
            ranges->push_back(r);
        } else if (e.is_object() && e.contains("range") && e["range"].is_array() &&
                   e["range"].size() == 2 && e["range"][0].is_string() &&
                   e["range"][1].is_string()) {
            // The ends are parsed as plain addresses, so a prefix length inside a range is
            // refused.
            std::uint32_t lo = 0;
            std::uint32_t hi = 0;
            if (!ParseIpv4(e["range"][0].get<std::string>(), &lo) ||
                !ParseIpv4(e["range"][1].get<std::string>(), &hi)) {
                return false;
            }
            ranges->emplace_back(lo, hi);
        } else {
            return false;
        }
    }
    return true;
}

// One `match` statement.
Match MatchFromNft(const json& m) {
    // Starts out as kUnknown. Each branch sets the kind only once its operands were read in full,
    // so every return on the way is a valid answer.
    Match out;
    const std::string op = m.value("op", "");
    // Where the key is missing a null value takes its place, and the reference keeps that
    // temporary alive to the end of the function.
    const json& left = m.contains("left") ? m["left"] : json();
    const json& right = m.contains("right") ? m["right"] : json();
    if (op != "==" && op != "!=" && op != "in") {
        return out;  // comparisons by order or bits: unknown
    }
    // Set before the kind is known. This does no harm for kUnknown and kNever, where Test returns
    // before it looks at the negation.
    out.negate = op == "!=";
    std::vector<json> elements;
    // False for a named set, whose members are not in the statement. The branches below then leave
    // the kind unknown.
    const bool seen = Elements(right, &elements);
    if (left.is_object() && left.contains("meta") && left["meta"].is_object()) {
        const std::string key = left["meta"].value("key", "");
        if (key == "nfproto" && seen && elements.size() == 1 && elements[0].is_string()) {
            // Every packet we walk is IPv4 over UDP or TCP: the match always or never holds.
            const bool holds = (elements[0].get<std::string>() == "ipv4") != out.negate;
            // The negation is already worked into the result and must not be applied twice. "!=
            // ipv4" gives kNever, while "== ipv4" becomes a kL4 match on both transports, which
            // each of our packets passes.
            out.negate = false;
            out.kind = holds ? Kind::kL4 : Kind::kNever;
            out.names = kTransports;
            return out;
        }
        if ((key == "iifname" || key == "oifname") && seen && Names(elements, false, &out.names)) {
            out.kind = key == "iifname" ? Kind::kIif : Kind::kOif;
        } else if (key == "l4proto" && seen && Names(elements, true, &out.names)) {
            out.kind = Kind::kL4;
        }
        return out;
    }
    if (left.is_object() && left.contains("ct") && left["ct"].is_object()) {
        if (left["ct"].value("key", "") == "state" && seen && Names(elements, false, &out.names)) {
            out.kind = Kind::kCtState;
        }
        return out;
    }
    if (left.is_object() && left.contains("fib") && left["fib"].is_object()) {
        const json& fib = left["fib"];
        // Only the plain lookup of the destination's type is understood. With further flags, such
        // as an interface, the answer could differ, so it stays unknown.
        if (fib.value("result", "") == "type" && fib.contains("flags") &&
            fib["flags"] == json::array({"daddr"}) && seen && Names(elements, false, &out.names)) {
            out.kind = Kind::kDaddrType;
        }
        return out;
    }
    if (left.is_object() && left.contains("payload") && left["payload"].is_object()) {
        const std::string protocol = left["payload"].value("protocol", "");
        const std::string field = left["payload"].value("field", "");
        // kNever also covers "!=": a rule that looks at such a header does not apply to our
        // packets at all, negated or not.
        if (protocol == "ip6" || Contains(kOtherTransports, protocol)) {
            out.kind = Kind::kNever;
        } else if (protocol == "ip" && (field == "saddr" || field == "daddr") && seen &&
                   AddressRanges(elements, &out.ranges)) {
            out.kind = field == "saddr" ? Kind::kSaddr : Kind::kDaddr;
        } else if (protocol == "ip" && field == "protocol" && seen &&
                   Names(elements, true, &out.names)) {
            out.kind = Kind::kL4;
        } else if ((Contains(kTransports, protocol) || protocol == "th") &&
                   (field == "sport" || field == "dport") && seen &&
                   PortRanges(elements, &out.ranges)) {
            out.kind = field == "sport" ? Kind::kSport : Kind::kDport;
            // "th" reads the port of whatever transport the packet has, so the protocol is left
            // empty and the match applies to UDP and TCP alike.
            out.proto = protocol == "th" ? "" : protocol;
        } else if (Contains(kTransports, protocol)) {
            // The kind stays kUnknown, but the protocol still helps: a condition on TCP flags is a
            // clear no for a UDP packet and unknown only for a TCP one.
            out.proto = protocol;  // another field of that header
        }
        return out;
    }
    return out;
}

// Doubles as a test: false means that the statement is no verdict, and the output is then
// unchanged. "continue" maps to kNone, which lets the walk go on with the next rule.
bool VerdictFromNft(const std::string& key, const json& value, Verdict* v) {
    if (key == "accept") {
        v->action = Action::kAccept;
    } else if (key == "drop") {
        v->action = Action::kDrop;
    } else if (key == "reject") {
        v->action = Action::kReject;
    } else if (key == "return") {
        v->action = Action::kReturn;
    } else if ((key == "jump" || key == "goto") && value.is_object() &&
               value["target"].is_string()) {
        v->action = key == "jump" ? Action::kJump : Action::kGoto;
        v->target = value["target"].get<std::string>();
    } else if (key == "continue") {
        v->action = Action::kNone;
    } else {
        return false;
    }
    return true;
}

// Collects the conditions and the verdict of one rule. The xt flag belongs to the table and is
// only ever raised, so a single rule with an extension is enough to mark the whole table.
Rule RuleFromNft(const json& exprs, bool* xt) {
    Rule rule;
    if (!exprs.is_array()) {
        // Without a readable expression list the rule must not look unconditional, so it gets one
        // unknown condition.
        rule.matches.push_back(Match{});
        return rule;
    }
    for (const json& stmt : exprs) {
        // nft writes each statement as an object with a single key that names its kind. Anything
        // else cannot be interpreted and makes the rule unknown.
        if (!stmt.is_object() || stmt.size() != 1) {
            rule.matches.push_back(Match{});
            continue;
        }
        const std::string key = stmt.begin().key();
        const json& value = stmt.begin().value();
        if (key == "match" && value.is_object()) {
            rule.matches.push_back(MatchFromNft(value));
        } else if (key == "counter" || key == "log" || key == "mangle") {
            // Counts, logs or marks: no effect on the verdict.
        } else if (VerdictFromNft(key, value, &rule.verdict)) {
        } else if (key == "vmap" && value.is_object() && value.contains("key") &&
                   value["key"].is_object() && value["key"].contains("meta") &&
                   value.contains("data") && value["data"].is_object() &&
                   value["data"]["set"].is_array()) {
            const std::string meta = value["key"]["meta"].value("key", "");
            if (meta != "iifname" && meta != "oifname") {
                rule.matches.push_back(Match{});
                continue;
            }
            // Once this is set, the walk takes the verdict from the map and ignores the rule's
            // own.
            rule.vmapKey = meta == "iifname" ? Kind::kIif : Kind::kOif;
            for (const json& entry : value["data"]["set"]) {
                Verdict v;
                if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string() ||
                    !entry[1].is_object() || entry[1].size() != 1 ||
                    !VerdictFromNft(entry[1].begin().key(), entry[1].begin().value(), &v)) {
                    // The unreadable entry might be the one that applies to our interface, so the
                    // whole rule becomes unknown. Entries already stored do no harm, as the rule
                    // is passed over.
                    rule.matches.push_back(Match{});
                    break;
                }
                rule.vmap.emplace_back(entry[0].get<std::string>(), v);
            }
        } else {
            // Anything else (a rate limit, an iptables extension, a set update, NAT) may stop
            // the rule from applying or is not ours to follow: unknown.
            *xt = *xt || key == "xt";
            rule.matches.push_back(Match{});
        }
    }
    return rule;
}

// ---- iptables-save text ----

std::vector<std::string> Words(const std::string& line) {
    // Splits at blanks outside double quotes and drops the quotes. A comment "a -j DROP" stays one
    // word, so its text is not taken for options.
    std::vector<std::string> out;
    std::string word;
    bool quoted = false;
    // Tells an empty quoted word from no word at all: "" yields an empty entry, while two blanks
    // in a row yield nothing.
    bool any = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (any) {
                out.push_back(word);
            }
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    if (any) {
        out.push_back(word);
    }
    return out;
}

// "53,1000:2000" becomes {53, 53} and {1000, 2000}. The limit of five digits keeps the conversion
// from overflowing. A range with one end left out is refused, which leaves the condition unknown.
bool PortList(const std::string& text, std::vector<std::pair<std::uint32_t, std::uint32_t>>* out) {
    std::istringstream parts(text);
    std::string part;
    while (std::getline(parts, part, ',')) {
        const auto colon = part.find(':');
        const std::string lo = part.substr(0, colon);
        const std::string hi = colon == std::string::npos ? lo : part.substr(colon + 1);
        if (lo.empty() || hi.empty() || lo.find_first_not_of("0123456789") != std::string::npos ||
            hi.find_first_not_of("0123456789") != std::string::npos || lo.size() > 5 ||
            hi.size() > 5) {
            return false;
        }
        out->emplace_back(std::stoul(lo), std::stoul(hi));
    }
    // An empty text runs through the loop without a result and has to count as a failure too.
    return !out->empty();
}

// A comma-separated list in lower case ("RELATED,ESTABLISHED").
std::vector<std::string> StateList(std::string text) {
    std::vector<std::string> out;
    for (char& c : text) {
        // The cast to unsigned char is needed because tolower is undefined for negative values.
        // Lower case is what the packets and nft's listing use, so "ESTABLISHED" would otherwise
        // never match.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    std::istringstream parts(text);
    std::string part;
    while (std::getline(parts, part, ',')) {
        out.push_back(part);
    }
    return out;
}

// One `-A chain ...` line's rule (the chain name already taken off).
Rule RuleFromIptables(const std::vector<std::string>& w, std::size_t at) {
    // Reads the options from left to right. Each one takes its values, adds a condition and moves
    // the position on; the target option ends the rule.
    Rule rule;
    // Remembered for port options further on, which do not repeat the protocol. A port option that
    // comes before -p would apply to both transports.
    std::string proto;
    bool negate = false;
    // Reading past the end gives an empty string, so a line cut off after an option does not run
    // out of bounds.
    auto value = [&](std::size_t i) { return i < w.size() ? w[i] : std::string(); };
    while (at < w.size()) {
        const std::string& opt = w[at];
        if (opt == "!") {
            // The mark stands before the option it negates and holds for that one only. It is
            // moved into the next match and cleared there.
            negate = true;
            ++at;
            continue;
        }
        // Still unknown at this point. An option that is not recognised, or whose value does not
        // parse, is added in this state and makes the walk skip the rule.
        Match m;
        m.negate = negate;
        negate = false;
        if (opt == "-i" || opt == "-o" || opt == "--in-interface" || opt == "--out-interface") {
            m.kind = opt == "-i" || opt == "--in-interface" ? Kind::kIif : Kind::kOif;
            m.names = {value(at + 1)};
            at += 2;
        } else if (opt == "-p" || opt == "--protocol") {
            proto = value(at + 1);
            m.kind = Kind::kL4;
            // The protocol may also be given by number: 6 is TCP and 17 is UDP, as in the IP
            // header.
            m.names = {proto == "6" ? "tcp" : proto == "17" ? "udp" : proto};
            at += 2;
        } else if (opt == "-s" || opt == "-d" || opt == "--source" || opt == "--destination") {
            std::pair<std::uint32_t, std::uint32_t> r;
            // Where the value is no IPv4 address or prefix, the match stays unknown instead of
            // being dropped, which would widen the rule.
            if (ParseIpv4Range(value(at + 1), &r)) {
                m.kind = opt == "-s" || opt == "--source" ? Kind::kSaddr : Kind::kDaddr;
                m.ranges = {r};
            }
            at += 2;
        } else if (opt == "-m" || opt == "--match") {
            at += 2;  // the module's own options follow
            continue;
        } else if (opt == "--dport" || opt == "--sport" || opt == "--dports" || opt == "--sports" ||
                   opt == "--destination-port" || opt == "--source-port") {
            if (PortList(value(at + 1), &m.ranges)) {
                // The character after the two dashes tells the options apart: "--dport" and
                // "--destination-port" have their first 'd' at index 2, while the source forms
                // contain no 'd' at all.
                m.kind = opt.find('d') == 2 ? Kind::kDport : Kind::kSport;
                // With no protocol or another one, the port is checked against both transports.
                // The kL4 match made from -p still rules out packets of the wrong protocol.
                m.proto = proto == "udp" || proto == "tcp" ? proto : "";
            }
            at += 2;
        } else if (opt == "--ctstate" || opt == "--state") {
            m.kind = Kind::kCtState;
            m.names = StateList(value(at + 1));
            at += 2;
        } else if (opt == "--dst-type") {
            m.kind = Kind::kDaddrType;
            m.names = StateList(value(at + 1));
            at += 2;
        } else if (opt == "-j" || opt == "--jump" || opt == "-g" || opt == "--goto") {
            const std::string target = value(at + 1);
            if (opt == "-g" || opt == "--goto") {
                // Goto is kept apart from jump because, when its chain falls through, the walk
                // does not come back to the next rule here.
                rule.verdict = {Action::kGoto, target};
            } else if (target == "ACCEPT") {
                rule.verdict.action = Action::kAccept;
            } else if (target == "DROP") {
                rule.verdict.action = Action::kDrop;
            } else if (target == "REJECT") {
                rule.verdict.action = Action::kReject;
            } else if (target == "RETURN") {
                rule.verdict.action = Action::kReturn;
            } else {
                // A user chain, or an extension that is one to the walk: a jump to a chain
                // that does not exist comes straight back (LOG, MARK, ...).
                rule.verdict = {Action::kJump, target};
            }
            return rule;  // what follows are the target's own options
        } else {
            // An option we do not know: it and its values make an unknown condition.
            ++at;
            // Skips values up to the next option or "!". In "--limit 5/min -j DROP" it passes over
            // "5/min" and stops at "-j", so the verdict is still read.
            while (at < w.size() && w[at] != "!" && w[at].rfind("-", 0) != 0) {
                ++at;
            }
        }
        // Reached by every option that stands for a condition. "-m" and "!" continue earlier, and
        // a target returns.
        rule.matches.push_back(m);
    }
    // A rule without a target keeps the verdict kNone: it only counts packets, and the walk goes
    // on after it.
    return rule;
}

}  // namespace

// Fills the list from nft's JSON. On failure it sets the error and leaves the list as it was; a
// ruleset without tables is a success with an empty list.
bool TablesFromNftJson(const std::string& text, std::vector<Table>* tables, std::string* error) {
    // nft may add a warning line to what it prints; the listing is the one JSON object.
    const auto begin = text.find('{');
    const auto end = text.rfind('}');
    const json doc = begin == std::string::npos || end == std::string::npos
                         ? json()
                         : json::parse(text.substr(begin, end - begin + 1), nullptr, false);
    // Exceptions are turned off in the parse call, so broken JSON comes back as a discarded value
    // and is caught here.
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("nftables") ||
        !doc["nftables"].is_array()) {
        *error = "not an nft JSON listing";
        return false;
    }
    tables->clear();
    // The pointer leads into the list and is good only until the next table is added. Each use
    // below stays within a single item.
    auto tableOf = [&](const json& o) -> Table* {
        const std::string family = o.value("family", "");
        // Chains and rules name their table under "table", whereas a table object has just its
        // "name".
        const std::string name = o.value("table", o.value("name", ""));
        for (Table& t : *tables) {
            if (t.family == family && t.name == name) {
                return &t;
            }
        }
        return nullptr;
    };
    for (const json& item : doc["nftables"]) {
        if (!item.is_object() || item.empty()) {
            continue;
        }
        // Each item is an object with one key that says what it is. The leading entry about nft
        // itself has no family and drops out at the check below.
        const std::string key = item.begin().key();
        const json& o = item.begin().value();
        if (!o.is_object()) {
            continue;
        }
        const std::string family = o.value("family", "");
        // Tables of other families, ip6 for one, are skipped; the model covers only ip and inet.
        if (family != "ip" && family != "inet") {
            continue;
        }
        if (key == "table") {
            tables->push_back(Table{family, o.value("name", ""), false, false, {}});
        } else if (key == "chain") {
            Table* t = tableOf(o);
            if (t == nullptr) {
                continue;
            }
            Chain c;
            c.name = o.value("name", "");
            // NAT and other types keep an empty hook, so they are not walked as base chains. They
            // are stored all the same, because a jump has to find its target by name.
            if (o.value("type", "") == "filter") {
                const std::string hook = o.value("hook", "");
                if (hook == "input") {
                    c.hook = Hook::kInput;
                } else if (hook == "forward") {
                    c.hook = Hook::kForward;
                }
                // nft gives a policy only for base chains, and a missing one counts as accept.
                c.dropPolicy = o.value("policy", "accept") == "drop";
            }
            t->chains.push_back(std::move(c));
        } else if (key == "rule") {
            Table* t = tableOf(o);
            if (t == nullptr) {
                continue;
            }
            for (Chain& c : t->chains) {
                if (c.name == o.value("chain", "")) {
                    // Appended in listing order, which makes the position in the vector the index
                    // that a refusal reports.
                    c.rules.push_back(
                        RuleFromNft(o.contains("expr") ? o["expr"] : json(), &t->xtExtensions));
                    break;
                }
            }
        }
    }
    return true;
}

// Reads only the filter section and returns one table or none. The caller says whether the text
// came from the legacy tool, because the text does not show it.
std::vector<Table> TablesFromIptablesSave(const std::string& text, bool legacy) {
    std::vector<Table> out;
    Table filter{"ip", "filter", legacy, false, {}};
    bool inFilter = false;
    bool seen = false;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.rfind('*', 0) == 0) {
            // Every line with '*' opens a new section, so "*nat" switches the reading off until
            // "*filter" turns it on. Comment lines and COMMIT match neither form below and are
            // ignored.
            inFilter = line == "*filter";
            seen = seen || inFilter;
            continue;
        }
        if (!inFilter) {
            continue;
        }
        const std::vector<std::string> w = Words(line);
        // A chain line looks like ":INPUT DROP [0:0]": the name follows the colon and the second
        // word is the policy. A user chain has "-" there and gets no hook.
        if (line.rfind(':', 0) == 0 && w.size() >= 2) {
            Chain c;
            c.name = w[0].substr(1);
            if (c.name == "INPUT") {
                c.hook = Hook::kInput;
            } else if (c.name == "FORWARD") {
                c.hook = Hook::kForward;
            }
            c.dropPolicy = c.hook && w[1] == "DROP";
            filter.chains.push_back(std::move(c));
        } else if (w.size() >= 2 && w[0] == "-A") {
            // The chain must have been declared by a ':' line before; a rule for an undeclared
            // chain is dropped.
            for (Chain& c : filter.chains) {
                if (c.name == w[1]) {
                    c.rules.push_back(RuleFromIptables(w, 2));
                    break;
                }
            }
        }
    }
    // A table with no rules and no drop policy cannot refuse anything, so it is left out and the
    // caller gets an empty list.
    bool matters = false;
    for (const Chain& c : filter.chains) {
        matters = matters || c.dropPolicy || !c.rules.empty();
    }
    if (seen && matters) {
        out.push_back(std::move(filter));
    }
    return out;
}

// Gathers the tables from up to three tools. A tool that is not installed is no error, and a
// failure of nft does not stop the legacy tables from being read, so the result can hold tables
// even when the error is set.
std::vector<Table> ReadSystemTables(std::string* error) {
    std::vector<Table> tables;
    error->clear();
    const std::string nft = FindSystemTool("nft");
    if (!nft.empty()) {
        const ToolResult r = RunTool({nft, "-j", "list", "ruleset"});
        // Only the first line of the output goes into the message, which keeps it to one line. If
        // there is no line break, the whole output is used.
        if (r.exitCode != 0) {
            *error = "nft could not list the ruleset: " + r.output.substr(0, r.output.find('\n'));
        } else if (!TablesFromNftJson(r.output, &tables, error)) {
            tables.clear();
        }
    }
    // iptables-nft's filter table with extensions nft's JSON leaves closed (conntrack, say):
    // read it in iptables' own words instead.
    const std::string nftSave = FindSystemTool("iptables-nft-save");
    for (Table& t : tables) {
        // The flag is what triggers the second run: without it the JSON already told everything
        // that the text would.
        if (t.xtExtensions && t.family == "ip" && t.name == "filter" && !nftSave.empty()) {
            const ToolResult r = RunTool({nftSave, "-t", "filter"});
            std::vector<Table> saved = TablesFromIptablesSave(r.output, false);
            // The table is replaced only by a complete result. If the tool fails or returns
            // nothing of interest, the JSON version stays, with its unknown conditions. The new
            // table is again "ip filter", so the owner is still recognised.
            if (r.exitCode == 0 && saved.size() == 1) {
                t = std::move(saved[0]);
            }
        }
    }
    // Legacy iptables' tables live in the kernel's ip_tables, which lists them in
    // /proc/net/ip_tables_names (per network namespace) once it is loaded: without that file
    // there is nothing to save, and a program less to run on every start.
    const std::string legacySave = FindSystemTool("iptables-legacy-save");
    if (!legacySave.empty() && ::access("/proc/net/ip_tables_names", F_OK) == 0) {
        const ToolResult r = RunTool({legacySave});
        if (r.exitCode == 0) {
            // These come after the nft tables and are added next to them, even if an "ip filter"
            // table is there already: the kernel holds the two sets apart, and a packet has to
            // pass both.
            for (Table& t : TablesFromIptablesSave(r.output, true)) {
                tables.push_back(std::move(t));
            }
        }
    }
    return tables;
}

}  // namespace qm::lnx::fw
