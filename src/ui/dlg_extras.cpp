// The window's menu entries beyond About: the join code, the settings box, blocking a client
// and the blocked devices box, and the idle stop the settings turn on.
#include <algorithm>
#include <iterator>

#include "joincode/join_text.h"
#include "ui/blocked_dlg.h"
#include "ui/data_exchange.h"
#include "ui/quillmoor_dlg.h"
#include "ui/settings_dlg.h"
#include "util/text.h"

namespace {

// Carries out the menu entries and the idle stop. InitMenuAndSettings loads the stored settings,
// and both it and ShowSettings put them into effect through ApplySettings, which sets up
// idleTracker_, the timer and the tray icon. CheckIdleStop then feeds the tracker and stops the
// hotspot when it says so. Where the service carries out the idle stop, the minutes travel through
// hotspotOptions instead and the window's own idle stop is kept off.
std::u16string Minutes(std::int32_t minutes) {
    return FormatExchangedInt(minutes) + (minutes == 1 ? u" minute" : u" minutes");
}

std::u16string IdleStopLine(std::int32_t minutes) {
    return u"The hotspot stops when no device has been connected for " + Minutes(minutes) + u".";
}

constexpr std::u16string_view kIdleStopOffLine =
    u"The hotspot no longer stops by itself when no device is connected.";

// Any security other than kWpa2Wpa3 reads as WPA2, and any band other than k5GHz as 2.4 GHz.
std::u16string RadioLine(const qm::HotspotOptions& options) {
    return std::u16string(options.security == qm::WifiSecurity::kWpa2Wpa3 ? u"WPA2/WPA3"
                                                                          : u"WPA2") +
           u" on " + std::u16string(options.band == qm::WifiBand::k5GHz ? u"5 GHz" : u"2.4 GHz");
}

// `base` with the notification area and notification options of `from`.
WindowSettings WithDesktopOptions(WindowSettings base, const WindowSettings& from) {
    // The idle stop fields of the base are left alone; ShowSettings relies on that.
    base.trayIcon = from.trayIcon;
    base.closeToTray = from.closeToTray;
    base.notifyDevices = from.notifyDevices;
    return base;
}

}  // namespace

void CQuillmoorDlg::InitMenuAndSettings() {
    if (host_->CanShowJoinCode()) {
        host_->AppendMenuItem(IDM_JOINCODE, kJoinCodeMenuText);
    }
    host_->AppendMenuItem(IDM_SETTINGS, kSettingsMenuText);
    if (services_.access != nullptr) {
        host_->AppendMenuItem(IDM_BLOCKED_DEVICES, kBlockedDevicesMenuText);
        host_->AppendListMenuItem(IDC_CLIENT_LIST, IDM_BLOCK_CLIENT, kBlockClientMenuText, u"");
    } else {
        host_->AppendDisabledMenuItem(IDM_BLOCKED_DEVICES, kBlockedDevicesMenuText,
                                      kNoBlockingReason);
        host_->AppendListMenuItem(IDC_CLIENT_LIST, IDM_BLOCK_CLIENT, kBlockClientMenuText,
                                  kNoBlockingReason);
    }
    // What is known of a client: everywhere (Windows knows its connected time).
    host_->AppendListMenuItem(IDC_CLIENT_LIST, IDM_CLIENT_DETAILS, kClientDetailsEntry, u"");
    if (services_.desktop != nullptr) {
        // Set before ApplySettings can show the icon, so its commands have a receiver from the
        // start. The handler keeps a pointer to this window and may run only while the window
        // exists.
        services_.desktop->SetCommandHandler(
            [this](TrayCommand command) { OnTrayCommand(command); });
    }
    WindowSettings settings = LoadWindowSettings(services_.settings);
    if (ServiceStopsWhenIdle()) {
        // Changes only this copy, so the stored choice survives while ApplySettings starts no
        // timer.
        settings.idleStop = false;  // the service keeps and carries out its own
    }
    ApplySettings(settings);
}

bool CQuillmoorDlg::ServiceStopsWhenIdle() const {
    return services_.hotspotOptions != nullptr && services_.hotspotOptions->CarriesOutIdleStop();
}

