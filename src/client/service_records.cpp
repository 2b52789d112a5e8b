/*
 * Turns the service's dictionaries into typed records, and wanted settings back into a dictionary.
 * The readers fill a local record, let Take check and copy the known keys, test words and required
 * fields, and assign to the caller's record only at the end, so a refusal leaves it untouched. The
 * two Apply functions start from the caller's current values, because a change may name just some
 * keys; the entry parsers start from defaults.
 */
#include "client/service_records.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "service/api/bus_names.h"

namespace qm::client {
namespace {

bool OneOf(const std::string& word, std::initializer_list<std::string_view> words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

}  // namespace

bool ParseHotspotState(std::string_view word, HotspotState* state) {
    if (word == bus::kStateUnavailable) {
        *state = HotspotState::kUnavailable;
    } else if (word == bus::kStateIdle) {
        *state = HotspotState::kIdle;
    } else if (word == bus::kStateActive) {
        *state = HotspotState::kActive;
    } else {
        return false;
    }
    return true;
}

// ApplyHotspotProperties feeds the result straight back into ParseHotspotState, so each word
// returned here must be one that function accepts.
const char* HotspotStateWord(HotspotState state) {
    switch (state) {
        case HotspotState::kIdle:
            return bus::kStateIdle;
        case HotspotState::kActive:
            return bus::kStateActive;
        case HotspotState::kUnavailable:
            break;
    }
    return bus::kStateUnavailable;
}

bool ApplyHotspotProperties(const Dictionary& p, HotspotProperties* out) {
    HotspotProperties next = *out;
    // Seeded with the current state's word: when the dictionary has no State key, the parse below
    // reads this word back and the state stays as it was.
    std::string state = HotspotStateWord(next.state);
    Bytes name{next.name};
    // The chain stops at the first key that fails; fields taken before it went into `next`, which
    // is then discarded.
    const bool typed =
        p.Take("State", &state) && p.Take("StateReason", &next.stateReason) &&
        p.Take("Name", &name) && p.Take("MaxClients", &next.maxClients) &&
        p.Take("MaxClientsLimit", &next.maxClientsLimit) && p.Take("Allowed", &next.allowed) &&
        p.Take("Security", &next.security) && p.Take("Band", &next.band) &&
        p.Take("MaxChannelWidth", &next.maxChannelWidth) &&
        p.Take("IdleStopMinutes", &next.idleStopMinutes) &&
        p.Take("Interface", &next.interfaceName) && p.Take("Bssid", &next.bssid) &&
        p.Take("Frequency", &next.frequencyMhz) && p.Take("Standard", &next.standard) &&
        p.Take("ChannelWidth", &next.channelWidthMhz) && p.Take("ClientCount", &next.clientCount) &&
        p.Take("SoftwareRadioOn", &next.softwareRadioOn) &&
        p.Take("HardwareRadioOn", &next.hardwareRadioOn) &&
        p.Take("BlockedDevices", &next.blockedDevices);
    if (!typed || !ParseHotspotState(state, &next.state)) {
        return false;
    }
    next.name = std::move(name.bytes);
    *out = std::move(next);
    return true;
}

bool ApplySharingProperties(const Dictionary& p, SharingProperties* out) {
    SharingProperties next = *out;
    DictionaryList connections;
    if (!p.Take("Installed", &next.installed) || !p.Take("LastShared", &next.lastShared) ||
        !p.Take("Sharing", &next.sharing) || !p.Take("Connections", &connections)) {
        return false;
    }
    // Without this test, a change that leaves out Connections would empty the list. When the key
    // is present, its list replaces the old one whole, even if empty.
    if (p.Has("Connections")) {
        next.connections.clear();
        for (const Dictionary& entry : connections) {
            ConnectionInfo connection;
            if (!ParseConnection(entry, &connection)) {
                return false;
            }
            next.connections.push_back(std::move(connection));
        }
    }
    *out = std::move(next);
    return true;
}

bool ParseClient(const Dictionary& e, ClientInfo* out) {
    ClientInfo c;
    std::int32_t signal = 0;
    std::uint64_t rx = 0;
    std::uint64_t tx = 0;
    if (!e.Take("mac", &c.mac) || !e.Take("ip", &c.ip) || !e.Take("name", &c.name) ||
        !e.Take("joined", &c.joinedMicroseconds) || !e.Take("signal", &signal) ||
        !e.Take("rx_bytes", &rx) || !e.Take("tx_bytes", &tx) || c.mac.empty()) {
        return false;
    }
    // Has separates a missing reading from a real 0: an entry without rx_bytes leaves rxBytes
    // unset, while an rx_bytes of 0 sets it to 0.
    if (e.Has("signal")) {
        c.signalDbm = signal;
    }
    if (e.Has("rx_bytes")) {
        c.rxBytes = rx;
    }
    if (e.Has("tx_bytes")) {
        c.txBytes = tx;
    }
    *out = std::move(c);
    return true;
}

bool ParseConnection(const Dictionary& e, ConnectionInfo* out) {
    ConnectionInfo c;
    // Defaults for keys the entry lacks. The role must start as a word the check below accepts;
    // type and state are kept as sent, with no such check.
    c.role = bus::kRoleNone;
    c.type = "other";
    c.state = "unavailable";
    if (!e.Take("id", &c.id) || !e.Take("name", &c.name) || !e.Take("device", &c.device) ||
        !e.Take("type", &c.type) || !e.Take("state", &c.state) || !e.Take("role", &c.role) ||
        c.id.empty() || !OneOf(c.role, {bus::kRoleNone, bus::kRolePublic, bus::kRolePrivate})) {
        return false;
    }
    if (c.name.empty()) {
        c.name = c.id;
    }
    *out = std::move(c);
    return true;
}

bool ParseFirewallBlocker(const Dictionary& e, FirewallBlocker* out) {
    FirewallBlocker b;
    if (!e.Take("owner", &b.owner) || !e.Take("family", &b.family) || !e.Take("table", &b.table) ||
        !e.Take("chain", &b.chain) || !e.Take("traffic", &b.traffic) ||
        !e.Take("reason", &b.reason) || !e.Take("commands", &b.commands)) {
        return false;
    }
    *out = std::move(b);
    return true;
}

// Tests whether each optional is set, not what it holds: `allowed` set to false still counts as a
// change. A new setting must be added here and in ToDictionary.
bool HotspotChanges::Empty() const {
    return !name && !maxClients && !allowed && !security && !band && !maxChannelWidth &&
           !idleStopMinutes;
}

Dictionary HotspotChanges::ToDictionary() const {
    Dictionary d;
    if (name) {
        // Wrapped in Bytes because an SSID may be any bytes, while a D-Bus string must be valid
        // UTF-8.
        d.values["name"] = Bytes{*name};
    }
    if (maxClients) {
        d.values["max_clients"] = *maxClients;
    }
    if (allowed) {
        d.values["allowed"] = *allowed;
    }
    if (security) {
        d.values["security"] = *security;
    }
    if (band) {
        d.values["band"] = *band;
    }
    if (maxChannelWidth) {
        d.values["max_channel_width"] = *maxChannelWidth;
    }
    if (idleStopMinutes) {
        d.values["idle_stop_minutes"] = *idleStopMinutes;
    }
    return d;
}

}  // namespace qm::client
