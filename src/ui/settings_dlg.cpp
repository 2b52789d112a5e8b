#include "ui/settings_dlg.h"

#include "ui/data_exchange.h"
#include "util/idle_tracker.h"

bool CSettingsDlg::OnInitDialog() {
    host_->SetCheck(IDC_IDLE_STOP_CHECK, settings_.idleStop);
    host_->LimitText(IDC_IDLE_STOP_EDIT, 3);
    host_->SpinSetRange(IDC_IDLE_STOP_SPIN, qm::IdleTracker::kMinMinutes,
                        qm::IdleTracker::kMaxMinutes);
    host_->SpinSetPos(IDC_IDLE_STOP_SPIN, settings_.idleStopMinutes);
    host_->SetText(IDC_IDLE_STOP_EDIT, FormatExchangedInt(settings_.idleStopMinutes));
    EnableMinutes(settings_.idleStop);
    host_->SetFocus(IDC_IDLE_STOP_CHECK);
    return false;  // the focus is placed
}

void CSettingsDlg::OnCommand(int controlId, int notifyCode) {
    if (notifyCode != BN_CLICKED) {
        return;
    }
    switch (controlId) {
        case IDC_IDLE_STOP_CHECK:
            EnableMinutes(host_->GetCheck(IDC_IDLE_STOP_CHECK));
            break;
        case IDOK:
            Accept();
            break;
        case IDCANCEL:
            host_->EndDialog(IDCANCEL);
            break;
        default:
            break;
    }
}

void CSettingsDlg::OnClose() {
    host_->EndDialog(IDCANCEL);
}

void CSettingsDlg::EnableMinutes(bool enabled) {
    host_->Enable(IDC_IDLE_STOP_EDIT, enabled);
    host_->Enable(IDC_IDLE_STOP_SPIN, enabled);
}

void CSettingsDlg::Accept() {
    WindowSettings chosen = settings_;
    chosen.idleStop = host_->GetCheck(IDC_IDLE_STOP_CHECK);
    std::int32_t minutes = 0;
    if (ParseIdleStopMinutes(host_->GetText(IDC_IDLE_STOP_EDIT), &minutes)) {
        chosen.idleStopMinutes = minutes;
    } else if (chosen.idleStop) {
        // Only a number that is used must be valid; with the stop off the old one is kept.
        host_->ShowMessageBox(kMinutesInvalid, u"Settings", MB_OK | MB_ICONEXCLAMATION);
        host_->SetFocus(IDC_IDLE_STOP_EDIT);
        return;
    }
    settings_ = chosen;
    host_->EndDialog(IDOK);
}
