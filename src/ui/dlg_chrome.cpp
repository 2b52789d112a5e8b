// The window's smaller duties: the closing prompt, the key display and the two links.
#include "ui/quillmoor_dlg.h"

void CQuillmoorDlg::OnClose() {
    if (ClosesToTray() && host_->HideWindow()) {
        return;  // the icon's menu brings it back or ends the program
    }
    CloseWithPrompt();
}

void CQuillmoorDlg::CloseWithPrompt() {
    const std::int32_t answer =
        services_.system->ShowAdPrompt(host_->Handle(), kProductName, options_.adPageAddress);
    if (answer == 2) {
        return;  // the window stays open as it was
    }
    notificationProcessingEnabled_ = false;
    services_.runner->RunCommand(kDisallowCommand, nullptr);
    host_->EndDialog(IDCANCEL);
}

void CQuillmoorDlg::ToggleKeyDisplay() {
    if (host_->HasPasswordStyle(IDC_KEY_EDIT)) {
        host_->SetPasswordChar(IDC_KEY_EDIT, 0);
        host_->SetText(IDC_SHOW_PASSWORD_LINK, kHidePasswordMarkup);
    } else {
        // 0 would leave the key in clear (the character was never read when the window's
        // initialisation stopped early): the system's usual mask then.
        host_->SetPasswordChar(IDC_KEY_EDIT,
                               savedPasswordChar_ != 0 ? savedPasswordChar_ : kSystemPasswordChar);
        host_->SetText(IDC_SHOW_PASSWORD_LINK, kShowPasswordMarkup);
    }
    host_->Invalidate(IDC_KEY_EDIT);
}

void CQuillmoorDlg::OpenHelp() {
    constexpr std::size_t kPathBuffer = 260;  // the path as a buffer of MAX_PATH holds it
    std::u16string path = services_.system->ExecutablePath();
    if (path.size() > kPathBuffer - 1) {
        path.resize(kPathBuffer - 1);
    }
    const char16_t separator = services_.system->PathSeparator();
    const std::size_t last = path.rfind(separator);
    if (last != std::u16string::npos) {
        path.resize(last);
    }
    path += separator;
    path += u"help.html";
    lastHelpPath_ = path;
    services_.system->ShellOpen(host_->Handle(), path);
}

void CQuillmoorDlg::OpenWebSite() {
    services_.system->ShellOpen(host_->Handle(), options_.webAddress);
}
