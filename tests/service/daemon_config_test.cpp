/*
 * Checks how configuration text becomes a DaemonConfig. ParseDaemonConfig gets the text and a
 * path, which it stores in the config and names in its messages, and either fills the config or
 * returns false with one sentence in the error. LoadDaemonConfig starts from a file on disk, and
 * its flag decides whether an absent file is accepted.
 */
#include "service/daemon/daemon_config.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/linux/common/files.h"
#include "tests/platform/linux/temp_dir.h"

namespace qm::service {
namespace {

// The text also varies the layout: spaces around the equals sign or none, spaces at both ends of a
// line, a blank line, a comment and a carriage return before the newline. The driver is wired,
// which is accepted only together with eap_user_file, so both are set.
TEST(DaemonConfig, ReadsEveryKeyOverTheDefaults) {
    DaemonConfig config;
    std::string error;
    ASSERT_TRUE(
        ParseDaemonConfig("# the lab\n"
                          "interface = qmbr0\n"
                          "  driver=wired  \n"
                          "eap_user_file = /tmp/lab/eap_users\n"
                          "\n"
                          "channel = 11\r\n"
                          "security = wpa2-wpa3\n"
                          "band = 5\n"
                          "country = DE\n"
                          "run_dir = /tmp/lab/run\n"
                          "state_dir = /tmp/lab/state\n"
                          "nft_table = quillmoor_lab_of_the_hotspot\n"
                          "NC_ShowSharedAccessUI=0\n",
                          "/etc/q.conf", &config, &error))
        << error;
    EXPECT_EQ(config.interfaceName, "qmbr0");
    EXPECT_EQ(config.driver, lnx::HostapdDriver::kWired);
    EXPECT_EQ(config.eapUserFile, "/tmp/lab/eap_users");
    EXPECT_EQ(config.channel, 11);
    EXPECT_EQ(config.security, WifiSecurity::kWpa2Wpa3);
    EXPECT_EQ(config.band, WifiBand::k5GHz);
    EXPECT_EQ(config.country, "DE");
    EXPECT_EQ(config.runDir, "/tmp/lab/run");
    EXPECT_EQ(config.stateDir, "/tmp/lab/state");
    // The name has 28 characters; the limit is 32, a letter and up to 31 more.
    EXPECT_EQ(config.nftTable, "quillmoor_lab_of_the_hotspot") << "longer than 15 is fine";
    EXPECT_EQ(config.path, "/etc/q.conf");

    // A fresh config is needed here, as the first one already holds the values read above.
    DaemonConfig defaults;
    ASSERT_TRUE(ParseDaemonConfig("# nothing set\n", "/etc/q.conf", &defaults, &error));
    EXPECT_EQ(defaults.driver, lnx::HostapdDriver::kNl80211);
    EXPECT_EQ(defaults.channel, 0);  // the radio picks one
    EXPECT_EQ(defaults.security, WifiSecurity::kWpa2);
    EXPECT_EQ(defaults.band, WifiBand::k24GHz);
    EXPECT_EQ(defaults.runDir, "/run/quillmoor");
    EXPECT_EQ(defaults.stateDir, "/var/lib/quillmoor");
    EXPECT_EQ(defaults.nftTable, "quillmoor");
}

// A bad line is refused with the file, the line and the key named, and nothing is taken from
// the file (not even its good lines).
TEST(DaemonConfig, RefusesBadValuesNamingTheLine) {
    // One message serves every bad channel. 14 and 31 sit in the gap between the two ranges, 0 and
    // 178 just outside them, and 99999999999 does not fit in 32 bits. 0 is refused when written
    // out, even though it is the value of a channel left unset.
    constexpr const char* kBadChannel =
        "/c line 1: channel must be a channel: 1 to 13 on 2.4 GHz, 32 to 177 on 5 GHz.";
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"interface = wlan0\ndriver = madwifi\n", "/c line 2: driver must be nl80211 or wired."},
        {"interface = wl an0\n", "/c line 1: interface is not an interface name."},
        {"interface = wlan0;reboot\n", "/c line 1: interface is not an interface name."},
        {"channel = 14\n", kBadChannel},
        {"channel = 0\n", kBadChannel},
        {"channel = 31\n", kBadChannel},
        {"channel = 178\n", kBadChannel},
        {"channel = six\n", kBadChannel},
        {"channel = 99999999999\n", kBadChannel},
        {"security = wpa3\n", "/c line 1: security must be wpa2 or wpa2-wpa3."},
        {"security = WPA2\n", "/c line 1: security must be wpa2 or wpa2-wpa3."},
        {"band = 2.4GHz\n", "/c line 1: band must be 2.4 or 5."},
        {"band = 6\n", "/c line 1: band must be 2.4 or 5."},
        {"country = de\n",
         "/c line 1: country must be a two-letter country code in capitals (for example DE), or "
         "00."},
        {"run_dir = run\n", "/c line 1: run_dir must be an absolute path other than /."},
        {"state_dir = /\n", "/c line 1: state_dir must be an absolute path other than /."},
        {"nft_table = quillmoor; flush ruleset\n",
         "/c line 1: nft_table must be a letter followed by up to 31 letters, digits or "
         "underscores."},
        {"nft_table = a23456789012345678901234567890123\n",
         "/c line 1: nft_table must be a letter followed by up to 31 letters, digits or "
         "underscores."},
        {"nft_table = Filter\n",
         "/c line 1: nft_table must not be the name of another program's table (Filter): a "
         "start of the service removes the table of that name."},
        {"nft_table = drop\n", "/c line 1: nft_table must not be a word of nft's language (drop)."},
        {"eap_user_file = users\n", "/c line 1: eap_user_file must be an absolute path."},
        {"\n\nbogus = 1\n", "/c line 3: bogus is not a setting of quillmoord."},
        {"channel 6\n", "/c line 1: expected \"key = value\"."},
        {"channel = 6\nchannel = 7\n", "/c line 2: channel is set twice."},
        {"driver = wired\n", "/c: driver = wired needs eap_user_file."},
    };
    for (const Case& c : cases) {
        DaemonConfig config;
        // The marker shows whether a refused text leaked into the config. In the first case the
        // good line interface = wlan0 comes before the bad driver, so a parser that stored values
        // as it went would leave wlan0 here.
        config.interfaceName = "before";
        std::string error;
        EXPECT_FALSE(ParseDaemonConfig(c.text, "/c", &config, &error)) << c.text;
        EXPECT_EQ(error, c.message) << c.text;
        EXPECT_EQ(config.interfaceName, "before") << c.text;
    }
}

