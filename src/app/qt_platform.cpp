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

int QtStartupPlatform::RunMainWindow(CQuillmoorDlg& window) {
    QtDialogHost host;
    host.SetEventLogSource([&window] {
        const auto& lines = window.EventLines();
        return std::vector<std::u16string>(lines.begin(), lines.end());
    });
    window.SetHost(&host);
    const int result = host.RunModal(&window);
    window.SetHost(nullptr);  // nothing reaches the host once its dialog is gone
    return result;
}
