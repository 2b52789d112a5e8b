// The window's construction, destruction, message routing and initialisation.
#include "ui/quillmoor_dlg.h"

#include <algorithm>

#include "ui/data_exchange.h"
#include "util/alloc.h"

namespace {

// Builds the hosted network manager's settings from the options and the random source. It runs in
// the constructor's initialiser list, so it may use only what it is passed.
WifiSettings SettingsFor(const WindowServices& services, const WindowOptions& options) {
    WifiSettings settings;
    settings.defaultKey = options.defaultKey;
    settings.random = services.random;
    return settings;
}

constexpr std::u16string_view kNotAdministratorText =
    u"The application is not running with Admin privilege, user will not have access to ICS "
    u"controls.";
constexpr std::u16string_view kPolicyForbidsText =
    u"ICS is disabled by domain administrator, user will not have access to ICS controls.";

}  // namespace

// The member order matters: options_ is declared before wifiManager_, so SettingsFor reads the
// filled member and not the parameter that was moved from. The wlan and codePage services are
// dereferenced here and must not be null.
CQuillmoorDlg::CQuillmoorDlg(const WindowServices& services, WindowOptions options)
    : services_(services),
      options_(std::move(options)),
      discovery_{services.runner, services.resolver, services.pollingSleep},
      log_(services.system),
      wifiManager_(*services.wlan, *services.codePage, SettingsFor(services, options_)),
      idleTracker_(services.clock) {}

CQuillmoorDlg::~CQuillmoorDlg() {
    // 0. The icon goes with the window, and its menu no longer reaches it.
    if (services_.desktop != nullptr) {
        services_.desktop->SetCommandHandler({});
        services_.desktop->ShowTrayIcon(false);
    }
    // 1. No delivery into the sink may run once it is gone.
    if (notificationSink_ != nullptr) {
        // The sink exists only after InitWifiManager succeeded, and the window owns it through
        // this raw pointer. Unregistering comes before the delete.
        wifiManager_.UnregisterSink();
        delete notificationSink_;
        notificationSink_ = nullptr;
    }
    // 2. The sharing manager, while the apartment is still this thread's.
    if (sharingManager_ != nullptr) {
        CSharingManager::Destroy(sharingManager_);
        sharingManager_ = nullptr;
    }
    // 3. No polling thread may touch a device once the list lets it go.
    StopAllPolling();
    // 4. The members go in reverse order: the lists release their references, then the
    //    hosted network manager closes its client handle.
}

void CQuillmoorDlg::SetHost(DialogHost* host) {
    std::lock_guard<std::mutex> guard(hostLock_);
    host_ = host;
}

// The lock is held during the post itself, so once SetHost(nullptr) has returned, no other thread
// is still inside a call to the old host.
void CQuillmoorDlg::PostNotificationMessage() {
    std::lock_guard<std::mutex> guard(hostLock_);
    if (host_ != nullptr) {
        host_->PostNotifyMessage();
    }
}

// ---- Routing ----

void CQuillmoorDlg::OnCommand(int controlId, int notifyCode) {
    if (controlId == IDCANCEL) {
        // Escape: the dialog ends at once, without the closing sequence.
        host_->EndDialog(IDCANCEL);
        return;
    }
    if (controlId == IDOK || notifyCode != BN_CLICKED) {
        return;  // Enter does nothing; edit changes need no handling
    }
    // A count, not a flag: a handler entered again from a nested message loop must not make the
    // outer one look finished.
    ++handlersRunning_;
    if (controlId == IDC_START_BUTTON) {
        OnStartClicked();
    } else if (controlId == IDC_STOP_BUTTON) {
        OnStopClicked();
    }
    --handlersRunning_;
}

void CQuillmoorDlg::OnLinkClick(int controlId) {
    switch (controlId) {
        case IDC_SHOW_PASSWORD_LINK:
            ToggleKeyDisplay();
            break;
        case IDC_HELP_LINK:
            OpenHelp();
            break;
        case IDC_WEB_LINK:
            OpenWebSite();
            break;
        default:
            break;
    }
}

