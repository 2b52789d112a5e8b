// The window's menu entries beyond About: the join code, the settings box and the idle stop,
// on the simulated back ends with a simulated clock and an in-memory settings store.
#include <map>
#include <optional>

#include "joincode/join_text.h"
#include "ui/settings_dlg.h"
#include "window_fixture.h"

namespace {

using namespace std::chrono_literals;

// Checks the join code, the settings box and the idle stop by opening a window on fakes that the
// test can change at any moment. `OpenWithStore` hands the window the in-memory store, an optional
// `ServiceOptions` and a clock that reads `now`. From there `Wait` moves `now` and ticks the idle
// timer, while `RunSettings` opens the settings box on a recording host of its own and lets the
// test work its controls. The results are read back from the window, its host, the store and the
// recorded service writes. Store values meant for loading must be set before `OpenWithStore`.
class MemoryStore : public SettingsStore {
public:
    // A name that was never stored gives no value rather than 0, so the reader can tell a missing
    // setting from one that was stored as off.
    std::optional<std::int32_t> ReadInt(std::string_view name) override {
        const auto it = values.find(std::string(name));
        return it == values.end() ? std::nullopt : std::optional<std::int32_t>(it->second);
    }
    // A refused write changes neither the values nor the count, so `writes` counts successful
    // stores only and 0 means that the user's settings were left untouched.
    bool WriteInt(std::string_view name, std::int32_t value) override {
        if (failWrites) {
            return false;
        }
        values[std::string(name)] = value;
        ++writes;
        return true;
    }
    std::map<std::string, std::int32_t> values;
    bool failWrites = false;
    int writes = 0;
};

// The hotspot's options as a service keeps them; it may refuse a change with a reason.
class ServiceOptions : public qm::HotspotOptionsApi {
public:
    bool CarriesOutIdleStop() const override { return carriesOutIdleStop; }
    // When unreachable, the caller's options are left as they were; only the return value tells
    // that nothing was read.
    bool Read(qm::HotspotOptions* options) override {
        if (unreachable) {
            return false;
        }
        *options = stored;
        return true;
    }
    HRESULT Write(const qm::HotspotOptions& options, std::u16string* reason) override {
        // Recorded before the refusal is looked at, so `writes` lists what was asked for and
        // `stored` what was accepted. After a refusal the two differ.
        writes.push_back(options);
        if (!refusal.empty()) {
            *reason = refusal;
            return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
        }
        stored = options;
        return S_OK;
    }
    // Decides who owns the idle stop. When true the service keeps the minutes and the window runs
    // no timer; when false the window keeps them in its own store and does the timing itself.
    bool carriesOutIdleStop = true;
    bool unreachable = false;
    // Empty means that changes are accepted; a text makes each `Write` fail and is handed back as
    // the reason.
    std::u16string refusal;
    qm::HotspotOptions stored;
    std::vector<qm::HotspotOptions> writes;
};

class ExtrasTest : public WindowTest {
protected:
    // The store, the options and the clock are passed by address or through `this`, so they have
    // to outlive the window. Host and handler are joined before `InitDialog`, because the dialog's
    // start-up already works on the host's controls. The final `Drain` handles the events that
    // opening has queued.
    bool OpenWithStore(qm::HotspotOptionsApi* hotspotOptions = nullptr) {
        WindowServices services = Services();
        services.hotspotOptions = hotspotOptions;
        services.settings = &store;
        services.clock = [this] { return now; };
        window = std::make_unique<CQuillmoorDlg>(services, options);
        window->SetHost(&host);
        host.SetHandler(window.get());
        const bool result = host.InitDialog();
        Drain();
        return result;
    }

    // Time passes; the idle timer ticks once at its end.
    void Wait(std::chrono::seconds span) {
        // The clock moves first and the tick follows, so the window sees the whole span at once. A
        // wait of 600s is one tick, not 600: the idle stop has to compare times and cannot count
        // ticks.
        now += span;
        host.Tick(CQuillmoorDlg::kIdleTimerId);
        Drain();
    }

    // Asks the simulated network rather than the window, whose own idea of being started can
    // differ after a stop from outside.
    bool Running() { return wlan.State() == wlan::wlan_hosted_network_active; }

