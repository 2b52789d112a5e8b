/*
 * Takes the bus dictionary one entry at a time and checks key, repetition, type and value in that
 * order, ending at the first entry that fails. Radio-independent settings go straight into the
 * result, while security, band, width and idle stop are gathered in a copy of the current options.
 * The table of keys drives both the type check and the refusal sentences.
 */
#include "service/daemon/hotspot_changes.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "service/daemon/hosted_network_driver.h"
#include "service/daemon/peer_discovery.h"

namespace qm::service {

namespace {

// The longest network name (SSID), in bytes.
constexpr std::size_t kMaxNameBytes = 32;

// The keys Configure takes, their D-Bus types, and what each allows, in words.
struct ConfigureKey {
    const char* key;
    const char* type;
    // Null makes the refusal use the sentence built at run time from the radio's client limit.
    const char* allowed;
};

// Each key also needs a branch in ReadHotspotChanges: a new "s" key without one would reach the
// final else and be parsed as a channel width.
constexpr ConfigureKey kConfigureKeys[] = {
    {"name", "ay", kNameRule},
    {"max_clients", "u", nullptr},  // its words name the radio's limit
    {"allowed", "b", "\"allowed\" is true or false."},
    {"security", "s", "The security must be \"wpa2\" or \"wpa2-wpa3\"."},
    {"band", "s", "The band must be \"2.4\" or \"5\" (GHz)."},
    {"max_channel_width", "s",
     "The channel width must be \"widest\", \"20\", \"40\" or \"80\" (MHz)."},
    {"idle_stop_minutes", "u", "The idle stop must be 0 (never) or 1 to 120 minutes."},
};

// Builds the list for the unknown-key sentence, starting: "name" (ay), "max_clients" (u).
std::string KnownKeys() {
    std::string keys;
    for (const ConfigureKey& k : kConfigureKeys) {
        keys += keys.empty() ? "" : ", ";
        keys += std::string("\"") + k.key + "\" (" + k.type + ")";
    }
    return keys;
}

}  // namespace

// `changes` is filled while entries are read, and a name or client limit is put there before its
// check counts. The caller may therefore use it only when 1 is returned.
int ReadHotspotChanges(sd_bus_message* m, const HotspotOptions& current,
                       std::uint32_t maxClientsLimit, HotspotChanges* changes, std::string* why) {
    const std::string maxRule = "The client limit must be 1 to " + std::to_string(maxClientsLimit) +
                                ", the most this radio takes.";
    // Starting from the current options lets a call that names only "band" keep the security,
    // width and idle stop as they are.
    HotspotOptions options = current;
    bool optionsGiven = false;
    std::set<std::string> seen;
    int r = sd_bus_message_enter_container(m, 'a', "{sv}");
    if (r < 0) {
        return r;
    }
    // Entering gives 0 at the end of the array and a negative value on an error; both end the
    // loop, and the check after it tells them apart.
    while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        const char* keyText = nullptr;
        if ((r = sd_bus_message_read(m, "s", &keyText)) < 0) {
            return r;
        }
        const std::string key = keyText;
        const ConfigureKey* known = nullptr;
        for (const ConfigureKey& k : kConfigureKeys) {
            if (key == k.key) {
                known = &k;
            }
        }
        if (known == nullptr) {
            // The key is the caller's text, so it is quoted back only when short and printable
            // ASCII. Bytes above 0x7E fail whether char is signed or not.
            const bool plain = key.size() <= 40 && std::all_of(key.begin(), key.end(), [](char c) {
                                   return c >= 0x20 && c <= 0x7E;
                               });
            *why = "There is no setting " +
                   (plain ? "\"" + key + "\"" : std::string("of that name")) +
                   "; the settings are " + KnownKeys() + ".";
            return 0;
        }
        // Without this a repeated key would silently let its last value win.
        if (!seen.insert(key).second) {
            *why = "The setting \"" + key + "\" is given twice.";
            return 0;
        }
        const char* contents = nullptr;
        if ((r = sd_bus_message_peek_type(m, nullptr, &contents)) < 0) {
            return r;
        }
        // The variant's signature must match before it is entered and read: "band" sent as a
        // number is refused with "must be of type s, not u".
        if (contents == nullptr || std::strcmp(contents, known->type) != 0) {
            *why = "The setting \"" + key + "\" must be of type " + known->type + ", not " +
                   (contents != nullptr ? contents : "?") + ".";
            return 0;
        }
        if ((r = sd_bus_message_enter_container(m, 'v', contents)) < 0) {
            return r;
        }
        const char* text = nullptr;
        std::uint32_t number = 0;
        // sd-bus stores a "b" as an int, so a bool here would be too small for the write.
        int flag = 0;
        bool valid = true;
        if (key == "name") {
            const void* data = nullptr;
            std::size_t size = 0;
            if ((r = sd_bus_message_read_array(m, 'y', &data, &size)) < 0) {
                return r;
            }
            const std::string name(static_cast<const char*>(data), size);
            // The limit counts bytes, not characters, so a letter that takes two bytes in UTF-8
            // uses two of the 32.
            valid = size >= 1 && size <= kMaxNameBytes && name.find('\0') == std::string::npos;
            changes->name = name;
        } else if (key == "max_clients") {
            if ((r = sd_bus_message_read(m, "u", &number)) < 0) {
                return r;
            }
            valid = number >= 1 && number <= maxClientsLimit;
            changes->maxClients = number;
        } else if (key == "allowed") {
            if ((r = sd_bus_message_read(m, "b", &flag)) < 0) {
                return r;
            }
            changes->allowed = flag != 0;
        } else if (key == "idle_stop_minutes") {
            if ((r = sd_bus_message_read(m, "u", &number)) < 0) {
                return r;
            }
            valid = IsValidIdleStopMinutes(number);
            options.idleStopMinutes = number;
            optionsGiven = true;
        } else {
            if ((r = sd_bus_message_read(m, "s", &text)) < 0) {
                return r;
            }
            // The parsers write into the local copy, which is dropped if any entry is refused.
            valid = key == "security" ? ParseSecurityName(text, &options.security)
                    : key == "band"   ? ParseBandName(text, &options.band)
                                      : ParseWidthName(text, &options.maxWidth);
            optionsGiven = true;
        }
        if (!valid) {
            *why = known->allowed != nullptr ? known->allowed : maxRule;
            return 0;
        }
        // Leaves the variant first, then the dictionary entry around it, so the loop can enter the
        // next entry.
        if ((r = sd_bus_message_exit_container(m)) < 0 ||
            (r = sd_bus_message_exit_container(m)) < 0) {
            return r;
        }
    }
    if (r < 0 || (r = sd_bus_message_exit_container(m)) < 0) {
        return r;
    }
    // Stays unset when no option key came, so the caller can tell "not mentioned" from "set to the
    // current value".
    if (optionsGiven) {
        changes->options = options;
    }
    return 1;
}

}  // namespace qm::service
