// The main window's logic: the hotspot's start and stop, the hosted network's events, the
// client list, sharing, the close prompt, the links and the key display. It works on its
// controls only through a DialogHost and on the system only through the back ends it is given.
//
// Life of a window:
//   CQuillmoorDlg window(services, options);
//   window.SetHost(&host);   // before the host calls OnInitDialog
//   ... the host runs the dialog modally, calling the DialogHandler operations ...
//   window.SetHost(nullptr); // optional: stops posts from other threads reaching the host
//   // destroying the window object unregisters the sink, destroys the sharing manager, stops
//   // every client's address polling and then lets the hosted network manager close.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "clients/wlan_device.h"
#include "discovery/address_discovery.h"
#include "ics/ics_connection_info.h"
#include "ics/sharing_manager.h"
#include "platform/access_control.h"
#include "platform/client_links.h"
#include "platform/code_page.h"
#include "platform/command_runner.h"
#include "platform/hotspot_options.h"
#include "platform/random_source.h"
#include "platform/refusal_reasons.h"
#include "platform/resolver.h"
#include "platform/settings_store.h"
#include "platform/sharing_api.h"
#include "platform/system_api.h"
#include "platform/wlan_api.h"
#include "ui/client_details.h"
#include "ui/desktop_shell.h"
#include "ui/dialog_host.h"
#include "ui/event_log.h"
#include "ui/templates.h"
#include "ui/window_settings.h"
#include "util/guid.h"
#include "util/hresult.h"
#include "util/idle_tracker.h"
#include "util/ref_list.h"
#include "wlan/notification_poster.h"
#include "wlan/notification_sink.h"
#include "wlan/wifi_manager.h"

// The back ends the window works through; src/app chooses real or simulated ones. All must
// outlive the window object.
struct WindowServices {
    WlanApi* wlan = nullptr;
    CodePage* codePage = nullptr;
    SharingApi* sharing = nullptr;
    SystemApi* system = nullptr;
    CommandRunner* runner = nullptr;  // the console commands, and each client's polling
    Resolver* resolver = nullptr;     // host names of clients
    RandomSource* random = nullptr;   // the first key of a hosted network that has none
    // Pause of the client polling threads and of the wait for them to end; empty: real pauses.
    PollingSleep pollingSleep;
    // The user's stored options (the settings box); null: the defaults, not kept.
    SettingsStore* settings = nullptr;
    // The hotspot's options kept by a service (security, band; on Linux the idle stop too);
    // null: this system offers no choice of security or band.
    qm::HotspotOptionsApi* hotspotOptions = nullptr;
    // The clock of the idle stop; empty: the steady clock.
    std::function<std::chrono::steady_clock::time_point()> clock;
    // The devices kept off the hotspot; null where the hosted network cannot keep one out
    // (Windows): "Block" and "Blocked devices..." are then shown disabled, with the reason.
    AccessControl* access = nullptr;
    // The notification area icon and desktop notifications; null: neither (the settings box
    // shows their options unavailable).
    DesktopShell* desktop = nullptr;
    // Clients' join times, signal and bytes where the back end knows them; null: none (the
    // window counts the connected time from when it listed the client).
    ClientLinkSource* links = nullptr;
    // The words a service gave for a refused start or stop, shown in the failure message before
    // its code; null: the code alone (the Windows program, whose services give codes only).
    RefusalReasons* refusals = nullptr;
};

// What the application may set; every value has a harmless default.
struct WindowOptions {
    // The maker's web site: the web link's text and target.
    std::u16string webAddress{kDefaultWebAddress};
    // The page the closing ad prompt shows.
    std::u16string adPageAddress{u"https://ads.brakenfield.example/ads/quillmoor/ads.php"};
    // Appended to the window caption (the simulation says so there).
    std::u16string captionSuffix;
    // The key installed when the hosted network has none; empty (the default): a new random
    // key for this machine.
    std::u16string defaultKey;
};

class CQuillmoorDlg : public DialogHandler, private NotificationPoster {
public:
    // Constructs the hosted network manager; nothing else happens before OnInitDialog.
    CQuillmoorDlg(const WindowServices& services, WindowOptions options = {});
    ~CQuillmoorDlg() override;
    CQuillmoorDlg(const CQuillmoorDlg&) = delete;
    CQuillmoorDlg& operator=(const CQuillmoorDlg&) = delete;

    // The host the window works through; null detaches it (posts are then dropped).
    void SetHost(DialogHost* host);

    // ---- DialogHandler ----
    bool OnInitDialog() override;
    void OnCommand(int controlId, int notifyCode) override;
    void OnLinkClick(int controlId) override;
    void OnTimer(unsigned timerId) override;
    void OnAppMessage() override;
    void OnClose() override;
    bool OnSysCommand(unsigned command) override;

