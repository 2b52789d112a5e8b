// The configuration file that hostapd is started with. Every value that comes from the user
// is checked or encoded so that it cannot add a line or a setting: the network name goes as
// hex (ssid2=), the passphrase must be printable ASCII of 8 to 63 characters.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hotspot_options.h"
#include "platform/linux/hostapd/channel_width.h"
#include "util/hresult.h"

namespace qm::lnx {

enum class HostapdDriver {
    kNl80211,  // a real radio in access-point mode, WPA2-PSK
    kWired,    // an Ethernet port with IEEE 802.1X (EAP-MD5 users): stands in for a radio in tests
};

struct HostapdConfig {
    std::string interfaceName;
    HostapdDriver driver = HostapdDriver::kNl80211;
    std::string controlDir;  // hostapd's control socket directory (ours, mode 0700)
    std::string ssid;        // 1 to 32 bytes, any values
    std::string passphrase;  // 8 to 63 printable ASCII characters
    std::string rawKey;      // or a 32-byte pre-shared key (used when not empty)
    std::uint32_t maxStations = 10;
    // nl80211 only: the band, and a channel of it (2.4 GHz: 1 to 14; 5 GHz: 32 to 177).
    WifiBand band = WifiBand::k24GHz;
    int channel = 6;
    // nl80211 only: the standard and the width on that channel (PlanAir's choice).
    AirPlan air;
    // nl80211 only. WPA2/WPA3 needs a passphrase (SAE takes no raw key).
    WifiSecurity security = WifiSecurity::kWpa2;
    std::string eapUserFile;  // wired only: the EAP user database
    // nl80211 only: the ISO 3166 country whose radio rules apply ("DE"), "00" for the world's
    // common rules; empty: the system's regulatory domain as it stands.
    std::string country;
    // The file of stations kept out (one MAC a line); empty: none. Every other station may join.
    std::string denyMacFile;
    // The file of stations let in (the same form); empty: none. hostapd also takes its list
    // while every station may join, so that ACCEPT_ACL changes it as it runs.
    std::string acceptMacFile;
    // Only the stations of the accept file join (which must be given then): macaddr_acl=1.
    bool onlyAccepted = false;
};

// hostapd's own limit on stations per interface.
constexpr std::uint32_t kHostapdMaxStations = 2007;

// Interface names we accept in configuration files and firewall rules: 1 to 15 of
// A-Z a-z 0-9 _ . - @ +, and not "." or "..".
bool IsSafeInterfaceName(std::string_view name);
// A WPA passphrase as hostapd and the standard take it: 8 to 63 characters 0x20 to 0x7E.
bool IsValidPassphrase(std::string_view passphrase);
// An absolute path without newline, NUL or other control characters.
bool IsSafeConfigPath(std::string_view path);
// Two capital letters A-Z, or "00".
bool IsCountryCode(std::string_view code);
// A channel number of the band: 1 to 14 on 2.4 GHz, 32 to 177 on 5 GHz.
bool IsChannelOfBand(int channel, WifiBand band);

// Builds the file's text. Returns ERROR_SUCCESS, or ERROR_INVALID_PARAMETER naming nothing
// more when a field is unusable (empty or over-long name, bad passphrase, unsafe interface
// name or path, a channel outside its band, a width its band or channel cannot have, a raw key
// with WPA3, only accepted stations without an accept file); `text` is changed only on
// success. The station limit is clamped to 1..2007.
Win32Error BuildHostapdConfig(const HostapdConfig& config, std::string* text);

// The text of a deny_mac_file or an accept_mac_file: one address a line, "aa:bb:cc:dd:ee:ff".
std::string BuildDenyMacList(const std::vector<std::array<std::uint8_t, 6>>& macs);

// Writes the text as `dir`/`name`, mode 0600, atomically. Returns 0 or errno.
int WriteHostapdConfig(const std::string& dir, const std::string& name, std::string_view text);

}  // namespace qm::lnx
