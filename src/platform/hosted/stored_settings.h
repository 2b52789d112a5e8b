// What a hosted-network service keeps between runs: the name and client limit once configured,
// the "mode allowed" switch, the secondary key as clients hand it over, and the service's own
// primary passphrase, the devices blocked and allowed and the access mode. A store keeps them (a
// file on Linux, memory in the simulation).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "clients/mac_address.h"
#include "platform/access_control.h"
#include "util/hresult.h"

namespace qm::hosted {

struct SecondaryKey {
    bool present = false;
    std::vector<std::uint8_t> bytes;  // as the API takes them: a passphrase with its NUL
    bool isPassPhrase = false;
    bool persistent = false;

    bool operator==(const SecondaryKey&) const = default;
};

struct StoredSettings {
    bool configured = false;  // a name has been set (by InitSettings or SetProperty)
    std::string ssid;         // up to 32 bytes
    std::uint32_t maxPeers = 0;
    bool modeAllowed = true;  // "netsh wlan set hostednetwork mode=allow/disallow"
    SecondaryKey secondaryKey;
    std::string primaryKey;           // the service's own passphrase, made with the first settings
    std::vector<MacAddress> blocked;  // devices kept out, in the order they were blocked
    AccessMode accessMode = AccessMode::kOpen;  // who joins besides the blocked devices
    std::vector<MacAddress> allowed;            // devices let in, in the order they were allowed

    bool operator==(const StoredSettings&) const = default;
};

class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // The stored settings, or the defaults when nothing is stored. On failure `settings` is
    // left alone.
    virtual Win32Error Load(StoredSettings* settings) = 0;
    // Keeps the whole record; on failure the previous one stays.
    virtual Win32Error Save(const StoredSettings& settings) = 0;
};

// Settings that live as long as the service.
class MemorySettingsStore final : public SettingsStore {
public:
    explicit MemorySettingsStore(StoredSettings initial = {}) : settings_(std::move(initial)) {}
    Win32Error Load(StoredSettings* settings) override {
        *settings = settings_;
        return ERROR_SUCCESS;
    }
    Win32Error Save(const StoredSettings& settings) override {
        settings_ = settings;
        return ERROR_SUCCESS;
    }

private:
    StoredSettings settings_;
};

}  // namespace qm::hosted
