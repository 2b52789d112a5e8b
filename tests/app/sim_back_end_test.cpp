// The simulated PC as the program wires it (--simulate), on the OS the test runs on.
#include "app/sim_back_end.h"

#include <gtest/gtest.h>

#include "recording_host.h"

namespace {

struct HelpPath {
    std::u16string executable;
    std::u16string help;
};

// A program path of this OS and the help page next to it.
HelpPath ThisOsHelpPath() {
#if defined(_WIN32)
    return {u"C:\\Apps\\Quillmoor\\Quillmoor.exe", u"C:\\Apps\\Quillmoor\\help.html"};
#else
    return {u"/opt/quillmoor/bin/quillmoor", u"/opt/quillmoor/bin/help.html"};
#endif
}

TEST(SimulatedPc, TheHelpLinkOpensThePageNextToTheProgram) {
    SimBackEnd::Settings settings;
    settings.executablePath = ThisOsHelpPath().executable;
    settings.script = ScenarioScript{};  // no clients
    settings.realPauses = false;
    SimBackEnd backEnd(settings);
    RecordingHost host;
    {
        // The inner scope ends the window before the calls are read. The host outlives it, so the
        // handler is cleared while the window still exists.
        CQuillmoorDlg window(backEnd.Services(), backEnd.Options());
        window.SetHost(&host);
        host.SetHandler(&window);
        ASSERT_TRUE(host.InitDialog());
        host.ClickLink(IDC_HELP_LINK);
        host.SetHandler(nullptr);
    }
    const auto calls = backEnd.System().ShellCalls();
    // The count comes first, since calls[0] may be read only if the link made a call.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].target, ThisOsHelpPath().help);
}

TEST(SimulatedPc, ANeverConfiguredNetworkGetsAKeyFromTheSystemsRandomSource) {
    std::vector<std::u16string> keys;
    // Each pass builds a new simulated PC and window, so the second key can't be the first one
    // read back from stored settings. A source with a fixed seed would give the same key twice and
    // fail the last check.
    for (int run = 0; run < 2; ++run) {
        SimBackEnd::Settings settings;
        settings.executablePath = ThisOsHelpPath().executable;
        settings.script = ScenarioScript{};
        settings.realPauses = false;
        SimBackEnd backEnd(settings);
        RecordingHost host;
        CQuillmoorDlg window(backEnd.Services(), backEnd.Options());
        window.SetHost(&host);
        host.SetHandler(&window);
        // A failure here leaves the whole test, so both keys are present when they are indexed
        // below.
        ASSERT_TRUE(host.InitDialog());
        keys.push_back(window.StoredKey());
        host.SetHandler(nullptr);
    }
    EXPECT_EQ(keys[0].size(), 16u);
    EXPECT_EQ(keys[1].size(), 16u);
    EXPECT_NE(keys[0], keys[1]) << "two simulated PCs, two keys";
}

}  // namespace