void CQuillmoorDlg::OnTimer(unsigned timerId) {
    // Every timer other than the idle one is treated as the refresh timer.
    if (timerId == kIdleTimerId) {
        CheckIdleStop();
        return;
    }
    RefreshClientAddresses();
    // The count is raised before the test, so with kTipTicks at 4 the tooltips refresh on ticks 4,
    // 8, 12 and so on, while the addresses refresh on each tick.
    if (++refreshTicks_ % kTipTicks == 0) {
        RefreshClientTips();
    }
}

void CQuillmoorDlg::OnAppMessage() {
    // OnInitDialog sets this flag only after the manager is initialised and LoadSettings has run;
    // a message that arrives earlier does nothing.
    if (notificationProcessingEnabled_) {
        ProcessNotifications();
    }
}

bool CQuillmoorDlg::OnSysCommand(unsigned command) {
    // Windows uses the low four bits of a system command internally, so they are masked off:
    // 0x0013 is compared as 0x0010. An identifier added to this switch must therefore have those
    // bits zero. False tells the caller that the command was not handled here.
    switch (command & 0xFFF0u) {
        case IDM_ABOUTBOX:
            host_->RunAboutBox();
            return true;
        case IDM_JOINCODE:
            ShowJoinCode();
            return true;
        case IDM_SETTINGS:
            ShowSettings();
            return true;
        case IDM_BLOCKED_DEVICES:
            ShowBlockedDevices();
            return true;
        case IDM_BLOCK_CLIENT:
            BlockChosenClient();
            return true;
        case IDM_CLIENT_DETAILS:
            ShowClientDetails();
            return true;
        default:
            return false;
    }
}

// ---- Initialisation ----

bool CQuillmoorDlg::OnInitDialog() {
    // A failure below turns the result false but does not end the initialisation, so the dialog
    // still gets its texts and whatever else works.
    bool result = true;

    // Puts the default of maxClientsValue_ into the box; LoadSettings writes it again once the
    // stored limit is known.
    UpdateData(false);
    host_->AppendSystemMenuItem(IDM_ABOUTBOX, kAboutMenuText);
    InitMenuAndSettings();
    host_->SetWindowIcon(IDR_MAINFRAME);
    host_->SetButtonIcon(IDC_REFRESH_BUTTON, IDI_REFRESH, 16);
    host_->SpinSetRange(IDC_MAX_CLIENTS_SPIN, 1, 10);
    host_->LimitText(IDC_NAME_EDIT, 32);
    host_->LimitText(IDC_KEY_EDIT, 63);
    SetStatusTexts(kStatusIdle, kRouterOff);
    if (!options_.captionSuffix.empty()) {
        host_->SetCaption(host_->GetCaption() + options_.captionSuffix);
    }
    if (options_.webAddress != kDefaultWebAddress) {
        host_->SetText(IDC_WEB_LINK, u"<a>" + options_.webAddress + u"</a>");
        host_->SetText(IDC_WEB_LINK_BUTTON, options_.webAddress);
    }

    // Runs before InitWifiManager, so that the hosted network has been allowed by the time the
    // manager is set up. The command's outcome is not looked at.
    services_.runner->RunCommand(kAllowCommand, nullptr);

    isAdministrator_ = services_.system->IsAdministrator();
    sharingPolicyAllows_ = CheckSharingPolicy();

    // One message covers both cases, and a missing administrator right is named first when both
    // apply. Clearing sharingAllowed_ also keeps EnableSettingsInputs from enabling the box again.
    if (!isAdministrator_ || !sharingPolicyAllows_) {
        host_->Enable(IDC_SHARE_FROM_COMBO, false);
        sharingAllowed_ = false;
        ShowError(!isAdministrator_ ? kNotAdministratorText : kPolicyForbidsText);
        host_->SetFocus(IDC_NAME_EDIT);
    }

    if (isAdministrator_ && sharingPolicyAllows_) {
        // A sharing manager that cannot be made leaves the hotspot working without sharing;
        // it is made again when the hosted network becomes available or a start needs it.
        if (EnsureSharingManager() == S_OK) {
            sharingManager_->ListConnections(&connections_);
        } else {
            result = false;
        }
    }

    // On failure the settings, notification processing, the client list and the refresh timer are
    // all left out, because each depends on a working manager.
    if (InitWifiManager() != S_OK) {
        LogEvent(u"Failed to initialize WiFi manager.");
        result = false;
    } else {
        LogEvent(u"Successfully initialized WiFi manager.");
        LoadSettings();
        if (isAdministrator_ && sharingPolicyAllows_) {
            RefreshShareFromList();
        }
        notificationProcessingEnabled_ = true;
        savedPasswordChar_ = host_->GetPasswordChar(IDC_KEY_EDIT);
        host_->SetText(IDC_SHOW_PASSWORD_LINK, kShowPasswordMarkup);
        InitClientList();
        host_->SetTimer(kRefreshTimerId, kRefreshTimerPeriodMs);
    }

    host_->Show(IDC_STATUS_LINE, false);
    return result;
}

