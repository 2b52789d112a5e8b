// Hosted network events reaching the window through the notification queue.
#include "window_fixture.h"

namespace {

// Drives an open window through simulated hosted network events and checks what the user would see
// afterwards. Calls on `wlan` queue event records and get a notify message posted to `host`;
// `Drain` or `PumpPosted` then lets the window handle them, so expectations on texts, buttons and
// rows come after that step. Tests that need a running, shared network begin with `OpenStarted`,
// which opens the window, presses Start and clears the recorded message boxes so that later checks
// see only new ones.
class EventsTest : public WindowTest {
protected:
    // A failing ASSERT_ leaves only this helper, not the test that called it; the test body still
    // runs on, with the failure recorded.
    void OpenStarted() {
        ASSERT_TRUE(Open());
        Click(IDC_START_BUTTON);
        ASSERT_TRUE(window->HostedNetworkStarted());
        ASSERT_TRUE(window->SharingActive());
        host.ClearMessageBoxes();
    }
};

TEST_F(EventsTest, RecordsQueuedBeforeOneMessageAreHandledInOneDrain) {
    OpenStarted();
    const int posted = host.Posted();
    ASSERT_TRUE(wlan.JoinPeer(kPhone));
    ASSERT_TRUE(wlan.JoinPeer(kLaptop));
    wlan.StopAsOtherProgram();  // two departures and the stop
    wlan.WaitIdle();
    // Five records share one posted message, so handling it has to empty the queue. Stopping after
    // the first record would leave four waiting with no message to announce them.
    EXPECT_EQ(host.Posted(), posted + 1);
    EXPECT_EQ(host.PumpPosted(), 1);
    const auto events = Events();
    ASSERT_GE(events.size(), 5u);
    // Opening and starting log lines of their own, so only the last five are compared. Their order
    // is that of the calls above, with the phone leaving before the laptop.
    const std::vector<std::u16string> tail(events.end() - 5, events.end());
    EXPECT_EQ(tail, (std::vector<std::u16string>{
                        u"Device \"0A-1B-2C-3D-4E-5F\" joined the hosted network",
                        u"Device \"00-11-22-33-44-55\" joined the hosted network",
                        u"Device \"0A-1B-2C-3D-4E-5F\" left the hosted network",
                        u"Device \"00-11-22-33-44-55\" left the hosted network",
                        u"Hosted network is now stopped.",
                    }));
    EXPECT_TRUE(host.Rows().empty());
}

TEST_F(EventsTest, AMessageThatFindsTheQueueEmptyDoesNothing) {
    OpenStarted();
    const std::size_t lines = window->EventLines().size();
    host.PostNotifyMessage();
    EXPECT_EQ(host.PumpPosted(), 1);
    EXPECT_EQ(window->EventLines().size(), lines);
}

TEST_F(EventsTest, StoppedByAnotherProgramChangesOnlyTheTexts) {
    OpenStarted();
    wlan.StopAsOtherProgram();
    Drain();
    EXPECT_EQ(Text(IDC_STATUS_LINE), u"The hosted network is idle");
    EXPECT_EQ(Text(IDC_ROUTER_STATUS), u"OFF");
    // The window still counts the network as started although the router status says OFF. That is
    // why Stop stays enabled and Start disabled here, unlike after a stop made through the window.
    EXPECT_TRUE(window->HostedNetworkStarted());
    EXPECT_TRUE(Enabled(IDC_STOP_BUTTON));
    EXPECT_FALSE(Enabled(IDC_START_BUTTON));
    EXPECT_TRUE(host.MessageBoxes().empty());
}

TEST_F(EventsTest, UnavailableWhileRunningThenAvailableAgain) {
    OpenStarted();
    wlan.SetAvailable(false);
    Drain();
    EXPECT_TRUE(Logged(u"Hosted network is not available on current NIC(s)."));
    EXPECT_TRUE(Logged(u"Successfully disabled ICS."));
    EXPECT_EQ(Text(IDC_STATUS_LINE), u"The hosted network is unavailable");
    EXPECT_EQ(Text(IDC_ROUTER_STATUS), u"OFF");
    EXPECT_FALSE(window->HostedNetworkStarted());
    EXPECT_FALSE(window->SharingActive());
    EXPECT_FALSE(sharing.SharingState().publicConnection.has_value());
    EXPECT_FALSE(Enabled(IDC_START_BUTTON));
    EXPECT_FALSE(Enabled(IDC_STOP_BUTTON));
    EXPECT_FALSE(Enabled(IDC_SHARE_FROM_COMBO));
    EXPECT_TRUE(host.MessageBoxes().empty());

    // A text unlike the stored name: finding `Meadow` further down shows that the box was filled
    // again, not merely left alone.
    host.SetText(IDC_NAME_EDIT, u"typed meanwhile");
    wlan.SetAvailable(true);
    Drain();
    EXPECT_TRUE(Logged(u"Hosted network is available on current NIC(s)."));
    EXPECT_EQ(Text(IDC_STATUS_LINE), u"The hosted network is idle");
    EXPECT_EQ(Text(IDC_ROUTER_STATUS), u"OFF");
    EXPECT_EQ(Text(IDC_NAME_EDIT), u"Meadow");  // the settings are read again
    EXPECT_TRUE(Enabled(IDC_START_BUTTON));
    EXPECT_FALSE(Enabled(IDC_STOP_BUTTON));
    EXPECT_TRUE(Enabled(IDC_SHARE_FROM_COMBO));
    EXPECT_EQ(host.ComboItems(), (std::vector<std::u16string>{u"Ethernet", u"Wi-Fi"}));

    Click(IDC_START_BUTTON);
    EXPECT_TRUE(host.MessageBoxes().empty());
    EXPECT_TRUE(window->HostedNetworkStarted());
}

TEST_F(EventsTest, AvailableWithTheNetworkAlreadyRunningKeepsTheSettingsLocked) {
    ASSERT_TRUE(Open());
    wlan.SetAvailable(false);
    Drain();
    // The adapter comes back and another program starts the network before the window
    // handles either event: the settings it reads say started.
    wlan.SetAvailable(true);
    ASSERT_TRUE(wlan.StartAsOtherProgram());
    Drain();
    EXPECT_TRUE(window->HostedNetworkStarted());
    EXPECT_TRUE(Logged(u"Hosted network has already started."));
    EXPECT_EQ(Text(IDC_ROUTER_STATUS), u"ON");
    EXPECT_FALSE(Enabled(IDC_START_BUTTON));
    EXPECT_TRUE(Enabled(IDC_STOP_BUTTON));
    for (int id : {IDC_NAME_EDIT, IDC_KEY_EDIT, IDC_SHARE_FROM_COMBO, IDC_MAX_CLIENTS_EDIT,
                   IDC_MAX_CLIENTS_SPIN}) {
        EXPECT_FALSE(Enabled(id)) << id;
    }
}

TEST_F(EventsTest, AFailedStartWhileUnavailableLeavesTheButtonsToAvailable) {
    ASSERT_TRUE(Open());
    wlan.SetAvailable(false);
    Drain();
    // Nothing the user can press; the Available event is what enables the buttons.
    EXPECT_FALSE(Enabled(IDC_START_BUTTON));
    EXPECT_FALSE(Enabled(IDC_STOP_BUTTON));
    // Called directly, since the disabled button cannot be pressed. The start fails with a
    // message, and its clean-up must not enable Start again while there is no adapter to start on.
    window->OnStartClicked();
    EXPECT_FALSE(host.MessageBoxes().empty());
    EXPECT_FALSE(Enabled(IDC_START_BUTTON));
    EXPECT_FALSE(Enabled(IDC_STOP_BUTTON));
    wlan.SetAvailable(true);
    Drain();
    EXPECT_TRUE(Enabled(IDC_START_BUTTON));
}

TEST_F(EventsTest, JoinAndLeaveKeepReferenceCountsRight) {
    OpenStarted();
    // Counted after the start and before the join, so that only what the join creates can make a
    // difference at the end.
    const std::int64_t before = CRefObject::LiveObjects();
    ASSERT_TRUE(wlan.JoinPeer(kPhone));
    Drain();
    ASSERT_EQ(window->ClientDevices().Size(), 1u);
    CWlanDevice* device =
        window->ClientDevices().FindFirst([](const CWlanDevice*) { return true; });
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->RefCount(), 1);  // the client list's reference only
    EXPECT_EQ(device->macText, u"0A-1B-2C-3D-4E-5F");
    EXPECT_EQ(host.Rows(),
              (std::vector<std::vector<std::u16string>>{{u"0A-1B-2C-3D-4E-5F", u"", u""}}));
    // The row holds the bare device pointer and no reference is counted for it, so the row has to
    // go when the client list lets go of the device.
    EXPECT_EQ(host.At(IDC_CLIENT_LIST).rowData[0], device);
    EXPECT_EQ(device->polling.load(), 1);
    EXPECT_TRUE(Logged(u"Device \"0A-1B-2C-3D-4E-5F\" joined the hosted network"));

    ASSERT_TRUE(wlan.LeavePeer(kPhone));
    Drain();
    EXPECT_EQ(window->ClientDevices().Size(), 0u);
    EXPECT_TRUE(host.Rows().empty());
    EXPECT_TRUE(Logged(u"Device \"0A-1B-2C-3D-4E-5F\" left the hosted network"));
    EXPECT_EQ(CRefObject::LiveObjects(), before);  // device, station and records are gone
}

}  // namespace
