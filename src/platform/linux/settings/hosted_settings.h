// The hosted network's stored settings: a root-only file (mode 0600 in a 0700 directory,
// /var/lib/quillmoor by default), replaced atomically on every change.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/access_control.h"

namespace qm::lnx {

struct HostedSettings {
    bool configured = false;  // a name has been set (by InitSettings or SetProperty)
    std::string ssid;         // 0 to 32 bytes
    std::uint32_t maxPeers = 100;
    bool modeAllowed = true;  // "netsh wlan set hostednetwork mode=allow/disallow"
    bool hasKey = false;
    std::string key;  // passphrase bytes without the NUL, or 32 raw key bytes
    bool keyIsPassphrase = true;
    bool keyPersistent = true;
    std::string primaryKey;  // the service's own passphrase, made with the first settings
    // Devices kept out, in the order they were blocked; a file written before the list existed
    // has no "blocked" line and reads as an empty list.
    std::vector<std::array<std::uint8_t, 6>> blocked;
    // Who joins besides the blocked devices, and the devices allowed, in the order they were
    // allowed. Written only when not the defaults (open, none), so that a file of an access
    // mode's own reads as such, and an earlier version still reads the others.
    AccessMode accessMode = AccessMode::kOpen;
    std::vector<std::array<std::uint8_t, 6>> allowed;

    bool operator==(const HostedSettings&) const = default;
};

// Text form (one "name=value" per line; bytes as hex).
std::string SerializeHostedSettings(const HostedSettings& settings);
// False for anything that is not a complete, valid text of SerializeHostedSettings.
bool ParseHostedSettings(std::string_view text, HostedSettings* settings);

class HostedSettingsStore {
public:
    explicit HostedSettingsStore(std::string directory) : directory_(std::move(directory)) {}

    const std::string& Directory() const { return directory_; }
    std::string FilePath() const { return directory_ + "/hostednetwork.conf"; }

    // Reads the file. A missing file gives the defaults (not configured) and 0; a file that
    // cannot be parsed is moved aside to "hostednetwork.conf.bad", reported in the log, and
    // the defaults are returned with 0, except the blocked devices, kept from the damaged
    // file as far as its list still reads (the log says how many, or that they are lost), and
    // the access mode and allowed devices when their lines read whole (the log says so).
    // Other failures give errno.
    int Load(HostedSettings* settings) const;
    // Writes the whole record atomically. Returns 0 or errno.
    int Save(const HostedSettings& settings) const;

private:
    std::string directory_;
};

}  // namespace qm::lnx
