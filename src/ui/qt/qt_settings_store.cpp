/*
 * Keeps named integers in a QSettings object, where each name becomes a key under one group and a
 * write reports whether the settings file took it.
 */
#include "ui/qt/qt_settings_store.h"

#include <QSettings>
#include <QString>

namespace {

QString KeyOf(std::string_view name) {
    return QStringLiteral("Settings/") +
           QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

}  // namespace

QtSettingsStore::QtSettingsStore()
    : settings_(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                            QStringLiteral("Brakenfield"),
                                            QStringLiteral("Quillmoor"))) {}

QtSettingsStore::QtSettingsStore(const QString& iniFile)
    : settings_(std::make_unique<QSettings>(iniFile, QSettings::IniFormat)) {}

QtSettingsStore::~QtSettingsStore() = default;

std::optional<std::int32_t> QtSettingsStore::ReadInt(std::string_view name) {
    const QVariant value = settings_->value(KeyOf(name));
    bool ok = false;
    const int number = value.toInt(&ok);
    // Text such as "12" from the file converts to 12, while a missing key or "abc" gives no value,
    // so a stored 0 stays distinct from nothing stored.
    if (!value.isValid() || !ok) {
        return std::nullopt;
    }
    return number;
}

bool QtSettingsStore::WriteInt(std::string_view name, std::int32_t value) {
    settings_->setValue(KeyOf(name), value);
    // setValue only changes memory, so the status tells of a failed write only after this.
    settings_->sync();
    return settings_->status() == QSettings::NoError;
}
