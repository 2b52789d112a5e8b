// The window on the desktop beyond itself, through a recording desktop shell: the notification
// area icon's state and count, its menu's commands, closing to it, the notifications of
// devices that join and leave, and the settings box's options for them. All are off by
// default, and then the window behaves exactly as without a shell.
#include <algorithm>
#include <map>
#include <optional>

#include "fake_notification_area.h"
#include "ui/desktop_texts.h"
#include "ui/notify_icon_shell.h"
#include "ui/settings_dlg.h"
#include "window_fixture.h"

namespace {

class RecordingShell : public DesktopShell {
public:
    void ShowTrayIcon(bool shown) override {
        iconShown = shown;
        shows.push_back(shown);
    }
    bool TrayIconShown() override { return iconShown && desktopHasTray; }
    void UpdateTray(const TrayStatus& status) override { statuses.push_back(status); }
    void SetCommandHandler(std::function<void(TrayCommand)> h) override { handler = std::move(h); }
    void Notify(std::u16string_view summary, std::u16string_view body) override {
        notices.push_back({std::u16string(summary), std::u16string(body)});
    }

    bool desktopHasTray = true;
    bool iconShown = false;
    std::vector<bool> shows;
    std::vector<TrayStatus> statuses;
    std::vector<DeviceNotice> notices;
    std::function<void(TrayCommand)> handler;
};

class MapStore : public SettingsStore {
public:
    std::optional<std::int32_t> ReadInt(std::string_view name) override {
        const auto it = values.find(std::string(name));
        return it == values.end() ? std::nullopt : std::optional<std::int32_t>(it->second);
    }
    bool WriteInt(std::string_view name, std::int32_t value) override {
        values[std::string(name)] = value;
        return true;
    }
    std::map<std::string, std::int32_t> values;
};

// A service that keeps the idle stop, the security and the band and carries out the stop.
class IdleStoppingService : public qm::HotspotOptionsApi {
public:
    bool CarriesOutIdleStop() const override { return true; }
    bool Read(qm::HotspotOptions* options) override {
        *options = stored;
        return true;
    }
    HRESULT Write(const qm::HotspotOptions& options, std::u16string*) override {
        stored = options;
        ++writes;
        return S_OK;
    }
    qm::HotspotOptions stored;
    int writes = 0;
};

class DesktopTest : public WindowTest {
protected:
    // Opens a window in a host of its own (the one before goes) with the options stored as
    // given; `withShell` false: no shell at all.
    void OpenWith(bool tray, bool notify, bool closeToTray, bool withShell = true) {
        window.reset();
        store.values = alsoStored;
        store.values["TrayIcon"] = tray ? 1 : 0;
        store.values["NotifyDevices"] = notify ? 1 : 0;
        store.values["CloseToTray"] = closeToTray ? 1 : 0;
        WindowServices services = Services();
        services.settings = &store;
        services.hotspotOptions = hotspotOptions;
        services.desktop = withShell ? desktop : nullptr;
        hosts.push_back(std::make_unique<RecordingHost>());
        h = hosts.back().get();
        window = std::make_unique<CQuillmoorDlg>(services, options);
        window->SetHost(h);
        h->SetHandler(window.get());
        h->InitDialog();
        Pump();
    }

    void Pump() {
        wlan.WaitIdle();
        h->PumpPosted();
    }
    void Press(int id) {
        h->Click(id);
        Pump();
    }
    void Tray(TrayCommand command) {
        ASSERT_TRUE(shell.handler) << "the window took no commands from the icon's menu";
        shell.handler(command);
        Pump();
    }

    // Start, a phone and a laptop join, the phone leaves, Stop.
    void RunSession() {
        Press(IDC_START_BUTTON);
        ASSERT_TRUE(wlan.JoinPeer(kPhone));
        ASSERT_TRUE(wlan.JoinPeer(kLaptop));
        Pump();
        ASSERT_TRUE(wlan.LeavePeer(kPhone));
        Pump();
        Press(IDC_STOP_BUTTON);
    }

