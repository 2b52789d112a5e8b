// The user's stored options with QSettings: per user, in the configuration folder
// ($XDG_CONFIG_HOME/Brakenfield/Quillmoor.conf), group "Settings". No Qt header here: the
// program's main includes it next to code that uses the word "signals".
#pragma once

#include <memory>

#include "platform/settings_store.h"

class QSettings;
class QString;

class QtSettingsStore : public SettingsStore {
public:
    // The user's own file.
    QtSettingsStore();
    // An INI file of the caller's choice (tests).
    explicit QtSettingsStore(const QString& iniFile);
    ~QtSettingsStore() override;

    std::optional<std::int32_t> ReadInt(std::string_view name) override;
    // Written through to the file at once.
    bool WriteInt(std::string_view name, std::int32_t value) override;

private:
    std::unique_ptr<QSettings> settings_;
};
