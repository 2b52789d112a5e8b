/*
 * Feeds hostapd output to ExplainHostapdFailure and checks both the StartObstacle it picks and the
 * wording of its message. A table of whole logs, all run against the same StartContext, ties a
 * failed run to its cause. The second test puts telling lines in an awkward order, or leaves them
 * out, to pin which cause wins. The third skips the logs and hands DescribeObstacle an obstacle
 * directly, so the wording can be checked under different contexts. The log decides the cause,
 * while the context supplies the interface, channel, country and process id that a message can
 * name.
 */
#include "platform/linux/hostapd/start_problem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm::lnx {
namespace {

// The interface in a log need not be the one in the message. Several logs speak of qmbr9, qmd0 or
// nosuch0 while the expected words say wlan0, which shows that the name is taken from the
// StartContext and not from hostapd's text.
struct LogCase {
    const char* what;
    std::string log;  // hostapd 2.10's output of one failed run, as it printed it
    StartObstacle expected;
    // Each entry is looked up on its own as a case-sensitive substring, so the order of the
    // entries and the text between them stay free.
    std::vector<std::string> words;  // the message names these
};

// The runs below were printed by hostapd itself: the first five by Debian's hostapd 2.10 on
// this project's machines (the wired lab's bridge, a namespace without nl80211), the others as
// hostapd prints them on real radios (its rfkill, channel and regulatory lines).
const std::vector<LogCase>& Cases() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Rows may share lines and still differ in cause: "Could not set interface wlan0 flags
    // (UP)" ends once in "Operation not possible due to RF-kill" (kBlocked) and once in "Device or
    // resource busy" (kInterfaceBusy), so the reason after the colon has to count.
    static const std::vector<LogCase> cases = {
        {"a second hostapd on a busy control socket",
         "ctrl_iface exists and seems to be in use - cannot override it\n"
         "Delete '/run/quillmoor/hostapd/qmbr9' manually if it is not used anymore\n"
         "Failed to setup control interface for qmbr9\n"
         "qmbr9: Unable to setup interface.\n"
         "qmbr9: interface state UNINITIALIZED->DISABLED\n"
         "qmbr9: AP-DISABLED \n"
         "qmbr9: CTRL-EVENT-TERMINATING \n"
         "hostapd_free_hapd_data: Interface qmbr9 wasn't started\n",
         StartObstacle::kInterfaceBusy,
         {"wlan0", "in use by another program"}},
        {"no wireless stack at all",
         "nl80211: 'nl80211' generic netlink not found\n"
         "Failed to initialize driver 'nl80211'\n"
         "qmd0: interface state UNINITIALIZED->DISABLED\n"
         "qmd0: AP-DISABLED \n"
         "qmd0: CTRL-EVENT-TERMINATING \n"
         "hostapd_free_hapd_data: Interface qmd0 wasn't started\n",
         StartObstacle::kNoAccessPointRadio,
         {"wlan0 cannot be an access point"}},
        {"an interface that is not there",
         "ioctl(SIOCGIFINDEX): No such device\n"
         "wired driver initialization failed.\n"
         "nosuch0: interface state UNINITIALIZED->DISABLED\n"
         "nosuch0: AP-DISABLED \n"
         "nosuch0: CTRL-EVENT-TERMINATING \n"
         "hostapd_free_hapd_data: Interface nosuch0 wasn't started\n"
         "ELOOP: remaining socket: sock=3 eloop_data=0x55f34d188d90 user_data=(nil) "
         "handler=0x55f3390f6bd0\n",
         StartObstacle::kInterfaceMissing,
         {"The interface wlan0 does not exist"}},
        {"a country update that never came, then stopped",
         "qmbr9: interface state UNINITIALIZED->COUNTRY_UPDATE\n"
         "qmbr9: interface state COUNTRY_UPDATE->DISABLED\n"
         "qmbr9: AP-DISABLED \n"
         "qmbr9: CTRL-EVENT-TERMINATING \n"
         "hostapd_free_hapd_data: Interface qmbr9 wasn't started\n",
         StartObstacle::kOther,
         {"hostapd could not run the hotspot on wlan0."}},
        {"a bad line in the configuration",
         "Line 6: unknown hw_mode 'q'\n"
         "1 errors found in configuration file '/run/quillmoor/hostapd.conf'\n"
         "Failed to set up interface with /run/quillmoor/hostapd.conf\n"
         "Failed to initialize interface\n",
         StartObstacle::kOther,
         {"hostapd could not run the hotspot on wlan0: Line 6: unknown hw_mode 'q'"}},
        {"switched off in software",
         "rfkill: WLAN soft blocked\n"
         "wlan0: interface state UNINITIALIZED->COUNTRY_UPDATE\n"
         "Failed to set beacon parameters\n"
         "wlan0: Could not connect to kernel driver\n"
         "Interface initialization failed\n"
         "wlan0: interface state COUNTRY_UPDATE->DISABLED\n"
         "wlan0: AP-DISABLED \n",
         StartObstacle::kSoftBlocked,
         {"wlan0", "rfkill soft block", "rfkill unblock wifi"}},
        {"switched off by the hardware switch",
         "rfkill: WLAN hard blocked\n"
         "wlan0: interface state UNINITIALIZED->DISABLED\n"
         "wlan0: AP-DISABLED \n",
         StartObstacle::kHardBlocked,
         {"wlan0", "hardware switch", "rfkill hard block"}},
        {"the interface refused to come up under rfkill",
         "Could not set interface wlan0 flags (UP): Operation not possible due to RF-kill\n"
         "nl80211: Could not set interface 'wlan0' UP\n"
         "wlan0: interface state UNINITIALIZED->DISABLED\n",
         StartObstacle::kBlocked,
         {"wlan0", "switched off (rfkill)"}},
        {"no initiating radiation on that frequency",
         "wlan0: interface state UNINITIALIZED->COUNTRY_UPDATE\n"
         "Frequency 2472 (primary) not allowed for AP mode, flags: 0x853 NO-IR\n"
         "wlan0: IEEE 802.11 Configured channel (13) or frequency (2472) (secondary_channel=0) "
         "not found from the channel list of the current mode (1) IEEE 802.11g\n"
         "wlan0: IEEE 802.11 Hardware does not support configured channel\n"
         "Could not select hw_mode and channel. (-3)\n"
         "wlan0: interface state COUNTRY_UPDATE->DISABLED\n"
         "wlan0: AP-DISABLED \n",
         StartObstacle::kChannelForbidden,
         {"Channel 13", "the regulatory domain US", "Choose another channel"}},
        {"a channel missing from the radio's list",
         "Configuration file: /etc/hostapd/hostapd.conf\n"
         "wlan0: interface state UNINITIALIZED->COUNTRY_UPDATE\n"
         "wlan0: IEEE 802.11 Configured channel (13) not found from the channel list of "
         "current mode (1) IEEE 802.11g\n"
         "wlan0: IEEE 802.11 Hardware does not support configured channel\n"
         "Could not select hw_mode and channel. (-3)\n"
         "wlan0: Unable to setup interface.\n"
         "hostapd_free_hapd_data: Interface wlan0 wasn't started\n",
         StartObstacle::kChannelUnavailable,
         {"Channel 13 is not available on the radio of wlan0", "the regulatory domain US"}},
        {"the radio is busy with a Wi-Fi connection",
         "Could not set interface wlan0 flags (UP): Device or resource busy\n"
         "nl80211: Could not set interface 'wlan0' UP\n"
         "nl80211 driver initialization failed.\n"
         "wlan0: interface state UNINITIALIZED->DISABLED\n",
         StartObstacle::kInterfaceBusy,
         {"wlan0 is in use by another program"}},
        {"a radio whose driver takes no access-point mode",
         "nl80211: Could not configure driver mode\n"
         "nl80211: deinit ifname=wlan0 disabled_11b_rates=0\n"
         "nl80211 driver initialization failed.\n"
         "wlan0: interface state UNINITIALIZED->DISABLED\n",
         StartObstacle::kNoAccessPointRadio,
         {"wlan0 cannot be an access point"}},
    };
    return cases;
}