    // Opens the settings box and lets `use` work on it.
    void RunSettings(std::function<void(RecordingHost& box)> use) {
        // `use` is captured by value because the host keeps this callback after `RunSettings` has
        // returned.
        host.OnChildDialog([use](int templateId, ChildDialogHandler* handler) {
            EXPECT_EQ(templateId, IDD_SETTINGS);
            RecordingHost box(SettingsDialogTemplate());
            box.SetHandler(handler);
            handler->SetHost(&box);
            EXPECT_FALSE(box.InitDialog());  // it places the focus itself
            use(box);
            // `box` is a local of this callback, so the handler has to drop its pointer before the
            // box goes out of scope.
            handler->SetHost(nullptr);
            // A box that `use` left open has no result of its own; -1 keeps that apart from IDOK
            // and IDCANCEL.
            return box.Ended() ? box.EndResult() : -1;
        });
        // The list of child dialogs grows over a test that opens the box several times, so the
        // check is for exactly one more, not for one.
        const std::size_t runs = host.ChildDialogs().size();
        EXPECT_TRUE(window->OnSysCommand(IDM_SETTINGS));
        EXPECT_EQ(host.ChildDialogs().size(), runs + 1);
    }

    MemoryStore store;
    // Starting at 1000 hours makes a forgotten start time show up: a count measured from the
    // clock's zero would be past even the longest limit of 120 minutes at the first tick.
    std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
};

TEST_F(ExtrasTest, MenuCarriesJoinCodeWhereTheHostCanDrawOneAndAlwaysSettings) {
    const struct {
        bool canDraw;
        std::vector<std::pair<unsigned, std::u16string>> items;
    } cases[] = {
        {true, {{IDM_JOINCODE, u"&Join code..."}, {IDM_SETTINGS, u"&Settings..."}}},
        {false, {{IDM_SETTINGS, u"&Settings..."}}},
    };
    for (const auto& c : cases) {
        RecordingHost own;
        own.SetCanShowJoinCode(c.canDraw);
        window = std::make_unique<CQuillmoorDlg>(Services(), options);
        window->SetHost(&own);
        own.SetHandler(window.get());
        own.InitDialog();
        EXPECT_EQ(own.MenuItems(), c.items);
        ASSERT_EQ(own.SystemMenu().size(), 1u);  // About keeps its separator and place
        // The window holds the address of `own`, which ends with this round of the loop, so the
        // window has to go first.
        window.reset();
        wlan.WaitIdle();
    }
}

TEST_F(ExtrasTest, JoinCodeShowsTheNetworkAsStoredNotAsTyped) {
    ASSERT_TRUE(OpenWithStore());
    // The typed name differs from the stored one and contains characters that need escaping, so
    // one text serves both halves of the test: it must be absent from the first code and escaped
    // in the second.
    host.SetText(IDC_NAME_EDIT, u"Typed;Not:Saved");
    EXPECT_TRUE(window->OnSysCommand(IDM_JOINCODE));
    ASSERT_EQ(host.JoinCodes().size(), 1u);
    EXPECT_EQ(host.JoinCodes()[0].text, "WIFI:T:WPA;S:Meadow;P:Stored-Key-123;;");
    EXPECT_EQ(host.JoinCodes()[0].name, u"Meadow");
    EXPECT_EQ(host.JoinCodes()[0].key, u"Stored-Key-123");

    // Once started with them, the typed name and key are the network's.
    host.SetText(IDC_KEY_EDIT, u"new\\key\"1");
    Click(IDC_START_BUTTON);
    ASSERT_TRUE(Running());
    window->OnSysCommand(IDM_JOINCODE);
    ASSERT_EQ(host.JoinCodes().size(), 2u);
    // In the code a backslash goes before each semicolon, colon, backslash and quote of the name
    // and key. The key new\key"1 becomes new\\key\"1, and the C++ literal doubles those
    // backslashes once more. Unescaped, the semicolon in the name would end the S field early.
    EXPECT_EQ(host.JoinCodes()[1].text, "WIFI:T:WPA;S:Typed\\;Not\\:Saved;P:new\\\\key\\\"1;;");
    EXPECT_TRUE(host.MessageBoxes().empty());
}

TEST_F(ExtrasTest, JoinCodeFailuresAreShownAndNoBoxOpens) {
    ASSERT_TRUE(OpenWithStore());
    // The code 80070426 in the message is this error as an HRESULT: ERROR_SERVICE_NOT_ACTIVE is
    // 1062, which is 426 in hexadecimal, placed under the Win32 prefix 8007.
    wlan.FailNth("HostedNetworkQuerySecondaryKey", 1, ERROR_SERVICE_NOT_ACTIVE);
    window->OnSysCommand(IDM_JOINCODE);
    EXPECT_EQ(host.MessageTexts(),
              std::vector<std::u16string>{u"Failed to read the hotspot's name and password. Error "
                                          u"code 80070426."});
    EXPECT_TRUE(host.JoinCodes().empty());
}

TEST_F(ExtrasTest, JoinCodeOfANetworkWithoutAName) {
    wlan.StoreConnectionSettings("", 8);
    ASSERT_TRUE(OpenWithStore());
    window->OnSysCommand(IDM_JOINCODE);
    EXPECT_TRUE(host.JoinCodes().empty());
    EXPECT_EQ(host.MessageTexts(),
              std::vector<std::u16string>{std::u16string(
                  joincode::DescribeJoinTextError(joincode::JoinTextError::EmptyName))});
}

// One step of an idle scenario and whether the hotspot runs after it.
enum class Step { Start, Join, Leave, Wait };
// `wait` is used by Wait steps alone; the other kinds ignore it and give 0s. `runningAfter` is
// checked after each step, so a stop that comes too early fails at the step where it happens.
struct IdleStep {
    Step step;
    std::chrono::seconds wait;
    bool runningAfter;
};

// Limited cases wait until one second before the limit and then one second more. With 5 minutes,
// 299s leaves the hotspot running and 300s stops it, so reaching the limit is enough. In the 1
// minute case a device comes and goes at 59s; the stop then falls at 119s after the start, which
// shows that the count begins anew when the last device leaves.
TEST_F(ExtrasTest, IdleStopWithASimulatedClock) {
    const struct {
        const char* what;
        std::optional<int> minutes;  // empty: the stop is off
        std::vector<IdleStep> steps;
    } cases[] = {
        {"off: never stops",
         std::nullopt,
         {{Step::Start, 0s, true},
          {Step::Wait, 60s, true},
          {Step::Wait, 7200s, true},
          {Step::Wait, 100000s, true}}},
        {"stops once the minutes have passed without a device",
         5,
         {{Step::Start, 0s, true}, {Step::Wait, 299s, true}, {Step::Wait, 1s, false}}},
        {"not while a device is connected",
         5,
         {{Step::Start, 0s, true},
          {Step::Join, 0s, true},
          {Step::Wait, 600s, true},
          {Step::Wait, 7200s, true},
          {Step::Leave, 0s, true},
          {Step::Wait, 299s, true},
          {Step::Wait, 1s, false}}},
        {"a device that comes and goes restarts the count",
         1,
         {{Step::Start, 0s, true},
          {Step::Wait, 59s, true},
          {Step::Join, 0s, true},
          {Step::Leave, 0s, true},
          {Step::Wait, 59s, true},
          {Step::Wait, 1s, false}}},
        {"the longest time",
         120,
         {{Step::Start, 0s, true}, {Step::Wait, 7199s, true}, {Step::Wait, 1s, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.minutes) {
            store.values = {{"IdleStop", 1}, {"IdleStopMinutes", *c.minutes}};
        } else {
            // Nothing stored is the same as the stop being off, so this case also covers a first
            // run.
            store.values.clear();
        }
        host.ClearMessageBoxes();
        ASSERT_TRUE(OpenWithStore());
        // The first case still has its network running when its window is destroyed, so this also
        // checks that no running hotspot is carried over into the next case.
        ASSERT_FALSE(Running());
        for (const IdleStep& s : c.steps) {
            switch (s.step) {
                case Step::Start:
                    Click(IDC_START_BUTTON);
                    // A tick with no time passing lets the window notice the running hotspot at
                    // the very moment of the start, so the waits that follow are measured from
                    // here.
                    Wait(0s);
                    break;
                case Step::Join:
                    ASSERT_TRUE(wlan.JoinPeer(kPhone));
                    // The join has to reach the window's client list before the tick; otherwise
                    // the tick would still find no device.
                    Drain();
                    Wait(0s);
                    break;
                case Step::Leave:
                    ASSERT_TRUE(wlan.LeavePeer(kPhone));
                    Drain();
                    Wait(0s);
                    break;
                case Step::Wait:
                    Wait(s.wait);
                    break;
            }
            // `s` is a reference into the vector, so the pointer difference is the step's index
            // counted from 0. In the second case a failure during the 299s wait reports step 1.
            ASSERT_EQ(Running(), s.runningAfter) << "after step " << &s - c.steps.data();
        }
        if (c.minutes && !c.steps.back().runningAfter) {
            // The log uses the singular for one minute, so the expected text has to be built per
            // case: "1 minute" for the restarted count, "120 minutes" for the longest.
            const std::u16string minutes =
                *c.minutes == 1 ? u"1 minute" : qm::U16(std::to_string(*c.minutes)) + u" minutes";
            EXPECT_TRUE(Logged(u"No device has been connected for " + minutes +
                               u": stopping the hotspot."));
            EXPECT_TRUE(Logged(u"Stopped using hosted network."));
            // A stop by the timer leaves the window ready for a new start, with the name unlocked
            // and no message box.
            EXPECT_FALSE(window->HostedNetworkStarted());
            EXPECT_TRUE(Enabled(IDC_START_BUTTON));
            EXPECT_FALSE(Enabled(IDC_STOP_BUTTON));
            EXPECT_TRUE(Enabled(IDC_NAME_EDIT));
            EXPECT_TRUE(host.MessageBoxes().empty());
        }
        window.reset();
    }
}

TEST_F(ExtrasTest, IdleCountStartsWhenTheHotspotRunsNotBefore) {
    store.values = {{"IdleStop", 1}, {"IdleStopMinutes", 2}};
    ASSERT_TRUE(OpenWithStore());
    Wait(3600s);  // idle window, no hotspot: nothing to stop
    Click(IDC_START_BUTTON);
    Wait(1s);
    // With a limit of 2 minutes, ticks come at 1s, 61s and 121s after the start. At 61s at most 61
    // of the 120 seconds have passed; at 121s the limit is reached even when counted from the
    // first tick.
    Wait(60s);
    EXPECT_TRUE(Running());
    Wait(60s);
    EXPECT_FALSE(Running());
    // Started again by hand: it gets the whole time again.
    Click(IDC_START_BUTTON);
    Wait(0s);
    // One second short of the 120. A count left over from the first run would have stopped the
    // hotspot already.
    Wait(119s);
    EXPECT_TRUE(Running());
}

TEST_F(ExtrasTest, IdleStopLeavesAHotspotThatWasStoppedFromOutsideAlone) {
    store.values = {{"IdleStop", 1}, {"IdleStopMinutes", 1}};
    ASSERT_TRUE(OpenWithStore());
    Click(IDC_START_BUTTON);
    Wait(0s);
    wlan.StopAsOtherProgram();
    Drain();
    // Ten times the limit goes by. The window may still regard the hotspot as started after an
    // outside stop, so the idle check has to go by the network itself or it would announce a stop
    // of something that no longer runs.
    Wait(600s);
    EXPECT_TRUE(host.MessageBoxes().empty());
    EXPECT_FALSE(Logged(u"No device has been connected for 1 minute: stopping the hotspot."));
}

TEST_F(ExtrasTest, IdleStopWaitsWhileAStartIsUnderWay) {
    // Windows 8 and later start the hosted network before sharing, so a failing share shows
    // its message while the network runs and the Start handler has not returned.
    system.SetOsVersion(10, 0);
    store.values = {{"IdleStop", 1}, {"IdleStopMinutes", 1}};
    ASSERT_TRUE(OpenWithStore());
    SelectShareFrom(u"Ethernet");
    sharing.FailCall(SharingCall::EnableSharing, 1, E_FAIL);
    sharing.FailCall(SharingCall::EnableSharing, 2, E_FAIL);
    std::vector<bool> runningInBox;
    // This runs inside the Start handler. Each tick comes 120s later, twice the limit, so without
    // a guard the first one would stop the network underneath the start that is still working on
    // it.
    host.OnMessageBox([&](const RecordingHost::MessageBoxCall&) {
        for (int i = 0; i < 3; ++i) {
            now += 120s;
            host.Tick(CQuillmoorDlg::kIdleTimerId);
            runningInBox.push_back(Running());
        }
    });
    Click(IDC_START_BUTTON);
    // The callback refers to `runningInBox`, a local of this test, and must not stay with the host
    // once the test ends.
    host.OnMessageBox({});
    ASSERT_EQ(host.MessageBoxes().size(), 1u);  // only the sharing failure: the network runs
    EXPECT_EQ(runningInBox, std::vector<bool>(3, true));
    ASSERT_TRUE(Running());
    // Once the handler is done the count starts, and the whole minute is waited for.
    Wait(0s);
    // The 360s spent in the box do not count. From the tick after the handler's return, 59s leave
    // the hotspot running and the 60th second stops it.
    Wait(59s);
    EXPECT_TRUE(Running());
    Wait(1s);
    EXPECT_FALSE(Running());
}

TEST_F(ExtrasTest, StoredSettingsAreReadAndOutOfRangeOnesIgnored) {
    // Each value is judged by itself: 1 with 121 minutes keeps the stop on and falls back to 10
    // minutes only. The switch accepts 0 and 1, the minutes 1 to 120; anything else gives the
    // default, off or 10.
    const struct {
        std::map<std::string, std::int32_t> stored;
        WindowSettings expected;
    } cases[] = {
        {{}, {false, 10}},
        {{{"IdleStop", 1}, {"IdleStopMinutes", 7}}, {true, 7}},
        {{{"IdleStop", 1}, {"IdleStopMinutes", 120}}, {true, 120}},
        {{{"IdleStop", 0}, {"IdleStopMinutes", 1}}, {false, 1}},
        {{{"IdleStop", 2}, {"IdleStopMinutes", 0}}, {false, 10}},
        {{{"IdleStop", 1}, {"IdleStopMinutes", 121}}, {true, 10}},
        {{{"IdleStop", -1}, {"IdleStopMinutes", -5}}, {false, 10}},
    };
    for (const auto& c : cases) {
        store.values = c.stored;
        EXPECT_EQ(LoadWindowSettings(&store), c.expected);
    }
    // Without a store the defaults apply, so a window given no settings service can still open.
    EXPECT_EQ(LoadWindowSettings(nullptr), WindowSettings{});

    store.values = {{"IdleStop", 1}, {"IdleStopMinutes", 7}};
    ASSERT_TRUE(OpenWithStore());
    EXPECT_EQ(window->Settings(), (WindowSettings{true, 7}));
    EXPECT_EQ(host.TimerPeriod(CQuillmoorDlg::kIdleTimerId), 1000u);
    EXPECT_TRUE(Logged(u"The hotspot stops when no device has been connected for 7 minutes."));
    EXPECT_EQ(store.writes, 0);  // reading stores nothing
}

TEST_F(ExtrasTest, SettingsBoxTurnsTheStopOnAndStoresIt) {
    ASSERT_TRUE(OpenWithStore());
    EXPECT_FALSE(host.TimerRunning(CQuillmoorDlg::kIdleTimerId));
    RunSettings([](RecordingHost& box) {
        EXPECT_FALSE(box.At(IDC_IDLE_STOP_CHECK).checked);
        EXPECT_EQ(box.At(IDC_IDLE_STOP_EDIT).text, u"10");
        // Three characters are just enough for the largest value, 120.
        EXPECT_EQ(box.At(IDC_IDLE_STOP_EDIT).textLimit, 3);
        EXPECT_EQ(box.At(IDC_IDLE_STOP_SPIN).spinMin, 1);
        EXPECT_EQ(box.At(IDC_IDLE_STOP_SPIN).spinMax, 120);
        EXPECT_FALSE(box.At(IDC_IDLE_STOP_EDIT).enabled);
        EXPECT_FALSE(box.At(IDC_IDLE_STOP_SPIN).enabled);
        EXPECT_EQ(box.Focus(), IDC_IDLE_STOP_CHECK);
        box.Click(IDC_IDLE_STOP_CHECK);
        EXPECT_TRUE(box.At(IDC_IDLE_STOP_EDIT).enabled);
        EXPECT_TRUE(box.At(IDC_IDLE_STOP_SPIN).enabled);
        box.SetText(IDC_IDLE_STOP_EDIT, u"3");
        box.Click(IDOK);
        EXPECT_TRUE(box.Ended());
        EXPECT_EQ(box.EndResult(), IDOK);
    });
    EXPECT_EQ(window->Settings(), (WindowSettings{true, 3}));
    // OK stores the whole set at once, including the three entries that this test never touches.
    EXPECT_EQ(store.values, (std::map<std::string, std::int32_t>{{"IdleStop", 1},
                                                                 {"IdleStopMinutes", 3},
                                                                 {"TrayIcon", 0},
                                                                 {"NotifyDevices", 0},
                                                                 {"CloseToTray", 0}}));
    // The new choice takes effect at once; the timer starts without the window being opened again.
    EXPECT_TRUE(host.TimerRunning(CQuillmoorDlg::kIdleTimerId));
    EXPECT_TRUE(Logged(u"The hotspot stops when no device has been connected for 3 minutes."));

    // And off again.
    RunSettings([](RecordingHost& box) {
        EXPECT_TRUE(box.At(IDC_IDLE_STOP_CHECK).checked);
        EXPECT_EQ(box.At(IDC_IDLE_STOP_EDIT).text, u"3");
        box.Click(IDC_IDLE_STOP_CHECK);
        EXPECT_FALSE(box.At(IDC_IDLE_STOP_EDIT).enabled);
        box.Click(IDOK);
    });
    // Switching the stop off keeps the 3 minutes, so they are offered again the next time the box
    // opens.
    EXPECT_EQ(window->Settings(), (WindowSettings{false, 3}));
    EXPECT_EQ(store.values.at("IdleStop"), 0);
    EXPECT_FALSE(host.TimerRunning(CQuillmoorDlg::kIdleTimerId));
    EXPECT_TRUE(Logged(u"The hotspot no longer stops by itself when no device is connected."));
}

TEST_F(ExtrasTest, SettingsBoxChecksTheMinutesItUses) {
    // Spaces around the number and leading zeros are accepted, but the rest has to be digits
    // alone: "1e2" is refused instead of being read as 1 or 100, and "4 5" is not read as 4. The
    // bounds are tried on both sides, with 0 and 121 just outside.
    const struct {
        std::u16string typed;
        bool checked;
        std::optional<int> accepted;  // empty: refused, the box stays open
    } cases[] = {
        {u"1", true, 1},     {u"120", true, 120}, {u" 45 ", true, 45}, {u"007", true, 7},
        {u"0", true, {}},    {u"121", true, {}},  {u"", true, {}},     {u"abc", true, {}},
        {u"-5", true, {}},   {u"1e2", true, {}},  {u"4 5", true, {}},  {u"9999", true, {}},
        {u"abc", false, 10},  // the stop is off: the old minutes stay, nobody is bothered
        {u"15", false, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qm::Utf16ToUtf8(c.typed));
        ASSERT_TRUE(OpenWithStore());
        RunSettings([&c](RecordingHost& box) {
            if (c.checked) {
                box.Click(IDC_IDLE_STOP_CHECK);
            }
            box.SetText(IDC_IDLE_STOP_EDIT, c.typed);
            box.Click(IDOK);
            if (c.accepted) {
                EXPECT_TRUE(box.Ended());
                EXPECT_TRUE(box.MessageBoxes().empty());
                return;
            }
            // A refusal keeps the box open and puts the focus back on the minutes, so the user can
            // correct them. The test then cancels to end the box, and neither settings nor store
            // may have changed.
            EXPECT_FALSE(box.Ended());
            ASSERT_EQ(box.MessageBoxes().size(), 1u);
            EXPECT_EQ(box.MessageBoxes()[0].text, CSettingsDlg::kMinutesInvalid);
            EXPECT_EQ(box.MessageBoxes()[0].type, MB_OK | MB_ICONEXCLAMATION);
            EXPECT_EQ(box.Focus(), IDC_IDLE_STOP_EDIT);
            box.Click(IDCANCEL);
        });
        if (c.accepted) {
            EXPECT_EQ(window->Settings(), (WindowSettings{c.checked, *c.accepted}));
        } else {
            EXPECT_EQ(window->Settings(), WindowSettings{});
            EXPECT_EQ(store.writes, 0);
        }
        // The window goes before the store is replaced, since it holds the store's address. The
        // empty store makes the next round open with the stop off again, which the single click on
        // the check box relies on.
        window.reset();
        store = MemoryStore();
    }
}

TEST_F(ExtrasTest, SettingsBoxCancelledOrClosedChangesNothing) {
    store.values = {{"IdleStop", 1}, {"IdleStopMinutes", 30}};
    ASSERT_TRUE(OpenWithStore());
    const std::size_t lines = window->EventLines().size();
    // Both ways out are tried on the same window. The second round can only begin from 30 minutes
    // again if the first one really left everything alone.
    for (const int ending : {IDCANCEL, 0}) {
        RunSettings([ending](RecordingHost& box) {
            box.Click(IDC_IDLE_STOP_CHECK);
            box.SetText(IDC_IDLE_STOP_EDIT, u"5");
            if (ending == IDCANCEL) {
                box.Click(IDCANCEL);
            } else {
                box.Close();  // the caption's close button
            }
            EXPECT_EQ(box.EndResult(), IDCANCEL);
        });
        EXPECT_EQ(window->Settings(), (WindowSettings{true, 30}));
    }
    EXPECT_EQ(store.writes, 0);
    EXPECT_EQ(window->EventLines().size(), lines);
    EXPECT_TRUE(host.TimerRunning(CQuillmoorDlg::kIdleTimerId));
}

TEST_F(ExtrasTest, SettingsThatCannotBeStoredStillApplyAndTheUserIsTold) {
    ASSERT_TRUE(OpenWithStore());
    // Set after opening, so that just the store made by the settings box fails. The choice is
    // still used for this run and the timer starts; the message says how long it lasts.
    store.failWrites = true;
    RunSettings([](RecordingHost& box) {
        box.Click(IDC_IDLE_STOP_CHECK);
        box.Click(IDOK);
    });
    EXPECT_EQ(host.MessageTexts(),
              std::vector<std::u16string>{
                  u"The settings could not be stored; they apply until the program ends."});
    EXPECT_EQ(window->Settings(), (WindowSettings{true, 10}));
    EXPECT_TRUE(host.TimerRunning(CQuillmoorDlg::kIdleTimerId));
}

TEST_F(ExtrasTest, WithoutAServiceTheBoxOffersNoSecurityOrBand) {
    ASSERT_TRUE(OpenWithStore());
    RunSettings([](RecordingHost& box) {
        EXPECT_EQ(box.At(IDC_SECURITY_COMBO).items,
                  (std::vector<std::u16string>{u"WPA2", u"WPA2/WPA3 (WPA3 where a device can)"}));
        EXPECT_EQ(box.At(IDC_BAND_COMBO).items,
                  (std::vector<std::u16string>{u"2.4 GHz", u"5 GHz"}));
        EXPECT_FALSE(box.At(IDC_SECURITY_COMBO).enabled);
        EXPECT_FALSE(box.At(IDC_BAND_COMBO).enabled);
        EXPECT_EQ(box.At(IDC_RADIO_NOTE).text, CSettingsDlg::kRadioNoteFixed);
        box.Click(IDOK);
    });
}

TEST_F(ExtrasTest, TheServiceKeepsAndCarriesOutTheIdleStopTheWindowRunsNoTimer) {
    ServiceOptions service;
    // 20 minutes, differing from the 7 in the user's store, so the box shows which of the two
    // sources it was filled from.
    service.stored = {20, qm::WifiSecurity::kWpa2Wpa3, qm::WifiBand::k5GHz};
    store.values = {{"IdleStop", 1}, {"IdleStopMinutes", 7}};  // the user's, from before
    ASSERT_TRUE(OpenWithStore(&service));
    EXPECT_FALSE(host.TimerRunning(CQuillmoorDlg::kIdleTimerId));

    RunSettings([](RecordingHost& box) {
        // The service's values, not the user's file.
        EXPECT_TRUE(box.At(IDC_IDLE_STOP_CHECK).checked);
        EXPECT_EQ(box.At(IDC_IDLE_STOP_EDIT).text, u"20");
        // Selections are positions in the lists: 1 is WPA2/WPA3 for the security and 5 GHz for the
        // band, and setting the band to 0 below chooses 2.4 GHz.
        EXPECT_EQ(box.At(IDC_SECURITY_COMBO).curSel, 1);
        EXPECT_EQ(box.At(IDC_BAND_COMBO).curSel, 1);
        EXPECT_TRUE(box.At(IDC_SECURITY_COMBO).enabled);
        EXPECT_TRUE(box.At(IDC_BAND_COMBO).enabled);
        EXPECT_EQ(box.At(IDC_RADIO_NOTE).text, CSettingsDlg::kRadioNoteChosen);
        box.SetText(IDC_IDLE_STOP_EDIT, u"3");
        box.ComboSetCurSel(IDC_BAND_COMBO, 0);
        box.Click(IDOK);
    });
    ASSERT_EQ(service.writes.size(), 1u);
    EXPECT_EQ(service.writes[0],
              (qm::HotspotOptions{3, qm::WifiSecurity::kWpa2Wpa3, qm::WifiBand::k24GHz}));
    EXPECT_EQ(store.writes, 0);  // nothing of it in the user's file
    EXPECT_FALSE(host.TimerRunning(CQuillmoorDlg::kIdleTimerId));
    EXPECT_TRUE(Logged(u"The hotspot stops when no device has been connected for 3 minutes."));
    EXPECT_TRUE(Logged(u"The hotspot uses WPA2/WPA3 on 2.4 GHz from its next start."));

    // The window leaves an idle hotspot to the service.
    Click(IDC_START_BUTTON);
    Wait(0s);
    // An hour against a limit of 3 minutes. The tick is sent although the window runs no timer,
    // and even then it must not stop the hotspot.
    Wait(3600s);
    EXPECT_TRUE(Running());

    // Off, through the service; the same choice again asks nothing of it.
    RunSettings([](RecordingHost& box) {
        box.Click(IDC_IDLE_STOP_CHECK);
        box.Click(IDOK);
    });
    ASSERT_EQ(service.writes.size(), 2u);
    // The service has no separate switch: 0 minutes means off. The typed 3 is therefore lost to
    // it, and the box can show it again below only because the window remembers it.
    EXPECT_EQ(service.writes[1].idleStopMinutes, 0u);
    EXPECT_TRUE(Logged(u"The hotspot no longer stops by itself when no device is connected."));
    RunSettings([](RecordingHost& box) {
        EXPECT_FALSE(box.At(IDC_IDLE_STOP_CHECK).checked);
        EXPECT_EQ(box.At(IDC_IDLE_STOP_EDIT).text, u"3");  // the minutes typed last
        box.Click(IDOK);
    });
    // An unchanged choice is not sent, so the count stays at 2.
    EXPECT_EQ(service.writes.size(), 2u);
}

TEST_F(ExtrasTest, AServiceThatLeavesTheIdleStopToTheWindowKeepsOnlySecurityAndBand) {
    ServiceOptions service;
    service.carriesOutIdleStop = false;
    ASSERT_TRUE(OpenWithStore(&service));
    RunSettings([](RecordingHost& box) {
        EXPECT_TRUE(box.At(IDC_BAND_COMBO).enabled);
        box.Click(IDC_IDLE_STOP_CHECK);
        box.SetText(IDC_IDLE_STOP_EDIT, u"4");
        box.ComboSetCurSel(IDC_SECURITY_COMBO, 1);
        box.Click(IDOK);
    });
    ASSERT_EQ(service.writes.size(), 1u);
    // The choice is split. The service gets the security and band with 0 minutes, so it does not
    // time the stop as well, while the 4 minutes go to the user's store and the window's timer.
    EXPECT_EQ(service.writes[0],
              (qm::HotspotOptions{0, qm::WifiSecurity::kWpa2Wpa3, qm::WifiBand::k24GHz}));
    EXPECT_EQ(store.values, (std::map<std::string, std::int32_t>{{"IdleStop", 1},
                                                                 {"IdleStopMinutes", 4},
                                                                 {"TrayIcon", 0},
                                                                 {"NotifyDevices", 0},
                                                                 {"CloseToTray", 0}}));
    EXPECT_TRUE(host.TimerRunning(CQuillmoorDlg::kIdleTimerId));
    EXPECT_TRUE(Logged(u"The hotspot uses WPA2/WPA3 on 2.4 GHz from its next start."));
}

TEST_F(ExtrasTest, AServiceRefusalIsShownWithItsReasonAndNothingChanges) {
    ServiceOptions service;
    service.refusal = u"The radio has no 5 GHz band: choose the other band.";
    store.values = {{"IdleStop", 1}, {"IdleStopMinutes", 7}};
    ASSERT_TRUE(OpenWithStore(&service));
    RunSettings([](RecordingHost& box) {
        box.Click(IDC_IDLE_STOP_CHECK);
        box.ComboSetCurSel(IDC_BAND_COMBO, 1);
        box.Click(IDOK);
    });
    // The window's own sentence comes first and the service's reason follows word for word. The
    // same text goes to the message box and to the log.
    const std::u16string text =
        u"The hotspot's settings were not changed. The radio has no 5 GHz band: choose the "
        u"other band.";
    EXPECT_EQ(host.MessageTexts(), std::vector<std::u16string>{text});
    EXPECT_TRUE(Logged(text));
    EXPECT_EQ(service.stored, qm::HotspotOptions{});
    // The line announcing a new idle stop must not appear: a refusal drops the whole change,
    // including the part that the reason does not mention.
    EXPECT_FALSE(Logged(u"The hotspot stops when no device has been connected for 10 minutes."));
    EXPECT_EQ(store.writes, 0);
}

TEST_F(ExtrasTest, AServiceThatCannotBeReachedOpensNoBox) {
    ServiceOptions service;
    service.unreachable = true;
    ASSERT_TRUE(OpenWithStore(&service));
    // Replaces the usual callback so that a box opened by mistake fails the test at once. The menu
    // entry still counts as handled, though all it does is show the message.
    host.OnChildDialog([](int, ChildDialogHandler*) {
        ADD_FAILURE() << "a box was opened";
        return IDCANCEL;
    });
    EXPECT_TRUE(window->OnSysCommand(IDM_SETTINGS));
    EXPECT_TRUE(host.ChildDialogs().empty());
    EXPECT_EQ(host.MessageTexts(),
              std::vector<std::u16string>{
                  u"The hotspot's settings cannot be read from the Quillmoor service. Check that "
                  u"it is running and try again."});
    EXPECT_TRUE(service.writes.empty());
}

}  // namespace