    // ---- Starting and stopping ----
    void OnStartClicked();
    void OnStopClicked();
    bool ValidateInputs();
    HRESULT StartHotspot();
    HRESULT StopHotspot();
    void OnStartedUsing();
    void OnStoppedUsing();
    void LockInputs();
    void UnlockInputs();

    // ---- Hosted network events ----
    void ProcessNotifications();
    void HandleUnavailable();
    void HandleAvailable();

    // ---- Client list and event lines ----
    void InitClientList();
    void AddClient(CWlanDevice* device);
    void RemoveClient(CWlanDevice* device);
    void RefreshClientAddresses();
    // The rows' tooltips: what is known of each client now.
    void RefreshClientTips();
    // What the back end knows of the listed clients' links (none without a source).
    std::vector<ClientLink> ListedClientLinks();
    // The "Details..." box of the selected client (nothing without one).
    void ShowClientDetails();
    // What the window knows of a listed client, with the back end's link values.
    ClientDetails DetailsOf(const CWlanDevice& device, const std::vector<ClientLink>& links);
    void LogEvent(std::u16string_view text);

    // ---- Sharing ----
    bool CheckSharingPolicy();
    void RefreshShareFromList();
    void FillShareFromList();
    HRESULT StartSharing();
    bool StopSharing();

    // ---- Initialisation ----
    HRESULT InitWifiManager();
    void LoadSettings();
    void EnableSettingsInputs(bool enabled);
    // After a settings step failed: the started state and the buttons follow the network.
    void FollowStartedState();

    // ---- The menu's boxes and the idle stop ----
    // Adds "Join code..." (where the host can draw one) and "Settings..." to the menu and
    // puts the stored options into effect.
    void InitMenuAndSettings();
    // The join code box for the network as the hosted network manager has it now.
    void ShowJoinCode();
    // The settings box; its choice is stored and put into effect.
    void ShowSettings();
    // Puts options into effect (the idle stop's timer and count) and logs what changed.
    void ApplySettings(const WindowSettings& settings);
    // A tick of the idle timer: stops the hotspot once it has been idle long enough.
    void CheckIdleStop();
    // The service stops an idle hotspot itself (the window's own timer then stays off).
    bool ServiceStopsWhenIdle() const;
    // Hands the box's choice of the service's options to it; false (with the reason shown)
    // when it refused them.
    bool StoreHotspotOptions(const qm::HotspotOptions& before, const qm::HotspotOptions& after);
    // "Block" on the chosen client row: kept out, and disconnected at once.
    void BlockChosenClient();
    // The blocked devices box.
    void ShowBlockedDevices();
    const WindowSettings& Settings() const { return settings_; }

    // ---- The notification area icon and desktop notifications ----
    // A choice from the icon's menu: show the window, start or stop the hotspot as its buttons
    // would (when they are enabled), or end the program through the closing prompt.
    void OnTrayCommand(TrayCommand command);
    // What the icon shows now.
    TrayStatus CurrentTrayStatus() const;

    // ---- Data exchange of the max clients box; false when its text is no integer ----
    bool UpdateData(bool saveAndValidate);

    // ---- Read access for the application and tests ----
    const std::deque<std::u16string>& EventLines() const { return log_.Lines(); }
    CWifiManager& WifiManager() { return wifiManager_; }
    CSharingManager* SharingManager() const { return sharingManager_; }
    CNotificationSink* NotificationSink() const { return notificationSink_; }
    const qm::CRefList<CWlanDevice>& ClientDevices() const { return clientDevices_; }
    const qm::CRefList<CIcsConnectionInfo>& Connections() const { return connections_; }
    bool NotificationProcessingEnabled() const { return notificationProcessingEnabled_; }
    bool SharingAllowed() const { return sharingAllowed_; }
    bool SharingActive() const { return sharingActive_; }
    bool HostedNetworkStarted() const { return hostedNetworkStarted_; }
    const qm::Guid& HostedNetworkAdapterId() const { return hostedNetworkAdapterId_; }
    const std::u16string& StoredName() const { return storedName_; }
    const std::u16string& StoredKey() const { return storedKey_; }
    std::int32_t StoredMaxPeers() const { return storedMaxPeers_; }
    bool IsAdministrator() const { return isAdministrator_; }
    bool SharingPolicyAllows() const { return sharingPolicyAllows_; }
    std::int32_t MaxClientsValue() const { return maxClientsValue_; }
    char16_t SavedPasswordChar() const { return savedPasswordChar_; }
    const std::u16string& HelpPath() const { return lastHelpPath_; }