TEST(StartProblemTest, HostapdFailureLinesMapToTheirCause) {
    StartContext context;
    context.interfaceName = "wlan0";
    // Must agree with the two channel logs, which were printed for channel 13; the 2472 MHz in one
    // of them is the same channel, 2407 + 5 * 13.
    context.channel = 13;
    context.country = "US";
    for (const LogCase& c : Cases()) {
        const StartProblem problem = ExplainHostapdFailure(c.log, context);
        // A failed expectation does not end the loop, so one run reports every broken row, and
        // `what` tells which row it was.
        EXPECT_EQ(problem.obstacle, c.expected) << c.what;
        for (const std::string& word : c.words) {
            EXPECT_NE(problem.message.find(word), std::string::npos)
                << c.what << ": \"" << word << "\" missing from: " << problem.message;
        }
    }
}

// The cause is named the same whichever line of hostapd told it, in any order: rfkill before
// the channel, the channel before the generic failure.
TEST(StartProblemTest, TheMostTellingCauseWins) {
    StartContext context;
    context.interfaceName = "wlan0";
    // The channel line comes first on purpose: a scan that stopped at the first line it recognised
    // would blame the channel. Expecting kSoftBlocked pins that the kind of cause outranks its
    // position in the log.
    const std::string rfkillLast =
        "wlan0: IEEE 802.11 Hardware does not support configured channel\n"
        "rfkill: WLAN soft blocked\n";
    EXPECT_EQ(ExplainHostapdFailure(rfkillLast, context).obstacle, StartObstacle::kSoftBlocked);
    // Both blocks can hold at once. The hard one must win although it is printed second, because a
    // software unblock does not release a hardware switch.
    const std::string hardAfterSoft = "rfkill: WLAN soft blocked\nrfkill: WLAN hard blocked\n";
    EXPECT_EQ(ExplainHostapdFailure(hardAfterSoft, context).obstacle, StartObstacle::kHardBlocked);
    // A missing file is no missing interface.
    const std::string noFile =
        "Could not open configuration file '/run/quillmoor/hostapd.conf' for reading.\n"
        "Failed to set up interface with /run/quillmoor/hostapd.conf\n";
    // The second line contains "interface" and the first reports something that could not be
    // opened, yet neither may be read as kInterfaceMissing. The cause stays kOther and the message
    // quotes the first line, so the user still sees the reason.
    const StartProblem file = ExplainHostapdFailure(noFile, context);
    EXPECT_EQ(file.obstacle, StartObstacle::kOther);
    EXPECT_NE(file.message.find("Could not open configuration file"), std::string::npos);
    // Nothing but the failure's own lines: the message names nothing it cannot know.
    const StartProblem bare = ExplainHostapdFailure("wlan0: AP-DISABLED \n", context);
    EXPECT_EQ(bare.obstacle, StartObstacle::kOther);
    EXPECT_EQ(bare.message, "hostapd could not run the hotspot on wlan0.");
}