    RecordingShell shell;
    DesktopShell* desktop = &shell;  // the shell OpenWith hands the window
    MapStore store;
    std::map<std::string, std::int32_t> alsoStored;  // stored beside the three options
    qm::HotspotOptionsApi* hotspotOptions = nullptr;
    std::vector<std::unique_ptr<RecordingHost>> hosts;
    RecordingHost* h = nullptr;
};

TEST_F(DesktopTest, OptionsOffByDefaultChangeNothing) {
    // The same session without a shell and with a shell whose options are all off.
    struct Outcome {
        std::vector<std::u16string> events;
        std::vector<std::u16string> boxes;
        std::size_t prompts;
        bool ended;
    };
    std::vector<Outcome> outcomes;
    for (const bool withShell : {false, true}) {
        SCOPED_TRACE(withShell ? "a shell, options off" : "no shell");
        OpenWith(false, false, false, withShell);
        RunSession();
        const std::size_t promptsBefore = system.AdPromptCalls().size();
        h->Close();
        outcomes.push_back({Events(), h->MessageTexts(),
                            system.AdPromptCalls().size() - promptsBefore, h->Ended()});
        EXPECT_FALSE(h->WindowHidden());
    }
    EXPECT_EQ(outcomes[0].events, outcomes[1].events);
    EXPECT_EQ(outcomes[0].boxes, outcomes[1].boxes);
    for (const Outcome& outcome : outcomes) {
        EXPECT_EQ(outcome.prompts, 1u);  // closing asks the closing prompt
        EXPECT_TRUE(outcome.ended);
    }
    EXPECT_TRUE(shell.notices.empty());
    EXPECT_TRUE(shell.statuses.empty());
    for (const bool shown : shell.shows) {
        EXPECT_FALSE(shown) << "the icon was shown with its option off";
    }
}

TEST_F(DesktopTest, IconFollowsTheStateAndTheNumberOfClients) {
    OpenWith(true, false, false);
    ASSERT_FALSE(shell.shows.empty());
    EXPECT_TRUE(shell.iconShown);
    ASSERT_FALSE(shell.statuses.empty());
    EXPECT_EQ(shell.statuses.back(), (TrayStatus{TrayState::Idle, 0}));
    shell.statuses.clear();

    RunSession();
    // Each change shows once it happened; repeats of a status in between are harmless.
    std::vector<TrayStatus> changes;
    for (const TrayStatus& status : shell.statuses) {
        if (changes.empty() || !(changes.back() == status)) {
            changes.push_back(status);
        }
    }
    EXPECT_EQ(changes, (std::vector<TrayStatus>{{TrayState::Active, 0},
                                                {TrayState::Active, 1},
                                                {TrayState::Active, 2},
                                                {TrayState::Active, 1},
                                                {TrayState::Active, 0},
                                                {TrayState::Idle, 0}}))
        << "the laptop leaves as the network stops";

    wlan.SetAvailable(false);  // the adapter goes away
    Pump();
    EXPECT_EQ(window->CurrentTrayStatus().state, TrayState::Unavailable);
    EXPECT_EQ(shell.statuses.back().state, TrayState::Unavailable);

    // The window's end takes the icon away and stops listening to its menu.
    window.reset();
    EXPECT_FALSE(shell.iconShown);
    EXPECT_FALSE(shell.handler);
}

TEST_F(DesktopTest, DevicesThatJoinAndLeaveAreNotifiedWithoutTheKey) {
    OpenWith(false, true, false);
    EXPECT_FALSE(shell.iconShown);  // notifications need no icon
    RunSession();
    const std::vector<std::pair<std::u16string_view, std::u16string_view>> expected = {
        {u"A device joined the hotspot", u"0A-1B-2C-3D-4E-5F"},
        {u"A device joined the hotspot", u"00-11-22-33-44-55"},
        {u"A device left the hotspot", u"0A-1B-2C-3D-4E-5F"},
        {u"A device left the hotspot", u"00-11-22-33-44-55"},
    };
    ASSERT_EQ(shell.notices.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shell.notices[i].summary, expected[i].first);
        EXPECT_NE(shell.notices[i].body.find(expected[i].second), std::u16string::npos)
            << qm::Utf16ToUtf8(shell.notices[i].body);
        for (const std::u16string& text : {shell.notices[i].summary, shell.notices[i].body}) {
            EXPECT_EQ(text.find(kStoredKey), std::u16string::npos) << "the key was shown";
        }
    }
}

