// The program's smoke run (--smoke-test <folder>): a check of the real program under a desktop
// without a user. It answers message boxes of the window with OK (reporting their texts),
// reports every control of the main window as Windows made it, waits until a file named
// "close" appears in the folder, then closes the window the way a user does (WM_CLOSE),
// presses the closing prompt's close button, and lets the program end. Everything goes to the
// debugger output, which the smoke run also writes to <folder>\debug.log.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "ui/win32/win32_dialog_host.h"

namespace win32app {

class SmokeRun {
public:
    explicit SmokeRun(std::wstring folder);

    std::wstring LogFile() const { return folder_ + L"\\debug.log"; }
    // Adds the smoke run's timer to the host; call before the dialog runs.
    void Attach(win32ui::Win32DialogHost& host);
    // Writes "smoke: <text>" and a line feed to the debugger output.
    static void Say(const std::string& text);

private:
    enum class Stage { Inspect, WaitForSignal, Closing, Done };
    void Tick(HWND dialog);
    void Inspect(HWND dialog);
    // Answers a message box of the window with its OK button; false when none is shown.
    bool AnswerMessageBox(HWND dialog);
    bool AnswerPrompt(HWND dialog);

    win32ui::Win32DialogHost* host_ = nullptr;
    std::wstring folder_;
    Stage stage_ = Stage::Inspect;
    std::uint64_t deadline_ = 0;
};

}  // namespace win32app
