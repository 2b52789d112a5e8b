/*
 * Turns a HostapdConfig into the text of hostapd's configuration file and writes it to disk.
 * BuildHostapdConfig first runs all its checks, then assembles the lines in a local string and
 * hands it over at the end, so a refused configuration leaves no partial text. The checks matter
 * because most strings are pasted into the file as they are: a newline in one of them would start
 * a new setting. The radio driver gets channel, standard and WPA lines, the wired driver 802.1X
 * lines instead.
 */
#include "platform/linux/hostapd/hostapd_config.h"

#include <algorithm>

#include "clients/mac_address.h"
#include "platform/linux/common/files.h"

namespace qm::lnx {
namespace {

// Writes two lower-case digits for each byte, so any input, even one with newlines or NULs,
// becomes plain text on one line.
std::string Hex(std::string_view bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // Where char is signed, a byte such as 0xE4 is negative, and shifting it would give a
        // negative index. As unsigned it yields 14 and 4, "e4".
        const auto b = static_cast<unsigned char>(c);
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

// A capability list as PlanAir writes it: bracketed names of A-Z 0-9 + - _.
bool IsCapabilityList(std::string_view list) {
    // Neither a newline nor '=' passes, so a list cannot add a setting of its own. An empty list
    // passes.
    return std::all_of(list.begin(), list.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '[' || c == ']' ||
               c == '+' || c == '-' || c == '_';
    });
}

// AirPlan is a plain struct that a caller can fill in any way, so its fields are checked against
// each other and against the channel before they reach the file.
bool IsPlanOfChannel(const AirPlan& air, int channel, WifiBand band) {
    if (!IsCapabilityList(air.htCapab) || !IsCapabilityList(air.vhtCapab)) {
        return false;
    }
    switch (air.widthMhz) {
        case 20:
            return air.secondary == 0 && air.centerChannel == 0;
        // A 40 MHz pair needs a side and at least 802.11n, since the width is an HT feature.
        case 40:
            return (air.secondary == 1 || air.secondary == -1) && air.centerChannel == 0 &&
                   air.standard != WifiStandard::kLegacy;
        // The primary channel must lie inside the block: centre 42 admits 36 to 48. A centre left
        // at 0 fails, as no channel of the band is that low.
        case 80:
            return (air.secondary == 1 || air.secondary == -1) && band == WifiBand::k5GHz &&
                   (air.standard == WifiStandard::kAc || air.standard == WifiStandard::kAx) &&
                   channel >= air.centerChannel - 6 && channel <= air.centerChannel + 6;
        default:
            return false;
    }
}

// The lines of the standard and the channel width.
std::string AirLines(const AirPlan& air, WifiBand band) {
    // No lines at all: hw_mode alone then leaves the network at 802.11a or 802.11g.
    if (air.standard == WifiStandard::kLegacy) {
        return {};
    }
    // The newer standards build on 802.11n, so it is switched on for them as well.
    std::string out = "ieee80211n=1\n";
    if (!air.htCapab.empty()) {
        out += "ht_capab=" + air.htCapab + "\n";
    }
    if (band == WifiBand::k24GHz && air.widthMhz >= 40) {
        // 20/40 coexistence: hostapd scans before it takes the pair (and stays at 20 MHz when
        // neighbours sit there); stations report overlapping networks every 300 s.
        out += "obss_interval=300\n";
    }
    // 20 and 40 MHz share the value 0; what tells them apart is the [HT40+] or [HT40-] entry in
    // ht_capab.
    const std::string width = air.widthMhz >= 80 ? "1" : "0";
    const std::string centre = std::to_string(air.centerChannel);
    // An 802.11ax network on 5 GHz gets the 802.11ac lines too, while on 2.4 GHz it goes without
    // them.
    if (band == WifiBand::k5GHz &&
        (air.standard == WifiStandard::kAc || air.standard == WifiStandard::kAx)) {
        out += "ieee80211ac=1\n";
        if (!air.vhtCapab.empty()) {
            out += "vht_capab=" + air.vhtCapab + "\n";
        }
        out += "vht_oper_chwidth=" + width + "\n";
        // The centre is written only for 80 MHz; in narrower plans it is 0 and names no channel.
        if (air.widthMhz >= 80) {
            out += "vht_oper_centr_freq_seg0_idx=" + centre + "\n";
        }
    }
    if (air.standard == WifiStandard::kAx) {
        out += "ieee80211ax=1\n";
        out += "he_oper_chwidth=" + width + "\n";
        if (air.widthMhz >= 80) {
            out += "he_oper_centr_freq_seg0_idx=" + centre + "\n";
        }
    }
    return out;
}

}  // namespace

bool IsSafeInterfaceName(std::string_view name) {
    // Linux keeps interface names in 16 bytes with the closing NUL, hence 15. "." and ".." are
    // refused because they would mean a directory wherever the name becomes part of a path.
    if (name.empty() || name.size() > 15 || name == "." || name == "..") {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '.' || c == '-' || c == '@' || c == '+';
    });
}

