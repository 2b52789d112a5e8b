/*
 * Turns the hosted network's settings into a line-based text and back, and keeps that text in a
 * file in the store's directory. Save writes the whole record; Load reads it and hands it to a
 * strict parser that takes a text completely or not at all. When the parser refuses, Load renames
 * the file and starts from defaults, into which the salvage helpers put the block list, access
 * mode and allowed devices they can still read. Writer, parser and salvage code must agree on the
 * field names and on which lines are optional.
 */
#include "platform/linux/settings/hosted_settings.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>

#include "platform/linux/common/files.h"
#include "platform/linux/common/log.h"

namespace qm::lnx {
namespace {

// The parser compares the first line with this exactly, so changing it makes existing files count
// as damaged.
constexpr std::string_view kHeader = "quillmoor-hostednetwork 1";

// Hex keeps the line format intact whatever the bytes are: a name of 'A' and a newline becomes
// 410a, with no real newline in the file.
std::string Hex(std::string_view bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        // Through unsigned char, because a negative char would give a negative index after the
        // shift.
        const auto b = static_cast<unsigned char>(c);
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

// Takes an even number of lowercase digits, the form Hex writes; uppercase is refused. Empty text
// gives empty bytes, and `out` is changed only on success.
bool Unhex(std::string_view hex, std::string* out) {
    if (hex.size() % 2 != 0) {
        return false;
    }
    auto value = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = value(hex[i]);
        const int lo = value(hex[i + 1]);
        if (hi < 0 || lo < 0) {
            return false;
        }
        // For "4f" this is 4 * 16 + 15 = 79.
        bytes.push_back(static_cast<char>(hi * 16 + lo));
    }
    *out = std::move(bytes);
    return true;
}

bool ParseFlag(std::string_view text, bool* flag) {
    if (text == "0" || text == "1") {
        *flag = text == "1";
        return true;
    }
    return false;
}

bool ParseU32(std::string_view text, std::uint32_t* value) {
    // Ten digits are enough for 4294967295, and the limit keeps the 64-bit sum far from overflow:
    // it reaches 9999999999 at most before the range check.
    if (text.empty() || text.size() > 10) {
        return false;
    }
    std::uint64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (v > 0xFFFFFFFFull) {
        return false;
    }
    *value = static_cast<std::uint32_t>(v);
    return true;
}

// Comma-separated addresses of 12 hex digits, no repeats.
bool ParseMacList(std::string_view text, std::vector<std::array<std::uint8_t, 6>>* blocked) {
    // Empty text is a valid, empty list. After a failure the entries before the bad one are still
    // in `blocked`, so a caller must clear or discard it.
    blocked->clear();
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        std::string bytes;
        // Twelve digits decode to six bytes, exactly what the copy into `mac` has room for.
        if (item.size() != 12 || !Unhex(item, &bytes)) {
            return false;
        }
        std::array<std::uint8_t, 6> mac{};
        std::copy(bytes.begin(), bytes.end(), mac.begin());
        if (std::find(blocked->begin(), blocked->end(), mac) != blocked->end()) {
            return false;
        }
        blocked->push_back(mac);
        if (comma == std::string_view::npos) {
            return true;
        }
        text.remove_prefix(comma + 1);
        if (text.empty()) {
            return false;  // a trailing comma
        }
    }
    return true;
}

// The blocked devices of a damaged text: its "blocked=" line when that line reads whole, else
// each entry of it that does. Returns how many.
std::size_t SalvageBlocked(std::string_view text, std::vector<std::array<std::uint8_t, 6>>* out) {
    out->clear();
    const std::size_t at = text.find("\nblocked=");
    if (at == std::string_view::npos) {
        return 0;
    }
    // Skips the 9 characters of the newline and "blocked=".
    std::string_view line = text.substr(at + 9);
    line = line.substr(0, line.find('\n'));
    if (ParseMacList(line, out)) {
        return out->size();
    }
    // Drops what the failed attempt left behind, so that the loop below alone decides what is
    // kept.
    out->clear();
    // From "001122334455,0011,001122334455" one device is kept: the short entry does not parse and
    // the last one is a repeat.
    while (!line.empty()) {
        const std::size_t comma = line.find(',');
        std::vector<std::array<std::uint8_t, 6>> one;
        // The size test drops empty pieces, as between two commas, which ParseMacList accepts as
        // an empty list.
        if (ParseMacList(line.substr(0, comma), &one) && one.size() == 1 &&
            std::find(out->begin(), out->end(), one[0]) == out->end()) {
            out->push_back(one[0]);
        }
        line = comma == std::string_view::npos ? std::string_view{} : line.substr(comma + 1);
    }
    return out->size();
}

std::string MacListText(const std::vector<std::array<std::uint8_t, 6>>& macs) {
    std::string out;
    for (std::size_t i = 0; i < macs.size(); ++i) {
        out += (i > 0 ? "," : "") +
               Hex(std::string_view(reinterpret_cast<const char*>(macs[i].data()), 6));
    }
    return out;
}

// The value of a line "name=..." of `text` (not the first line), if there is one.
bool LineValue(std::string_view text, std::string_view name, std::string_view* value) {
    // The leading newline ties the name to the start of a line; without it, "allowed" would match
    // inside "mode_allowed=".
    const std::string key = "\n" + std::string(name) + "=";
    const std::size_t at = text.find(key);
    if (at == std::string_view::npos) {
        return false;
    }
    std::string_view line = text.substr(at + key.size());
    const std::size_t eol = line.find('\n');
    if (eol == std::string_view::npos) {
        return false;  // cut short
    }
    *value = line.substr(0, eol);
    return true;
}

// The access mode and allowed devices of a damaged text, each when its line reads whole; the
// words for the log ("" when both are the defaults).
std::string SalvageAccess(std::string_view text, HostedSettings* out) {
    std::string_view value;
    std::string said;
    // Tells an absent line, which simply means the default, from one that is there but unreadable,
    // which has to be reported.
    const bool hasMode = text.find("\naccess_mode=") != std::string_view::npos;
    if (LineValue(text, "access_mode", &value) && ParseAccessMode(value, &out->accessMode)) {
        if (out->accessMode != AccessMode::kOpen) {
            said += "; the access mode stays " + std::string(AccessModeName(out->accessMode));
        }
    } else if (hasMode) {
        // Back to the default, whatever the failed parse left in the field.
        out->accessMode = AccessMode::kOpen;
        said += "; the access mode could not be read either and is open now: set it again";
    }
    const bool hasList = text.find("\nallowed=") != std::string_view::npos;
    if (LineValue(text, "allowed", &value) && ParseMacList(value, &out->allowed)) {
        if (!out->allowed.empty()) {
            said += "; the " + std::to_string(out->allowed.size()) +
                    (out->allowed.size() == 1 ? " allowed device is" : " allowed devices are") +
                    " kept";
        }
    } else if (hasList) {
        // A list that fails partway is dropped whole, unlike the block list, whose readable
        // entries are kept one by one.
        out->allowed.clear();
        said += "; the list of allowed devices could not be read either: allow them again";
    }
    return said;
}

}  // namespace

