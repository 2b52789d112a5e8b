// Situations where the window's parts meet at awkward moments.
#include "util/alloc.h"
#include "window_fixture.h"

namespace {

class EdgeCaseTest : public WindowTest {};

TEST_F(EdgeCaseTest, OpeningWhileTheNetworkRunsWithSharingAlreadyOn) {
    ASSERT_TRUE(sharing.ShareConnection(kWifi, netcon::ICSSHARINGTYPE_PUBLIC));
    ASSERT_TRUE(sharing.ShareConnection(wlan.DeviceId(), netcon::ICSSHARINGTYPE_PRIVATE));
    ASSERT_TRUE(wlan.StartAsOtherProgram());
    wlan.WaitIdle();
    ASSERT_TRUE(Open());
    EXPECT_TRUE(Logged(u"Hosted network has already started."));
    EXPECT_TRUE(Logged(u"ICS has already been started."));
    EXPECT_TRUE(window->SharingActive());
    const int selected = host.ComboGetCurSel(IDC_SHARE_FROM_COMBO);
    ASSERT_GE(selected, 0);
    EXPECT_EQ(host.ComboGetItemText(IDC_SHARE_FROM_COMBO, selected), u"Wi-Fi");

    // Stopping turns that sharing off (it was this program's pair, not the user's).
    Click(IDC_STOP_BUTTON);
    EXPECT_TRUE(host.MessageBoxes().empty());
    EXPECT_EQ(wlan.CallCount("HostedNetworkForceStop"), 1);
    EXPECT_TRUE(Logged(u"Successfully disabled ICS."));
    EXPECT_FALSE(sharing.SharingState().publicConnection.has_value());
    EXPECT_FALSE(window->HostedNetworkStarted());
}

TEST_F(EdgeCaseTest, TheUsersChoiceSurvivesARefillOfTheShareFromList) {
    ASSERT_TRUE(Open());
    SelectShareFrom(u"Wi-Fi");
    wlan.SetAvailable(false);
    Drain();
    wlan.SetAvailable(true);
    Drain();  // the connections are listed afresh and the box refilled
    const int selected = host.ComboGetCurSel(IDC_SHARE_FROM_COMBO);
    ASSERT_GE(selected, 0);
    EXPECT_EQ(host.ComboGetItemText(IDC_SHARE_FROM_COMBO, selected), u"Wi-Fi");
    // The item's entry is the new list's, and the start shares what the user chose.
    Click(IDC_START_BUTTON);
    EXPECT_TRUE(host.MessageBoxes().empty());
    EXPECT_EQ(sharing.SharingState().publicConnection, kWifi);
}

TEST_F(EdgeCaseTest, AClientWhosePollingThreadCannotBeMade) {
    ASSERT_TRUE(Open());
    Click(IDC_START_BUTTON);
    qm::AllocationFaults::FailNth<std::thread>(1);
    ASSERT_TRUE(wlan.JoinPeer(kPhone));
    Drain();
    EXPECT_EQ(qm::AllocationFaults::Reset(), 1);
    EXPECT_EQ(host.Rows(),
              (std::vector<std::vector<std::u16string>>{{u"0A-1B-2C-3D-4E-5F", u"", u""}}));
    CWlanDevice* device =
        window->ClientDevices().FindFirst([](const CWlanDevice*) { return true; });
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->threadHandle.load(), nullptr);
    host.Tick();
    EXPECT_EQ(host.Rows()[0][1], u"");

    // Its departure does not wait for a thread that never was.
    ASSERT_TRUE(wlan.LeavePeer(kPhone));
    Drain();
    EXPECT_TRUE(host.Rows().empty());
    EXPECT_TRUE(Logged(u"Device \"0A-1B-2C-3D-4E-5F\" left the hosted network"));
}

TEST_F(EdgeCaseTest, EventsArrivingWhileAStartsMessageBoxIsOpen) {
    // Windows 10: the hosted network starts first, then sharing fails and says so.
    ASSERT_TRUE(Open());
    sharing.FailCall(SharingCall::EnableSharing, 1, E_FAIL);
    sharing.FailCall(SharingCall::EnableSharing, 2, E_FAIL);
    int boxes = 0;
    host.OnMessageBox([&](const RecordingHost::MessageBoxCall&) {
        if (++boxes > 1) {
            return;
        }
        // The box's own message loop runs the window's events meanwhile.
        ASSERT_TRUE(wlan.JoinPeer(kPhone));
        Drain();
    });
    Click(IDC_START_BUTTON);
    EXPECT_EQ(host.MessageTexts(),
              std::vector<std::u16string>{u"Failed to enable ICS. Error code 80004005."});
    EXPECT_EQ(Text(IDC_ROUTER_STATUS), u"ON");
    EXPECT_TRUE(window->HostedNetworkStarted());
    EXPECT_FALSE(Enabled(IDC_START_BUTTON));
    EXPECT_TRUE(Enabled(IDC_STOP_BUTTON));
    EXPECT_EQ(window->ClientDevices().Size(), 1u);
    EXPECT_EQ(host.Rows().size(), 1u);

    // The network stops afterwards: the client goes and the window follows.
    Click(IDC_STOP_BUTTON);
    EXPECT_FALSE(window->HostedNetworkStarted());
    EXPECT_EQ(window->ClientDevices().Size(), 0u);
    EXPECT_TRUE(host.Rows().empty());
    host.OnMessageBox(nullptr);
}

}  // namespace
