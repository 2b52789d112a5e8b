// The window on the desktop beyond itself: the notification area icon, its menu, closing to
// it, and the notifications of devices that join or leave.
#include "ui/desktop_texts.h"
#include "ui/quillmoor_dlg.h"

TrayStatus CQuillmoorDlg::CurrentTrayStatus() const {
    return TrayStatus{trayState_, static_cast<int>(clientDevices_.Size())};
}

void CQuillmoorDlg::UpdateTray() {
    // Also for notifications alone: a shell may put its icon up for them (Windows' balloons).
    if (services_.desktop != nullptr && (settings_.trayIcon || settings_.notifyDevices)) {
        services_.desktop->UpdateTray(CurrentTrayStatus());
    }
}

void CQuillmoorDlg::NotifyDevice(bool joined, const CWlanDevice& device) {
    if (services_.desktop == nullptr || !settings_.notifyDevices) {
        return;
    }
    const DeviceNotice notice = DeviceNotification(joined, device.macText, device.hostName.Get(),
                                                   static_cast<int>(clientDevices_.Size()));
    services_.desktop->Notify(notice.summary, notice.body);
}

bool CQuillmoorDlg::ClosesToTray() {
    return services_.desktop != nullptr && settings_.trayIcon && settings_.closeToTray &&
           services_.desktop->TrayIconShown();
}

void CQuillmoorDlg::OnTrayCommand(TrayCommand command) {
    if (host_ == nullptr) {
        return;
    }
    if (command == TrayCommand::ShowWindow) {
        host_->ShowWindow();
        return;
    }
    if (handlersRunning_ > 0) {
        return;  // a start or stop is under way; its message boxes are open
    }
    switch (command) {
        case TrayCommand::Start:
            if (host_->IsEnabled(IDC_START_BUTTON)) {
                OnCommand(IDC_START_BUTTON, BN_CLICKED);
            }
            break;
        case TrayCommand::Stop:
            if (host_->IsEnabled(IDC_STOP_BUTTON)) {
                OnCommand(IDC_STOP_BUTTON, BN_CLICKED);
            }
            break;
        case TrayCommand::Quit:
            CloseWithPrompt();
            break;
        default:
            break;
    }
}
