// The user's own stored values (the window's options): small whole numbers by name, kept per
// user between runs. Linux: QSettings under the user's configuration folder; Windows: the
// registry under HKEY_CURRENT_USER. Names are plain ASCII words.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // The value stored under `name`; empty when none is stored or it is not a number.
    virtual std::optional<std::int32_t> ReadInt(std::string_view name) = 0;
    // Stores the value; false when it could not be stored.
    virtual bool WriteInt(std::string_view name, std::int32_t value) = 0;
};
