// The window's menu entries beyond About: the join code, the settings box, and the idle stop
// the settings turn on.
#include "joincode/join_text.h"
#include "ui/data_exchange.h"
#include "ui/quillmoor_dlg.h"
#include "ui/settings_dlg.h"
#include "util/text.h"

namespace {

std::u16string Minutes(std::int32_t minutes) {
    return FormatExchangedInt(minutes) + (minutes == 1 ? u" minute" : u" minutes");
}

}  // namespace

void CQuillmoorDlg::InitMenuAndSettings() {
    if (host_->CanShowJoinCode()) {
        host_->AppendMenuItem(IDM_JOINCODE, kJoinCodeMenuText);
    }
    host_->AppendMenuItem(IDM_SETTINGS, kSettingsMenuText);
    ApplySettings(LoadWindowSettings(services_.settings));
}

void CQuillmoorDlg::ShowJoinCode() {
    std::u16string name;
    std::u16string key;
    HRESULT hr = wifiManager_.GetName(&name);
    if (hr == S_OK) {
        hr = wifiManager_.GetKey(&key);
    }
    if (hr != S_OK) {
        ShowFailure(u"Failed to read the hotspot's name and password", hr);
        return;
    }
    std::string text;
    const joincode::JoinTextError error = joincode::BuildJoinText(name, key, &text);
    if (error != joincode::JoinTextError::None) {
        ShowError(joincode::DescribeJoinTextError(error));
        return;
    }
    host_->RunJoinCodeBox(text, name, key);
}

void CQuillmoorDlg::ShowSettings() {
    CSettingsDlg box(settings_);
    if (host_->RunChildDialog(IDD_SETTINGS, &box) != IDOK || box.Settings() == settings_) {
        return;
    }
    if (!SaveWindowSettings(services_.settings, box.Settings())) {
        ShowError(u"The settings could not be stored; they apply until the program ends.");
    }
    ApplySettings(box.Settings());
}

void CQuillmoorDlg::ApplySettings(const WindowSettings& settings) {
    const bool wasOn = settings_.idleStop;
    settings_ = settings;
    idleTracker_.Configure(settings.idleStop, std::chrono::minutes(settings.idleStopMinutes));
    if (settings.idleStop) {
        host_->SetTimer(kIdleTimerId, kIdleTimerPeriodMs);
        LogEvent(u"The hotspot stops when no device has been connected for " +
                 Minutes(settings.idleStopMinutes) + u".");
    } else {
        host_->KillTimer(kIdleTimerId);
        if (wasOn) {
            LogEvent(u"The hotspot no longer stops by itself when no device is connected.");
        }
    }
}

void CQuillmoorDlg::CheckIdleStop() {
    if (handlersRunning_ > 0) {
        return;  // a start or stop is under way; its own outcome decides
    }
    bool active = false;
    const bool running = hostedNetworkStarted_ && !networkUnavailable_ &&
                         wifiManager_.IsStarted(&active) == S_OK && active;
    if (!idleTracker_.Observe(running, static_cast<int>(clientDevices_.Size()))) {
        return;
    }
    LogEvent(u"No device has been connected for " + Minutes(settings_.idleStopMinutes) +
             u": stopping the hotspot.");
    const HRESULT hr = StopHotspot();
    if (FAILED(hr)) {
        LogEvent(qm::FormatBounded(256, nullptr,
                                   u"Failed to stop the hostednetwork. Error code %x.",
                                   static_cast<std::uint32_t>(hr)));
        RestoreInputsAfterFailure(true, hr);
    }
}
