#include "app/win32_platform.h"

#include <commctrl.h>

#include <string>
#include <vector>

#include "app/win32_smoke.h"
#include "ui/win32/win32_dialog_host.h"

namespace win32app {

void Win32StartupPlatform::InitCommonControls() {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_WIN95_CLASSES | ICC_LINK_CLASS;
    InitCommonControlsEx(&controls);  // a failure shows as controls that cannot be made
}

void Win32StartupPlatform::StartSockets() {
    // A failure shows later as host names that cannot be found.
    WSAStartup(MAKEWORD(2, 0), &sockets_);
}

int Win32StartupPlatform::RunMainWindow(CQuillmoorDlg& window) {
    for (const std::u16string& line : startLines_) {
        window.LogEvent(line);
    }
    win32ui::Win32DialogHost host(instance_);
    host.SetEventLogSource([&window] {
        const auto& lines = window.EventLines();
        return std::vector<std::u16string>(lines.begin(), lines.end());
    });
    window.SetHost(&host);
    if (smoke_ != nullptr) {
        smoke_->Attach(host);
    }
    const INT_PTR result = host.RunModal(&window);
    window.SetHost(nullptr);  // the host goes now; posts from other threads are dropped
    if (smoke_ != nullptr) {
        SmokeRun::Say("dialog ended result=" + std::to_string(result));
    }
    return static_cast<int>(result);
}

void Win32StartupPlatform::CleanupSockets() {
    WSACleanup();
}

}  // namespace win32app