// Creates the sink, opens the manager, registers the sink and asks whether the network runs. Only
// S_OK counts as success at each step; anything else undoes the earlier steps and leaves
// notificationSink_ null, which the destructor tests.
HRESULT CQuillmoorDlg::InitWifiManager() {
    notificationSink_ = qm::NewNoThrow<CNotificationSink>(static_cast<NotificationPoster*>(this));
    if (notificationSink_ == nullptr) {
        return E_OUTOFMEMORY;
    }
    bool registered = false;
    bool started = false;
    HRESULT hr = wifiManager_.Initialize();
    if (hr == S_OK) {
        hr = wifiManager_.RegisterSink(notificationSink_);
        // Noted before hr is converted or overwritten, so that a later failure of IsStarted still
        // unregisters the sink.
        registered = hr == S_OK;
        if (hr > 0) {
            // Registration reports a null sink and a failed event as plain Win32 codes: as
            // HRESULTs they are the failures they are.
            hr = HRESULT_FROM_WIN32(hr);
        }
    }
    if (hr == S_OK) {
        hr = wifiManager_.IsStarted(&started);
    }
    if (hr != S_OK) {
        // Unregistering must come before the delete, or the manager would hold a pointer to a
        // destroyed sink.
        if (registered) {
            wifiManager_.UnregisterSink();
        }
        delete notificationSink_;
        notificationSink_ = nullptr;
        return hr;
    }
    if (started) {
        SetStatusTexts(kStatusActive, kRouterOn);
    }
    return S_OK;
}

// Reads everything before it touches a control, so the boxes never show a partly read set. A
// failed read of the name, the limit or the key falls back to FollowStartedState; a missing device
// id is tolerated. When IsStarted itself fails it just returns, since the fallback would ask the
// same question.
void CQuillmoorDlg::LoadSettings() {
    if (wifiManager_.GetName(&storedName_) != S_OK) {
        FollowStartedState();
        return;
    }
    std::uint32_t maxPeers = 0;
    if (wifiManager_.GetMaxPeers(&maxPeers) != S_OK) {
        FollowStartedState();
        return;
    }
    storedMaxPeers_ = static_cast<std::int32_t>(maxPeers);
    if (wifiManager_.GetKey(&storedKey_) != S_OK) {
        FollowStartedState();
        return;
    }
    qm::Guid deviceId;
    if (wifiManager_.GetDeviceId(&deviceId) == S_OK) {
        hostedNetworkAdapterId_ = deviceId;
    }
    bool started = false;
    if (wifiManager_.IsStarted(&started) != S_OK) {
        return;
    }
    host_->SetText(IDC_NAME_EDIT, storedName_);
    host_->SetText(IDC_KEY_EDIT, storedKey_);
    // The box shows at most 10, the spin's upper bound: a stored limit of 100 appears as 10, while
    // storedMaxPeers_ keeps 100.
    maxClientsValue_ = std::min(storedMaxPeers_, std::int32_t{10});
    UpdateData(false);
    hostedNetworkStarted_ = started;
    host_->Enable(IDC_START_BUTTON, !started);
    host_->Enable(IDC_STOP_BUTTON, started);
    EnableSettingsInputs(!started);
    if (started) {
        LogEvent(u"Hosted network has already started.");
    }
}

