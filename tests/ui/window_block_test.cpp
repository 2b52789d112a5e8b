// Blocking a client from its row and the blocked devices box, on the simulated hosted network
// (which keeps the list), and the disabled entries of a hosted network without the control.
#include "ui/blocked_dlg.h"
#include "window_fixture.h"

namespace {

// The tests compare what the window or box shows with what it logs and what the simulated
// network's own list holds.
class BlockTest : public WindowTest {
protected:
    // Replaces only the access control in the fixture's services. The window takes the services in
    // its constructor, so the choice has to be made before it is built, and host and handler must
    // know each other before InitDialog runs.
    bool OpenWithAccess(AccessControl* access) {
        WindowServices services = Services();
        services.access = access;
        window = std::make_unique<CQuillmoorDlg>(services, options);
        window->SetHost(&host);
        host.SetHandler(window.get());
        const bool result = host.InitDialog();
        Drain();
        return result;
    }

    // Opens the blocked devices box and lets `use` work on it.
    void RunBox(std::function<void(RecordingHost& box)> use) {
        // The callback stands in for the modal loop: it gets the handler, plays the user through
        // `use` and returns the end result. `use` is captured by value, so the callback holds no
        // reference to RunBox's parameter after RunBox returns.
        host.OnChildDialog([use](int templateId, ChildDialogHandler* handler) {
            EXPECT_EQ(templateId, IDD_BLOCKED_DEVICES);
            RecordingHost box(BlockedDevicesDialogTemplate());
            box.SetHandler(handler);
            handler->SetHost(&box);
            EXPECT_FALSE(box.InitDialog());  // it places the focus itself
            use(box);
            // The box is a local of this callback, so the handler must let go of it before it is
            // destroyed.
            handler->SetHost(nullptr);
            // -1 marks a box that `use` left open, which has no end result of its own.
            return box.Ended() ? box.EndResult() : -1;
        });
        EXPECT_TRUE(window->OnSysCommand(IDM_BLOCKED_DEVICES));
    }