bool IsValidPassphrase(std::string_view passphrase) {
    if (passphrase.size() < 8 || passphrase.size() > 63) {
        return false;
    }
    // Bytes from 0x80 up fail whether char is signed or not: they are either negative or above
    // 0x7e.
    return std::all_of(passphrase.begin(), passphrase.end(),
                       [](char c) { return c >= 0x20 && c <= 0x7e; });
}

bool IsSafeConfigPath(std::string_view path) {
    if (path.empty() || path[0] != '/' || path.size() > 4000) {
        return false;
    }
    return std::none_of(path.begin(), path.end(), [](char c) {
        // Without the cast, UTF-8 bytes would be negative where char is signed and count as
        // control characters. Spaces and non-ASCII names are allowed.
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7f;
    });
}

bool IsCountryCode(std::string_view code) {
    return code == "00" || (code.size() == 2 && std::all_of(code.begin(), code.end(), [](char c) {
                                return c >= 'A' && c <= 'Z';
                            }));
}

bool IsChannelOfBand(int channel, WifiBand band) {
    return band == WifiBand::k5GHz ? channel >= 32 && channel <= 177
                                   : channel >= 1 && channel <= 14;
}

Win32Error BuildHostapdConfig(const HostapdConfig& config, std::string* text) {
    // A raw key, if given, takes the passphrase's place, and the passphrase is then not looked at.
    // The channel and the plan are checked only for the radio driver, but the name and the key are
    // checked for the wired one too.
    if (text == nullptr || !IsSafeInterfaceName(config.interfaceName) ||
        !IsSafeConfigPath(config.controlDir) || config.ssid.empty() || config.ssid.size() > 32 ||
        (config.rawKey.empty() ? !IsValidPassphrase(config.passphrase)
                               : config.rawKey.size() != 32) ||
        (config.driver == HostapdDriver::kNl80211 &&
         (!IsChannelOfBand(config.channel, config.band) ||
          !IsPlanOfChannel(config.air, config.channel, config.band))) ||
        (!config.country.empty() && !IsCountryCode(config.country))) {
        return ERROR_INVALID_PARAMETER;
    }
    // An empty path means there is no such list. Asking for accepted stations only, without a file
    // of them, is refused.
    if ((!config.denyMacFile.empty() && !IsSafeConfigPath(config.denyMacFile)) ||
        (!config.acceptMacFile.empty() && !IsSafeConfigPath(config.acceptMacFile)) ||
        (config.onlyAccepted && config.acceptMacFile.empty())) {
        return ERROR_INVALID_PARAMETER;
    }
    if (config.driver == HostapdDriver::kWired && !IsSafeConfigPath(config.eapUserFile)) {
        return ERROR_INVALID_PARAMETER;
    }
    const bool wpa3 = config.security == WifiSecurity::kWpa2Wpa3;
    if (config.driver == HostapdDriver::kNl80211 && wpa3 && !config.rawKey.empty()) {
        return ERROR_INVALID_PARAMETER;
    }
    // Out-of-range limits are corrected, not refused: 0 becomes 1 and 5000 becomes 2007.
    const std::uint32_t stations =
        std::clamp<std::uint32_t>(config.maxStations, 1, kHostapdMaxStations);
    std::string out;
    out += "# Written by quillmoor for one run; removed when the hotspot stops.\n";
    out += "interface=" + config.interfaceName + "\n";
    out += "ctrl_interface=" + config.controlDir + "\n";
    out += "ctrl_interface_group=0\n";
    out += "ssid2=" + Hex(config.ssid) + "\n";
    out += "max_num_sta=" + std::to_string(stations) + "\n";
    // Messages of all modules (-1) go to standard output, and none go to syslog.
    out += "logger_stdout=-1\n";
    out += "logger_stdout_level=2\n";
    out += "logger_syslog=0\n";
    // `onlyAccepted` implies an accept file by now, so skipping this block never drops
    // macaddr_acl=1.
    if (!config.denyMacFile.empty() || !config.acceptMacFile.empty()) {
        // Only the stations in the accept file, or everyone but those in the deny file (hostapd
        // looks at the accept list first: a station on both lists is let in).
        out += config.onlyAccepted ? "macaddr_acl=1\n" : "macaddr_acl=0\n";
    }
    if (!config.denyMacFile.empty()) {
        out += "deny_mac_file=" + config.denyMacFile + "\n";
    }
    if (!config.acceptMacFile.empty()) {
        out += "accept_mac_file=" + config.acceptMacFile + "\n";
    }
    if (config.driver == HostapdDriver::kNl80211) {
        out += "driver=nl80211\n";
        // Sets only the band's base mode; AirLines adds the newer standards on top.
        out += config.band == WifiBand::k5GHz ? "hw_mode=a\n" : "hw_mode=g\n";
        out += "channel=" + std::to_string(config.channel) + "\n";
        if (!config.country.empty()) {
            out += "country_code=" + config.country + "\n";
            out += "ieee80211d=1\n";  // announce it, so clients follow the same rules
        }
        out += AirLines(config.air, config.band);
        out += "wmm_enabled=1\n";
        out += "auth_algs=1\n";
        out += "ignore_broadcast_ssid=0\n";
        // 2 enables WPA2 (RSN) alone, without the original WPA; together with the CCMP line below
        // it leaves no TKIP.
        out += "wpa=2\n";
        if (wpa3) {
            // Transition mode: WPA2 devices keep joining with the passphrase, WPA3 devices use
            // SAE, which requires protected management frames; WPA2 devices may go without.
            out += "wpa_key_mgmt=WPA-PSK SAE\n";
            out += "ieee80211w=1\n";
            out += "sae_require_mfp=1\n";
        } else {
            out += "wpa_key_mgmt=WPA-PSK\n";
        }
        out += "rsn_pairwise=CCMP\n";
        // Exactly one of the two is written. A 32-byte key becomes the 64 hex digits that wpa_psk
        // takes.
        out += config.rawKey.empty() ? "wpa_passphrase=" + config.passphrase + "\n"
                                     : "wpa_psk=" + Hex(config.rawKey) + "\n";
    } else {
        // Here stations are authenticated by hostapd's built-in EAP server from the user file, so
        // neither the passphrase nor the raw key is written.
        out += "driver=wired\n";
        out += "ieee8021x=1\n";
        out += "eap_server=1\n";
        out += "eap_user_file=" + config.eapUserFile + "\n";
        out += "use_pae_group_addr=0\n";
    }
    *text = std::move(out);
    return ERROR_SUCCESS;
}

// Serves for either list. Order and duplicates are kept, and no addresses give an empty text.
std::string BuildDenyMacList(const std::vector<std::array<std::uint8_t, 6>>& macs) {
    std::string out;
    for (const auto& mac : macs) {
        out += MacColonText(mac) + "\n";
    }
    return out;
}

// Readable by the owner alone, because the text holds the passphrase or the key.
int WriteHostapdConfig(const std::string& dir, const std::string& name, std::string_view text) {
    return WriteFileAtomically(dir, name, text, 0600);
}

}  // namespace qm::lnx