void CQuillmoorDlg::ShowJoinCode() {
    std::u16string name;
    std::u16string key;
    HRESULT hr = wifiManager_.GetName(&name);
    if (hr == S_OK) {
        // The key is asked for only once the name has been read, and any result but S_OK, even
        // another success code, ends in the failure message.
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
    // The box works on a copy, so cancelling leaves settings_ untouched.
    WindowSettings shown = settings_;
    std::optional<qm::HotspotOptions> stored;
    if (services_.hotspotOptions != nullptr) {
        qm::HotspotOptions read;
        if (!services_.hotspotOptions->Read(&read)) {
            ShowError(
                u"The hotspot's settings cannot be read from the Quillmoor service. Check that it "
                u"is running and try again.");
            return;
        }
        stored = read;
        if (ServiceStopsWhenIdle()) {
            // Zero minutes means off in the service's options. The box then keeps the minutes from
            // settings_: with 0 stored and 15 there, it shows the idle stop off with 15 ready to
            // use.
            shown.idleStop = read.idleStopMinutes != 0;
            if (shown.idleStop) {
                shown.idleStopMinutes = static_cast<std::int32_t>(read.idleStopMinutes);
            }
        }
    }
    CSettingsDlg box(shown, stored);
    box.SetDesktopAvailable(services_.desktop != nullptr);
    if (host_->RunChildDialog(IDD_SETTINGS, &box) != IDOK) {
        return;
    }
    const WindowSettings& chosen = box.Settings();
    if (stored) {
        qm::HotspotOptions wanted = *box.Hotspot();
        if (ServiceStopsWhenIdle()) {
            // The reverse of the mapping above: switched off is written as 0, whatever number the
            // box holds.
            wanted.idleStopMinutes =
                chosen.idleStop ? static_cast<std::uint32_t>(chosen.idleStopMinutes) : 0;
        }
        // The service is written first. If it refuses, the window's settings are neither stored
        // nor applied.
        if (!StoreHotspotOptions(*stored, wanted)) {
            return;
        }
    }
    WindowSettings next = chosen;
    WindowSettings toStore = chosen;
    if (ServiceStopsWhenIdle()) {
        // Done before next is copied from settings_, so the minutes cannot make the two differ.
        // Going from 10 to 30 puts 30 in both, and the comparison below sees only the desktop
        // options.
        settings_.idleStopMinutes = chosen.idleStopMinutes;  // offered again next time
        // The window's own idle stop stays off, and stored as it was; only the desktop
        // options are the window's here.
        next = WithDesktopOptions(settings_, chosen);
        // Read from storage again because settings_ has its idle stop forced off, and storing that
        // would overwrite the saved choice.
        toStore = WithDesktopOptions(LoadWindowSettings(services_.settings), chosen);
    }
    // Unchanged settings are not applied again, which would repeat the idle stop's log line.
    if (next == settings_) {
        return;
    }
    if (!SaveWindowSettings(services_.settings, toStore)) {
        ShowError(u"The settings could not be stored; they apply until the program ends.");
    }
    ApplySettings(next);
}

// Returns true when nothing differs or the write succeeds. On failure it has already logged and
// shown the reason, so the caller just returns.
bool CQuillmoorDlg::StoreHotspotOptions(const qm::HotspotOptions& before,
                                        const qm::HotspotOptions& after) {
    if (after == before) {
        return true;
    }
    std::u16string reason;
    const HRESULT hr = services_.hotspotOptions->Write(after, &reason);
    if (FAILED(hr)) {
        std::u16string text = u"The hotspot's settings were not changed.";
        if (!reason.empty()) {
            text += u" " + reason;
        }
        LogEvent(text);
        ShowError(text);
        return false;
    }
    if (after.idleStopMinutes != before.idleStopMinutes) {
        LogEvent(after.idleStopMinutes != 0
                     ? IdleStopLine(static_cast<std::int32_t>(after.idleStopMinutes))
                     : std::u16string(kIdleStopOffLine));
    }
    if (after.security != before.security || after.band != before.band) {
        LogEvent(u"The hotspot uses " + RadioLine(after) + u" from its next start.");
    }
    return true;
}

void CQuillmoorDlg::ApplySettings(const WindowSettings& settings) {
    // Read before settings_ is replaced, so that the switch from on to off can be told apart from
    // staying off.
    const bool wasOn = settings_.idleStop;
    settings_ = settings;
    idleTracker_.Configure(settings.idleStop, std::chrono::minutes(settings.idleStopMinutes));
    if (settings.idleStop) {
        host_->SetTimer(kIdleTimerId, kIdleTimerPeriodMs);
        LogEvent(IdleStopLine(settings.idleStopMinutes));
    } else {
        host_->KillTimer(kIdleTimerId);
        if (wasOn) {
            LogEvent(kIdleStopOffLine);
        }
    }
    if (services_.desktop != nullptr) {
        services_.desktop->ShowTrayIcon(settings.trayIcon);
        // Reads settings_, so it must follow the assignment above.
        UpdateTray();
    }
}

void CQuillmoorDlg::CheckIdleStop() {
    if (handlersRunning_ > 0) {
        return;  // a start or stop is under way; its own outcome decides
    }
    bool active = false;
    // The manager is queried only when the window's own flags say the network runs. A failed query
    // counts as not running.
    const bool running = hostedNetworkStarted_ && !networkUnavailable_ &&
                         wifiManager_.IsStarted(&active) == S_OK && active;
    // Called when the hotspot is not running too, so the tracker learns of that as well as of the
    // device count.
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

void CQuillmoorDlg::BlockChosenClient() {
    if (services_.access == nullptr) {
        return;  // the item is disabled
    }
    const int row = host_->ListNextItem(IDC_CLIENT_LIST, -1, LVNI_SELECTED);
    auto* device =
        row < 0 ? nullptr : static_cast<CWlanDevice*>(host_->ListGetItemData(IDC_CLIENT_LIST, row));
    if (device == nullptr) {
        return;
    }
    MacAddress mac{};
    std::copy(std::begin(device->mac), std::end(device->mac), mac.begin());
    const std::u16string text(device->macText);  // the row goes when the device leaves
    host_->BeginWaitCursor();
    const Win32Error rc = services_.access->BlockDevice(mac);
    // Ended before either outcome is reported, so the failure box does not open under the wait
    // cursor.
    host_->EndWaitCursor();
    if (rc != ERROR_SUCCESS) {
        // ShowFailure takes an HRESULT, so the Win32 code is wrapped: access denied, 5, becomes
        // 0x80070005.
        ShowFailure(u"Failed to block the device", HRESULT_FROM_WIN32(rc));
        return;
    }
    // The row is not removed here; that happens in RemoveClient once the device is reported to
    // have left.
    LogEvent(u"Device \"" + text + u"\" is blocked from the hosted network");
}

void CQuillmoorDlg::ShowBlockedDevices() {
    if (services_.access == nullptr) {
        return;  // the item is disabled
    }
    // The box writes its log lines through this window's LogEvent. It lives on the stack, so it
    // must be closed when RunChildDialog returns.
    CBlockedDlg box(services_.access, [this](std::u16string_view line) { LogEvent(line); });
    host_->RunChildDialog(IDD_BLOCKED_DEVICES, &box);
}
