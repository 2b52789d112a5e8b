// SystemApi on Windows: version, token membership, the policy value in the registry, the shell,
// the module path, debugger output, the local clock and the closing ad prompt of libads.dll.
#pragma once

#include <functional>
#include <string>

#include "platform/system_api.h"

class WinSystem final : public SystemApi {
public:
    // Where the sharing policy value lives. Tests point it at a key of their own.
    struct PolicyLocation {
        void* rootKey;  // an HKEY
        std::u16string subKey;
        std::u16string valueName;
    };
    // HKEY_LOCAL_MACHINE\SOFTWARE\Policies\Microsoft\Windows\Network Connections,
    // value NC_ShowSharedAccessUI.
    static PolicyLocation DefaultPolicyLocation();

    WinSystem();
    explicit WinSystem(PolicyLocation policy);

    // The closing prompt; without one set, libads_show of libads.dll.
    using AdPrompt = std::function<std::int32_t(void* owner, std::u16string_view title,
                                                std::u16string_view pageAddress)>;
    void SetAdPrompt(AdPrompt prompt) { adPrompt_ = std::move(prompt); }
    // What ShellOpen runs inside its apartment; without one set, ShellExecuteW with "open".
    using ShellRunner = std::function<bool(void* owner, std::u16string_view target)>;
    void SetShellRunner(ShellRunner runner) { shellRunner_ = std::move(runner); }

    bool GetOsVersion(OsVersion* version) override;
    bool IsAdministrator() override;
    SharingPolicyValue ReadSharingPolicy() override;
    bool ShellOpen(void* owner, std::u16string_view target) override;
    std::u16string ExecutablePath() override;
    char16_t PathSeparator() override;
    // Goes to the program's debug sink (qm::OutputDebugText), which the program wires to
    // OutputDebugStringW.
    void DebugOutput(std::u16string_view text) override;
    bool GetLocalTime(LocalTime* time) override;
    void Sleep(std::uint32_t milliseconds) override;
    std::int32_t ShowAdPrompt(void* owner, std::u16string_view title,
                              std::u16string_view pageAddress) override;

private:
    PolicyLocation policy_;
    AdPrompt adPrompt_;
    ShellRunner shellRunner_;
};
