// The rest of the system for a window that runs as its user: the administrator question is
// the service's ("may I control you?": "yes", or "challenge" when polkit would ask for a
// password), everything else is the user's own system (LinuxSystem).
#pragma once

#include "client/service_link.h"
#include "platform/linux/system/linux_system.h"

namespace qm::remote {

class RemoteSystem final : public SystemApi {
public:
    // `link` must outlive this object.
    RemoteSystem(client::ServiceLink* link, std::string policyFile,
                 lnx::LinuxSystem::AdPrompt adPrompt)
        : link_(link), local_(std::move(policyFile), std::move(adPrompt)) {}

    bool GetOsVersion(OsVersion* version) override { return local_.GetOsVersion(version); }
    // The service's CanControl is "yes" or "challenge"; no answer counts as "no".
    bool IsAdministrator() override;
    SharingPolicyValue ReadSharingPolicy() override { return local_.ReadSharingPolicy(); }
    bool ShellOpen(void* owner, std::u16string_view target) override {
        return local_.ShellOpen(owner, target);
    }
    std::u16string ExecutablePath() override { return local_.ExecutablePath(); }
    char16_t PathSeparator() override { return local_.PathSeparator(); }
    void DebugOutput(std::u16string_view text) override { local_.DebugOutput(text); }
    bool GetLocalTime(LocalTime* time) override { return local_.GetLocalTime(time); }
    void Sleep(std::uint32_t milliseconds) override { local_.Sleep(milliseconds); }
    std::int32_t ShowAdPrompt(void* owner, std::u16string_view title,
                              std::u16string_view pageAddress) override {
        return local_.ShowAdPrompt(owner, title, pageAddress);
    }

private:
    client::ServiceLink* link_;
    lnx::LinuxSystem local_;
};

}  // namespace qm::remote
