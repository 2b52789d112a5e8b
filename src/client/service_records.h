// The service's state as typed records, made from its dictionaries: the hotspot's properties,
// the clients, the connections and the other firewalls' findings. A record whose known key has
// another type than the contract's, or whose word is not one the contract has, is refused;
// keys this client does not know are ignored (the service may add keys).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/dictionary.h"

namespace qm::client {

enum class HotspotState { kUnavailable, kIdle, kActive };

// The Hotspot interface's properties.
struct HotspotProperties {
    HotspotState state = HotspotState::kUnavailable;
    std::string stateReason = "none";
    std::string name;  // the SSID's bytes
    std::uint32_t maxClients = 0;
    std::uint32_t maxClientsLimit = 0;
    bool allowed = false;
    std::string security;         // "wpa2", "wpa2-wpa3"
    std::string band;             // "2.4", "5"
    std::string maxChannelWidth;  // "widest", "20", "40", "80"
    std::uint32_t idleStopMinutes = 0;
    std::string interfaceName;
    std::string bssid;  // a MAC, "" unless active
    std::uint32_t frequencyMhz = 0;
    std::string standard;  // "802.11ax", ...; "" unless active
    std::uint32_t channelWidthMhz = 0;
    std::uint32_t clientCount = 0;
    bool softwareRadioOn = true;
    bool hardwareRadioOn = true;
    std::vector<std::string> blockedDevices;
};

// One client of GetClients, ClientJoined or ClientUpdated.
struct ClientInfo {
    std::string mac;
    std::string ip;    // "" until known
    std::string name;  // as the client gave it (not checked to be UTF-8); "" until known
    std::uint64_t joinedMicroseconds = 0;  // since 1970 UTC; 0 when unknown
    std::optional<std::int32_t> signalDbm;
    std::optional<std::uint64_t> rxBytes;  // received from the client
    std::optional<std::uint64_t> txBytes;  // sent to the client
};

// One entry of the Connections property.
struct ConnectionInfo {
    std::string id;  // the interface name
    std::string name;
    std::string device;
    std::string type;   // "ethernet", "wifi", "vpn", "mobile", "bridge", "other"
    std::string state;  // "connected", "connecting", "disconnected", "unavailable"
    std::string role;   // "none", "public", "private"
};

// The Sharing interface's properties.
struct SharingProperties {
    bool installed = false;
    std::vector<ConnectionInfo> connections;
    std::string lastShared;
    std::string sharing = "none";  // "none", "local-only", "shared"
};

// Another firewall's rule or policy that stops the shared traffic.
struct FirewallBlocker {
    std::string owner;
    std::string family;
    std::string table;
    std::string chain;
    std::string traffic;
    std::string reason;
    std::vector<std::string> commands;  // what allows the traffic
};

// The settings Configure changes; only those set are sent.
struct HotspotChanges {
    std::optional<std::string> name;  // the SSID's bytes
    std::optional<std::uint32_t> maxClients;
    std::optional<bool> allowed;
    std::optional<std::string> security;
    std::optional<std::string> band;
    std::optional<std::string> maxChannelWidth;
    std::optional<std::uint32_t> idleStopMinutes;

    bool Empty() const;
    Dictionary ToDictionary() const;
};

// The state word; false for any other text.
bool ParseHotspotState(std::string_view word, HotspotState* state);
const char* HotspotStateWord(HotspotState state);

// Applies the keys `properties` holds to `out` (all of GetAll, or what PropertiesChanged
// says); false, with `out` unchanged, when one breaks the contract.
bool ApplyHotspotProperties(const Dictionary& properties, HotspotProperties* out);
bool ApplySharingProperties(const Dictionary& properties, SharingProperties* out);
// False when the entry has no MAC or breaks the contract.
bool ParseClient(const Dictionary& entry, ClientInfo* out);
// False when the entry has no id or breaks the contract.
bool ParseConnection(const Dictionary& entry, ConnectionInfo* out);
bool ParseFirewallBlocker(const Dictionary& entry, FirewallBlocker* out);

}  // namespace qm::client