TEST(DaemonConfig, AMissingFileIsAnErrorOnlyWhenItWasNamed) {
    lnx::testing::TempDir dir;
    DaemonConfig config;
    std::string error;
    // The third argument is true when the file may be absent. The load then succeeds and still
    // records the path it looked for.
    EXPECT_TRUE(LoadDaemonConfig(dir.Sub("absent.conf"), true, &config, &error));
    EXPECT_EQ(config.path, dir.Sub("absent.conf"));
    // With false the same absent file is an error, and the message ends in the system's own text
    // for the failure.
    EXPECT_FALSE(LoadDaemonConfig(dir.Sub("absent.conf"), false, &config, &error));
    EXPECT_EQ(error, "The configuration " + dir.Sub("absent.conf") +
                         " cannot be read: No such file or directory.");
    // The write returns 0 on success. The file now exists, so the load passes even with the flag
    // false, and channel 3 shows that its contents were parsed.
    ASSERT_EQ(lnx::WriteFileAtomically(dir.Path(), "q.conf", "channel = 3\n", 0644), 0);
    EXPECT_TRUE(LoadDaemonConfig(dir.Sub("q.conf"), false, &config, &error)) << error;
    EXPECT_EQ(config.channel, 3);
}

}  // namespace
}  // namespace qm::service
