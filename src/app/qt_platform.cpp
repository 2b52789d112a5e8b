/*
 * Runs the main window in a Qt dialog host and lets other code reach it meanwhile. window_ and
 * host_ are set only during RunMainWindow, and the other methods test them: without a window,
 * lines are kept for later; without a dialog, an end request leaves only its flag, which
 * RunMainWindow reads before and after creating the dialog.
 */
#include "app/qt_platform.h"

#include <string>
#include <vector>

#include "ui/qt/qt_application.h"
#include "ui/qt/qt_dialog_host.h"

void QtStartupPlatform::SetRegistryKey(std::u16string_view name) {
    if (application_ != nullptr) {
        application_->SetOrganization(name);
    }
}

void QtStartupPlatform::RequestEnd() {
    endRequested_ = true;
    if (host_ != nullptr && host_->DialogWidget() != nullptr) {
        host_->CloseWindowsAbove();
        host_->EndDialog(IDCANCEL);
    }
}

void QtStartupPlatform::LogBackEndLines(const std::vector<std::u16string>& lines) {
    if (window_ == nullptr) {
        waitingLines_.insert(waitingLines_.end(), lines.begin(), lines.end());
        return;
    }
    for (const std::u16string& line : lines) {
        window_->LogEvent(line);
    }
}

int QtStartupPlatform::RunMainWindow(CQuillmoorDlg& window) {
    if (endRequested_) {
        return IDCANCEL;
    }
    window_ = &window;
    std::vector<std::u16string> waiting;
    waiting.swap(waitingLines_);
    LogBackEndLines(waiting);
    QtDialogHost host;
    host.SetEventLogSource([&window] {
        const auto& lines = window.EventLines();
        return std::vector<std::u16string>(lines.begin(), lines.end());
    });
    window.SetHost(&host);
    host_ = &host;
    int result = IDCANCEL;
    if (host.Create(&window)) {
        if (endRequested_) {
            host.EndDialog(IDCANCEL);  // asked to end while the window was being set up
        }
        result = host.Exec();
    }
    // Both pointers are cleared before the local host is destroyed, so a later end request or line
    // cannot reach a dead object.
    host_ = nullptr;
    window_ = nullptr;
    window.SetHost(nullptr);  // nothing reaches the host once its dialog is gone
    return result;
}