TEST(StartProblemTest, MessagesNameWhatTheyKnow) {
    StartContext context;
    context.interfaceName = "wlp2s0";
    context.channel = 12;
    // Turns the busy message into the one that names the other hostapd and its process. The log
    // table leaves this field unset and expects "in use by another program" for the same obstacle.
    context.otherPid = 4242;
    struct Named {
        StartObstacle obstacle;
        const char* country;
        const char* expected;
    };
    // The two kChannelForbidden rows differ only in country: "00" is spelled out as the world
    // regulatory domain, while an empty country must give "in force" rather than a blank name.
    const Named cases[] = {
        {StartObstacle::kInterfaceBusy, "",
         "Another hostapd (process 4242) already runs on wlp2s0"},
        {StartObstacle::kChannelForbidden, "00",
         "Channel 12 may not be used for an access point "
         "under the world regulatory domain (00)"},
        {StartObstacle::kChannelForbidden, "", "under the regulatory domain in force"},
        {StartObstacle::kCountryUnknown, "QQ", "The country QQ has no rules"},
    };
    for (const Named& c : cases) {
        // Only the country changes between rows; the interface, channel and process id set above
        // are shared by all of them.
        context.country = c.country;
        const std::string text = DescribeObstacle(c.obstacle, context);
        EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    }
    // kNone gives no text even though the context is still filled in.
    EXPECT_TRUE(DescribeObstacle(StartObstacle::kNone, context).empty());
    // No interface known yet: the message does not name an empty one.
    EXPECT_EQ(DescribeObstacle(StartObstacle::kNoAccessPointRadio, StartContext{}),
              "No Wi-Fi adapter of this computer can be an access point.");
}

}  // namespace
}  // namespace qm::lnx
