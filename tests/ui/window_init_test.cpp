// The window's construction, initialisation and the settings it loads.
#include <algorithm>

#include "util/alloc.h"
#include "window_fixture.h"
#include "wlan/auto_reset_event.h"

namespace {

constexpr char16_t kNotAdminText[] =
    u"The application is not running with Admin privilege, user will not have access to ICS "
    u"controls.";
constexpr char16_t kPolicyText[] =
    u"ICS is disabled by domain administrator, user will not have access to ICS controls.";

// Create builds the window without initialising it, so these are the values it starts from: the
// limit is 5 before the service is asked, sharing counts as allowed until a check says otherwise,
// and no WLAN handle is open yet.
TEST_F(WindowTest, FreshWindowHoldsNothingYet) {
    Create();
    EXPECT_EQ(window->SharingManager(), nullptr);
    EXPECT_EQ(window->NotificationSink(), nullptr);
    EXPECT_EQ(window->ClientDevices().Size(), 0u);
    EXPECT_EQ(window->Connections().Size(), 0u);
    EXPECT_EQ(window->StoredMaxPeers(), 5);
    EXPECT_EQ(window->MaxClientsValue(), 5);
    EXPECT_TRUE(window->SharingAllowed());
    EXPECT_FALSE(window->NotificationProcessingEnabled());
    EXPECT_EQ(wlan.OpenHandleCount(), 0);
}

// The reference for a normal start. The fixture's stored settings, the name Meadow and a limit of
// 8, replace the values of a fresh window; tests further down arrange another condition before
// Open and look at what differs.
TEST_F(WindowTest, InitialisationFillsTheControls) {
    EXPECT_TRUE(Open());
    EXPECT_EQ(Text(IDC_NAME_EDIT), u"Meadow");
    EXPECT_EQ(Text(IDC_KEY_EDIT), kStoredKey);
    EXPECT_EQ(Text(IDC_MAX_CLIENTS_EDIT), u"8");
    EXPECT_EQ(Text(IDC_ROUTER_STATUS), u"OFF");
    EXPECT_EQ(Text(IDC_STATUS_LINE), u"The hosted network is idle");
    EXPECT_FALSE(host.At(IDC_STATUS_LINE).visible);
    EXPECT_EQ(host.At(IDC_NAME_EDIT).textLimit, 32);
    EXPECT_EQ(host.At(IDC_KEY_EDIT).textLimit, 63);
    EXPECT_EQ(host.At(IDC_MAX_CLIENTS_SPIN).spinMin, 1);
    EXPECT_EQ(host.At(IDC_MAX_CLIENTS_SPIN).spinMax, 10);
    EXPECT_EQ(host.At(IDC_REFRESH_BUTTON).buttonIcon, IDI_REFRESH);
    EXPECT_EQ(host.WindowIcon(), IDR_MAINFRAME);
    ASSERT_EQ(host.SystemMenu().size(), 1u);
    // Windows uses the low four bits of a system menu command itself, so the identifier must have
    // them clear, as 0x0010 has.
    EXPECT_EQ(host.SystemMenu()[0].first, 0x0010u);
    EXPECT_EQ(host.SystemMenu()[0].second, u"&About...");
    EXPECT_TRUE(Enabled(IDC_START_BUTTON));
    EXPECT_FALSE(Enabled(IDC_STOP_BUTTON));
    EXPECT_TRUE(Enabled(IDC_SHARE_FROM_COMBO));
    EXPECT_TRUE(host.MessageBoxes().empty());
    EXPECT_TRUE(window->NotificationProcessingEnabled());
    EXPECT_TRUE(host.TimerRunning(100));
    EXPECT_EQ(host.TimerPeriod(100), 500u);
    EXPECT_EQ(window->SavedPasswordChar(), RecordingHost::kDefaultPasswordChar);
    EXPECT_EQ(tools.RunCount(u"netsh wlan set hostednetwork mode=allow"), 1);
    EXPECT_EQ(window->HostedNetworkAdapterId(), wlan.DeviceId());
    // The hosted network's own adapter and the dial-up line are not offered.
    EXPECT_EQ(host.ComboItems(), (std::vector<std::u16string>{u"Ethernet", u"Wi-Fi"}));
    EXPECT_EQ(host.At(IDC_SHARE_FROM_COMBO).curSel, 0);
    // The comparison covers the whole list, so it also fixes the order, sharing before WiFi, and
    // fails on an extra event.
    EXPECT_EQ(Events(), (std::vector<std::u16string>{u"Successfully initialized ICS manager.",
                                                     u"Successfully initialized WiFi manager."}));
}

TEST_F(WindowTest, ClientListHasThreeEqualColumnsAndGridLines) {
    Open();
    const RecordingHost::Control& list = host.At(IDC_CLIENT_LIST);
    EXPECT_EQ(list.columns,
              (std::vector<std::u16string>{u"MAC Address", u"IP Address", u"Host Name"}));
    EXPECT_EQ(list.columnWidths, (std::vector<int>{113, 113, 113}));  // 340 / 3, truncated
    EXPECT_EQ(list.columnFormats, (std::vector<int>{LVCFMT_LEFT, LVCFMT_LEFT, LVCFMT_LEFT}));
    EXPECT_EQ(list.extendedStyle, LVS_EX_GRIDLINES);
}

// Missing rights mean a reduced mode and not a failure: Open still returns true, and one message
// tells the user. The zero count of CoCreateInstance shows that sharing is left alone altogether,
// rather than tried and refused.
TEST_F(WindowTest, NotAdministratorGoesOnWithoutSharing) {
    system.SetAdministrator(false);
    EXPECT_TRUE(Open());
    EXPECT_EQ(host.MessageTexts(), (std::vector<std::u16string>{kNotAdminText}));
    EXPECT_EQ(host.MessageBoxes()[0].caption, u"");
    EXPECT_EQ(host.MessageBoxes()[0].type, MB_OK | MB_ICONERROR);
    EXPECT_EQ(host.Focus(), IDC_NAME_EDIT);
    EXPECT_FALSE(window->SharingAllowed());
    EXPECT_EQ(window->SharingManager(), nullptr);
    EXPECT_FALSE(Enabled(IDC_SHARE_FROM_COMBO));
    EXPECT_TRUE(host.ComboItems().empty());
    EXPECT_EQ(sharing.CallCount(SharingCall::CoCreateInstance), 0);

    Click(IDC_START_BUTTON);
    // Still the one box from the opening: starting the hotspot without sharing raises no second
    // message.
    EXPECT_EQ(host.MessageBoxes().size(), 1u);
    EXPECT_EQ(wlan.State(), wlan::wlan_hosted_network_active);
    EXPECT_TRUE(window->HostedNetworkStarted());
    EXPECT_FALSE(sharing.SharingState().publicConnection.has_value());
    Click(IDC_STOP_BUTTON);
    EXPECT_FALSE(Enabled(IDC_SHARE_FROM_COMBO));  // stays off after the inputs are unlocked
    EXPECT_TRUE(Enabled(IDC_START_BUTTON));
}

struct PolicyCase {
    SharingPolicyValue value;
    bool permitted;
};

class PolicyTest : public WindowTest, public ::testing::WithParamInterface<PolicyCase> {};

// The policy is set before Open because the window consults it during initialisation. One verdict
// has to show in four places at once: the policy answer, the permission to share, the existence of
// the sharing manager and the state of the combo box.
TEST_P(PolicyTest, OnlyAZeroDwordForbidsSharing) {
    system.SetSharingPolicy(GetParam().value);
    const bool permitted = GetParam().permitted;
    Open();
    EXPECT_EQ(window->SharingPolicyAllows(), permitted);
    EXPECT_EQ(window->SharingAllowed(), permitted);
    EXPECT_EQ(window->SharingManager() != nullptr, permitted);
    EXPECT_EQ(Enabled(IDC_SHARE_FROM_COMBO), permitted);
    if (permitted) {
        EXPECT_TRUE(host.MessageBoxes().empty());
    } else {
        EXPECT_EQ(host.MessageTexts(), (std::vector<std::u16string>{kPolicyText}));
        EXPECT_EQ(host.Focus(), IDC_NAME_EDIT);
    }
}

// A DWORD of 0 is the one case that forbids. The last case also carries 0 but under another type,
// so the number alone must not decide, and an absent key or value leaves sharing permitted.
INSTANTIATE_TEST_SUITE_P(Values, PolicyTest,
                         ::testing::Values(PolicyCase{{PolicyValueKind::KeyAbsent, 0}, true},
                                           PolicyCase{{PolicyValueKind::ValueAbsent, 0}, true},
                                           PolicyCase{{PolicyValueKind::Dword, 1}, true},
                                           PolicyCase{{PolicyValueKind::Dword, 0}, false},
                                           PolicyCase{{PolicyValueKind::OtherType, 0}, true}));

// Open returns false here, unlike in the run without administrator rights, because sharing was
// tried and failed. That result does not cut the initialisation short: the WiFi half still
// succeeds and the window stays usable.
TEST_F(WindowTest, AFailingSharingManagerLeavesTheHotspotWorkingWithoutSharing) {
    // Just the first call fails, which lets the second attempt near the end of the test succeed.
    sharing.FailCall(SharingCall::CoCreateInstance, 1, REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(Open());
    EXPECT_EQ(Events(), (std::vector<std::u16string>{u"Failed to initialize ICS manager.",
                                                     u"Successfully initialized WiFi manager."}));
    EXPECT_EQ(window->SharingManager(), nullptr);
    // The failed attempt must not leave a COM apartment entered, so the depth is back at 0.
    EXPECT_EQ(sharing.ApartmentDepth(), 0);
    // The hosted network manager runs as without sharing: settings, events and the timer.
    EXPECT_NE(window->NotificationSink(), nullptr);
    EXPECT_TRUE(window->NotificationProcessingEnabled());
    EXPECT_TRUE(host.TimerRunning(kRefreshTimerId));
    EXPECT_EQ(Text(IDC_NAME_EDIT), u"Meadow");
    EXPECT_EQ(Text(IDC_KEY_EDIT), kStoredKey);
    EXPECT_TRUE(Enabled(IDC_START_BUTTON));
    EXPECT_FALSE(Enabled(IDC_STOP_BUTTON));
    EXPECT_TRUE(host.ComboItems().empty());

    // A start works, without sharing, and so does the stop.
    Click(IDC_START_BUTTON);
    EXPECT_TRUE(host.MessageBoxes().empty());
    EXPECT_TRUE(window->HostedNetworkStarted());
    EXPECT_EQ(Text(IDC_ROUTER_STATUS), u"ON");
    EXPECT_FALSE(window->SharingActive());
    Click(IDC_STOP_BUTTON);
    EXPECT_TRUE(host.MessageBoxes().empty());
    EXPECT_FALSE(window->HostedNetworkStarted());

    // Sharing is tried again when the hosted network comes back, and its connections appear.
    wlan.SetAvailable(false);
    // Draining after each change lets the window handle the loss before the network returns; the
    // return is what brings the new attempt at sharing.
    Drain();
    wlan.SetAvailable(true);
    Drain();
    ASSERT_NE(window->SharingManager(), nullptr);
    EXPECT_TRUE(Logged(u"Successfully initialized ICS manager."));
    EXPECT_EQ(host.ComboItems(), (std::vector<std::u16string>{u"Ethernet", u"Wi-Fi"}));
    EXPECT_TRUE(Enabled(IDC_SHARE_FROM_COMBO));
}

// With no handle to the service nothing can be read, so the controls keep their first state: empty
// boxes, the fresh window's limit of 5 in place of the stored 8, and both buttons enabled, since
// no network state has been applied to them.
TEST_F(WindowTest, WlanServiceDownLeavesTheTemplateState) {
    wlan.FailNth("OpenHandle", 1, ERROR_SERVICE_NOT_ACTIVE);
    EXPECT_FALSE(Open());
    EXPECT_TRUE(Logged(u"Failed to initialize WiFi manager."));
    EXPECT_FALSE(Logged(u"Successfully initialized WiFi manager."));
    EXPECT_EQ(window->NotificationSink(), nullptr);
    EXPECT_FALSE(window->NotificationProcessingEnabled());
    EXPECT_FALSE(host.TimerRunning(100));
    EXPECT_EQ(Text(IDC_ROUTER_STATUS), u"OFF");
    EXPECT_EQ(Text(IDC_NAME_EDIT), u"");
    EXPECT_EQ(Text(IDC_KEY_EDIT), u"");
    EXPECT_EQ(Text(IDC_MAX_CLIENTS_EDIT), u"5");
    EXPECT_TRUE(Enabled(IDC_START_BUTTON));
    EXPECT_TRUE(Enabled(IDC_STOP_BUTTON));
    EXPECT_EQ(wlan.OpenHandleCount(), 0);
    // The Stop button does nothing while the window has not started anything.
    Click(IDC_STOP_BUTTON);
    EXPECT_TRUE(host.MessageBoxes().empty());
}

TEST_F(WindowTest, HotspotAlreadyRunningWhenTheWindowOpens) {
    ASSERT_TRUE(wlan.StartAsOtherProgram());
    // Letting the service settle before Open means that the window meets a network already
    // running, so it has to pick up that state while it initialises.
    wlan.WaitIdle();
    Open();
    EXPECT_EQ(Text(IDC_ROUTER_STATUS), u"ON");
    EXPECT_EQ(Text(IDC_STATUS_LINE), u"The hosted network is active");
    EXPECT_TRUE(window->HostedNetworkStarted());
    EXPECT_FALSE(Enabled(IDC_START_BUTTON));
    EXPECT_TRUE(Enabled(IDC_STOP_BUTTON));
    for (int id : {IDC_NAME_EDIT, IDC_KEY_EDIT, IDC_MAX_CLIENTS_EDIT, IDC_MAX_CLIENTS_SPIN,
                   IDC_SHARE_FROM_COMBO}) {
        EXPECT_FALSE(Enabled(id)) << id;
    }
    EXPECT_TRUE(Logged(u"Hosted network has already started."));
}

// Code 8 is positive, so a SUCCEEDED test on the raw value would count it as success. The window
// must see a failure all the same, or it would report a working manager although its sink was
// never registered.
TEST_F(WindowTest, AFailedSinkRegistrationIsAFailureTheWindowSees) {
    // The registration's delivery event cannot be made: a plain Win32 code (8) comes back.
    qm::AllocationFaults::FailNth<CAutoResetEvent>(1);
    EXPECT_FALSE(Open());
    // A result of 1 proves that the planned failure really struck, so the test cannot pass by
    // missing it.
    EXPECT_EQ(qm::AllocationFaults::Reset(), 1);
    EXPECT_TRUE(Logged(u"Failed to initialize WiFi manager."));
    EXPECT_FALSE(Logged(u"Successfully initialized WiFi manager."));
    EXPECT_EQ(window->NotificationSink(), nullptr);
    EXPECT_FALSE(window->NotificationProcessingEnabled());
    EXPECT_FALSE(host.TimerRunning(kRefreshTimerId));
}

TEST_F(WindowTest, ASettingsStepFailingWhileTheNetworkRunsStillLetsItBeStopped) {
    ASSERT_TRUE(wlan.StartAsOtherProgram());
    wlan.WaitIdle();
    wlan.FailNth("HostedNetworkQuerySecondaryKey", 1, ERROR_ACCESS_DENIED);  // GetKey fails
    Open();
    // The boxes keep what they showed; the buttons follow the running network.
    EXPECT_EQ(Text(IDC_KEY_EDIT), u"");
    EXPECT_EQ(Text(IDC_ROUTER_STATUS), u"ON");
    EXPECT_TRUE(window->HostedNetworkStarted());
    EXPECT_FALSE(Enabled(IDC_START_BUTTON));
    EXPECT_TRUE(Enabled(IDC_STOP_BUTTON));
    EXPECT_FALSE(Enabled(IDC_NAME_EDIT));
    EXPECT_FALSE(Enabled(IDC_KEY_EDIT));

    // An empty key box does not keep the user from stopping it. (Another program started
    // it, so the service refuses this program's StopUsing, as Windows does.)
    wlan.ClearCallCounts();
    Click(IDC_STOP_BUTTON);
    EXPECT_EQ(wlan.CallCount("HostedNetworkStopUsing"), 1);
    // 8007139f is ERROR_INVALID_STATE, 0x139F, in its HRESULT form.
    EXPECT_EQ(host.MessageTexts(), std::vector<std::u16string>{
                                       u"Failed to stop the hostednetwork. Error code 8007139f."});
}

// The stored number is kept as read, 25, while the value for the control is cut to the spin
// control's upper end, 10.
TEST_F(WindowTest, StoredLimitAboveTenShowsAsTen) {
    wlan.StoreConnectionSettings("Meadow", 25);
    Open();
    EXPECT_EQ(window->StoredMaxPeers(), 25);
    EXPECT_EQ(window->MaxClientsValue(), 10);
    EXPECT_EQ(Text(IDC_MAX_CLIENTS_EDIT), u"10");
}

TEST_F(WindowTest, NeverConfiguredNetworkGetsARandomKeyOfThisMachine) {
    wlan.ForgetConnectionSettings();
    wlan.StoreSecondaryKey({});
    Open();
    const std::u16string key = Text(IDC_KEY_EDIT);
    EXPECT_EQ(key.size(), 16u);
    EXPECT_TRUE(std::all_of(key.begin(), key.end(), [](char16_t c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
    })) << qm::Utf16ToUtf8(key);
    EXPECT_EQ(window->StoredKey(), key);
    const SimWlanService::StoredKey stored = wlan.SecondaryKey();
    EXPECT_TRUE(stored.present && stored.isPassPhrase && stored.persistent);
    // The pass phrase is stored with its terminating zero, 17 bytes for 16 characters, so the last
    // byte is left out of the comparison.
    EXPECT_EQ(std::u16string(stored.bytes.begin(), stored.bytes.end() - 1), key);
    EXPECT_EQ(Text(IDC_NAME_EDIT), window->StoredName());

    // Another machine (another random source) gets another key.
    window.reset();
    // The first window stored its key persistently, so it has to be erased again, or the second
    // window would find it and have no need to generate one.
    wlan.StoreSecondaryKey({});
    SimRandomSource otherMachine(random.Fills() + 1000);
    WindowServices services = Services();
    services.random = &otherMachine;
    CQuillmoorDlg other(services, options);
    other.SetHost(&host);
    host.SetHandler(&other);
    host.InitDialog();
    Drain();
    EXPECT_EQ(other.StoredKey().size(), 16u);
    EXPECT_NE(other.StoredKey(), key);
    // The second window is a local that dies at the end of this test, before the fixture's host,
    // so the host must let go of it first.
    host.SetHandler(nullptr);
}

// The stored key is erased so that a default is needed; the configured one then takes the place of
// the random key.
TEST_F(WindowTest, DefaultKeyCanBeChangedByTheApplication) {
    wlan.StoreSecondaryKey({});
    options.defaultKey = u"Another-Default-1";
    Open();
    EXPECT_EQ(Text(IDC_KEY_EDIT), u"Another-Default-1");
}

// The link text carries markup around the address, while a click must hand the bare address to the
// shell, with the window as owner.
TEST_F(WindowTest, CaptionAndWebAddressOptions) {
    options.captionSuffix = u" (simulated)";
    options.webAddress = u"https://maker.example/";
    Open();
    EXPECT_EQ(host.GetCaption(), u"Quillmoor (simulated)");
    EXPECT_EQ(Text(IDC_WEB_LINK), u"<a>https://maker.example/</a>");
    host.ClickLink(IDC_WEB_LINK);
    ASSERT_EQ(system.ShellCalls().size(), 1u);
    EXPECT_EQ(system.ShellCalls()[0].target, u"https://maker.example/");
    EXPECT_EQ(system.ShellCalls()[0].owner, host.Handle());
}

// The hotspot is started and a device joined first, so that destruction meets a running network,
// an open window and a client entry all at once.
TEST_F(WindowTest, DestructionStopsEverythingInOrder) {
    Open();
    Click(IDC_START_BUTTON);
    ASSERT_TRUE(wlan.JoinPeer(kPhone));
    Drain();
    ASSERT_EQ(window->ClientDevices().Size(), 1u);
    window.reset();  // TearDown checks that nothing is left behind
    EXPECT_EQ(wlan.OpenHandleCount(), 0);
}

}  // namespace