std::string SerializeHostedSettings(const HostedSettings& s) {
    std::string out(kHeader);
    out += "\nconfigured=" + std::string(s.configured ? "1" : "0");
    out += "\nssid=" + Hex(s.ssid);
    out += "\nmax_peers=" + std::to_string(s.maxPeers);
    out += "\nmode_allowed=" + std::string(s.modeAllowed ? "1" : "0");
    out += "\nhas_key=" + std::string(s.hasKey ? "1" : "0");
    out += "\nkey=" + Hex(s.key);
    out += "\nkey_is_passphrase=" + std::string(s.keyIsPassphrase ? "1" : "0");
    out += "\nkey_persistent=" + std::string(s.keyPersistent ? "1" : "0");
    out += "\nprimary_key=" + Hex(s.primaryKey);
    out += "\nblocked=" + MacListText(s.blocked);
    if (s.accessMode != AccessMode::kOpen) {
        out += "\naccess_mode=" + std::string(AccessModeName(s.accessMode));
    }
    if (!s.allowed.empty()) {
        out += "\nallowed=" + MacListText(s.allowed);
    }
    // The closing line lets the parser notice a file cut off exactly between two lines.
    out += "\nend\n";
    return out;
}

bool ParseHostedSettings(std::string_view text, HostedSettings* settings) {
    // std::less<> lets `get` search by string_view without building a string.
    std::map<std::string, std::string, std::less<>> fields;
    bool sawHeader = false;
    bool sawEnd = false;
    while (!text.empty()) {
        const std::size_t eol = text.find('\n');
        if (eol == std::string_view::npos) {
            return false;  // every line ends with a newline; a cut file does not
        }
        const std::string_view line = text.substr(0, eol);
        text.remove_prefix(eol + 1);
        if (sawEnd) {
            return false;
        }
        if (!sawHeader) {
            if (line != kHeader)
                return false;
            sawHeader = true;
            continue;
        }
        if (line == "end") {
            sawEnd = true;
            continue;
        }
        // The first '=' splits the line. emplace fails on a name already seen, so a repeated line
        // refuses the text instead of one value silently winning.
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos ||
            !fields.emplace(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)))
                 .second) {
            return false;
        }
    }
    // Lines that files of earlier versions lack.
    const std::size_t optional =
        fields.count("blocked") + fields.count("access_mode") + fields.count("allowed");
    // Nine required lines plus the optional ones present. Together with the check below that all
    // nine exist, this rules out unknown names: a stray "x=1" makes 10 fields against 9.
    if (!sawEnd || fields.size() != 9u + optional) {
        return false;
    }
    auto get = [&](std::string_view name) -> const std::string* {
        auto it = fields.find(name);
        return it == fields.end() ? nullptr : &it->second;
    };
    // Filled on the side, so a bad field leaves the caller's settings untouched.
    HostedSettings s;
    for (const char* name : {"configured", "ssid", "max_peers", "mode_allowed", "has_key", "key",
                             "key_is_passphrase", "key_persistent", "primary_key"}) {
        if (get(name) == nullptr)
            return false;
    }
    // The size limits count decoded bytes: a name of 32 bytes is 64 hex digits in the file.
    if (!ParseFlag(*get("configured"), &s.configured) || !Unhex(*get("ssid"), &s.ssid) ||
        s.ssid.size() > 32 || !ParseU32(*get("max_peers"), &s.maxPeers) ||
        !ParseFlag(*get("mode_allowed"), &s.modeAllowed) ||
        !ParseFlag(*get("has_key"), &s.hasKey) || !Unhex(*get("key"), &s.key) ||
        s.key.size() > 64 || !ParseFlag(*get("key_is_passphrase"), &s.keyIsPassphrase) ||
        !ParseFlag(*get("key_persistent"), &s.keyPersistent) ||
        !Unhex(*get("primary_key"), &s.primaryKey) || s.primaryKey.size() > 63) {
        return false;
    }
    // An absent optional line leaves the default in its field; one that is present must parse.
    if ((get("blocked") != nullptr && !ParseMacList(*get("blocked"), &s.blocked)) ||
        (get("access_mode") != nullptr && !ParseAccessMode(*get("access_mode"), &s.accessMode)) ||
        (get("allowed") != nullptr && !ParseMacList(*get("allowed"), &s.allowed))) {
        return false;
    }
    *settings = std::move(s);
    return true;
}

