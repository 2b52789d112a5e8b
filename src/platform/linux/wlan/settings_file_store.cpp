/*
 * Converts between the settings file's record and the hosted network service's record, and passes
 * loads and saves on to the file store. Load reads the file first and converts with FromFile; Save
 * converts with ToFile and hands the result over. The two conversions treat only the secondary key
 * specially, since a passphrase ends in a NUL on the service's side but not in the file. Errno
 * values from the file store come back as Win32 codes.
 */
#include "platform/linux/wlan/settings_file_store.h"

#include <cstring>

#include "platform/linux/common/log.h"
#include "platform/linux/wlan/errno_result.h"

namespace qm::lnx {

qm::hosted::StoredSettings SettingsFileStore::FromFile(const HostedSettings& file) {
    qm::hosted::StoredSettings settings;
    settings.configured = file.configured;
    settings.ssid = file.ssid;
    settings.maxPeers = file.maxPeers;
    settings.modeAllowed = file.modeAllowed;
    settings.primaryKey = file.primaryKey;
    settings.blocked = file.blocked;
    settings.accessMode = file.accessMode;
    settings.allowed = file.allowed;
    // A flag without key bytes counts as no key, and the secondary key stays as it was
    // constructed.
    if (file.hasKey && !file.key.empty()) {
        qm::hosted::SecondaryKey& key = settings.secondaryKey;
        key.present = true;
        key.bytes.assign(file.key.begin(), file.key.end());
        // An 8-character passphrase becomes 9 bytes, the last one 0; other keys pass unchanged.
        if (file.keyIsPassphrase) {
            key.bytes.push_back(0);
        }
        key.isPassPhrase = file.keyIsPassphrase;
        key.persistent = file.keyPersistent;
    }
    return settings;
}

HostedSettings SettingsFileStore::ToFile(const qm::hosted::StoredSettings& settings) {
    HostedSettings file;
    file.configured = settings.configured;
    file.ssid = settings.ssid;
    file.maxPeers = settings.maxPeers;
    file.modeAllowed = settings.modeAllowed;
    file.primaryKey = settings.primaryKey;
    file.blocked = settings.blocked;
    file.accessMode = settings.accessMode;
    file.allowed = settings.allowed;
    const qm::hosted::SecondaryKey& key = settings.secondaryKey;
    // A key set as not persistent lives in memory only: the file keeps no key then (not even
    // one it held before).
    if (key.present && !key.bytes.empty() && key.persistent) {
        file.hasKey = true;
        // A passphrase is kept without its terminating NUL.
        const std::size_t length = key.bytes.size() - (key.isPassPhrase ? 1 : 0);
        // Nine passphrase bytes give a length of 8. The dropped byte is not looked at, so the
        // caller's passphrase must include its NUL or it loses a character.
        file.key.assign(key.bytes.begin(), key.bytes.begin() + static_cast<long>(length));
        file.keyIsPassphrase = key.isPassPhrase;
        file.keyPersistent = key.persistent;
    }
    return file;
}

Win32Error SettingsFileStore::Load(qm::hosted::StoredSettings* settings) {
    HostedSettings file;
    // On failure *settings is left untouched.
    if (const int rc = file_.Load(&file); rc != 0) {
        return Win32FromErrno(rc);
    }
    *settings = FromFile(file);
    return ERROR_SUCCESS;
}

Win32Error SettingsFileStore::Save(const qm::hosted::StoredSettings& settings) {
    if (const int rc = file_.Save(ToFile(settings)); rc != 0) {
        BackEndLog("the hosted network settings could not be stored in " + file_.Directory() +
                   ": " + std::strerror(rc));
        return Win32FromErrno(rc);
    }
    return ERROR_SUCCESS;
}

}  // namespace qm::lnx
