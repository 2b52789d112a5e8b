// The program's smoke run (--smoke-test <folder>): a check of the real program under a desktop
// without a user. It answers message boxes of the window with OK (reporting their texts),
// reports every control of the main window as Windows made it, waits until a file named
// "close" appears in the folder, then closes the window the way a user does (WM_CLOSE),
// presses the closing prompt's close button, and lets the program end. Everything goes to the
// debugger output, which the smoke run also writes to <folder>\debug.log.
//
// When the notification area icon is up at the start (its options stored on), the run also
// takes the icon away as an ending Explorer does and broadcasts the new taskbar's message,
// shows a balloon, closes the window to the icon (closing to it is on then), brings it back
// through the icon's menu and, at the close signal, ends the program through the menu's Quit.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "ui/notify_icon_shell.h"
#include "ui/win32/win32_dialog_host.h"
#include "ui/win32/win32_notification_area.h"

namespace win32app {

class SmokeRun {
public:
    explicit SmokeRun(std::wstring folder);

    std::wstring LogFile() const { return folder_ + L"\\debug.log"; }
    // Adds the smoke run's timer to the host; call before the dialog runs.
    void Attach(win32ui::Win32DialogHost& host);
    // The notification area icon to check.
    void WatchTray(NotifyIconShell* shell, win32ui::Win32NotificationArea* area) {
        trayShell_ = shell;
        trayArea_ = area;
    }
    // Writes "smoke: <text>" and a line feed to the debugger output.
    static void Say(const std::string& text);

private:
    enum class Stage { Inspect, Tray, WaitForSignal, Closing, Done };
    void Tick(HWND dialog);
    // One step of the icon's checks; true when they are over.
    bool TrayStep(HWND dialog);
    // Whether the shell has the program's icon now (a change of nothing to it works).
    bool TrayIconPresent() const;
    // Opens the icon's menu as a right click does and chooses the entry that `key` reaches.
    void ChooseFromTrayMenu(WPARAM key);
    void Inspect(HWND dialog);
    // Answers a message box of the window with its OK button; false when none is shown.
    bool AnswerMessageBox(HWND dialog);
    bool AnswerPrompt(HWND dialog);

    win32ui::Win32DialogHost* host_ = nullptr;
    std::wstring folder_;
    Stage stage_ = Stage::Inspect;
    std::uint64_t deadline_ = 0;
    NotifyIconShell* trayShell_ = nullptr;
    win32ui::Win32NotificationArea* trayArea_ = nullptr;
    bool trayRun_ = false;  // the icon was up at the start: the run ends through its menu
    int trayStep_ = 0;
};

}  // namespace win32app
