/*
 * Reads and writes 32-bit settings as REG_DWORD values under one subkey of HKEY_CURRENT_USER. Each
 * call goes to the registry anew, and nothing is cached or held open between calls. A failed read
 * comes back as no value and a failed write as false, without the reason.
 */
#include "platform/win/settings/registry_settings_store.h"

#include <windows.h>

namespace {

// Widens byte by byte, so the names have to be plain ASCII.
std::wstring Wide(std::string_view ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

// Closes the key it holds.
class KeyHolder {
public:
    KeyHolder() = default;
    ~KeyHolder() {
        if (key_ != nullptr) {
            RegCloseKey(key_);
        }
    }
    KeyHolder(const KeyHolder&) = delete;
    KeyHolder& operator=(const KeyHolder&) = delete;
    HKEY* Out() { return &key_; }
    HKEY Get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

}  // namespace

RegistrySettingsStore::RegistrySettingsStore(std::wstring subKey) : subKey_(std::move(subKey)) {}

std::optional<std::int32_t> RegistrySettingsStore::ReadInt(std::string_view name) {
    DWORD value = 0;
    DWORD size = sizeof(value);
    const std::wstring valueName = Wide(name);
    if (RegGetValueW(HKEY_CURRENT_USER, subKey_.c_str(), valueName.c_str(), RRF_RT_REG_DWORD,
                     nullptr, &value, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // The cast undoes the one in WriteInt: -1 is stored as 0xFFFFFFFF and comes back as -1.
    return static_cast<std::int32_t>(value);
}

bool RegistrySettingsStore::WriteInt(std::string_view name, std::int32_t value) {
    // Closes the key on both returns below, also when RegSetValueExW fails.
    KeyHolder key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, subKey_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE, nullptr, key.Out(), nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const DWORD data = static_cast<DWORD>(value);
    const std::wstring valueName = Wide(name);
    return RegSetValueExW(key.Get(), valueName.c_str(), 0, REG_DWORD,
                          reinterpret_cast<const BYTE*>(&data), sizeof(data)) == ERROR_SUCCESS;
}
