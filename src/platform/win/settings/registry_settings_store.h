// The user's stored options in the registry: DWORD values under
// HKEY_CURRENT_USER\Software\Brakenfield\Quillmoor\Settings.
#pragma once

#include <string>

#include "platform/settings_store.h"

class RegistrySettingsStore : public SettingsStore {
public:
    static constexpr wchar_t kDefaultKey[] = L"Software\\Brakenfield\\Quillmoor\\Settings";

    // `subKey` under HKEY_CURRENT_USER (tests use a key of their own).
    explicit RegistrySettingsStore(std::wstring subKey = kDefaultKey);

    // A REG_DWORD value; any other type, or none, gives nothing.
    std::optional<std::int32_t> ReadInt(std::string_view name) override;
    // Creates the key when needed and writes a REG_DWORD.
    bool WriteInt(std::string_view name, std::int32_t value) override;

private:
    std::wstring subKey_;
};
