#include "platform/linux/sharing/nft_rules.h"

#include <algorithm>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/linux/hostapd/hostapd_config.h"
#include "platform/linux/sharing/nft_table_name.h"

namespace qm::lnx {
namespace {

std::string Trim(const std::string& s) {
    const auto begin = s.find_first_not_of(" \t");
    if (begin == std::string::npos) {
        return {};
    }
    return s.substr(begin, s.find_last_not_of(" \t") - begin + 1);
}

// The quoted name after `key` ("oifname \"eth0\" ..."), or "" when the line is not like that.
std::string QuotedAfter(const std::string& line, const std::string& key) {
    if (line.rfind(key + " \"", 0) != 0) {
        return {};
    }
    const auto start = key.size() + 2;
    const auto end = line.find('"', start);
    return end == std::string::npos ? std::string() : line.substr(start, end - start);
}

}  // namespace

std::string BuildSharingRuleset(const std::string& table, const SharedPair& pair) {
    if (!NftTableNameProblem(table).empty() ||
        (!pair.publicInterface.empty() && !IsSafeInterfaceName(pair.publicInterface)) ||
        (!pair.privateInterface.empty() && !IsSafeInterfaceName(pair.privateInterface))) {
        return {};
    }
    // The table of earlier versions (family ip) goes too, whenever ours is written.
    std::string out = "table ip " + table + "\ndelete table ip " + table + "\n";
    out += "table inet " + table + "\ndelete table inet " + table + "\n";
    if (pair.publicInterface.empty() && pair.privateInterface.empty() &&
        pair.mode == UpstreamMode::kInterface) {
        return out;
    }
    const std::string pub = "\"" + pair.publicInterface + "\"";
    const std::string priv = "\"" + pair.privateInterface + "\"";
    out += "table inet " + table + " {\n";
    out += "  chain postrouting {\n";
    out += "    type nat hook postrouting priority srcnat; policy accept;\n";
    if (pair.mode != UpstreamMode::kInterface) {
        // Out of any interface but the hotspot's own: the forward rules decide which one.
        out += "    " +
               (pair.privateInterface.empty() ? std::string() : "oifname != " + priv + " ") +
               "ip saddr " + kPrivateSubnet + " masquerade" +
               (pair.mode == UpstreamMode::kVpnOnly
                    ? " comment \"" + std::string(kVpnOnlyComment) + "\""
                    : std::string()) +
               "\n";
    } else if (!pair.publicInterface.empty()) {
        out += "    oifname " + pub + " ip saddr " + kPrivateSubnet + " masquerade\n";
    }
    out += "  }\n";
    out += "  chain forward {\n";
    out += "    type filter hook forward priority filter; policy accept;\n";
    if (!pair.privateInterface.empty()) {
        // Out: new connections from the clients' subnet through the public interface only.
        if (!pair.publicInterface.empty()) {
            out += "    iifname " + priv + " oifname " + pub + " ip saddr " + kPrivateSubnet +
                   " accept\n";
        }
        out += "    iifname " + priv + " drop\n";
        // In: replies to those connections only; new connections into the private side end.
        out += "    oifname " + priv + " ct state established,related accept\n";
        out += "    oifname " + priv + " drop\n";
    }
    if (!pair.publicInterface.empty() && pair.publicGuarded) {
        // Forwarding on for the public side is ours: nothing arriving there goes anywhere but
        // to the private side.
        out += "    iifname " + pub +
               (pair.privateInterface.empty() ? std::string() : " oifname != " + priv) + " drop\n";
    }
    out += "  }\n";
    out += "  chain input {\n";
    out += "    type filter hook input priority filter; policy accept;\n";
    if (!pair.privateInterface.empty()) {
        // Of this computer the clients reach DHCP and DNS only (and get the replies to what
        // it opens to them), whatever firewall zone holds the interface.
        out += "    iifname " + priv + " udp dport 67 accept\n";
        out += "    iifname " + priv + " udp dport 53 accept\n";
        out += "    iifname " + priv + " tcp dport 53 accept\n";
        out += "    iifname " + priv + " ct state established,related accept\n";
        out += "    iifname " + priv + " drop\n";
    }
    out += "  }\n";
    out += "}\n";
    return out;
}

SharedPair ParseSharingTable(const std::string& listing) {
    SharedPair pair;
    // The forward chain's drops by arriving interface: (in, the one it may go to or "").
    std::vector<std::pair<std::string, std::string>> inDrops;
    // The forward chain's ways out for the clients' subnet: (in, out).
    std::vector<std::pair<std::string, std::string>> waysOut;
    std::optional<UpstreamMode> automatic;
    std::istringstream lines(listing);
    std::string line;
    std::string chain;
    while (std::getline(lines, line)) {
        line = Trim(line);
        if (line.rfind("chain ", 0) == 0) {
            chain = line.substr(6, line.find(' ', 6) - 6);
            continue;
        }
        if (chain == "postrouting") {
            const std::string subnet = "ip saddr " + std::string(kPrivateSubnet) + " masquerade";
            const std::string vpnOnly = " comment \"" + std::string(kVpnOnlyComment) + "\"";
            const bool vpn = line.ends_with(vpnOnly);
            const std::string rule = vpn ? line.substr(0, line.size() - vpnOnly.size()) : line;
            const std::string name = QuotedAfter(rule, "oifname");
            const std::string except = QuotedAfter(rule, "oifname !=");
            if (!vpn && !name.empty() && rule == "oifname \"" + name + "\" " + subnet) {
                pair.publicInterface = name;
            } else if (rule == subnet ||
                       (!except.empty() && rule == "oifname != \"" + except + "\" " + subnet)) {
                automatic = vpn ? UpstreamMode::kVpnOnly : UpstreamMode::kAutomatic;
            }
        } else if (chain == "forward" && line.ends_with(" accept")) {
            const std::string in = QuotedAfter(line, "iifname");
            const std::string prefix = "iifname \"" + in + "\" oifname \"";
            if (!in.empty() && line.rfind(prefix, 0) == 0) {
                const std::string out =
                    line.substr(prefix.size(), line.find('"', prefix.size()) - prefix.size());
                if (!out.empty() && line == prefix + out + "\" ip saddr " +
                                                std::string(kPrivateSubnet) + " accept") {
                    waysOut.emplace_back(in, out);
                }
            }
        } else if (chain == "forward" && line.ends_with(" drop")) {
            // The rule that keeps new connections out of the private side marks it.
            const std::string name = QuotedAfter(line, "oifname");
            if (!name.empty() && line == "oifname \"" + name + "\" drop") {
                pair.privateInterface = name;
            }
            const std::string in = QuotedAfter(line, "iifname");
            const std::string prefix = "iifname \"" + in + "\" ";
            const std::string except = prefix + "oifname != \"";
            if (in.empty()) {
                continue;
            }
            if (line == prefix + "drop") {
                inDrops.emplace_back(in, "");
            } else if (line.rfind(except, 0) == 0) {
                const std::string to =
                    line.substr(except.size(), line.find('"', except.size()) - except.size());
                if (!to.empty() && line == except + to + "\" drop") {
                    inDrops.emplace_back(in, to);
                }
            }
        }
    }
    if (automatic) {
        // The interface followed now is the private side's one way out.
        pair.mode = *automatic;
        pair.publicInterface.clear();
        for (const auto& [in, out] : waysOut) {
            if (!pair.privateInterface.empty() && in == pair.privateInterface) {
                pair.publicInterface = out;
            }
        }
    }
    // The public side's guard; with no private side it is "iifname PUB drop", the form of the
    // private side's own rule, told apart by the interface.
    pair.publicGuarded =
        !pair.publicInterface.empty() && pair.publicInterface != pair.privateInterface &&
        std::find(inDrops.begin(), inDrops.end(),
                  std::make_pair(pair.publicInterface, pair.privateInterface)) != inDrops.end();
    return pair;
}

}  // namespace qm::lnx