void CQuillmoorDlg::FollowStartedState() {
    // The settings could not all be read, and their boxes keep what they showed; but a hosted
    // network that runs must still be one the user can stop.
    bool started = false;
    // A state that cannot be read is treated as not running, and the buttons stay as they are.
    if (wifiManager_.IsStarted(&started) != S_OK || !started) {
        return;
    }
    hostedNetworkStarted_ = true;
    host_->Enable(IDC_START_BUTTON, false);
    host_->Enable(IDC_STOP_BUTTON, true);
    EnableSettingsInputs(false);
}

void CQuillmoorDlg::EnableSettingsInputs(bool enabled) {
    host_->Enable(IDC_NAME_EDIT, enabled);
    host_->Enable(IDC_KEY_EDIT, enabled);
    host_->Enable(IDC_MAX_CLIENTS_EDIT, enabled);
    host_->Enable(IDC_MAX_CLIENTS_SPIN, enabled);
    // The sharing box needs more than the other inputs: unlocking them after a stop must not open
    // it to a user without the rights or the policy for sharing.
    host_->Enable(IDC_SHARE_FROM_COMBO,
                  enabled && isAdministrator_ && sharingPolicyAllows_ && sharingAllowed_);
}

// With false, writes maxClientsValue_ to the box; with true, reads the box into it. When the text
// does not parse, the old value stays, the user is told and the focus returns to the box. Only the
// integer format is tested here, not the range.
bool CQuillmoorDlg::UpdateData(bool saveAndValidate) {
    if (!saveAndValidate) {
        host_->SetText(IDC_MAX_CLIENTS_EDIT, FormatExchangedInt(maxClientsValue_));
        return true;
    }
    std::int32_t value = 0;
    if (!ParseExchangedInt(host_->GetText(IDC_MAX_CLIENTS_EDIT), &value)) {
        // The framework's own message: the application's caption and the exclamation icon.
        host_->ShowMessageBox(u"Enter an integer.", kProductName, MB_OK | MB_ICONEXCLAMATION);
        host_->SetFocus(IDC_MAX_CLIENTS_EDIT);
        return false;
    }
    maxClientsValue_ = value;
    return true;
}

// ---- Small helpers ----

bool CQuillmoorDlg::IsWindows8OrLater() {
    // Windows 8 is version 6.2, so 6.1 gives false while 6.2 and 10.0 give true. An unreadable
    // version counts as older.
    OsVersion version;
    if (!services_.system->GetOsVersion(&version)) {
        return false;
    }
    return version.major > 6 || (version.major == 6 && version.minor >= 2);
}

void CQuillmoorDlg::SetStatusTexts(std::u16string_view statusLine,
                                   std::u16string_view routerStatus) {
    host_->SetText(IDC_STATUS_LINE, statusLine);
    host_->SetText(IDC_ROUTER_STATUS, routerStatus);
    // The icon's state is derived by comparing the text itself, so callers should pass the kStatus
    // constants; any other wording shows as Idle.
    trayState_ = statusLine == kStatusActive        ? TrayState::Active
                 : statusLine == kStatusUnavailable ? TrayState::Unavailable
                                                    : TrayState::Idle;
    UpdateTray();
}

void CQuillmoorDlg::ShowError(std::u16string_view text) {
    host_->ShowMessageBox(text, {}, MB_OK | MB_ICONERROR);
}

void CQuillmoorDlg::LogEvent(std::u16string_view text) {
    log_.Log(text);
}

void CQuillmoorDlg::StopAllPolling() {
    // An empty sleep stands for real pauses, so it is passed on only when one was supplied.
    clientDevices_.ForEach([this](CWlanDevice* device) {
        if (discovery_.sleep) {
            StopAddressPolling(device, discovery_.sleep);
        } else {
            StopAddressPolling(device);
        }
    });
}
