// The notification area shell over a fake notification area: the icon follows its option and
// the hotspot's state, comes back after the taskbar is made anew, and goes with the shell; the
// menu offers what fits and its choice arrives after the menu; balloons put up an icon of
// their own when the icon's option is off; the shell's callback messages and the texts cut to
// the shell's buffers.
#include "ui/notify_icon_shell.h"

#include <gtest/gtest.h>

#include <memory>

#include "fake_notification_area.h"
#include "ui/icon_pixels.h"

namespace {

using Calls = std::vector<std::string>;

class NotifyIconShellTest : public ::testing::Test {
protected:
    FakeNotificationArea area;
    std::unique_ptr<NotifyIconShell> shell = std::make_unique<NotifyIconShell>(area);
    std::vector<TrayCommand> received;

    void SetUp() override {
        shell->SetCommandHandler([this](TrayCommand command) { received.push_back(command); });
    }
    // Clears what was recorded so far.
    Calls TakeCalls() {
        Calls calls;
        calls.swap(area.calls);
        return calls;
    }
};

TEST_F(NotifyIconShellTest, IconFollowsItsOptionAndTheHotspotsState) {
    EXPECT_TRUE(area.calls.empty()) << "nothing is shown before the option is read";
    EXPECT_FALSE(shell->TrayIconShown());
    shell->UpdateTray({TrayState::Active, 2});  // no icon yet: nothing to change
    EXPECT_TRUE(area.calls.empty());

    shell->ShowTrayIcon(true);
    EXPECT_EQ(TakeCalls(), Calls{"add Quillmoor: the hotspot is on, 2 devices connected"});
    EXPECT_TRUE(shell->TrayIconShown());
    EXPECT_EQ(area.shown, (TrayStatus{TrayState::Active, 2}));

    shell->UpdateTray({TrayState::Unavailable, 0});
    EXPECT_EQ(TakeCalls(), Calls{"modify Quillmoor: the hotspot is unavailable"});
    EXPECT_EQ(area.shown.state, TrayState::Unavailable);
    shell->ShowTrayIcon(true);  // already there
    EXPECT_TRUE(area.calls.empty());

    shell->ShowTrayIcon(false);
    EXPECT_EQ(TakeCalls(), Calls{"delete"});
    EXPECT_FALSE(shell->TrayIconShown());
    EXPECT_FALSE(area.present);
    shell->ShowTrayIcon(false);
    EXPECT_TRUE(area.calls.empty()) << "an icon that is not there is not deleted";
}

TEST_F(NotifyIconShellTest, IconComesBackWhenTheTaskbarIsMadeAnew) {
    // No taskbar yet (a program started before Explorer): the icon is not taken for shown, so
    // closing the window never hides it out of reach.
    area.taskbar = false;
    shell->ShowTrayIcon(true);
    EXPECT_FALSE(shell->TrayIconShown());
    area.taskbar = true;
    area.events->OnShellRestarted();
    EXPECT_TRUE(shell->TrayIconShown());
    EXPECT_TRUE(area.present);

    // Explorer restarts: the icon is added again, once, with the state of now.
    shell->UpdateTray({TrayState::Active, 1});
    area.LoseTaskbar();
    TakeCalls();
    area.events->OnShellRestarted();
    EXPECT_EQ(TakeCalls(), Calls{"add Quillmoor: the hotspot is on, 1 device connected"});
    EXPECT_TRUE(area.present);

    // A taskbar that lost the icon without a word: the next change puts it back.
    area.LoseTaskbar();
    shell->UpdateTray({TrayState::Idle, 0});
    EXPECT_EQ(TakeCalls(),
              (Calls{"modify Quillmoor: the hotspot is off", "add Quillmoor: the hotspot is off"}));
    EXPECT_TRUE(shell->TrayIconShown());

    // With the option off a new taskbar gets no icon.
    shell->ShowTrayIcon(false);
    TakeCalls();
    area.events->OnShellRestarted();
    EXPECT_TRUE(area.calls.empty());
    EXPECT_FALSE(area.present);
}

TEST_F(NotifyIconShellTest, MenuOffersWhatFitsTheStateAndItsChoiceArrivesAfterIt) {
    shell->ShowTrayIcon(true);
    const struct {
        TrayStatus status;
        bool startEnabled;
        bool stopEnabled;
    } states[] = {
        {{TrayState::Idle, 0}, true, false},
        {{TrayState::Active, 3}, false, true},
        {{TrayState::Unavailable, 0}, false, false},
    };
    for (const auto& state : states) {
        shell->UpdateTray(state.status);
        area.menus.clear();
        area.events->OnIconEvent(NotifyIconEvent::ContextMenu);
        ASSERT_EQ(area.menus.size(), 1u);
        const std::vector<TrayMenuEntry>& menu = area.menus[0];
        ASSERT_EQ(menu.size(), 4u);
        EXPECT_EQ(menu[0].command, TrayCommand::ShowWindow);
        EXPECT_EQ(menu[0].text, u"&Show window");
        EXPECT_TRUE(menu[0].enabled);
        EXPECT_EQ(menu[1].command, TrayCommand::Start);
        EXPECT_EQ(menu[1].enabled, state.startEnabled);
        EXPECT_EQ(menu[2].command, TrayCommand::Stop);
        EXPECT_EQ(menu[2].enabled, state.stopEnabled);
        EXPECT_EQ(menu[3].command, TrayCommand::Quit);
        EXPECT_TRUE(menu[3].enabled);
    }

    // A choice is posted, and reaches the window from the message loop.
    shell->UpdateTray({TrayState::Idle, 0});
    const struct {
        std::optional<TrayCommand> choice;
        std::vector<TrayCommand> delivered;
    } choices[] = {
        {TrayCommand::Start, {TrayCommand::Start}},
        {TrayCommand::Quit, {TrayCommand::Quit}},
        {TrayCommand::Stop, {}},  // not enabled while idle
        {std::nullopt, {}},       // the menu was dismissed
    };
    for (const auto& c : choices) {
        received.clear();
        area.menuChoice = c.choice;
        area.events->OnIconEvent(NotifyIconEvent::ContextMenu);
        EXPECT_TRUE(received.empty()) << "ran inside the menu's own handling";
        area.DeliverPosted();
        EXPECT_EQ(received, c.delivered);
    }

    // A click on the icon shows the window at once; without a handler nothing goes anywhere.
    received.clear();
    area.events->OnIconEvent(NotifyIconEvent::Select);
    EXPECT_EQ(received, std::vector<TrayCommand>{TrayCommand::ShowWindow});
    shell->SetCommandHandler({});
    area.events->OnIconEvent(NotifyIconEvent::Select);
    area.menuChoice = TrayCommand::Quit;
    area.events->OnIconEvent(NotifyIconEvent::ContextMenu);
    area.DeliverPosted();
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(NotifyIconShellTest, BalloonsPutUpAnIconOfTheirOwnWhileTheyLast) {
    // The icon's option off: the icon comes for the balloons and goes with the last one.
    shell->Notify(u"A device joined the hotspot", u"tablet joined");
    shell->Notify(u"A device left the hotspot", u"tablet left");
    EXPECT_EQ(TakeCalls(), (Calls{"add Quillmoor: the hotspot is off",
                                  "balloon A device joined the hotspot | tablet joined",
                                  "balloon A device left the hotspot | tablet left"}));
    EXPECT_EQ(area.timerMs, NotifyIconShell::kBalloonLifetimeMs);
    EXPECT_FALSE(shell->TrayIconShown()) << "not the user's icon: closing must not hide";
    area.events->OnIconEvent(NotifyIconEvent::BalloonEnded);
    EXPECT_TRUE(area.present) << "the second balloon is still there";
    area.events->OnIconEvent(NotifyIconEvent::BalloonEnded);
    EXPECT_FALSE(area.present);
    EXPECT_EQ(area.timerMs, 0u);
    EXPECT_EQ(TakeCalls(), Calls{"delete"});

    // A shell that never says the balloon went: the timer takes the icon away.
    shell->Notify(u"A device joined the hotspot", u"phone joined");
    area.events->OnBalloonTimer();
    EXPECT_FALSE(area.present);

    // A shell that shows no balloon: the icon put up for it goes at once.
    area.balloons = false;
    TakeCalls();
    shell->Notify(u"A device joined the hotspot", u"phone joined");
    EXPECT_EQ(TakeCalls(), (Calls{"add Quillmoor: the hotspot is off",
                                  "balloon A device joined the hotspot | phone joined", "delete"}));

    // No taskbar: nothing is shown and nothing is left.
    area.taskbar = false;
    shell->Notify(u"A device joined the hotspot", u"phone joined");
    EXPECT_EQ(TakeCalls(), Calls{"add Quillmoor: the hotspot is off"});
    EXPECT_FALSE(area.present);
}

TEST_F(NotifyIconShellTest, BalloonsLeaveTheUsersIconWhereItIs) {
    shell->ShowTrayIcon(true);
    TakeCalls();
    shell->Notify(u"A device joined the hotspot", u"tablet joined");
    area.events->OnIconEvent(NotifyIconEvent::BalloonEnded);
    area.events->OnBalloonTimer();
    EXPECT_EQ(TakeCalls(), Calls{"balloon A device joined the hotspot | tablet joined"});
    EXPECT_TRUE(shell->TrayIconShown());

    // The option turned off while a balloon is up: the icon stays until the balloon goes.
    shell->Notify(u"A device left the hotspot", u"tablet left");
    shell->ShowTrayIcon(false);
    EXPECT_TRUE(area.present);
    EXPECT_FALSE(shell->TrayIconShown());
    area.events->OnIconEvent(NotifyIconEvent::BalloonEnded);
    EXPECT_FALSE(area.present);
}

TEST_F(NotifyIconShellTest, TheIconGoesWithTheShell) {
    for (const bool userIcon : {true, false}) {
        SCOPED_TRACE(userIcon ? "the user's icon" : "an icon for a balloon");
        shell = std::make_unique<NotifyIconShell>(area);
        if (userIcon) {
            shell->ShowTrayIcon(true);
        } else {
            shell->Notify(u"A device joined the hotspot", u"tablet joined");
        }
        ASSERT_TRUE(area.present);
        shell.reset();
        EXPECT_FALSE(area.present);
        EXPECT_EQ(area.events, nullptr) << "events would reach a shell that is gone";
        EXPECT_EQ(area.timerMs, 0u);
    }
    // An icon never shown is not deleted.
    shell = std::make_unique<NotifyIconShell>(area);
    TakeCalls();
    shell.reset();
    EXPECT_TRUE(area.calls.empty());
}

TEST(NotifyIconEventTest, CallbackMessagesOfBothVersions) {
    const struct {
        unsigned long message;
        bool version4;
        NotifyIconEvent event;
    } cases[] = {
        {0x0400, true, NotifyIconEvent::Select},         // NIN_SELECT
        {0x0401, true, NotifyIconEvent::Select},         // NIN_KEYSELECT
        {0x0001'0400, true, NotifyIconEvent::Select},    // the icon's id in the high word
        {0x007B, true, NotifyIconEvent::ContextMenu},    // WM_CONTEXTMENU
        {0x0202, true, NotifyIconEvent::Other},          // WM_LBUTTONUP: NIN_SELECT follows
        {0x0205, true, NotifyIconEvent::Other},          // WM_RBUTTONUP: WM_CONTEXTMENU follows
        {0x0202, false, NotifyIconEvent::Select},        // before version 4
        {0x0205, false, NotifyIconEvent::ContextMenu},   // before version 4
        {0x0001'0202, false, NotifyIconEvent::Other},    // not a message of its own
        {0x0402, true, NotifyIconEvent::Other},          // NIN_BALLOONSHOW
        {0x0403, true, NotifyIconEvent::BalloonEnded},   // NIN_BALLOONHIDE
        {0x0404, true, NotifyIconEvent::BalloonEnded},   // NIN_BALLOONTIMEOUT
        {0x0405, false, NotifyIconEvent::BalloonEnded},  // NIN_BALLOONUSERCLICK
        {0x0200, true, NotifyIconEvent::Other},          // WM_MOUSEMOVE
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NotifyIconEventOf(c.message, c.version4), c.event)
            << std::hex << c.message << " version4=" << c.version4;
    }
}

TEST(FitTextTest, CutsToTheBufferWithoutSplittingASurrogatePair) {
    const struct {
        std::u16string_view text;
        std::size_t capacity;
        std::u16string_view fitted;
    } cases[] = {
        {u"phone", 64, u"phone"},
        {u"phone", 6, u"phone"},      // the NUL fits
        {u"phone", 5, u"phon"},       // the NUL does not
        {u"ab\U0001F600", 4, u"ab"},  // the pair would lose its low half
        {u"ab\U0001F600c", 5, u"ab\U0001F600"},
        {u"abc", 1, u""},
        {u"abc", 0, u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FitText(c.text, c.capacity), c.fitted) << c.capacity;
    }
}

TEST(GreyOutPixelsTest, ColoursBecomeLighterGreyAndHalfAsOpaque) {
    std::uint32_t pixels[] = {0xFF1B7F3Bu, 0xFFFFFFFFu, 0xFF000000u, 0x80FF0000u, 0x00000000u};
    GreyOutPixels(pixels, std::size(pixels));
    const std::uint32_t expected[] = {
        0x7FACACACu,  // the program's green: brightness 0x59, halfway to white
        0x7FFFFFFFu, 0x7F7F7F7Fu,
        0x40A5A5A5u,  // pure red: brightness 0x4C
        0x007F7F7Fu,  // transparent stays transparent
    };
    for (std::size_t i = 0; i < std::size(pixels); ++i) {
        EXPECT_EQ(pixels[i], expected[i]) << std::hex << i << ": " << pixels[i];
    }
}

}  // namespace
