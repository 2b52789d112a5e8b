/*
 * Writes the nftables scripts that count and limit forwarded IPv4 traffic per device, and reads
 * nft's JSON listing back into plain maps. Traffic is counted by address, while limits and quotas
 * are objects named after a MAC; three maps tie an address to its objects. BuildMeterTable makes
 * the empty table, ParseMeterListing turns its listing into a MeterListing, and PlanMeterChanges
 * compares that listing with the wishes and gives only the commands for what differs. Nothing here
 * runs nft or keeps state between calls.
 */
#include "platform/linux/metering/meter_table.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "platform/linux/hostapd/hostapd_config.h"

namespace qm::lnx {
namespace {

using nlohmann::json;

// What nft reads as a plain name: a letter, then letters, digits and underscores.
bool PlainName(std::string_view name) {
    // Names are pasted into scripts, so one with a space, quote, brace or line break could change
    // what the script says. Empty names and those over 64 characters are refused as well.
    if (name.empty() || name.size() > 64 ||
        !((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'))) {
        return false;
    }
    for (const char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_')) {
            return false;
        }
    }
    return true;
}

// Four numbers 0 to 255 joined by dots, no more.
bool DottedQuad(std::string_view text) {
    int parts = 0;
    while (true) {
        std::size_t digits = 0;
        int value = 0;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
            value = value * 10 + (text[digits] - '0');
            // Stopping at the fourth digit also keeps `value` far from overflowing on a long run
            // of digits.
            if (++digits > 3) {
                return false;
            }
        }
        // No digits means an empty part, as in "10..0.1" or after the last dot of "10.0.0.".
        if (digits == 0 || value > 255) {
            return false;
        }
        ++parts;
        text.remove_prefix(digits);
        if (text.empty()) {
            return parts == 4;
        }
        // After four parts the text must have ended, so "10.0.0.1.5" and "10.0.0.1." both fail
        // here.
        if (text[0] != '.' || parts == 4) {
            return false;
        }
        text.remove_prefix(1);
    }
}

// A missing, negative or fractional number, or a value of another type, reads as 0.
std::uint64_t Bytes(const json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : 0;
}

// A set's elements with their counters' bytes (0 for one without a counter).
void ReadCounted(const json& set, std::map<std::string, std::uint64_t>* out) {
    const auto elems = set.find("elem");
    if (elems == set.end() || !elems->is_array()) {
        return;
    }
    for (const json& e : *elems) {
        // nft lists a bare element as a string and one with a counter as an object. Text that is
        // not an address is left out, since PlanMeterChanges puts these keys into its commands.
        if (e.is_string() && DottedQuad(e.get<std::string>())) {
            (*out)[e.get<std::string>()] = 0;
        } else if (e.is_object() && e.contains("elem") && e["elem"].is_object()) {
            const json& inner = e["elem"];
            const auto val = inner.find("val");
            if (val == inner.end() || !val->is_string() || !DottedQuad(val->get<std::string>())) {
                continue;
            }
            const auto counter = inner.find("counter");
            (*out)[val->get<std::string>()] =
                counter != inner.end() && counter->is_object() ? Bytes(*counter, "bytes") : 0;
        }
    }
}

// A map's address: object name pairs.
void ReadMapped(const json& map, std::map<std::string, std::string>* out) {
    const auto elems = map.find("elem");
    if (elems == map.end() || !elems->is_array()) {
        return;
    }
    for (const json& e : *elems) {
        // Each pair is an array of address and object name. Both are checked for form, as the
        // address may go into a later delete command.
        if (e.is_array() && e.size() == 2 && e[0].is_string() && e[1].is_string() &&
            DottedQuad(e[0].get<std::string>()) && PlainName(e[1].get<std::string>())) {
            (*out)[e[0].get<std::string>()] = e[1].get<std::string>();
        }
    }
}

std::string Hex12(const MacAddress& mac) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t b : mac) {
        // High half first, so a byte of 47 (0x2f) becomes "2f".
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace

std::string MeterTableName(const std::string& sharingTable) {
    return sharingTable + "_meter";
}

// For kind 'q' and 02:00:00:00:00:0a this gives "q_02000000000a". The leading letter and the
// missing colons make it a plain name, and the kind keeps one device's objects apart.
std::string MeterObjectName(char kind, const MacAddress& mac) {
    return std::string(1, kind) + "_" + Hex12(mac);
}

std::string RemoveMeterTableScript(const std::string& table) {
    if (!PlainName(table)) {
        return {};
    }
    // Deleting a table that does not exist is an error in nft, so the first line declares it. The
    // script then works whether or not the table was there.
    return "table inet " + table + "\ndelete table inet " + table + "\n";
}

std::string BuildMeterTable(const std::string& table, const std::string& interfaceName) {
    if (!PlainName(table) || !IsSafeInterfaceName(interfaceName)) {
        return {};
    }
    const std::string in = "    iifname \"" + interfaceName + "\" ";
    const std::string out = "    oifname \"" + interfaceName + "\" ";
    // Starts with the removal, so an existing table of this name is replaced along with its
    // counts.
    std::string s = RemoveMeterTableScript(table);
    s += "table inet " + table + " {\n";
    // At most one address per lease of the /24 the hotspot hands out, and some set by hand.
    s += "  set sent { type ipv4_addr; size 1024; flags dynamic; }\n";
    s += "  set received { type ipv4_addr; size 1024; flags dynamic; }\n";
    // The maps start empty, and an address in none of them matches no drop rule, so its traffic
    // passes.
    s += "  map up_limits { type ipv4_addr : limit; }\n";
    s += "  map down_limits { type ipv4_addr : limit; }\n";
    s += "  map caps { type ipv4_addr : quota; }\n";
    s += "  counter sent_total { }\n";
    s += "  counter received_total { }\n";
    s += "  chain forward {\n";
    // Runs after chains at the plain filter priority of this hook, so packets dropped there never
    // reach these counters.
    s += "    type filter hook forward priority filter + 5; policy accept;\n";
    // The order of the rules matters. A limit matches only what is over its rate (see "rate over"
    // below), and that is dropped before it can use up the quota.
    s += in + "limit name ip saddr map @up_limits drop\n";
    s += out + "limit name ip daddr map @down_limits drop\n";
    // Both directions look in the same map and so draw on one quota: the cap covers bytes sent and
    // received together.
    s += in + "quota name ip saddr map @caps drop\n";
    s += out + "quota name ip daddr map @caps drop\n";
    // Comes after the drops, so only bytes that got through are counted. The first packet of an
    // address adds its element.
    s += in + "update @sent { ip saddr counter }\n";
    s += out + "update @received { ip daddr counter }\n";
    // The totals need no address in any set, so they keep their count when a device's element is
    // deleted.
    s += in + "meta nfproto ipv4 counter name \"sent_total\"\n";
    s += out + "meta nfproto ipv4 counter name \"received_total\"\n";
    s += "  }\n";
    s += "}\n";
    return s;
}

bool ParseMeterListing(std::string_view text, MeterListing* listing) {
    // Asks the parser for a discarded value instead of an exception on malformed text.
    const json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("nftables") ||
        !doc["nftables"].is_array()) {
        return false;
    }
    // Filled apart from `listing`, which stays untouched when the text is refused.
    MeterListing l;
    for (const json& item : doc["nftables"]) {
        // Each item is an object with one key, the kind ("set", "quota"), whose value describes
        // the thing itself.
        if (!item.is_object() || item.size() != 1) {
            continue;
        }
        const std::string& kind = item.begin().key();
        const json& o = item.begin().value();
        // Entries without a name, such as rules, are of no use here.
        if (!o.is_object() || !o.contains("name") || !o["name"].is_string()) {
            continue;
        }
        const std::string name = o["name"].get<std::string>();
        if (kind == "counter" && name == "sent_total") {
            l.sentTotal = Bytes(o, "bytes");
        } else if (kind == "counter" && name == "received_total") {
            l.receivedTotal = Bytes(o, "bytes");
        } else if (kind == "limit" && PlainName(name) && o.value("per", "") == "second" &&
                   o.value("rate_unit", "") == "bytes") {
            l.limits[name] = Bytes(o, "rate");
        } else if (kind == "quota" && PlainName(name)) {
            l.quotas[name] = {Bytes(o, "bytes"), Bytes(o, "used")};
        } else if (kind == "set" && name == "sent") {
            ReadCounted(o, &l.sent);
        } else if (kind == "set" && name == "received") {
            ReadCounted(o, &l.received);
        } else if (kind == "map" && name == "up_limits") {
            ReadMapped(o, &l.upLimits);
        } else if (kind == "map" && name == "down_limits") {
            ReadMapped(o, &l.downLimits);
        } else if (kind == "map" && name == "caps") {
            ReadMapped(o, &l.caps);
        }
    }
    *listing = std::move(l);
    return true;
}

// Compares by name and address what the table holds with what it should hold, then writes the
// commands in an order nft accepts. The text is empty when nothing differs, which tells the caller
// to skip the run.
std::string PlanMeterChanges(const std::string& table, const MeterListing& now,
                             const std::vector<MeterWish>& wishes,
                             const std::vector<ClientLimit>& book) {
    if (!PlainName(table)) {
        return {};
    }
    const std::string t = "inet " + table;
    std::map<std::string, const MeterWish*> byAddress;
    for (const MeterWish& w : wishes) {
        // A device without a proper address is left out of the plan. Should two wishes give the
        // same address, the later one counts. The pointers refer into `wishes`, which outlives
        // them.
        if (DottedQuad(w.address)) {
            byAddress[w.address] = &w;
        }
    }

    // The objects wanted: limits by name with their bytes per second, quotas with their cap
    // and where their count starts.
    std::map<std::string, std::uint64_t> limits;
    std::map<std::string, MeterListing::Quota> quotas;
    // What each address should be mapped to, per map.
    std::map<std::string, std::string> up;
    std::map<std::string, std::string> down;
    std::map<std::string, std::string> caps;
    auto count = [](const std::map<std::string, std::uint64_t>& m, const std::string& key) {
        const auto it = m.find(key);
        return it == m.end() ? std::uint64_t{0} : it->second;
    };
    for (const auto& [address, w] : byAddress) {
        if (w->limit.upBits != 0) {
            const std::string name = MeterObjectName('u', w->mac);
            // Bits become bytes: 8000000 bits per second is 1000000 bytes per second. The floor of
            // 1 keeps a rate under 8 bits from becoming 0.
            limits[name] = std::max<std::uint64_t>(w->limit.upBits / 8, 1);
            up[address] = name;
        }
        if (w->limit.downBits != 0) {
            const std::string name = MeterObjectName('d', w->mac);
            limits[name] = std::max<std::uint64_t>(w->limit.downBits / 8, 1);
            down[address] = name;
        }
        if (w->limit.capBytes != 0) {
            const std::string name = MeterObjectName('q', w->mac);
            const auto old = now.quotas.find(name);
            // An existing quota hands on its use, even when its size changes or the device joined
            // again. A new one starts from what was already counted: 300 bytes sent and 200
            // received give 500, or 0 if those counts are to be dropped.
            const std::uint64_t used =
                old != now.quotas.end()
                    ? old->second.used
                    : (w->restart ? 0 : count(now.sent, address) + count(now.received, address));
            quotas[name] = {w->limit.capBytes, used};
            caps[address] = name;
        }
    }
    // Devices not connected keep their quotas while the cap stays the same.
    for (const ClientLimit& l : book) {
        const std::string name = MeterObjectName('q', l.mac);
        const auto old = now.quotas.find(name);
        // So a device that leaves with 4000000 of 5000000 bytes used goes on from 4000000 when it
        // returns. If its cap was changed or removed meanwhile, the quota is dropped below.
        if (l.capBytes != 0 && quotas.count(name) == 0 && old != now.quotas.end() &&
            old->second.bytes == l.capBytes) {
            quotas[name] = old->second;
        }
    }

    // Objects to replace or remove: those not wanted, and those whose rate or cap changed.
    std::set<std::string> dropLimits;
    std::set<std::string> dropQuotas;
    for (const auto& [name, rate] : now.limits) {
        const auto want = limits.find(name);
        // A changed rate keeps the object's name, so the old object has to go before one with the
        // new rate is added.
        if (want == limits.end() || want->second != rate) {
            dropLimits.insert(name);
        }
    }
    for (const auto& [name, quota] : now.quotas) {
        const auto want = quotas.find(name);
        // Only the size is compared. The use moves with the traffic, and comparing it would
        // rebuild quotas for no reason.
        if (want == quotas.end() || want->second.bytes != quota.bytes) {
            dropQuotas.insert(name);
        }
    }

    std::string out;
    auto line = [&](const std::string& text) { out += text + "\n"; };
    // Mapped elements first: an object in use cannot be removed.
    auto unmap = [&](const char* mapName, const std::map<std::string, std::string>& have,
                     const std::map<std::string, std::string>& want,
                     const std::set<std::string>& dropped) {
        for (const auto& [address, name] : have) {
            const auto w = want.find(address);
            // An element goes when its address is no longer wanted, when it should point to
            // another object, or when its object is about to be replaced under the same name.
            if (w == want.end() || w->second != name || dropped.count(name) != 0) {
                line("delete element " + t + " " + mapName + " { " + address + " }");
            }
        }
    };
    unmap("up_limits", now.upLimits, up, dropLimits);
    unmap("down_limits", now.downLimits, down, dropLimits);
    unmap("caps", now.caps, caps, dropQuotas);
    // Nothing in the maps points to these objects any more, so they can be deleted now.
    for (const std::string& name : dropLimits) {
        line("delete limit " + t + " " + name);
    }
    for (const std::string& name : dropQuotas) {
        line("delete quota " + t + " " + name);
    }
    for (const auto& [name, rate] : limits) {
        // An object that stays as it is gets no command, so a kept quota loses none of its use.
        if (now.limits.count(name) == 0 || dropLimits.count(name) != 0) {
            line("add limit " + t + " " + name + " { rate over " + std::to_string(rate) +
                 " bytes/second }");
        }
    }
    for (const auto& [name, quota] : quotas) {
        // The use is written no higher than the cap: with 8000000 bytes used, a cap lowered to
        // 5000000 starts at 5000000 used. ClientMeter still sees that as reached, because it tests
        // for at least the size.
        if (now.quotas.count(name) == 0 || dropQuotas.count(name) != 0) {
            line("add quota " + t + " " + name + " { over " + std::to_string(quota.bytes) +
                 " bytes used " + std::to_string(std::min(quota.used, quota.bytes)) + " bytes }");
        }
    }
    auto mapTo = [&](const char* mapName, const std::map<std::string, std::string>& have,
                     const std::map<std::string, std::string>& want,
                     const std::set<std::string>& dropped) {
        for (const auto& [address, name] : want) {
            const auto h = have.find(address);
            // The counterpart of unmap, run after the objects exist: it adds new elements and puts
            // back those taken out while their object was replaced.
            if (h == have.end() || h->second != name || dropped.count(name) != 0) {
                line("add element " + t + " " + mapName + " { " + address + " : \"" + name +
                     "\" }");
            }
        }
    };
    mapTo("up_limits", now.upLimits, up, dropLimits);
    mapTo("down_limits", now.downLimits, down, dropLimits);
    mapTo("caps", now.caps, caps, dropQuotas);
    // Counts of addresses no device holds now, and of devices that begin anew.
    for (const char* setName : {"sent", "received"}) {
        for (const auto& [address, bytes] :
             std::string_view(setName) == "sent" ? now.sent : now.received) {
            const auto w = byAddress.find(address);
            // The totals are separate counters and keep their value. A deleted address is absent
            // from the next listing, which ClientMeter reads as 0 bytes, and its next forwarded
            // packet adds it again.
            if (w == byAddress.end() || w->second->restart) {
                line(std::string("delete element ") + t + " " + setName + " { " + address + " }");
            }
        }
    }
    return out;
}

}  // namespace qm::lnx
