// The hosted network's stored settings in the root-only settings file. The file keeps a
// passphrase without its terminating NUL; the service sees the key as the API hands it over.
// A key set as not persistent is never written: it stays in the service's memory only and is
// gone after a restart.
#pragma once

#include <string>

#include "platform/hosted/stored_settings.h"
#include "platform/linux/settings/hosted_settings.h"

namespace qm::lnx {

class SettingsFileStore final : public qm::hosted::SettingsStore {
public:
    explicit SettingsFileStore(std::string directory) : file_(std::move(directory)) {}

    Win32Error Load(qm::hosted::StoredSettings* settings) override;
    // A failure is also written to the back end's log.
    Win32Error Save(const qm::hosted::StoredSettings& settings) override;

    // The two forms of the same record.
    static qm::hosted::StoredSettings FromFile(const HostedSettings& file);
    static HostedSettings ToFile(const qm::hosted::StoredSettings& settings);

private:
    HostedSettingsStore file_;
};

}  // namespace qm::lnx
