// The program's start-up steps on Windows with the Win32 host: the common controls (the links
// included), Windows Sockets 2.0, and the window run as a modal dialog. There is no framework
// and no control container to set up, and nothing is stored under the settings root.
#pragma once

#include <windows.h>

#include <winsock2.h>

#include <string>
#include <vector>

#include "app/application.h"

namespace win32app {

class SmokeRun;

class Win32StartupPlatform : public StartupPlatform {
public:
    // `smoke` (optional) checks the window in a smoke run.
    Win32StartupPlatform(HINSTANCE instance, SmokeRun* smoke)
        : instance_(instance), smoke_(smoke) {}

    // Lines of the back end's for the event log, logged as the window opens.
    void SetStartLines(std::vector<std::u16string> lines) { startLines_ = std::move(lines); }

    void InitCommonControls() override;
    void InitFramework() override {}
    void StartSockets() override;
    void EnableControlContainer() override {}
    void SetRegistryKey(std::u16string_view) override {}
    int RunMainWindow(CQuillmoorDlg& window) override;
    void CleanupSockets() override;

private:
    HINSTANCE instance_;
    SmokeRun* smoke_;
    WSADATA sockets_{};
    std::vector<std::u16string> startLines_;
};

}  // namespace win32app
