// The program's life around its one window: the start-up steps, the main window run as a
// modal dialog, and the shutdown, in this order:
//   1. common controls   2. the application framework   3. the sockets library
//   4. the control container   5. the settings root "Brakenfield"
//   6. the main window, constructed here and run modally (its result is not used)
//   7. sockets cleanup, while the window object still exists
//   8. the window object destroyed   9. the result: 0
// What each step means on an OS is the platform's business (on Linux the socket, common
// control and container steps have nothing to do).
#pragma once

#include <string_view>

#include "ui/quillmoor_dlg.h"

class StartupPlatform {
public:
    virtual ~StartupPlatform() = default;
    virtual void InitCommonControls() = 0;
    virtual void InitFramework() = 0;
    virtual void StartSockets() = 0;
    virtual void EnableControlContainer() = 0;
    virtual void SetRegistryKey(std::u16string_view name) = 0;
    // Runs the window modally; returns when its dialog has ended.
    virtual int RunMainWindow(CQuillmoorDlg& window) = 0;
    virtual void CleanupSockets() = 0;
};

inline constexpr std::u16string_view kRegistryKeyName = u"Brakenfield";

// Runs the whole life of the program on `platform`; returns the process's result.
int RunApplication(StartupPlatform& platform, const WindowServices& services,
                   const WindowOptions& options);
