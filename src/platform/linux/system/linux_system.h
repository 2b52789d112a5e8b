// The rest of the system on Linux: administrator = effective uid 0 or CAP_NET_ADMIN, the
// sharing policy from a small file, the shell open through xdg-open (no shell involved), the
// executable from /proc/self/exe, the local clock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/system_api.h"

namespace qm::lnx {

class LinuxSystem final : public SystemApi {
public:
    using AdPrompt = std::function<std::int32_t(void* owner, std::u16string_view title,
                                                std::u16string_view pageAddress)>;

    // `policyFile`: normally /etc/quillmoor/quillmoord.conf. `adPrompt`: the closing prompt
    // (libads_show); without one the answer is "close" (1).
    LinuxSystem(std::string policyFile, AdPrompt adPrompt)
        : policyFile_(std::move(policyFile)), adPrompt_(std::move(adPrompt)) {}

    bool GetOsVersion(OsVersion* version) override;
    bool IsAdministrator() override;
    SharingPolicyValue ReadSharingPolicy() override;
    bool ShellOpen(void* owner, std::u16string_view target) override;
    std::u16string ExecutablePath() override;
    char16_t PathSeparator() override { return u'/'; }
    void DebugOutput(std::u16string_view text) override;
    bool GetLocalTime(LocalTime* time) override;
    void Sleep(std::uint32_t milliseconds) override;
    std::int32_t ShowAdPrompt(void* owner, std::u16string_view title,
                              std::u16string_view pageAddress) override;

private:
    std::string policyFile_;
    AdPrompt adPrompt_;
};

// The policy file's text read as the registry value would be: lines "name=value", '#'
// comments; "NC_ShowSharedAccessUI" with a decimal or 0x-hex 32-bit number is a DWORD,
// with anything else another type; no such line means the value is absent.
SharingPolicyValue ParseSharingPolicy(const std::string& text);

// Whether the effective capability set in a /proc/<pid>/status text holds CAP_NET_ADMIN.
bool StatusHasNetAdmin(const std::string& statusText);

}  // namespace qm::lnx
