// The operating system's own back end on Windows: the WLAN service, the sharing objects, the
// ANSI code page, the registry and shell, real processes and the Windows Sockets resolver.
#include "app/back_end.h"
#include "platform/process_command_runner.h"
#include "platform/random_source.h"
#include "platform/win/code_page/win_code_page.h"
#include "platform/win/resolver/win_resolver.h"
#include "platform/win/sharing/win_sharing_api.h"
#include "platform/win/system/win_system.h"
#include "platform/win/wlan/win_wlan_api.h"

namespace {

class WindowsBackEnd : public BackEnd {
public:
    explicit WindowsBackEnd(AdPromptFunction adPrompt) {
        if (adPrompt) {
            system_.SetAdPrompt(std::move(adPrompt));
        }
    }

    WindowServices Services() override {
        WindowServices services;
        services.wlan = &wlan_;
        services.codePage = &codePage_;
        services.sharing = &sharing_;
        services.system = &system_;
        services.runner = &runner_;
        services.resolver = &resolver_;
        services.random = &random_;
        return services;
    }

    WindowOptions Options() override { return WindowOptions{}; }

private:
    WinWlanApi wlan_;
    WinCodePage codePage_;
    WinSharingApi sharing_;
    WinSystem system_;
    ProcessCommandRunner runner_;
    WinResolver resolver_;
    SystemRandomSource random_;
};

}  // namespace

// Windows itself tells the window what it lacks (no hosted network, no sharing, no rights):
// the window reports it and stays open, so this never fails.
std::unique_ptr<BackEnd> MakeSystemBackEnd(AdPromptFunction adPrompt, std::string* /*error*/) {
    return std::make_unique<WindowsBackEnd>(std::move(adPrompt));
}