    // Texts the window shows or logs.
    static constexpr std::u16string_view kStatusActive = u"The hosted network is active";
    static constexpr std::u16string_view kStatusIdle = u"The hosted network is idle";
    static constexpr std::u16string_view kStatusUnavailable = u"The hosted network is unavailable";
    static constexpr std::u16string_view kRouterOn = u"ON";
    static constexpr std::u16string_view kRouterOff = u"OFF";
    static constexpr std::u16string_view kAllowCommand = u"netsh wlan set hostednetwork mode=allow";
    static constexpr std::u16string_view kDisallowCommand =
        u"netsh wlan set hostednetwork mode=disallow";
    // The idle stop's timer, running while the stop is on.
    static constexpr unsigned kIdleTimerId = 101;
    static constexpr unsigned kIdleTimerPeriodMs = 1000;
    // Why "Block" and "Blocked devices..." cannot be used without AccessControl.
    static constexpr std::u16string_view kNoBlockingReason =
        u"The hosted network of Windows cannot keep a device out";
    static constexpr std::u16string_view kClientDetailsCaption = u"Client details";
    static constexpr std::u16string_view kClientDetailsEntry = u"&Details...";
    // The tooltips follow every this many refresh ticks (each may ask the service).
    static constexpr unsigned kTipTicks = 4;

private:
    // NotificationPoster: called by the sink on any thread.
    void PostNotificationMessage() override;

    bool IsWindows8OrLater();
    void SetStatusTexts(std::u16string_view statusLine, std::u16string_view routerStatus);
    // A message box owned by the window, with the system's caption and the error icon.
    void ShowError(std::u16string_view text);
    // Shows "<failure>. Error code <hr>." (or the bare failure text); with a service's reason,
    // "<failure>. <reason> Error code <hr>."
    void ShowFailure(std::u16string_view failure, HRESULT hr, std::u16string_view reason = {});
    // The service's words for its last refusal (empty without them), forgotten there.
    std::u16string TakeRefusal();
    // After a failed start or stop: puts the buttons and inputs in step with the window's
    // view of the hosted network, unless it is unavailable (Available will enable them).
    void RestoreInputsAfterFailure(bool stopping, HRESULT hr);
    // True when the window started the hosted network and the service runs it, but the
    // manager has not yet been told it is active.
    bool StartStillPending();
    // Makes the stop that was asked for while the start was still pending.
    void StopAfterPendingStart();
    // The connection chosen in the Share From box, or null.
    CIcsConnectionInfo* SelectedConnection();
    // Keeps the sharing pair the sharing manager just remembered, when it is the user's own
    // (not one with the hosted network's adapter), so that a stop can give it back.
    void RememberUsersPair();
    // Makes a sharing manager when sharing is wanted but none exists; S_OK when one exists.
    HRESULT EnsureSharingManager();
    void StopAllPolling();
    // Closing hides the window: the option is on and its icon is there to bring it back.
    bool ClosesToTray();
    // The closing prompt, then the end of the window unless the user keeps it open.
    void CloseWithPrompt();
    // Puts the icon's state and count up to date (while the icon or the notifications are on).
    void UpdateTray();
    // The desktop notification for a device that joined or left (while the option is on).
    void NotifyDevice(bool joined, const CWlanDevice& device);
    void ToggleKeyDisplay();
    void OpenHelp();
    void OpenWebSite();

    // Back ends, options, the host and the event lines (declared first: they outlive the rest).
    WindowServices services_;
    WindowOptions options_;
    DiscoveryServices discovery_;
    std::mutex hostLock_;  // guards host_ against posts from other threads
    DialogHost* host_ = nullptr;
    EventLog log_;

    // The window's state, in the order it is built (and destroyed in reverse).
    CSharingManager* sharingManager_ = nullptr;
    CWifiManager wifiManager_;
    CNotificationSink* notificationSink_ = nullptr;
    bool notificationProcessingEnabled_ = false;
    qm::CRefList<CWlanDevice> clientDevices_;
    qm::CRefList<CIcsConnectionInfo> connections_;
    bool sharingAllowed_ = true;
    bool sharingActive_ = false;
    bool hostedNetworkStarted_ = false;
    qm::Guid hostedNetworkAdapterId_{};
    std::u16string storedName_;
    std::u16string storedKey_;
    std::int32_t storedMaxPeers_ = 5;
    bool isAdministrator_ = false;
    bool sharingPolicyAllows_ = false;
    std::int32_t maxClientsValue_ = 5;
    // The key box's masking character as read at initialisation; 0 until then.
    char16_t savedPasswordChar_ = 0;
    // The hosted network was last reported unavailable (until it is reported available).
    bool networkUnavailable_ = false;
    // Stop was pressed before the start was reported; the stop follows the Started event.
    bool stopWhenStarted_ = false;
    // The sharing the user had before the running start (public and private connection).
    struct UsersPair {
        qm::Guid publicId;
        qm::Guid privateId;
    };
    std::optional<UsersPair> usersPair_;
    std::u16string lastHelpPath_;
    // The user's options and the idle stop's count.
    WindowSettings settings_;
    qm::IdleTracker idleTracker_;
    // The hotspot's state as the status line last showed it.
    TrayState trayState_ = TrayState::Idle;
    // Button handlers running now (their message boxes run nested loops that deliver ticks).
    int handlersRunning_ = 0;
    unsigned refreshTicks_ = 0;
};
