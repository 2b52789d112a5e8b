// Starting and stopping the hotspot in the two orders the OS versions need.
#include <optional>
#include <ostream>

#include "window_fixture.h"

namespace {

// One OS version to simulate and the order expected there. The flag is stated by hand, not derived
// from the version, so a new row must set both to match.
struct Order {
    std::uint32_t major, minor;
    bool hostedNetworkFirst;  // Windows 8 and later
    // Becomes part of the test's name, so GoogleTest accepts just letters, digits and underscores
    // here, and each row needs a different one.
    const char* name;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Order. A
// failing parameter then prints as "6.1" rather than as raw bytes.
void PrintTo(const Order& order, std::ostream* os) {
    *os << order.major << "." << order.minor;
}

class HotspotTest : public WindowTest, public ::testing::WithParamInterface<Order> {
protected:
    // The version is set before any window exists, because the tests open theirs later through
    // OpenClean().
    void SetUp() override {
        WindowTest::SetUp();
        system.SetOsVersion(GetParam().major, GetParam().minor);
    }
    bool Windows8() const { return GetParam().hostedNetworkFirst; }
    // Opens the window and forgets the calls its initialisation made.
    void OpenClean() {
        // A failed ASSERT leaves just this helper; the calling test carries on after it.
        ASSERT_TRUE(Open());
        wlan.ClearCallCounts();
        host.ClearMessageBoxes();
    }
    // A running total that OpenClean() does not reset, so tests note it before the click and
    // compare the difference.
    int CreatedManagers() const { return sharing.CallCount(SharingCall::CoCreateInstance); }
    // Callers change one of the two values and pass the stored one, "Meadow" or 8, for the other.
    // The key box is left alone, which is why no key may be written.
    void CheckSettingsChange(std::u16string_view name, std::u16string_view maxClients) {
        OpenClean();
        const int managers = CreatedManagers();
        host.SetText(IDC_NAME_EDIT, name);
        host.SetText(IDC_MAX_CLIENTS_EDIT, maxClients);
        Click(IDC_START_BUTTON);
        EXPECT_TRUE(host.MessageBoxes().empty());
        EXPECT_EQ(wlan.CallCount("HostedNetworkSetProperty"), 1);
        EXPECT_EQ(wlan.CallCount("HostedNetworkSetSecondaryKey"), 0);
        EXPECT_EQ(window->StoredName(), name);
        EXPECT_EQ(window->StoredMaxPeers(), window->MaxClientsValue());
        // Asks the service itself, so a window that updated its own copy without writing the
        // setting would fail here.
        EXPECT_EQ(wlan.ConnectionSettings().dwMaxNumberOfPeers,
                  static_cast<std::uint32_t>(window->MaxClientsValue()));
        // With the hosted network first, changed settings cost one new sharing manager; in the
        // Windows 7 order the existing one is kept. Either way a usable manager must be there
        // afterwards, as the next checks require.
        EXPECT_EQ(CreatedManagers(), managers + (Windows8() ? 1 : 0));
        EXPECT_NE(window->SharingManager(), nullptr);
        EXPECT_TRUE(window->SharingPolicyAllows());
        EXPECT_TRUE(window->SharingActive());
        EXPECT_EQ(sharing.SharingState().publicConnection, kEthernet);
    }
    // A missing text gives the number of events, which would compare as later than every real
    // entry. Callers must therefore check the result against Events().size() before they use it to
    // judge an order.
    std::size_t IndexOf(std::u16string_view text) const {
        const auto events = Events();
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (events[i] == text) {
                return i;
            }
        }
        return events.size();
    }
};

// The boxes still hold the stored name, key and limit, so the start has nothing to write and no
// reason to replace the sharing manager. The stop must then undo the sharing and give the inputs
// back.
TEST_P(HotspotTest, NothingChangedStartsAndStopsOnly) {
    OpenClean();
    const int managers = CreatedManagers();
    Click(IDC_START_BUTTON);

    EXPECT_TRUE(host.MessageBoxes().empty());
    EXPECT_EQ(wlan.CallCount("HostedNetworkSetProperty"), 0);
    EXPECT_EQ(wlan.CallCount("HostedNetworkSetSecondaryKey"), 0);
    EXPECT_EQ(wlan.CallCount("HostedNetworkStartUsing"), 1);
    EXPECT_EQ(CreatedManagers(), managers);
    EXPECT_EQ(wlan.State(), wlan::wlan_hosted_network_active);
    EXPECT_TRUE(window->HostedNetworkStarted());
    EXPECT_TRUE(window->SharingActive());
    EXPECT_EQ(sharing.SharingState().publicConnection, kEthernet);
    // The private side is the hosted network's own adapter, whose identifier comes from the
    // service.
    EXPECT_EQ(sharing.SharingState().privateConnection, wlan.DeviceId());
    EXPECT_FALSE(Enabled(IDC_START_BUTTON));
    EXPECT_TRUE(Enabled(IDC_STOP_BUTTON));
    for (int id : {IDC_NAME_EDIT, IDC_KEY_EDIT, IDC_SHARE_FROM_COMBO, IDC_MAX_CLIENTS_EDIT,
                   IDC_MAX_CLIENTS_SPIN}) {
        EXPECT_FALSE(Enabled(id)) << id;
    }
    EXPECT_EQ(Text(IDC_ROUTER_STATUS), u"ON");
    EXPECT_EQ(Text(IDC_STATUS_LINE), u"The hosted network is active");
    const std::size_t started = IndexOf(u"Started using hosted Network.");
    const std::size_t shared = IndexOf(u"Successfully enabled ICS.");
    ASSERT_LT(started, Events().size());
    ASSERT_LT(shared, Events().size());
    // Both positions are known to be real by now. For Windows 7 the expected value is false,
    // meaning that sharing was logged before the network started.
    EXPECT_EQ(started < shared, Windows8());
    EXPECT_TRUE(Logged(u"Hosted network is now started."));
    // The list covers the whole test so far, so this also shows that opening the window did not
    // sleep. The stop below adds one more entry, which makes two.
    EXPECT_EQ(system.Sleeps(), (std::vector<std::uint32_t>{1000}));
    EXPECT_EQ(host.WaitCursorDepth(), 0);
    // Together with the depth of zero this shows that the window put the cursor back during the
    // start, not just that its calls balanced.
    EXPECT_EQ(host.WaitCursorRestores(), 1);

    Click(IDC_STOP_BUTTON);
    EXPECT_TRUE(host.MessageBoxes().empty());
    EXPECT_EQ(wlan.CallCount("HostedNetworkForceStop"), 1);  // sharing was on
    EXPECT_EQ(wlan.CallCount("HostedNetworkStopUsing"), 0);
    EXPECT_EQ(wlan.State(), wlan::wlan_hosted_network_idle);
    EXPECT_FALSE(window->HostedNetworkStarted());
    EXPECT_FALSE(window->SharingActive());
    EXPECT_FALSE(sharing.SharingState().publicConnection.has_value());
    EXPECT_TRUE(Logged(u"Successfully disabled ICS."));
    EXPECT_TRUE(Logged(u"Stopped using hosted network."));
    EXPECT_TRUE(Logged(u"Hosted network is now stopped."));
    EXPECT_EQ(Text(IDC_ROUTER_STATUS), u"OFF");
    EXPECT_TRUE(Enabled(IDC_START_BUTTON));
    EXPECT_FALSE(Enabled(IDC_STOP_BUTTON));
    for (int id : {IDC_NAME_EDIT, IDC_KEY_EDIT, IDC_SHARE_FROM_COMBO, IDC_MAX_CLIENTS_EDIT,
                   IDC_MAX_CLIENTS_SPIN, IDC_REFRESH_BUTTON}) {
        EXPECT_TRUE(Enabled(id)) << id;
    }
    // One sleep from the start and one from the stop.
    EXPECT_EQ(system.Sleeps().size(), 2u);
    EXPECT_EQ(host.WaitCursorDepth(), 0);
}

// The name differs from the stored "Meadow" while the limit of 8 stays the same, so the name alone
// has to trigger the write.
TEST_P(HotspotTest, NameChangeIsWrittenAndRebuildsSharingOnWindows8) {
    CheckSettingsChange(u"Heathland", u"8");
}

// Here the name is the stored one and the limit drops from 8 to 3.
TEST_P(HotspotTest, LimitChangeIsWrittenAndRebuildsSharingOnWindows8) {
    CheckSettingsChange(u"Meadow", u"3");
}

// The key goes to the service through a call of its own. Unlike a new name or limit, it must not
// cost a new sharing manager, not even in the Windows 8 order.
TEST_P(HotspotTest, OnlyKeyChangedWritesTheKeyAndKeepsTheSharingManager) {
    OpenClean();
    const int managers = CreatedManagers();
    const std::u16string key = u"Brand-New-Key-42";
    host.SetText(IDC_KEY_EDIT, key);
    Click(IDC_START_BUTTON);
    EXPECT_TRUE(host.MessageBoxes().empty());
    EXPECT_EQ(wlan.CallCount("HostedNetworkSetProperty"), 0);
    EXPECT_EQ(wlan.CallCount("HostedNetworkSetSecondaryKey"), 1);
    EXPECT_EQ(window->StoredKey(), key);
    EXPECT_EQ(CreatedManagers(), managers);
    EXPECT_TRUE(window->HostedNetworkStarted());
    // The key is never written to the event lines or the debugger output.
    const std::string keyBytes = qm::Utf16ToUtf8(key);
    for (const std::u16string& line : window->EventLines()) {
        EXPECT_EQ(line.find(key), std::u16string::npos);
    }
    for (const std::u16string& line : system.DebugLines()) {
        EXPECT_EQ(line.find(key), std::u16string::npos);
    }
}

TEST_P(HotspotTest, ASharingFailureRestoresThePreviousPairAndSaysWhatFailed) {
    // A sharing call that fails, or that answers S_FALSE (it did not do its work): both are
    // failures of the start.
    struct Case {
        const char* what;
        HRESULT answer;
        // The first number picks the call that goes wrong, the second a later call that must go
        // wrong too. With 2 and 3, call 1 on the public side succeeds and the private side is the
        // first to fail.
        int first, second;  // the calls that answer so, counted as the simulation counts
        // The code as the messages print it: hexadecimal without a prefix. S_FALSE is 1 and passes
        // a SUCCEEDED() test, so the window has to look for it separately.
        std::u16string code;
    };
    const Case cases[] = {
        {"E_FAIL from the public side", E_FAIL, 1, 2, u"80004005"},
        {"S_FALSE from the private side", S_FALSE, 2, 3, u"1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The old window goes first, so it does not see the changes made below for the next case.
        window.reset();
        // In the Windows 8 order the previous case leaves the network running; without this the
        // next case would begin with an active one.
        wlan.StopAsOtherProgram();
        // The earlier pair uses Ethernet as its private side, and the start below wants Ethernet
        // as the public side. Restoring it therefore means giving Ethernet its old role back, not
        // just switching something off.
        ASSERT_TRUE(sharing.ShareConnection(kWifi, netcon::ICSSHARINGTYPE_PUBLIC));
        ASSERT_TRUE(sharing.ShareConnection(kEthernet, netcon::ICSSHARINGTYPE_PRIVATE));
        OpenClean();
        // Chosen explicitly, so the case does not depend on what the box preselects while Wi-Fi is
        // already shared.
        SelectShareFrom(u"Ethernet");
        sharing.FailCall(SharingCall::EnableSharing, c.first, c.answer);
        sharing.FailCall(SharingCall::EnableSharing, c.second, c.answer);
        // The simulated system lives through both cases, so the check below compares with this
        // count instead of with zero.
        const std::size_t sleeps = system.Sleeps().size();
        Click(IDC_START_BUTTON);

        // Both faults must have been used up: the window made another EnableSharing call after the
        // first bad answer before it gave up.
        EXPECT_EQ(sharing.FaultsFired(SharingCall::EnableSharing), 2);
        const std::u16string icsFailed = u"Failed to enable ICS. Error code " + c.code + u".";
        EXPECT_TRUE(Logged(icsFailed));
        EXPECT_EQ(sharing.SharingState().publicConnection, kWifi);
        EXPECT_EQ(sharing.SharingState().privateConnection, kEthernet);
        // The earlier pair is in force again, yet this is false: it tells whether the window's own
        // sharing is on, not whether any exists.
        EXPECT_FALSE(window->SharingActive());
        if (Windows8()) {
            // The hosted network was started first and runs on: only sharing failed, and
            // only that is said; the window shows the network as it is.
            EXPECT_EQ(host.MessageTexts(), std::vector<std::u16string>{icsFailed});
            EXPECT_EQ(wlan.State(), wlan::wlan_hosted_network_active);
            EXPECT_TRUE(window->HostedNetworkStarted());
            EXPECT_EQ(Text(IDC_ROUTER_STATUS), u"ON");
            EXPECT_FALSE(Enabled(IDC_START_BUTTON));
            EXPECT_TRUE(Enabled(IDC_STOP_BUTTON));
            EXPECT_FALSE(Enabled(IDC_NAME_EDIT));
        } else {
            // Sharing comes first here, so its failure ends the whole start before the service is
            // asked to start. That gives a second message with the same code.
            EXPECT_EQ(host.MessageTexts(),
                      (std::vector<std::u16string>{
                          icsFailed,
                          u"Failed to start the hosted network. Error code " + c.code + u"."}));
            EXPECT_EQ(wlan.State(), wlan::wlan_hosted_network_idle);
            EXPECT_EQ(wlan.CallCount("HostedNetworkStartUsing"), 0);
            EXPECT_FALSE(window->HostedNetworkStarted());
            EXPECT_TRUE(Enabled(IDC_START_BUTTON));
            EXPECT_FALSE(Enabled(IDC_STOP_BUTTON));
            EXPECT_TRUE(Enabled(IDC_NAME_EDIT));
        }
        // Neither order pauses after a sharing failure, not even the one that has already started
        // the network.
        EXPECT_EQ(system.Sleeps().size(), sleeps);
        EXPECT_EQ(host.WaitCursorDepth(), 0);
        // The sharing simulation is shared by the cases, so its faults must not reach the next
        // one.
        sharing.ClearFaults();
    }
}

TEST_P(HotspotTest, RefusedStartRestoresTheSharingItTouched) {
    // A pair that exists before the window opens and does not involve the hosted network's adapter
    // stands for the user's own sharing.
    ASSERT_TRUE(sharing.ShareConnection(kWifi, netcon::ICSSHARINGTYPE_PUBLIC));
    ASSERT_TRUE(sharing.ShareConnection(kEthernet, netcon::ICSSHARINGTYPE_PRIVATE));
    OpenClean();
    // The message shows the Win32 error as an HRESULT: ERROR_INVALID_STATE is 5023, or 139f in
    // hexadecimal, which gives 8007139f.
    wlan.FailNth("HostedNetworkStartUsing", 1, ERROR_INVALID_STATE);
    Click(IDC_START_BUTTON);
    EXPECT_EQ(
        host.MessageTexts(),
        (std::vector<std::u16string>{u"Failed to start the hosted network. Error code 8007139f."}));
    EXPECT_EQ(wlan.State(), wlan::wlan_hosted_network_idle);
    EXPECT_FALSE(window->HostedNetworkStarted());
    // On Windows 7 sharing was on before the hosted network failed: the earlier pair is back
    // and the window does not count sharing as its own; later the start never got to sharing.
    EXPECT_EQ(Logged(u"Successfully enabled ICS."), !Windows8());
    EXPECT_FALSE(window->SharingActive());
    EXPECT_EQ(sharing.SharingState().publicConnection, kWifi);
    EXPECT_EQ(sharing.SharingState().privateConnection, kEthernet);
    EXPECT_TRUE(Enabled(IDC_START_BUTTON));
    EXPECT_FALSE(Enabled(IDC_STOP_BUTTON));
    // A later Unavailable does not switch off the pair the window put back.
    wlan.SetAvailable(false);
    Drain();
    EXPECT_FALSE(Logged(u"Successfully disabled ICS."));
    EXPECT_EQ(sharing.SharingState().publicConnection, kWifi);
}

// The service's words for a refused start, as the remote back end keeps them: given out once,
// after a start call that the service refused.
class StartRefusals : public RefusalReasons {
public:
    StartRefusals(SimWlanService& wlan, std::u16string words)
        : wlan_(wlan), words_(std::move(words)) {}
    // A changed number of start calls counts as a refusal, so this suits a caller that asks after
    // a failure. After one refused start the count is 1 and seen_ is 0, so the words are returned;
    // asked again, both are 1 and the result is empty.
    std::u16string TakeLastRefusal() override {
        const int calls = wlan_.CallCount("HostedNetworkStartUsing");
        const bool refused = calls != seen_;
        seen_ = calls;
        return refused ? words_ : std::u16string();
    }

private:
    SimWlanService& wlan_;
    const std::u16string words_;
    // Matches a service with no start calls counted. OpenClean() resets the counts before the
    // first start, so the two agree when the click comes.
    int seen_ = 0;
};

// A start refused in words shows them before the code; a later failure that came with none
// shows the code alone, never the earlier words.
TEST_P(HotspotTest, RefusedStartShowsTheServicesWords) {
    constexpr char16_t kWords[] =
        u"The Wi-Fi radio of wlan0 is switched off in software (rfkill soft block). Switch Wi-Fi "
        u"on, for example with \"rfkill unblock wifi\", and start again.";
    StartRefusals words(wlan, kWords);
    // Must be set before the window is created, because Services() hands over the pointer's value
    // at that moment.
    refusals = &words;
    OpenClean();
    // ERROR_NOT_READY is 21, or 15 in hexadecimal, hence 80070015 at the end of the message.
    wlan.FailNth("HostedNetworkStartUsing", 1, ERROR_NOT_READY);
    Click(IDC_START_BUTTON);
    EXPECT_EQ(host.MessageTexts(),
              (std::vector<std::u16string>{u"Failed to start the hosted network. " +
                                           std::u16string(kWords) + u" Error code 80070015."}));
    EXPECT_FALSE(window->HostedNetworkStarted());
    EXPECT_TRUE(Enabled(IDC_START_BUTTON));

    host.ClearMessageBoxes();
    // 50 differs from the stored 8, so this start has to write the settings first and fails there.
    // The start call is not reached, its count does not move, and StartRefusals has no words to
    // give.
    host.SetText(IDC_MAX_CLIENTS_EDIT, u"50");
    wlan.FailNth("HostedNetworkSetProperty", 1, ERROR_INVALID_PARAMETER);
    Click(IDC_START_BUTTON);
    EXPECT_EQ(
        host.MessageTexts(),
        (std::vector<std::u16string>{u"Failed to start the hosted network. Error code 80070057."}));
}

// The first start is refused while the settings are written, the second goes through. The window
// must come out of the refusal in a state that allows the second.
TEST_P(HotspotTest, RefusedSettingsKeepTheStoredValuesAndSharing) {
    OpenClean();
    host.SetText(IDC_MAX_CLIENTS_EDIT, u"50");
    wlan.FailNth("HostedNetworkSetProperty", 1, ERROR_INVALID_PARAMETER);
    Click(IDC_START_BUTTON);
    EXPECT_EQ(
        host.MessageTexts(),
        (std::vector<std::u16string>{u"Failed to start the hosted network. Error code 80070057."}));
    // The stored value follows what the service accepted and stays at 8, while the box keeps the
    // 50 that the user typed.
    EXPECT_EQ(window->StoredMaxPeers(), 8);
    EXPECT_EQ(window->MaxClientsValue(), 50);
    EXPECT_EQ(wlan.ConnectionSettings().dwMaxNumberOfPeers, 8u);
    EXPECT_FALSE(window->HostedNetworkStarted());
    // Sharing is still usable afterwards, and the inputs are back.
    EXPECT_NE(window->SharingManager(), nullptr);
    EXPECT_TRUE(window->SharingPolicyAllows());
    EXPECT_TRUE(Enabled(IDC_START_BUTTON));
    EXPECT_TRUE(Enabled(IDC_SHARE_FROM_COMBO));
    host.ClearMessageBoxes();
    // 4 also differs from the stored 8, so the settings are written again, this time without a
    // fault.
    host.SetText(IDC_MAX_CLIENTS_EDIT, u"4");
    Click(IDC_START_BUTTON);
    EXPECT_TRUE(host.MessageBoxes().empty());
    EXPECT_EQ(wlan.ConnectionSettings().dwMaxNumberOfPeers, 4u);
    EXPECT_EQ(sharing.SharingState().publicConnection, kEthernet);
}

TEST_P(HotspotTest, StopAfterAnotherProgramStoppedTheNetwork) {
    OpenClean();
    Click(IDC_START_BUTTON);
    wlan.StopAsOtherProgram();
    Drain();
    EXPECT_EQ(Text(IDC_STATUS_LINE), u"The hosted network is idle");
    EXPECT_EQ(Text(IDC_ROUTER_STATUS), u"OFF");
    // The status texts follow the service's report, but the window still counts its own start as
    // open. That is why Stop, not Start, stays enabled.
    EXPECT_TRUE(window->HostedNetworkStarted());
    EXPECT_TRUE(Enabled(IDC_STOP_BUTTON));
    EXPECT_FALSE(Enabled(IDC_START_BUTTON));

    // The service has nothing left to stop and answers with ERROR_INVALID_STATE, shown as
    // 8007139f.
    Click(IDC_STOP_BUTTON);
    EXPECT_EQ(
        host.MessageTexts(),
        (std::vector<std::u16string>{u"Failed to stop the hostednetwork. Error code 8007139f."}));
    // The window then takes the network as stopped, so it can be started again.
    EXPECT_FALSE(window->HostedNetworkStarted());
    EXPECT_TRUE(Enabled(IDC_START_BUTTON));
    EXPECT_FALSE(Enabled(IDC_STOP_BUTTON));
    // Logged even though the stop call failed, in line with the window now treating the network as
    // stopped.
    EXPECT_TRUE(Logged(u"Stopped using hosted network."));
}

TEST_P(HotspotTest, StopPressedBeforeTheStartIsReportedStopsOnceItIs) {
    OpenClean();
    gate.Close();  // the service's report of the start waits
    // Goes to the host directly: the fixture's Click() would drain, and so wait for the very
    // notification the gate is holding.
    host.Click(IDC_START_BUTTON);
    ASSERT_TRUE(window->HostedNetworkStarted());
    ASSERT_TRUE(Enabled(IDC_STOP_BUTTON));
    // The service is already active while the window has not heard of it. This gap is what the
    // test is about.
    ASSERT_EQ(wlan.State(), wlan::wlan_hosted_network_active);

    // The window has to remember this press, because the start it refers to has not been reported
    // yet.
    host.Click(IDC_STOP_BUTTON);
    EXPECT_TRUE(host.MessageBoxes().empty()) << "not taken for a network stopped elsewhere";
    EXPECT_FALSE(Enabled(IDC_START_BUTTON));  // a stop in progress
    EXPECT_FALSE(Enabled(IDC_STOP_BUTTON));
    // Still active, so the stop has not been carried out and is waiting for the report.
    EXPECT_EQ(wlan.State(), wlan::wlan_hosted_network_active);

    gate.Open();
    Drain();  // the start is reported: the stop follows
    // The stop is carried out while the first Drain() pumps messages, after its wait for the
    // service has ended. The reports it causes need another round.
    Drain();  // and its own reports
    EXPECT_TRUE(host.MessageBoxes().empty());
    EXPECT_EQ(wlan.State(), wlan::wlan_hosted_network_idle);
    EXPECT_FALSE(window->HostedNetworkStarted());
    EXPECT_FALSE(window->SharingActive());
    EXPECT_FALSE(sharing.SharingState().publicConnection.has_value());
    EXPECT_EQ(Text(IDC_ROUTER_STATUS), u"OFF");
    EXPECT_TRUE(Enabled(IDC_START_BUTTON));
    EXPECT_FALSE(Enabled(IDC_STOP_BUTTON));
    EXPECT_TRUE(Enabled(IDC_NAME_EDIT));
    EXPECT_TRUE(Logged(u"Stopped using hosted network."));
}

// Each case prepares some earlier sharing, runs one start and stop over it, and checks what is
// left in force.
TEST_P(HotspotTest, StopPutsBackTheSharingTheUserHadBefore) {
    struct Case {
        const char* what;
        // This and the next member must be set or empty together: the loop tests the public one
        // and then dereferences both.
        std::optional<qm::Guid> publicBefore;
        std::optional<qm::Guid> privateBefore;
        bool putBack;
    };
    const qm::Guid adapter = wlan.DeviceId();
    const Case cases[] = {
        {"the user's own pair", kWifi, kEthernet, true},
        {"an earlier run's pair with the hosted network's adapter", kWifi, adapter, false},
        {"no sharing", std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window.reset();
        // The first case ends with the user's pair in force again, so every connection that can
        // take part is cleared before the next one.
        for (const qm::Guid& id : {kEthernet, kWifi, adapter}) {
            sharing.UnshareConnection(id);
        }
        if (c.publicBefore) {
            ASSERT_TRUE(sharing.ShareConnection(*c.publicBefore, netcon::ICSSHARINGTYPE_PUBLIC));
            ASSERT_TRUE(sharing.ShareConnection(*c.privateBefore, netcon::ICSSHARINGTYPE_PRIVATE));
        }
        OpenClean();
        // Ethernet is the public side in each case, so the first case swaps both sides of the
        // user's pair and has both to put back.
        SelectShareFrom(u"Ethernet");
        Click(IDC_START_BUTTON);
        ASSERT_TRUE(window->SharingActive());
        EXPECT_EQ(sharing.SharingState().publicConnection, kEthernet);
        EXPECT_EQ(sharing.SharingState().privateConnection, adapter);
        Click(IDC_STOP_BUTTON);
        EXPECT_TRUE(host.MessageBoxes().empty());
        EXPECT_FALSE(window->SharingActive());
        EXPECT_TRUE(Logged(u"Successfully disabled ICS."));
        // A pair whose private side is the hosted network's adapter is what a start sets up
        // itself. It counts as a leftover, so the stop ends with no sharing, just as if there had
        // been none.
        if (c.putBack) {
            EXPECT_EQ(sharing.SharingState().publicConnection, c.publicBefore);
            EXPECT_EQ(sharing.SharingState().privateConnection, c.privateBefore);
        } else {
            EXPECT_FALSE(sharing.SharingState().publicConnection.has_value());
            EXPECT_FALSE(sharing.SharingState().privateConnection.has_value());
        }
    }
}

// "ten" is reported but does not cancel the start, which goes on with the previous limit of 8. As
// 8 is also the stored limit, no settings are written.
TEST_P(HotspotTest, MaxClientsThatIsNoIntegerKeepsThePreviousValue) {
    OpenClean();
    host.SetText(IDC_MAX_CLIENTS_EDIT, u"ten");
    Click(IDC_START_BUTTON);
    ASSERT_EQ(host.MessageBoxes().size(), 1u);
    EXPECT_EQ(host.MessageBoxes()[0].text, u"Enter an integer.");
    // The mask picks the icon out of the message box type, so the buttons do not matter to this
    // check.
    EXPECT_EQ(host.MessageBoxes()[0].type & MB_ICONMASK, MB_ICONEXCLAMATION);
    EXPECT_EQ(window->MaxClientsValue(), 8);
    EXPECT_EQ(wlan.CallCount("HostedNetworkSetProperty"), 0);
    EXPECT_TRUE(window->HostedNetworkStarted());  // the start goes on
}

// Runs each TEST_P above once per row. 6.2 is the lowest version listed with the hosted network
// first, so the rows cover both sides of the change and a later version.
INSTANTIATE_TEST_SUITE_P(Orders, HotspotTest,
                         ::testing::Values(Order{6, 1, false, "Windows7"},
                                           Order{6, 2, true, "Windows8"},
                                           Order{10, 0, true, "Windows10"}),
                         [](const ::testing::TestParamInfo<Order>& p) {
                             return std::string(p.param.name);
                         });

// Holds lengths rather than texts, because the limits concern just the number of characters. The
// loop fills the boxes with repeated letters.
struct Validation {
    std::size_t nameLength;
    std::size_t keyLength;
    const char16_t* message;
    int focus;
};

TEST_F(WindowTest, ValidationMessagesAndFocus) {
    constexpr char16_t kName[] =
        u"Hosted network name should contain 1 ~ 32 case-sensitive "
        u"characters.";
    constexpr char16_t kBoth[] =
        u"Hosted network name should contain 1 ~ 32 case-sensitive characters, and hosted "
        u"network key contains 8 ~ 63 case-sensitive characters.";
    constexpr char16_t kKey[] =
        u"Hosted network key should contain 8 ~ 63 case-sensitive characters.";
    // The lengths lie just outside the limits: 0 and 33 around 1 to 32 for the name, 7 and 64
    // around 8 to 63 for the key. When both are wrong, there is one combined message and the focus
    // goes to the name.
    const Validation cases[] = {
        {0, 10, kName, IDC_NAME_EDIT}, {33, 10, kName, IDC_NAME_EDIT},
        {6, 7, kKey, IDC_KEY_EDIT},    {6, 64, kKey, IDC_KEY_EDIT},
        {0, 0, kBoth, IDC_NAME_EDIT},  {40, 3, kBoth, IDC_NAME_EDIT},
    };
    Open();
    wlan.ClearCallCounts();
    for (const Validation& c : cases) {
        // Makes one number per case for the failure output: a name of 33 and a key of 10 give
        // 3310, and 6 with 64 gives 664.
        SCOPED_TRACE(c.nameLength * 100 + c.keyLength);
        host.ClearMessageBoxes();
        // Clears the focus left by the previous case, which could otherwise satisfy the check
        // below without the window having moved it.
        host.SetFocus(0);
        host.SetText(IDC_NAME_EDIT, std::u16string(c.nameLength, u'n'));
        host.SetText(IDC_KEY_EDIT, std::u16string(c.keyLength, u'k'));
        Click(IDC_START_BUTTON);
        ASSERT_EQ(host.MessageBoxes().size(), 1u);
        EXPECT_EQ(host.MessageBoxes()[0].text, c.message);
        EXPECT_EQ(host.MessageBoxes()[0].caption, u"");
        EXPECT_EQ(host.MessageBoxes()[0].type, MB_OK | MB_ICONERROR);
        EXPECT_EQ(host.Focus(), c.focus);
        // A rejected input must leave the button usable; the next case depends on it.
        EXPECT_TRUE(Enabled(IDC_START_BUTTON));
        EXPECT_EQ(host.WaitCursorDepth(), 0);
    }
    // Checked after the whole loop, so it covers all six cases: a rejected input stops the start
    // before the service is asked for anything.
    EXPECT_EQ(wlan.CallCount("HostedNetworkSetProperty"), 0);
    EXPECT_EQ(wlan.CallCount("HostedNetworkStartUsing"), 0);
    // The limits themselves are accepted.
    host.ClearMessageBoxes();
    // 32 and 63 are the longest lengths allowed, one below the rejected 33 and 64.
    host.SetText(IDC_NAME_EDIT, std::u16string(32, u'n'));
    host.SetText(IDC_KEY_EDIT, std::u16string(63, u'k'));
    Click(IDC_START_BUTTON);
    EXPECT_TRUE(host.MessageBoxes().empty());
    EXPECT_TRUE(window->HostedNetworkStarted());
}

TEST_F(WindowTest, SharingSucceedsAfterTheManagerEnumeratesAgain) {
    // The hosted network's adapter appears only once the manager has enumerated.
    sharing.RemoveConnection(wlan.DeviceId());
    Open();
    // Added after Open(), so whatever the window listed while initialising lacks this adapter. The
    // start must look again, and do so without showing a message about the first miss.
    sharing.AddConnection(SimSharing::HostedNetworkAdapter(wlan.DeviceId()));
    Click(IDC_START_BUTTON);
    EXPECT_TRUE(host.MessageBoxes().empty());
    EXPECT_TRUE(Logged(u"Successfully enabled ICS."));
    EXPECT_EQ(sharing.SharingState().privateConnection, wlan.DeviceId());
}

TEST_F(WindowTest, NoConnectionToShareStartsWithoutSharing) {
    sharing.RemoveConnection(kEthernet);
    sharing.RemoveConnection(kWifi);
    Open();
    // The dial-up connection and the hosted network's adapter still exist here, so neither may be
    // offered as a source.
    EXPECT_TRUE(host.ComboItems().empty());
    Click(IDC_START_BUTTON);
    EXPECT_TRUE(host.MessageBoxes().empty());
    EXPECT_TRUE(window->HostedNetworkStarted());
    // With nothing to share, the start still counts as a success, and sharing is left off without
    // a message.
    EXPECT_FALSE(window->SharingActive());
    Click(IDC_STOP_BUTTON);
    // The stop call depends on sharing: after a start with sharing,
    // NothingChangedStartsAndStopsOnly expects HostedNetworkForceStop instead.
    EXPECT_EQ(wlan.CallCount("HostedNetworkStopUsing"), 1);  // sharing was not on
}

}  // namespace