int HostedSettingsStore::Load(HostedSettings* settings) const {
    std::string text;
    const int rc = ReadWholeFile(FilePath(), &text);
    if (rc == ENOENT) {
        *settings = HostedSettings{};
        return 0;
    }
    // A file that could not be read is not treated as damaged: it stays in place and the caller
    // gets the error.
    if (rc != 0) {
        return rc;
    }
    if (!ParseHostedSettings(text, settings)) {
        const std::string aside = FilePath() + ".bad";
        std::rename(FilePath().c_str(), aside.c_str());
        // The block list is kept when its own line still reads: defaults there would let
        // every blocked device back in without a word.
        HostedSettings defaults;
        // Salvage works on the text already in memory, so it does not depend on the rename.
        const std::size_t count = SalvageBlocked(text, &defaults.blocked);
        std::string kept;
        if (count > 0) {
            kept = "; the " + std::to_string(count) +
                   (count == 1 ? " blocked device stays" : " blocked devices stay") + " blocked";
        } else if (text.find("\nblocked=") != std::string::npos) {
            kept =
                "; the list of blocked devices could not be read either, so devices blocked "
                "before can join again: block them again";
        }
        kept += SalvageAccess(text, &defaults);
        BackEndLog(
            "warning: the hosted network settings file was unreadable and has been moved "
            "to " +
            aside + "; defaults are used" + kept);
        *settings = std::move(defaults);
    }
    return 0;
}

int HostedSettingsStore::Save(const HostedSettings& settings) const {
    // The directory has to be there before the file can be written; if that fails, no write is
    // tried.
    const int rc = EnsurePrivateDir(directory_);
    if (rc != 0) {
        return rc;
    }
    // The name must match the one in FilePath, or Load would not find what was saved.
    return WriteFileAtomically(directory_, "hostednetwork.conf", SerializeHostedSettings(settings),
                               0600);
}

}  // namespace qm::lnx
