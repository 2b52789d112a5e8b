/*
 * Shows the blocked addresses and turns button clicks into calls on the access control. Row i of
 * the list view stands for blocked_[i], which is how a selected row becomes an address, so Refill
 * rebuilds the two together. Changes that succeed are logged, and failures end in a message box.
 * The host must be set before OnInitDialog, since nearly every step goes through it.
 */
#include "ui/blocked_dlg.h"

#include "util/text.h"

bool CBlockedDlg::OnInitDialog() {
    host_->ListInsertColumn(IDC_BLOCKED_LIST, 0, u"MAC Address",
                            host_->ListClientWidth(IDC_BLOCKED_LIST), LVCFMT_LEFT);
    host_->ListSetExtendedStyle(IDC_BLOCKED_LIST, 0, LVS_EX_FULLROWSELECT);
    // Six pairs of digits and five separators: 6 * 2 + 5 = 17 characters.
    host_->LimitText(IDC_BLOCK_MAC_EDIT, 17);
    Refill();
    host_->SetFocus(blocked_.empty() ? IDC_BLOCK_MAC_EDIT : IDC_BLOCKED_LIST);
    return false;  // the focus is placed
}

void CBlockedDlg::OnCommand(int controlId, int notifyCode) {
    if (notifyCode != BN_CLICKED) {
        return;
    }
    switch (controlId) {
        case IDC_UNBLOCK_BUTTON:
            UnblockChosen();
            break;
        case IDC_BLOCK_MAC_BUTTON:
            BlockTyped();
            break;
        case IDOK:
            // A refused address stays in the edit, so Enter tries it again and closes the box only
            // once the edit is empty.
            if (!host_->GetText(IDC_BLOCK_MAC_EDIT).empty()) {
                BlockTyped();
            } else {
                host_->EndDialog(IDOK);
            }
            break;
        case IDCANCEL:
            host_->EndDialog(IDCANCEL);
            break;
        default:
            break;
    }
}

void CBlockedDlg::OnClose() {
    host_->EndDialog(IDCANCEL);
}

void CBlockedDlg::Refill() {
    std::vector<MacAddress> list;
    const Win32Error rc = access_->BlockedDevices(&list);
    // Deleting row 0 moves the others up, so the loop ends when no row is left.
    while (host_->ListItemCount(IDC_BLOCKED_LIST) > 0) {
        host_->ListDeleteItem(IDC_BLOCKED_LIST, 0);
    }
    // Emptied even when the read failed: the rows are already gone, and old entries would no
    // longer match them.
    blocked_.clear();
    if (rc != ERROR_SUCCESS) {
        ShowFailure(u"Failed to read the blocked devices", rc);
    } else {
        blocked_ = std::move(list);
    }
    for (std::size_t i = 0; i < blocked_.size(); ++i) {
        host_->ListInsertItem(IDC_BLOCKED_LIST, static_cast<int>(i),
                              FormatMacText(blocked_[i].data()));
    }
    host_->Enable(IDC_UNBLOCK_BUTTON, !blocked_.empty());
}

void CBlockedDlg::UnblockChosen() {
    const int row = host_->ListNextItem(IDC_BLOCKED_LIST, -1, LVNI_SELECTED);
    // A row of -1 means nothing is selected; the upper bound keeps the index inside blocked_.
    if (row < 0 || static_cast<std::size_t>(row) >= blocked_.size()) {
        host_->ShowMessageBox(kChooseFirst, kCaption, MB_OK | MB_ICONEXCLAMATION);
        host_->SetFocus(IDC_BLOCKED_LIST);
        return;
    }
    const MacAddress mac = blocked_[static_cast<std::size_t>(row)];
    host_->BeginWaitCursor();
    const Win32Error rc = access_->UnblockDevice(mac);
    // Ended before the result is looked at, so a failure's message box does not open under the
    // wait cursor.
    host_->EndWaitCursor();
    if (rc != ERROR_SUCCESS) {
        ShowFailure(u"Failed to unblock the device", rc);
    } else {
        log_(u"Device \"" + FormatMacText(mac.data()) + u"\" may join the hosted network again");
    }
    // Runs after a failure too, so the rows show what is blocked now.
    Refill();
    // Once the last device is gone Refill has disabled the Unblock button, so the focus moves to
    // the edit.
    host_->SetFocus(blocked_.empty() ? IDC_BLOCK_MAC_EDIT : IDC_BLOCKED_LIST);
}

void CBlockedDlg::BlockTyped() {
    MacAddress mac{};
    if (!ParseDeviceMac(std::u16string_view(host_->GetText(IDC_BLOCK_MAC_EDIT)), &mac)) {
        host_->ShowMessageBox(kBadMac, kCaption, MB_OK | MB_ICONEXCLAMATION);
        host_->SetFocus(IDC_BLOCK_MAC_EDIT);
        return;
    }
    host_->BeginWaitCursor();
    const Win32Error rc = access_->BlockDevice(mac);
    host_->EndWaitCursor();
    if (rc != ERROR_SUCCESS) {
        // The typed text is kept for another try, and the list is not read again.
        ShowFailure(u"Failed to block the device", rc);
        host_->SetFocus(IDC_BLOCK_MAC_EDIT);
        return;
    }
    log_(u"Device \"" + FormatMacText(mac.data()) + u"\" is blocked from the hosted network");
    host_->SetText(IDC_BLOCK_MAC_EDIT, u"");
    Refill();
    host_->SetFocus(IDC_BLOCK_MAC_EDIT);
}

// The code is shown in hexadecimal without a prefix: error 5 becomes "Error code 80070005."
void CBlockedDlg::ShowFailure(std::u16string_view what, Win32Error rc) {
    // As every other message of the program: the code as an HRESULT.
    const auto hr = static_cast<std::uint32_t>(HRESULT_FROM_WIN32(rc));
    host_->ShowMessageBox(
        std::u16string(what) + qm::FormatBounded(64, nullptr, u". Error code %x.", hr), kCaption,
        MB_OK | MB_ICONERROR);
}
