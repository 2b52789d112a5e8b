// The close sequence, Enter and Escape, the About entry, the key display and the links.
#include "window_fixture.h"

namespace {

// Run by a close that the prompt lets through. Counting its runs tells such a close from a refused
// one and from Escape, which skip it.
constexpr std::u16string_view kDisallow = u"netsh wlan set hostednetwork mode=disallow";

TEST_F(WindowTest, ClosePromptAnsweringTwoKeepsTheWindowOpen) {
    ASSERT_TRUE(Open());
    // Answer 2 stops the close before anything is torn down: the dialog stays, notifications are
    // still handled and the network is not disallowed.
    system.QueueAdPromptAnswer(2);
    host.Close();
    EXPECT_FALSE(host.Ended());
    EXPECT_TRUE(window->NotificationProcessingEnabled());
    EXPECT_EQ(tools.RunCount(kDisallow), 0);
    ASSERT_EQ(system.AdPromptCalls().size(), 1u);
    EXPECT_EQ(system.AdPromptCalls()[0].owner, host.Handle());
    EXPECT_EQ(system.AdPromptCalls()[0].title, u"Quillmoor");
    EXPECT_EQ(system.AdPromptCalls()[0].pageAddress, options.adPageAddress);
    EXPECT_NE(options.adPageAddress.find(u"/ads/quillmoor/ads.php"), std::u16string::npos);

    host.Close();  // the prompt is asked again; this time it lets the window close
    // No answer is queued for this second prompt, so the simulated system's default applies, which
    // lets the window close.
    EXPECT_EQ(system.AdPromptCalls().size(), 2u);
    EXPECT_TRUE(host.Ended());
}

TEST_F(WindowTest, ClosePromptAnsweringOneEndsTheDialog) {
    ASSERT_TRUE(Open());
    Click(IDC_START_BUTTON);
    const std::size_t lines = window->EventLines().size();
    system.QueueAdPromptAnswer(1);
    host.Close();
    EXPECT_TRUE(host.Ended());
    EXPECT_EQ(host.EndResult(), IDCANCEL);
    EXPECT_FALSE(window->NotificationProcessingEnabled());
    EXPECT_EQ(tools.RunCount(kDisallow), 1);
    EXPECT_FALSE(wlan.ModeAllowed());
    // Disallowing stops the hosted network; the window no longer handles what that reports,
    // and the records stay queued until the sink goes.
    Drain();
    EXPECT_NE(wlan.State(), wlan::wlan_hosted_network_active);
    EXPECT_EQ(window->EventLines().size(), lines);
    // The label still says ON though the network has stopped, because the report of the stop is
    // queued and not handled.
    EXPECT_EQ(Text(IDC_ROUTER_STATUS), u"ON");
    EXPECT_GT(window->NotificationSink()->QueuedCount(), 0u);
}

TEST_F(WindowTest, EscapeEndsAtOnceAndEnterDoesNothing) {
    ASSERT_TRUE(Open());
    // IDOK and IDCANCEL are what Enter and Escape send to a dialog. Escape ends it without the
    // prompt, without disallowing the network and with notification processing still on.
    host.Click(IDOK);
    EXPECT_FALSE(host.Ended());
    EXPECT_TRUE(system.AdPromptCalls().empty());

    host.Click(IDCANCEL);
    EXPECT_TRUE(host.Ended());
    EXPECT_EQ(host.EndResult(), IDCANCEL);
    EXPECT_TRUE(system.AdPromptCalls().empty());
    EXPECT_EQ(tools.RunCount(kDisallow), 0);
    EXPECT_TRUE(window->NotificationProcessingEnabled());
}

TEST_F(WindowTest, AboutEntryOfTheSystemMenu) {
    ASSERT_TRUE(Open());
    EXPECT_TRUE(window->OnSysCommand(0x0010));
    // 0x0013 & 0xFFF0 is 0x0010, so this is the About entry again. Windows uses the low four bits
    // of a system command itself.
    EXPECT_TRUE(window->OnSysCommand(0x0013));   // low bits are masked off
    EXPECT_FALSE(window->OnSysCommand(0xF060));  // close: default handling
    EXPECT_EQ(host.AboutRuns(), 2);
}

TEST_F(WindowTest, ShowAndHideTheKey) {
    ASSERT_TRUE(Open());
    const char16_t mask = RecordingHost::kDefaultPasswordChar;
    // How the key field and the link should look after one click. Character 0 means plain text,
    // and the link names what the next click will do.
    struct Step {
        bool passwordStyle;
        char16_t passwordChar;
        const char16_t* link;
    };
    const Step steps[] = {
        {false, 0, u"<a>Hide Password</a>"},
        {true, mask, u"<a>Show Password</a>"},
        {false, 0, u"<a>Hide Password</a>"},
    };
    EXPECT_EQ(Text(IDC_SHOW_PASSWORD_LINK), u"<a>Show Password</a>");
    // Starting count; the loop raises it by one a click, so a click that redraws the key field
    // twice or not at all fails.
    int invalidations = host.At(IDC_KEY_EDIT).invalidations;
    for (const Step& step : steps) {
        host.ClickLink(IDC_SHOW_PASSWORD_LINK);
        EXPECT_EQ(host.At(IDC_KEY_EDIT).passwordStyle, step.passwordStyle);
        EXPECT_EQ(host.At(IDC_KEY_EDIT).passwordChar, step.passwordChar);
        EXPECT_EQ(Text(IDC_SHOW_PASSWORD_LINK), step.link);
        EXPECT_EQ(host.At(IDC_KEY_EDIT).invalidations, ++invalidations);
        EXPECT_EQ(Text(IDC_KEY_EDIT), kStoredKey);  // the key itself never changes
    }
}

TEST_F(WindowTest, ShowAndHideWithASavedPasswordCharacterOfZero) {
    // The first OpenHandle fails, so Open's result is not asserted and the saved character stays
    // zero.
    wlan.FailNth("OpenHandle", 1, ERROR_SERVICE_NOT_ACTIVE);
    Open();  // stops before the masking character is read
    ASSERT_EQ(window->SavedPasswordChar(), 0);
    // Every click flips the key and the link, the mask being the system's usual one.
    for (int i = 0; i < 2; ++i) {
        host.ClickLink(IDC_SHOW_PASSWORD_LINK);
        EXPECT_FALSE(host.At(IDC_KEY_EDIT).passwordStyle);
        EXPECT_EQ(Text(IDC_SHOW_PASSWORD_LINK), u"<a>Hide Password</a>");
        host.ClickLink(IDC_SHOW_PASSWORD_LINK);
        EXPECT_TRUE(host.At(IDC_KEY_EDIT).passwordStyle);
        // A zero character would leave the key readable, so hiding it has to fall back to the
        // system's mask.
        EXPECT_EQ(host.At(IDC_KEY_EDIT).passwordChar, kSystemPasswordChar);
        EXPECT_EQ(Text(IDC_SHOW_PASSWORD_LINK), u"<a>Show Password</a>");
    }
}

struct HelpCase {
    const char16_t* executable;
    char16_t separator;
    const char16_t* help;
};

TEST_F(WindowTest, HelpPageNextToTheExecutable) {
    const HelpCase cases[] = {
        {u"C:\\Program Files\\Quillmoor\\Quillmoor.exe", u'\\',
         u"C:\\Program Files\\Quillmoor\\help.html"},
        {u"C:\\Quillmoor.exe", u'\\', u"C:\\help.html"},
        {u"Quillmoor.exe", u'\\', u"Quillmoor.exe\\help.html"},
        {u"/opt/quillmoor/bin/quillmoor", u'/', u"/opt/quillmoor/bin/help.html"},
    };
    ASSERT_TRUE(Open());
    for (const HelpCase& c : cases) {
        // What follows the last separator gives way to help.html: C:\Quillmoor.exe becomes
        // C:\help.html. A path without a separator is kept whole, and the separator and page name
        // are added to it.
        system.SetExecutablePath(c.executable, c.separator);
        host.ClickLink(IDC_HELP_LINK);
        ASSERT_FALSE(system.ShellCalls().empty());
        EXPECT_EQ(system.ShellCalls().back().target, c.help);
        EXPECT_EQ(system.ShellCalls().back().owner, host.Handle());
    }
    // A failing shell shows nothing.
    system.SetShellOpenResult(false);
    host.ClickLink(IDC_HELP_LINK);
    EXPECT_TRUE(host.MessageBoxes().empty());
}

TEST_F(WindowTest, OtherLinksDoNothing) {
    ASSERT_TRUE(Open());
    host.ClickLink(IDC_CLEAR_FIELDS_LINK);
    EXPECT_TRUE(system.ShellCalls().empty());
    // The stored name has to survive the click.
    EXPECT_EQ(Text(IDC_NAME_EDIT), u"Meadow");
}

}  // namespace
