// The program's start-up steps on Linux with the Qt host: the toolkit needs no common control,
// framework or control container set-up and the resolver no sockets start-up, so those steps
// do nothing; the settings root names the organisation; the window runs in a QtDialogHost.
#pragma once

#include <string>
#include <vector>

#include "app/application.h"

class QtApplication;
class QtDialogHost;

class QtStartupPlatform : public StartupPlatform {
public:
    explicit QtStartupPlatform(QtApplication* application) : application_(application) {}

    void InitCommonControls() override {}
    void InitFramework() override {}
    void StartSockets() override {}
    void EnableControlContainer() override {}
    void SetRegistryKey(std::u16string_view name) override;
    // The window, with the "Event log..." entry showing its event lines.
    int RunMainWindow(CQuillmoorDlg& window) override;
    void CleanupSockets() override {}

    // Ends the window as Escape does (no prompt), closing whatever is shown over it; before
    // the window runs, it will end at once. For a request to end the program from outside.
    void RequestEnd();

    // Adds lines of the back end to the window's event log; lines from before the window
    // exists wait for it. On the window's thread.
    void LogBackEndLines(const std::vector<std::u16string>& lines);

private:
    QtApplication* application_;
    QtDialogHost* host_ = nullptr;     // while the window runs
    CQuillmoorDlg* window_ = nullptr;  // while the window runs
    std::vector<std::u16string> waitingLines_;
    bool endRequested_ = false;
};
