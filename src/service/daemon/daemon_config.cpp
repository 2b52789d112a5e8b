/*
 * Turns the text of the configuration file into a DaemonConfig, checking values on the way. The
 * loader reads the file and hands its text to the parser, which goes line by line and passes keys
 * and values to one function that checks and stores them. Everything is stored in a copy of the
 * caller's config, which replaces the original after the last check has passed, so a bad line
 * leaves the caller's settings as they were. Problems start as short phrases and become full
 * sentences, with the file and the line, on the way up.
 */
#include "service/daemon/daemon_config.h"

#include <cerrno>
#include <cstring>
#include <set>

#include "platform/linux/common/files.h"
#include "platform/linux/sharing/nft_table_name.h"
#include "service/daemon/config_text.h"

namespace qm::service {
namespace {

// The limit of three digits keeps std::stoi in Apply from throwing or overflowing: "165" passes,
// while "", "1234" and "+6" do not.
bool IsDigits(std::string_view s) {
    if (s.empty() || s.size() > 3) {
        return false;
    }
    for (const char c : s) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// Checks and stores one value; an empty result means it was accepted.
std::string Apply(std::string_view key, std::string_view value, DaemonConfig* config) {
    const std::string v(value);
    if (key == "interface") {
        // An empty value is accepted here, as it is for eap_user_file and country: the line then
        // sets the field to empty, which is also its default.
        if (!value.empty() && !lnx::IsSafeInterfaceName(value)) {
            return "is not an interface name";
        }
        config->interfaceName = v;
    } else if (key == "driver") {
        if (value == "nl80211") {
            config->driver = lnx::HostapdDriver::kNl80211;
        } else if (value == "wired") {
            config->driver = lnx::HostapdDriver::kWired;
        } else {
            return "must be nl80211 or wired";
        }
    } else if (key == "eap_user_file") {
        if (!value.empty() && !lnx::IsSafeConfigPath(value)) {
            return "must be an absolute path";
        }
        config->eapUserFile = v;
    } else if (key == "channel") {
        // Text that is not one to three digits counts as 0, which is outside 1 to 13 and so is
        // left to the 5 GHz test, like 14 or 36. The band key plays no part: a channel that fits
        // either band is stored.
        const int channel = IsDigits(value) ? std::stoi(v) : 0;
        if (!(channel >= 1 && channel <= 13) && !lnx::IsChannelOfBand(channel, WifiBand::k5GHz)) {
            return "must be a channel: 1 to 13 on 2.4 GHz, 32 to 177 on 5 GHz";
        }
        config->channel = channel;
    } else if (key == "security") {
        if (!ParseSecurityName(value, &config->security)) {
            return "must be wpa2 or wpa2-wpa3";
        }
    } else if (key == "band") {
        if (!ParseBandName(value, &config->band)) {
            return "must be 2.4 or 5";
        }
    } else if (key == "country") {
        if (!value.empty() && !lnx::IsCountryCode(value)) {
            return "must be a two-letter country code in capitals (for example DE), or 00";
        }
        config->country = v;
    } else if (key == "run_dir" || key == "state_dir") {
        if (!lnx::IsSafeConfigPath(value) || value == "/") {
            return "must be an absolute path other than /";
        }
        (key == "run_dir" ? config->runDir : config->stateDir) = v;
    } else if (key == "nft_table") {
        // The rule the sharing engine applies when it writes the table.
        if (std::string problem = lnx::NftTableNameProblem(value); !problem.empty()) {
            return problem;
        }
        config->nftTable = v;
    } else if (key == "NC_ShowSharedAccessUI") {
        // The window's sharing policy: read by the window, not by the service.
    } else {
        // An unknown key is refused rather than skipped, so a mistyped name is reported instead of
        // silently leaving the default in force.
        return "is not a setting of quillmoord";
    }
    return {};
}

}  // namespace

bool ParseDaemonConfig(std::string_view text, const std::string& path, DaemonConfig* config,
                       std::string* error) {
    // The copy starts from the caller's values, so a key missing from the text keeps what `config`
    // held.
    DaemonConfig next = *config;
    next.path = path;
    std::set<std::string, std::less<>> seen;
    int lineNumber = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view raw = text.substr(0, end);
        // A last line without a newline gives npos. The text must then become empty to end the
        // loop, because npos + 1 wraps to 0 and the same line would be read for ever.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++lineNumber;
        const std::string_view line = TrimBlanks(raw);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const std::string where = path + " line " + std::to_string(lineNumber) + ": ";
        // The split is at the first "=", so a value may contain more of them: "eap_user_file =
        // /etc/a=b" gives the value "/etc/a=b".
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) {
            *error = where + "expected \"key = value\".";
            return false;
        }
        const std::string_view key = TrimBlanks(line.substr(0, eq));
        const std::string_view value = TrimBlanks(line.substr(eq + 1));
        if (!seen.insert(std::string(key)).second) {
            *error = where + std::string(key) + " is set twice.";
            return false;
        }
        if (const std::string problem = Apply(key, value, &next); !problem.empty()) {
            *error = where + std::string(key) + " " + problem + ".";
            return false;
        }
    }
    // Checked after the loop because the two keys may stand in either order.
    if (next.driver == lnx::HostapdDriver::kWired && next.eapUserFile.empty()) {
        *error = path + ": driver = wired needs eap_user_file.";
        return false;
    }
    *config = std::move(next);
    return true;
}

bool LoadDaemonConfig(const std::string& path, bool mayBeMissing, DaemonConfig* config,
                      std::string* error) {
    std::string text;
    const int rc = lnx::ReadWholeFile(path, &text);
    // ENOENT is the one error that is excused: a file that exists but cannot be read is reported
    // even at the default path.
    if (rc == ENOENT && mayBeMissing) {
        config->path = path;
        return true;
    }
    if (rc != 0) {
        *error = "The configuration " + path + " cannot be read: " + std::strerror(rc) + ".";
        return false;
    }
    return ParseDaemonConfig(text, path, config, error);
}

}  // namespace qm::service
