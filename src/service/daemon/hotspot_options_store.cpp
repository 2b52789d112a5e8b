/*
 * Turns the options into "key = value" text and back, and keeps that text in one file of the state
 * directory. Loading parses over the given defaults, so a key absent from the file keeps its
 * default. One bad line rejects the whole file, so options are never half taken. The words for
 * security, band and width come from the shared name functions, and the keys written must be ones
 * the parser knows.
 */
#include "service/daemon/hotspot_options_store.h"

#include <cerrno>
#include <cstring>

#include "platform/linux/common/files.h"
#include "service/daemon/config_text.h"

namespace qm::service {
namespace {

// Three digits at most keep the value under 1000, so it cannot overflow; "007" reads as 7.
// `minutes` is written only on success.
bool ParseMinutes(std::string_view text, std::uint32_t* minutes) {
    if (text.empty() || text.size() > 3) {
        return false;
    }
    std::uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (!IsValidIdleStopMinutes(value)) {
        return false;
    }
    *minutes = value;
    return true;
}

}  // namespace

bool ParseHotspotOptions(std::string_view text, const HotspotOptions& defaults,
                         HotspotOptions* options, std::string* error) {
    // Lines are applied to a copy, so values read before a bad line never reach the caller.
    HotspotOptions next = defaults;
    int lineNumber = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = TrimBlanks(text.substr(0, end));
        // A last line without a newline is still read; the rest then becomes empty and ends the
        // loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // Blank and comment lines count too, so the number in the error matches what an editor
        // shows.
        ++lineNumber;
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const auto eq = line.find('=');
        const std::string_view key = TrimBlanks(line.substr(0, eq));
        const std::string_view value =
            eq == std::string_view::npos ? std::string_view{} : TrimBlanks(line.substr(eq + 1));
        // A missing '=', an unknown key and a bad value all fail here. A repeated key is accepted,
        // and its last value stands.
        const bool ok =
            eq != std::string_view::npos &&
            ((key == "idle_stop_minutes" && ParseMinutes(value, &next.idleStopMinutes)) ||
             (key == "security" && ParseSecurityName(value, &next.security)) ||
             (key == "band" && ParseBandName(value, &next.band)) ||
             (key == "max_width" && ParseWidthName(value, &next.maxWidth)));
        if (!ok) {
            *error = "line " + std::to_string(lineNumber) + " is not an option of the hotspot";
            *options = defaults;
            return false;
        }
    }
    *options = next;
    return true;
}

// The width's key is "max_width" in the file but "max_channel_width" in Configure; the parser
// takes only the former.
std::string FormatHotspotOptions(const HotspotOptions& options) {
    std::string out = "# The hotspot's options, kept by quillmoord; changed through the service.\n";
    out += "idle_stop_minutes = " + std::to_string(options.idleStopMinutes) + "\n";
    out += "security = " + std::string(SecurityName(options.security)) + "\n";
    out += "band = " + std::string(BandName(options.band)) + "\n";
    out += "max_width = " + std::string(WidthName(options.maxWidth)) + "\n";
    return out;
}

bool LoadHotspotOptions(const std::string& dir, const HotspotOptions& defaults,
                        HotspotOptions* options, std::string* error) {
    const std::string path = dir + "/" + std::string(kHotspotOptionsFile);
    std::string text;
    const int rc = lnx::ReadWholeFile(path, &text);
    // No file is the normal case until options are first saved, so it is not an error.
    if (rc == ENOENT) {
        *options = defaults;
        return true;
    }
    if (rc != 0) {
        *options = defaults;
        *error = "The hotspot's options in " + path + " cannot be read (" + std::strerror(rc) +
                 "); the configuration's stand.";
        return false;
    }
    std::string why;
    // ParseHotspotOptions has already put the defaults into `options` when it fails.
    if (!ParseHotspotOptions(text, defaults, options, &why)) {
        *error = "The hotspot's options in " + path + " cannot be used (" + why +
                 "); the configuration's stand.";
        return false;
    }
    return true;
}

int SaveHotspotOptions(const std::string& dir, const HotspotOptions& options) {
    // The directory must exist before the atomic write can place a file in it.
    if (const int rc = lnx::EnsurePrivateDir(dir); rc != 0) {
        return rc;
    }
    return lnx::WriteFileAtomically(dir, std::string(kHotspotOptionsFile),
                                    FormatHotspotOptions(options), 0644);
}

}  // namespace qm::service