TEST_F(DesktopTest, ClosingHidesTheWindowOnlyWhileItsIconIsThere) {
    struct Case {
        const char* name;
        bool tray;
        bool closeToTray;
        bool desktopHasTray;
        bool hides;
    } cases[] = {
        {"icon and closing to it", true, true, true, true},
        {"closing to it without the icon", false, true, true, false},
        {"the icon without closing to it", true, false, true, false},
        {"a desktop without a notification area", true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shell = RecordingShell();
        shell.desktopHasTray = c.desktopHasTray;
        OpenWith(c.tray, false, c.closeToTray);
        system.QueueAdPromptAnswer(1);
        const std::size_t prompts = system.AdPromptCalls().size();
        h->Close();
        EXPECT_EQ(h->WindowHidden(), c.hides);
        EXPECT_EQ(h->Ended(), !c.hides);
        EXPECT_EQ(system.AdPromptCalls().size(), prompts + (c.hides ? 0u : 1u));
    }
}

TEST_F(DesktopTest, MenuShowsTheWindowStartsStopsAndQuitsThroughThePrompt) {
    OpenWith(true, false, true);
    h->Close();
    ASSERT_TRUE(h->WindowHidden());
    Tray(TrayCommand::ShowWindow);
    EXPECT_FALSE(h->WindowHidden());
    EXPECT_EQ(h->WindowShows(), 1);

    Tray(TrayCommand::Stop);  // nothing runs: Stop is not enabled, nothing happens
    EXPECT_EQ(wlan.State(), wlan::wlan_hosted_network_idle);
    Tray(TrayCommand::Start);
    EXPECT_EQ(wlan.State(), wlan::wlan_hosted_network_active);
    EXPECT_EQ(h->GetText(IDC_ROUTER_STATUS), CQuillmoorDlg::kRouterOn);
    Tray(TrayCommand::Start);  // already running: Start is not enabled
    EXPECT_TRUE(h->MessageBoxes().empty());
    Tray(TrayCommand::Stop);
    EXPECT_EQ(wlan.State(), wlan::wlan_hosted_network_idle);

    // Quit asks the closing prompt even though closing would only hide the window.
    h->Close();
    ASSERT_TRUE(h->WindowHidden());
    system.QueueAdPromptAnswer(2);
    const std::size_t prompts = system.AdPromptCalls().size();
    Tray(TrayCommand::Quit);
    EXPECT_EQ(system.AdPromptCalls().size(), prompts + 1);
    EXPECT_FALSE(h->Ended()) << "the prompt kept the program running";
    system.QueueAdPromptAnswer(1);
    Tray(TrayCommand::Quit);
    EXPECT_TRUE(h->Ended());
}

TEST_F(DesktopTest, SettingsBoxOffersTheOptionsWhereThereIsAShell) {
    struct Case {
        const char* name;
        bool withShell;
        // Clicked in the box before OK.
        std::vector<int> clicks;
        bool closeEnabledAfter;
        WindowSettings expected;
    } cases[] = {
        {"all three on",
         true,
         {IDC_TRAY_ICON_CHECK, IDC_CLOSE_TO_TRAY_CHECK, IDC_NOTIFY_DEVICES_CHECK},
         true,
         {false, 10, true, true, true}},
        {"notifications only",
         true,
         {IDC_NOTIFY_DEVICES_CHECK},
         false,
         {false, 10, false, true, false}},
        {"no shell: nothing to choose", false, {}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shell = RecordingShell();
        OpenWith(false, false, false, c.withShell);
        h->OnChildDialog([&c](int, ChildDialogHandler* handler) {
            RecordingHost box(SettingsDialogTemplate());
            box.SetHandler(handler);
            handler->SetHost(&box);
            box.InitDialog();
            for (const int id : {IDC_TRAY_ICON_CHECK, IDC_NOTIFY_DEVICES_CHECK}) {
                EXPECT_EQ(box.IsEnabled(id), c.withShell);
                EXPECT_FALSE(box.GetCheck(id));
            }
            EXPECT_FALSE(box.IsEnabled(IDC_CLOSE_TO_TRAY_CHECK)) << "needs the icon first";
            for (const int id : c.clicks) {
                box.Click(id);
            }
            EXPECT_EQ(box.IsEnabled(IDC_CLOSE_TO_TRAY_CHECK), c.closeEnabledAfter);
            box.Click(IDOK);
            handler->SetHost(nullptr);
            return box.EndResult();
        });
        window->OnSysCommand(IDM_SETTINGS);
        EXPECT_EQ(window->Settings(), c.expected);
        EXPECT_EQ(LoadWindowSettings(&store), c.expected) << "stored as chosen";
        EXPECT_EQ(shell.iconShown, c.expected.trayIcon);
    }
}

// The window on the notification area shell of Windows over a fake area: the stored option puts
// the icon up, the icon's menu starts the hotspot from the message loop, a device that joins
// comes as a balloon, closing hides the window and a click on the icon shows it, a new taskbar
// gets the icon again, and the icon goes with the window.
TEST_F(DesktopTest, OnTheNotificationAreaOfWindows) {
    FakeNotificationArea area;
    NotifyIconShell iconShell(area);
    desktop = &iconShell;
    struct WindowFirst {  // the window goes before the shell it holds, even on a failure
        std::unique_ptr<CQuillmoorDlg>& window;
        ~WindowFirst() { window.reset(); }
    } windowFirst{window};
    OpenWith(true, true, true);
    ASSERT_TRUE(area.present);
    EXPECT_EQ(area.shown, (TrayStatus{TrayState::Idle, 0}));

    area.menuChoice = TrayCommand::Start;
    area.events->OnIconEvent(NotifyIconEvent::ContextMenu);
    EXPECT_EQ(wlan.State(), wlan::wlan_hosted_network_idle) << "started inside the menu";
    area.DeliverPosted();
    Pump();
    EXPECT_EQ(wlan.State(), wlan::wlan_hosted_network_active);
    ASSERT_TRUE(wlan.JoinPeer(kPhone));
    Pump();
    EXPECT_EQ(area.shown, (TrayStatus{TrayState::Active, 1}));
    const auto balloon = std::find_if(area.calls.begin(), area.calls.end(), [](const auto& call) {
        return call.rfind("balloon A device joined the hotspot | 0A-1B-2C-3D-4E-5F", 0) == 0;
    });
    EXPECT_NE(balloon, area.calls.end());

    h->Close();
    EXPECT_TRUE(h->WindowHidden());
    area.events->OnIconEvent(NotifyIconEvent::Select);
    EXPECT_FALSE(h->WindowHidden());

    area.LoseTaskbar();
    area.events->OnShellRestarted();
    EXPECT_TRUE(area.present);
    EXPECT_EQ(area.shown, (TrayStatus{TrayState::Active, 1}));

    window.reset();
    EXPECT_FALSE(area.present);
}

// With the icon's option off, the icon that a balloon puts up tells the state of now too.
TEST_F(DesktopTest, IconOfABalloonShowsTheStateOfNow) {
    FakeNotificationArea area;
    NotifyIconShell iconShell(area);
    desktop = &iconShell;
    struct WindowFirst {
        std::unique_ptr<CQuillmoorDlg>& window;
        ~WindowFirst() { window.reset(); }
    } windowFirst{window};
    OpenWith(false, true, false);
    EXPECT_FALSE(area.present);
    Press(IDC_START_BUTTON);
    ASSERT_TRUE(wlan.JoinPeer(kLaptop));
    Pump();
    ASSERT_TRUE(area.present);
    EXPECT_EQ(area.shown, (TrayStatus{TrayState::Active, 1}));
    EXPECT_EQ(area.calls.back(), "modify Quillmoor: the hotspot is on, 1 device connected");
}

// Against a service that carries out the idle stop the desktop options are still the window's:
// stored and applied, while the user's own idle stop stays as stored and its timer off.
TEST_F(DesktopTest, OptionsChosenBesideAServiceThatKeepsTheIdleStop) {
    IdleStoppingService service;
    service.stored = {20, qm::WifiSecurity::kWpa2, qm::WifiBand::k24GHz};
    hotspotOptions = &service;
    alsoStored = {{"IdleStop", 1}, {"IdleStopMinutes", 7}};
    OpenWith(false, false, false);
    h->OnChildDialog([](int, ChildDialogHandler* handler) {
        RecordingHost box(SettingsDialogTemplate());
        box.SetHandler(handler);
        handler->SetHost(&box);
        box.InitDialog();
        EXPECT_TRUE(box.GetCheck(IDC_IDLE_STOP_CHECK)) << "the service's idle stop is shown";
        box.Click(IDC_TRAY_ICON_CHECK);
        box.Click(IDC_NOTIFY_DEVICES_CHECK);
        box.Click(IDOK);
        handler->SetHost(nullptr);
        return box.EndResult();
    });
    window->OnSysCommand(IDM_SETTINGS);
    EXPECT_EQ(service.writes, 0) << "nothing of the service's changed";
    EXPECT_EQ(window->Settings(), (WindowSettings{false, 20, true, true, false}));
    EXPECT_EQ(LoadWindowSettings(&store), (WindowSettings{true, 7, true, true, false}));
    EXPECT_TRUE(shell.iconShown);
    EXPECT_FALSE(h->TimerRunning(CQuillmoorDlg::kIdleTimerId));
}

}  // namespace
