// The system service of a smoke run: the program's own, except that opening a file or an
// address reports the target and whether that file exists, instead of starting a browser on
// a desktop nobody watches.
#pragma once

#include "platform/system_api.h"

namespace win32app {

class SmokeSystem : public SystemApi {
public:
    explicit SmokeSystem(SystemApi* real) : real_(real) {}

    bool GetOsVersion(OsVersion* version) override { return real_->GetOsVersion(version); }
    bool IsAdministrator() override { return real_->IsAdministrator(); }
    SharingPolicyValue ReadSharingPolicy() override { return real_->ReadSharingPolicy(); }
    // Writes "smoke: open target=<target> file=found|missing" and answers as the shell would
    // for an existing file.
    bool ShellOpen(void* owner, std::u16string_view target) override;
    std::u16string ExecutablePath() override { return real_->ExecutablePath(); }
    char16_t PathSeparator() override { return real_->PathSeparator(); }
    void DebugOutput(std::u16string_view text) override { real_->DebugOutput(text); }
    bool GetLocalTime(LocalTime* time) override { return real_->GetLocalTime(time); }
    void Sleep(std::uint32_t milliseconds) override { real_->Sleep(milliseconds); }
    std::int32_t ShowAdPrompt(void* owner, std::u16string_view title,
                              std::u16string_view pageAddress) override {
        return real_->ShowAdPrompt(owner, title, pageAddress);
    }

private:
    SystemApi* real_;
};

}  // namespace win32app
