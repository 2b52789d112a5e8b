/*
 * Carries the settings between the box's controls and the copies the object holds. Opening the box
 * writes the copies into the controls, clicks on the check boxes keep the dependent controls
 * enabled or disabled to match, and OK reads the controls back into the copies. Cancelling or
 * closing ends the run without touching the copies. The host is used without a null check, so it
 * must be set before the box runs.
 */
#include "ui/settings_dlg.h"

#include "ui/data_exchange.h"
#include "util/idle_tracker.h"

bool CSettingsDlg::OnInitDialog() {
    host_->SetCheck(IDC_IDLE_STOP_CHECK, settings_.idleStop);
    // Three characters hold "120" but also "0" or "999", so Accept() still has to parse the text.
    host_->LimitText(IDC_IDLE_STOP_EDIT, 3);
    // The range goes in before the position, because an up-down control keeps its position within
    // its range.
    host_->SpinSetRange(IDC_IDLE_STOP_SPIN, qm::IdleTracker::kMinMinutes,
                        qm::IdleTracker::kMaxMinutes);
    host_->SpinSetPos(IDC_IDLE_STOP_SPIN, settings_.idleStopMinutes);
    host_->SetText(IDC_IDLE_STOP_EDIT, FormatExchangedInt(settings_.idleStopMinutes));
    EnableMinutes(settings_.idleStop);
    for (const std::u16string_view text : kSecurityTexts) {
        host_->ComboAddString(IDC_SECURITY_COMBO, text);
    }
    for (const std::u16string_view text : kBandTexts) {
        host_->ComboAddString(IDC_BAND_COMBO, text);
    }
    const qm::HotspotOptions shown = hotspot_.value_or(qm::HotspotOptions{});
    // The enum values serve as list indexes, so the texts must keep the enums' order and Accept()
    // must map each index back.
    host_->ComboSetCurSel(IDC_SECURITY_COMBO, static_cast<int>(shown.security));
    host_->ComboSetCurSel(IDC_BAND_COMBO, static_cast<int>(shown.band));
    host_->Enable(IDC_SECURITY_COMBO, hotspot_.has_value());
    host_->Enable(IDC_BAND_COMBO, hotspot_.has_value());
    host_->SetText(IDC_RADIO_NOTE, hotspot_ ? kRadioNoteChosen : kRadioNoteFixed);
    host_->SetCheck(IDC_TRAY_ICON_CHECK, settings_.trayIcon);
    host_->SetCheck(IDC_CLOSE_TO_TRAY_CHECK, settings_.closeToTray);
    host_->SetCheck(IDC_NOTIFY_DEVICES_CHECK, settings_.notifyDevices);
    // Has to follow the SetCheck calls, as it reads the icon's check box back from the control.
    EnableDesktopOptions();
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
        case IDC_TRAY_ICON_CHECK:
            EnableDesktopOptions();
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

// Disabling leaves the tick alone: with the icon unticked, a ticked closing option turns grey but
// keeps its value, and Accept() stores it.
void CSettingsDlg::EnableDesktopOptions() {
    host_->Enable(IDC_TRAY_ICON_CHECK, desktopAvailable_);
    host_->Enable(IDC_NOTIFY_DEVICES_CHECK, desktopAvailable_);
    // Closing to the notification area needs the icon there.
    host_->Enable(IDC_CLOSE_TO_TRAY_CHECK,
                  desktopAvailable_ && host_->GetCheck(IDC_TRAY_ICON_CHECK));
}

void CSettingsDlg::Accept() {
    // Work on a copy, so that the early return below leaves settings_ as it was.
    WindowSettings chosen = settings_;
    chosen.idleStop = host_->GetCheck(IDC_IDLE_STOP_CHECK);
    if (desktopAvailable_) {
        chosen.trayIcon = host_->GetCheck(IDC_TRAY_ICON_CHECK);
        chosen.closeToTray = host_->GetCheck(IDC_CLOSE_TO_TRAY_CHECK);
        chosen.notifyDevices = host_->GetCheck(IDC_NOTIFY_DEVICES_CHECK);
    }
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
    if (hotspot_) {
        const int security = host_->ComboGetCurSel(IDC_SECURITY_COMBO);
        const int band = host_->ComboGetCurSel(IDC_BAND_COMBO);
        // Index 1 picks the second entry; any other result, including no selection, falls back to
        // the first.
        hotspot_->security = security == 1 ? qm::WifiSecurity::kWpa2Wpa3 : qm::WifiSecurity::kWpa2;
        hotspot_->band = band == 1 ? qm::WifiBand::k5GHz : qm::WifiBand::k24GHz;
    }
    host_->EndDialog(IDOK);
}