    std::vector<MacAddress> Blocked() {
        std::vector<MacAddress> list;
        EXPECT_EQ(wlan.BlockedDevices(&list), ERROR_SUCCESS);
        return list;
    }
};

TEST_F(BlockTest, EntriesAreThereOrDisabledWithTheReason) {
    // The third field holds the reason of a disabled entry; enabled entries carry an empty one.
    const RecordingHost::MenuEntry disabledBlock{IDM_BLOCK_CLIENT,
                                                 std::u16string(kBlockClientMenuText),
                                                 std::u16string(CQuillmoorDlg::kNoBlockingReason)};
    {
        ASSERT_TRUE(OpenWithAccess(&wlan));
        const auto& items = host.MenuItems();
        EXPECT_EQ(items.back(), std::make_pair(unsigned{IDM_BLOCKED_DEVICES},
                                               std::u16string(kBlockedDevicesMenuText)));
        EXPECT_TRUE(host.DisabledMenuItems().empty());
        EXPECT_EQ(host.ListMenuItems(), (std::vector<RecordingHost::MenuEntry>{
                                            {IDM_BLOCK_CLIENT, u"&Block", u""},
                                            {IDM_CLIENT_DETAILS, u"&Details...", u""}}));
    }
    // The first window goes before the network is waited for, and the second gets a host of its
    // own, so entries recorded for the first cannot mix with its own.
    window.reset();
    wlan.WaitIdle();
    RecordingHost own;
    window = std::make_unique<CQuillmoorDlg>(Services(), options);  // no AccessControl
    window->SetHost(&own);
    own.SetHandler(window.get());
    own.InitDialog();
    for (const auto& item : own.MenuItems()) {
        EXPECT_NE(item.first, unsigned{IDM_BLOCKED_DEVICES});
    }
    EXPECT_EQ(own.DisabledMenuItems(), (std::vector<RecordingHost::MenuEntry>{
                                           {IDM_BLOCKED_DEVICES, u"&Blocked devices...",
                                            std::u16string(CQuillmoorDlg::kNoBlockingReason)}}));
    // Details stay: what is known of a client needs no access control.
    EXPECT_EQ(own.ListMenuItems(), (std::vector<RecordingHost::MenuEntry>{
                                       disabledBlock, {IDM_CLIENT_DETAILS, u"&Details...", u""}}));
    // Chosen anyway (a stale command): nothing happens and nothing opens.
    EXPECT_TRUE(window->OnSysCommand(IDM_BLOCKED_DEVICES));
    EXPECT_TRUE(window->OnSysCommand(IDM_BLOCK_CLIENT));
    EXPECT_TRUE(own.ChildDialogs().empty());
    EXPECT_TRUE(own.MessageBoxes().empty());
}

TEST_F(BlockTest, BlockOnARowDisconnectsThatClientAndKeepsItOut) {
    ASSERT_TRUE(OpenWithAccess(&wlan));
    Click(IDC_START_BUTTON);
    ASSERT_TRUE(wlan.JoinPeer(kPhone));
    ASSERT_TRUE(wlan.JoinPeer(kLaptop));
    Drain();
    ASSERT_EQ(host.Rows().size(), 2u);

    // Nothing chosen: nothing blocked.
    EXPECT_TRUE(window->OnSysCommand(IDM_BLOCK_CLIENT));
    EXPECT_TRUE(Blocked().empty());

    // Rows stand in the order of joining, so row 1 is the laptop.
    host.SelectRow(IDC_CLIENT_LIST, 1);
    EXPECT_TRUE(window->OnSysCommand(IDM_BLOCK_CLIENT));
    // The row goes when the network reports that the client left, so that report has to be handled
    // before the rows are checked.
    Drain();
    EXPECT_EQ(Blocked(), std::vector<MacAddress>({kLaptop}));
    ASSERT_EQ(host.Rows().size(), 1u);
    EXPECT_EQ(host.Rows()[0][0], u"0A-1B-2C-3D-4E-5F") << "the other client stays";
    EXPECT_TRUE(Logged(u"Device \"00-11-22-33-44-55\" is blocked from the hosted network"));
    EXPECT_TRUE(Logged(u"Device \"00-11-22-33-44-55\" left the hosted network"));
    EXPECT_FALSE(wlan.JoinPeer(kLaptop)) << "it cannot join again";
    EXPECT_TRUE(host.MessageBoxes().empty());
}

TEST_F(BlockTest, TheBoxListsBlocksAStrictlyCheckedAddressAndUnblocks) {
    ASSERT_TRUE(OpenWithAccess(&wlan));
    // Blocked directly on the network, so the row can only come from the box reading the list as
    // it opens.
    ASSERT_EQ(wlan.BlockDevice(kPhone), ERROR_SUCCESS);
    RunBox([&](RecordingHost& box) {
        EXPECT_EQ(box.Rows(IDC_BLOCKED_LIST),
                  (std::vector<std::vector<std::u16string>>{{u"0A-1B-2C-3D-4E-5F"}}));
        EXPECT_EQ(box.Focus(), IDC_BLOCKED_LIST);
        // Blocking is by address, which a device can change: the box says so and what helps.
        const std::u16string note = box.At(IDC_BLOCKED_KEY_NOTE).text;
        EXPECT_NE(note.find(u"another MAC address"), std::u16string::npos);
        EXPECT_NE(note.find(u"change the key"), std::u16string::npos);

        // Addresses that are no single device's are refused with the reason; nothing changes.
        for (const std::u16string_view bad : {u"00-11-22-33-44", u"00:11-22:33:44:55",
                                              u"FF-FF-FF-FF-FF-FF", u"x0-11-22-33-44-55"}) {
            // Four ways to be wrong: five bytes instead of six, colons and dashes mixed, the
            // broadcast address, and a digit that is not hexadecimal.
            box.SetText(IDC_BLOCK_MAC_EDIT, bad);
            box.Click(IDC_BLOCK_MAC_BUTTON);
            ASSERT_FALSE(box.MessageBoxes().empty());
            EXPECT_EQ(box.MessageBoxes().back().text, CBlockedDlg::kBadMac);
            EXPECT_EQ(box.Focus(), IDC_BLOCK_MAC_EDIT);
        }
        EXPECT_EQ(Blocked(), std::vector<MacAddress>({kPhone}));
        // The check of MessageTexts further down expects exactly one text, so the refusals have to
        // go first.
        box.ClearMessageBoxes();

        // Enter in the address box blocks it.
        box.SetText(IDC_BLOCK_MAC_EDIT, u"00:11:22:33:44:55");
        // IDOK has two meanings here: with an address in the field it blocks and leaves the box
        // open, with an empty field it closes. Colons are fine when used throughout.
        box.Click(IDOK);
        EXPECT_FALSE(box.Ended());
        EXPECT_EQ(Blocked(), std::vector<MacAddress>({kPhone, kLaptop}));
        EXPECT_EQ(box.Rows(IDC_BLOCKED_LIST).size(), 2u);
        // Emptying the field after a success is what lets a later IDOK close the box.
        EXPECT_EQ(box.At(IDC_BLOCK_MAC_EDIT).text, u"");

        // Unblock needs a chosen row, then takes that one off.
        box.Click(IDC_UNBLOCK_BUTTON);
        ASSERT_EQ(box.MessageTexts(),
                  std::vector<std::u16string>{std::u16string(CBlockedDlg::kChooseFirst)});
        // Row 0 is the phone, which was blocked first, so the laptop has to remain.
        box.SelectRow(IDC_BLOCKED_LIST, 0);
        box.Click(IDC_UNBLOCK_BUTTON);
        EXPECT_EQ(Blocked(), std::vector<MacAddress>({kLaptop}));
        EXPECT_EQ(box.Rows(IDC_BLOCKED_LIST),
                  (std::vector<std::vector<std::u16string>>{{u"00-11-22-33-44-55"}}));
        EXPECT_TRUE(box.IsEnabled(IDC_UNBLOCK_BUTTON));
        box.SelectRow(IDC_BLOCKED_LIST, 0);
        box.Click(IDC_UNBLOCK_BUTTON);
        EXPECT_FALSE(box.IsEnabled(IDC_UNBLOCK_BUTTON)) << "nothing left to unblock";
        box.Click(IDOK);  // Enter with no address closes
        EXPECT_TRUE(box.Ended());
    });
    EXPECT_TRUE(Blocked().empty());
    // What was done in the box reaches the window's log, with the address in its dashed form
    // although it was typed with colons.
    EXPECT_TRUE(Logged(u"Device \"00-11-22-33-44-55\" is blocked from the hosted network"));
    EXPECT_TRUE(Logged(u"Device \"0A-1B-2C-3D-4E-5F\" may join the hosted network again"));
}

// An AccessControl whose calls fail, as a service that refuses them.
class FailingAccess final : public AccessControl {
public:
    // ERROR_ACCESS_DENIED is 5, which as an HRESULT gives 0x80070000 + 5, the 80070005 in the
    // messages below.
    Win32Error BlockDevice(const MacAddress&) override { return ERROR_ACCESS_DENIED; }
    Win32Error UnblockDevice(const MacAddress&) override { return ERROR_ACCESS_DENIED; }
    Win32Error BlockedDevices(std::vector<MacAddress>*) override {
        // Fails without touching the list. The code is 1062, or 0x426, so the box reports
        // 80070426.
        return ERROR_SERVICE_NOT_ACTIVE;
    }
};

TEST_F(BlockTest, FailuresAreShownAndLoggedNowhere) {
    // Only the access control fails; starting and joining still run on the simulated network, so
    // there is a row to block.
    FailingAccess failing;
    ASSERT_TRUE(OpenWithAccess(&failing));
    Click(IDC_START_BUTTON);
    ASSERT_TRUE(wlan.JoinPeer(kPhone));
    Drain();
    host.SelectRow(IDC_CLIENT_LIST, 0);
    // Counted after the join was handled, so a higher count at the end would come from the failed
    // calls.
    const std::size_t lines = window->EventLines().size();
    window->OnSysCommand(IDM_BLOCK_CLIENT);
    ASSERT_EQ(host.MessageBoxes().size(), 1u);
    EXPECT_EQ(host.MessageBoxes()[0].text, u"Failed to block the device. Error code 80070005.");
    EXPECT_EQ(host.Rows().size(), 1u);

    RunBox([&](RecordingHost& box) {
        // This message comes from opening the box, before anything is clicked. The box stays
        // usable with an empty list.
        ASSERT_EQ(box.MessageTexts(),
                  std::vector<std::u16string>{
                      u"Failed to read the blocked devices. Error code 80070426."});
        EXPECT_TRUE(box.Rows(IDC_BLOCKED_LIST).empty());
        EXPECT_FALSE(box.IsEnabled(IDC_UNBLOCK_BUTTON));
        box.SetText(IDC_BLOCK_MAC_EDIT, u"00-11-22-33-44-55");
        box.Click(IDC_BLOCK_MAC_BUTTON);
        EXPECT_EQ(box.MessageBoxes().back().text,
                  u"Failed to block the device. Error code 80070005.");
        EXPECT_EQ(box.At(IDC_BLOCK_MAC_EDIT).text, u"00-11-22-33-44-55") << "kept to try again";
        // IDOK would try the kept address again, so the box is left with IDCANCEL.
        box.Click(IDCANCEL);
    });
    EXPECT_EQ(window->EventLines().size(), lines);
}

}  // namespace
