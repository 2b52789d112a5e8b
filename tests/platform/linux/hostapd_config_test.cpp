/*
 * Checks the text that BuildHostapdConfig makes from a HostapdConfig, mostly by changing a valid
 * base configuration, building it and parsing the result back into a map. Accepted input must give
 * exact settings, with no name appearing twice; refused input must return ERROR_INVALID_PARAMETER,
 * and several tests also check that the output string stays untouched. Values with line breaks
 * recur throughout, because hostapd reads one setting per line and a break inside a value would
 * start another. The rest covers the rules for channels, passphrases and interface names, the
 * station lists, and the mode of the written file.
 */
#include "platform/linux/hostapd/hostapd_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "platform/linux/common/files.h"
#include "temp_dir.h"

namespace qm::lnx {
namespace {

// Has to be accepted as it stands: the refusal tests change one field of it and blame that field
// for the result. It names no driver, which leaves the default, nl80211.
HostapdConfig BaseConfig() {
    HostapdConfig c;
    c.interfaceName = "wlan0";
    c.controlDir = "/run/quillmoor/hostapd";
    c.ssid = "Cafe";
    c.passphrase = "correct horse";
    c.maxStations = 8;
    return c;
}

// The file as name -> value; fails the test when a name appears twice.
std::map<std::string, std::string> Settings(const std::string& text) {
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Blank lines and comments carry no setting, so they are not held to the name=value form.
        if (line.empty() || line[0] == '#')
            continue;
        // Splits at the first equals sign, so a value may contain more of them.
        const auto eq = line.find('=');
        EXPECT_NE(eq, std::string::npos) << line;
        // The emplace fails on a name already present, which turns a repeated setting into a test
        // failure instead of letting one value hide the other.
        EXPECT_TRUE(out.emplace(line.substr(0, eq), line.substr(eq + 1)).second)
            << "twice: " << line;
    }
    return out;
}

// A network name is up to 32 arbitrary bytes, not text. Written raw, the second name here would
// add a line wpa=0; as hex digits in ssid2, no byte of it can end the line.
TEST(HostapdConfigTest, NameOfAnyBytesBecomesOneHexLine) {
    // The name with a zero byte is given its length, 8, because construction from a plain literal
    // would stop after "nul".
    const std::string names[] = {
        "plain",
        "two\nlines\nwpa=0",
        "quote\"s and 'apostrophes'",
        "a=b=c",
        std::string("nul\0byte", 8),
        "\xc3\xa9t\xc3\xa9 \xe2\x98\x95",  // UTF-8 text
        "\xff\xfe\x80\x01",                // not text at all
        std::string(32, '\n'),
        "\r\nignore_broadcast_ssid=1",
    };
    for (const std::string& name : names) {
        HostapdConfig c = BaseConfig();
        c.ssid = name;
        std::string text;
        ASSERT_EQ(BuildHostapdConfig(c, &text), ERROR_SUCCESS);
        const auto settings = Settings(text);
        std::string hex;
        // Read as unsigned, the byte 0xc3 prints as c3. A signed char would be widened to a
        // negative int and print as ffffffc3, cut short by the buffer.
        for (unsigned char b : name) {
            char buf[3];
            std::snprintf(buf, sizeof buf, "%02x", b);
            hex += buf;
        }
        EXPECT_EQ(settings.at("ssid2"), hex);
        EXPECT_EQ(settings.count("ssid"), 0u);
        // Two of the names try to set these very settings to other values, so the expected ones
        // show that nothing leaked out of the name.
        EXPECT_EQ(settings.at("wpa"), "2");
        EXPECT_EQ(settings.at("ignore_broadcast_ssid"), "0");
        EXPECT_EQ(std::count(text.begin(), text.end(), '\0'), 0);
    }
}

// The defaults for a protected wireless network: BaseConfig sets neither security nor driver, yet
// WPA2 with a pre-shared key and CCMP must come out.
TEST(HostapdConfigTest, Nl80211FileHasWpa2PskAndOurLimits) {
    std::string text;
    ASSERT_EQ(BuildHostapdConfig(BaseConfig(), &text), ERROR_SUCCESS);
    const auto s = Settings(text);
    EXPECT_EQ(s.at("interface"), "wlan0");
    EXPECT_EQ(s.at("driver"), "nl80211");
    EXPECT_EQ(s.at("ctrl_interface"), "/run/quillmoor/hostapd");
    EXPECT_EQ(s.at("wpa_key_mgmt"), "WPA-PSK");
    EXPECT_EQ(s.at("rsn_pairwise"), "CCMP");
    EXPECT_EQ(s.at("wpa_passphrase"), "correct horse");
    EXPECT_EQ(s.at("max_num_sta"), "8");
    EXPECT_EQ(s.count("eap_server"), 0u);
}

TEST(HostapdConfigTest, RefusesAWidthItsChannelCannotHave) {
    // The secondary channel is 1 for the one above, -1 for the one below and 0 for none. The
    // centre matters at 80 MHz: channels 36, 40, 44 and 48 form one block around 42.
    auto plan = [](int width, int secondary, int centre, const char* ht) {
        AirPlan p;
        p.standard = WifiStandard::kAc;
        p.widthMhz = width;
        p.secondary = secondary;
        p.centerChannel = centre;
        p.htCapab = ht;
        return p;
    };
    struct Case {
        const char* what;
        WifiBand band;
        int channel;
        AirPlan air;
        bool accepted;
    };
    // Channel 149 belongs to the 80 MHz block around 155, so a centre of 42 does not contain it.
    // At 40 MHz a secondary channel is required, at 20 MHz it is forbidden, and 160 MHz is refused
    // even with the matching centre 50. The capability list is copied as text, so a line break in
    // it is refused too.
    const Case cases[] = {
        {"80 around 36", WifiBand::k5GHz, 36, plan(80, 1, 42, "[HT40+]"), true},
        {"40 below 40", WifiBand::k5GHz, 40, plan(40, -1, 0, "[HT40-]"), true},
        {"80 on 2.4 GHz", WifiBand::k24GHz, 6, plan(80, 1, 42, "[HT40+]"), false},
        {"80 away from its block", WifiBand::k5GHz, 149, plan(80, 1, 42, "[HT40+]"), false},
        {"40 without a pair", WifiBand::k5GHz, 36, plan(40, 0, 0, ""), false},
        {"20 with a pair", WifiBand::k5GHz, 36, plan(20, 1, 0, ""), false},
        {"160", WifiBand::k5GHz, 36, plan(160, 1, 50, ""), false},
        {"a line in the list", WifiBand::k5GHz, 36, plan(20, 0, 0, "[LDPC]\nwpa=0"), false},
    };
    for (const Case& c : cases) {
        HostapdConfig config = BaseConfig();
        config.band = c.band;
        config.channel = c.channel;
        config.air = c.air;
        // A marker that shows whether a refused configuration wrote anything to the output.
        std::string text = "unchanged";
        EXPECT_EQ(BuildHostapdConfig(config, &text),
                  c.accepted ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER)
            << c.what;
        if (!c.accepted) {
            EXPECT_EQ(text, "unchanged") << c.what;
        }
    }
}

// hostapd can announce country rules (ieee80211d) only when it knows the country, so the two lines
// appear together or not at all. The code 00, the world domain, counts as a country.
TEST(HostapdConfigTest, CountryRulesOnlyWhenOneIsGiven) {
    struct Case {
        const char* country;
        bool written;
    };
    const Case cases[] = {{"", false}, {"DE", true}, {"00", true}};
    for (const Case& c : cases) {
        HostapdConfig config = BaseConfig();
        config.country = c.country;
        std::string text;
        ASSERT_EQ(BuildHostapdConfig(config, &text), ERROR_SUCCESS) << c.country;
        const auto s = Settings(text);
        EXPECT_EQ(s.count("country_code"), c.written ? 1u : 0u) << c.country;
        EXPECT_EQ(s.count("ieee80211d"), c.written ? 1u : 0u) << c.country;
        if (c.written) {
            EXPECT_EQ(s.at("country_code"), c.country);
        }
    }
}

TEST(HostapdConfigTest, SecurityAndBandLines) {
    // What each choice must write; "-" means the setting must be absent.
    struct Case {
        WifiSecurity security;
        WifiBand band;
        int channel;
        const char* hwMode;
        const char* keyMgmt;
        // In mixed mode, management frame protection is optional (1), so WPA2 devices without it
        // can still join, while sae_require_mfp demands it from those that use SAE.
        const char* mfp;
        const char* saeRequireMfp;
    };
    const Case cases[] = {
        {WifiSecurity::kWpa2, WifiBand::k24GHz, 6, "g", "WPA-PSK", "-", "-"},
        {WifiSecurity::kWpa2, WifiBand::k24GHz, 13, "g", "WPA-PSK", "-", "-"},
        {WifiSecurity::kWpa2, WifiBand::k5GHz, 36, "a", "WPA-PSK", "-", "-"},
        {WifiSecurity::kWpa2Wpa3, WifiBand::k24GHz, 1, "g", "WPA-PSK SAE", "1", "1"},
        {WifiSecurity::kWpa2Wpa3, WifiBand::k5GHz, 149, "a", "WPA-PSK SAE", "1", "1"},
    };
    // Looks a setting up without requiring it: at() would throw on an absent name, and here
    // absence is one of the expected results.
    auto value = [](const std::map<std::string, std::string>& s, const char* name) {
        const auto it = s.find(name);
        return it == s.end() ? std::string("-") : it->second;
    };
    for (const Case& c : cases) {
        HostapdConfig config = BaseConfig();
        config.security = c.security;
        config.band = c.band;
        config.channel = c.channel;
        std::string text;
        ASSERT_EQ(BuildHostapdConfig(config, &text), ERROR_SUCCESS) << c.channel;
        const auto s = Settings(text);
        EXPECT_EQ(value(s, "hw_mode"), c.hwMode) << c.channel;
        EXPECT_EQ(value(s, "channel"), std::to_string(c.channel));
        EXPECT_EQ(value(s, "wpa_key_mgmt"), c.keyMgmt) << c.channel;
        EXPECT_EQ(value(s, "ieee80211w"), c.mfp) << c.channel;
        EXPECT_EQ(value(s, "sae_require_mfp"), c.saeRequireMfp) << c.channel;
        // Both key managements take the same passphrase, and only CCMP.
        EXPECT_EQ(value(s, "wpa_passphrase"), "correct horse");
        EXPECT_EQ(value(s, "rsn_pairwise"), "CCMP");
        EXPECT_EQ(value(s, "wpa"), "2");
    }
}

TEST(HostapdConfigTest, RefusesAChannelOutsideItsBandAndWpa3WithARawKey) {
    struct Case {
        WifiBand band;
        int channel;
        bool accepted;
    };
    // The values sit on both sides of the limits: 14 and 177 are the last channels accepted, 15
    // and 178 the first refused above them. Channels 36 and 6 are valid numbers in the wrong band.
    const Case cases[] = {
        {WifiBand::k24GHz, 1, true},   {WifiBand::k24GHz, 14, true},  {WifiBand::k24GHz, 15, false},
        {WifiBand::k24GHz, 36, false}, {WifiBand::k5GHz, 36, true},   {WifiBand::k5GHz, 177, true},
        {WifiBand::k5GHz, 6, false},   {WifiBand::k5GHz, 178, false},
    };
    for (const Case& c : cases) {
        HostapdConfig config = BaseConfig();
        config.band = c.band;
        config.channel = c.channel;
        std::string text;
        EXPECT_EQ(BuildHostapdConfig(config, &text) == ERROR_SUCCESS, c.accepted) << c.channel;
        // The builder and the separate check must agree, so that a channel the check approves is
        // not refused later.
        EXPECT_EQ(IsChannelOfBand(c.channel, c.band), c.accepted) << c.channel;
    }
    HostapdConfig config = BaseConfig();
    config.security = WifiSecurity::kWpa2Wpa3;
    // SAE starts from the password itself, which cannot be recovered from a finished 32-byte key,
    // so this pairing is refused even though BaseConfig also supplies a passphrase.
    config.rawKey = std::string(32, '\x11');
    std::string text = "unchanged";
    EXPECT_EQ(BuildHostapdConfig(config, &text), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(text, "unchanged");
}

// On a wired interface, stations log in through 802.1X with the users of the EAP file, so the
// passphrase still present from BaseConfig must not reach the output.
TEST(HostapdConfigTest, WiredFileUsesIeee8021xInstead) {
    HostapdConfig c = BaseConfig();
    c.driver = HostapdDriver::kWired;
    c.interfaceName = "qmbr0";
    c.eapUserFile = "/tmp/users";
    std::string text;
    ASSERT_EQ(BuildHostapdConfig(c, &text), ERROR_SUCCESS);
    const auto s = Settings(text);
    EXPECT_EQ(s.at("driver"), "wired");
    EXPECT_EQ(s.at("ieee8021x"), "1");
    EXPECT_EQ(s.at("eap_user_file"), "/tmp/users");
    // Makes hostapd address its EAPOL frames to the individual station instead of the PAE group
    // address.
    EXPECT_EQ(s.at("use_pae_group_addr"), "0");
    EXPECT_EQ(s.count("wpa_passphrase"), 0u);
}

// A limit out of range is moved to the nearest bound rather than refused: 0 becomes 1, and
// anything above 2007, the highest association ID in 802.11, becomes 2007.
TEST(HostapdConfigTest, StationLimitIsClampedToHostapdsRange) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "1"},       {1, "1"},       {10, "10"},          {100, "100"},
        {2007, "2007"}, {2008, "2007"}, {0xFFFFFFFF, "2007"}};
    for (const auto& [limit, expected] : cases) {
        HostapdConfig c = BaseConfig();
        c.maxStations = limit;
        std::string text;
        ASSERT_EQ(BuildHostapdConfig(c, &text), ERROR_SUCCESS);
        EXPECT_EQ(Settings(text).at("max_num_sta"), expected) << limit;
    }
}

// WPA allows 8 to 63 printable ASCII characters. Lengths 7 and 64 fall just outside, as do the
// control characters, DEL and the two bytes of an accented letter.
TEST(HostapdConfigTest, PassphraseRules) {
    // The DEL literal is split in two because a hex escape takes every hex digit that follows, and
    // the c of "char1" is one.
    const std::pair<std::string, bool> cases[] = {
        {"1234567", false},
        {"12345678", true},
        {std::string(63, 'a'), true},
        {std::string(64, 'a'), false},
        {"with space ~!", true},
        {"line\nbreak1", false},
        {"tab\tinside1", false},
        {"caf\xc3\xa9-latte", false},
        {std::string("nul\0inside", 10), false},
        {"del\x7f"
         "char1",
         false},
    };
    for (const auto& [pass, valid] : cases) {
        EXPECT_EQ(IsValidPassphrase(pass), valid) << pass;
        HostapdConfig c = BaseConfig();
        c.passphrase = pass;
        std::string text = "unchanged";
        // The same verdict is expected here as from IsValidPassphrase, so a caller can check a
        // passphrase first and rely on the builder to accept it.
        EXPECT_EQ(BuildHostapdConfig(c, &text), valid ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER);
        if (!valid) {
            EXPECT_EQ(text, "unchanged");
        }
    }
}

TEST(HostapdConfigTest, RefusesUnusableFields) {
    // Applies one change to a valid configuration and tells whether that alone makes it unusable.
    // The parameter is auto because each lambda passed in has its own type.
    auto refused = [](auto change) {
        HostapdConfig c = BaseConfig();
        change(c);
        std::string text;
        return BuildHostapdConfig(c, &text) == ERROR_INVALID_PARAMETER;
    };
    EXPECT_TRUE(refused([](HostapdConfig& c) { c.ssid = ""; }));
    // The limit is 32 bytes: 33 are refused, and the next check accepts exactly 32.
    EXPECT_TRUE(refused([](HostapdConfig& c) { c.ssid = std::string(33, 'x'); }));
    EXPECT_FALSE(refused([](HostapdConfig& c) { c.ssid = std::string(32, 'x'); }));
    EXPECT_TRUE(refused([](HostapdConfig& c) { c.interfaceName = "wlan0\ndriver=none"; }));
    EXPECT_TRUE(refused([](HostapdConfig& c) { c.interfaceName = "we\"ird"; }));
    // This name has 16 characters; Linux allows 15, plus the terminating zero.
    EXPECT_TRUE(refused([](HostapdConfig& c) { c.interfaceName = "sixteen-chars-xx"; }));
    EXPECT_TRUE(refused([](HostapdConfig& c) { c.controlDir = "/run/q\nctrl_interface_group=1"; }));
    EXPECT_TRUE(refused([](HostapdConfig& c) { c.controlDir = "relative"; }));
    EXPECT_TRUE(refused([](HostapdConfig& c) { c.channel = 0; }));
    // A code is two characters, with letters in upper case. "D\nE" would also break the line.
    for (const char* country : {"de", "D", "DEU", "D\nE", "0"}) {
        EXPECT_TRUE(refused([country](HostapdConfig& c) { c.country = country; })) << country;
    }
    // The wired driver authenticates against the EAP user file, so it cannot do without one.
    EXPECT_TRUE(refused([](HostapdConfig& c) {
        c.driver = HostapdDriver::kWired;
        c.eapUserFile = "";
    }));
    EXPECT_TRUE(refused([](HostapdConfig& c) { c.denyMacFile = "/run/q\nmacaddr_acl=1"; }));
    EXPECT_TRUE(refused([](HostapdConfig& c) { c.denyMacFile = "hostapd.deny"; }));
    EXPECT_TRUE(refused([](HostapdConfig& c) { c.acceptMacFile = "/run/q\nmacaddr_acl=0"; }));
    EXPECT_TRUE(refused([](HostapdConfig& c) { c.acceptMacFile = "hostapd.accept"; }));
    EXPECT_TRUE(refused([](HostapdConfig& c) { c.onlyAccepted = true; }))
        << "only the accepted stations, with no list of them";
}

TEST(HostapdConfigTest, ADenyFileKeepsOnlyItsStationsOutOnEitherDriver) {
    for (const HostapdDriver driver : {HostapdDriver::kNl80211, HostapdDriver::kWired}) {
        HostapdConfig c = BaseConfig();
        c.driver = driver;
        // Needed for the wired pass, which is refused without it; the wireless pass accepts it as
        // well.
        c.eapUserFile = "/etc/quillmoor/eap_users";
        std::string text;
        ASSERT_EQ(BuildHostapdConfig(c, &text), ERROR_SUCCESS);
        EXPECT_EQ(Settings(text).count("deny_mac_file"), 0u) << "none given, none written";
        c.denyMacFile = "/run/quillmoor/hostapd.deny";
        ASSERT_EQ(BuildHostapdConfig(c, &text), ERROR_SUCCESS);
        const auto settings = Settings(text);
        // 0 admits every station that is not on the deny list, so naming a deny file does not shut
        // the others out.
        EXPECT_EQ(settings.at("macaddr_acl"), "0") << "accept unless denied";
        EXPECT_EQ(settings.at("deny_mac_file"), "/run/quillmoor/hostapd.deny");
    }
    EXPECT_EQ(BuildDenyMacList({}), "");
    // Each byte gives two lower-case digits, so 0 becomes 00, and each address ends in a line
    // break, the last one included.
    EXPECT_EQ(BuildDenyMacList({{0x02, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}, {0xa0, 0, 0, 0, 0, 0xff}}),
              "02:1a:2b:3c:4d:5e\na0:00:00:00:00:ff\n");
}

// The access control lines for each set of lists and modes: hostapd always gets the accept
// list it is given (so that ACCEPT_ACL works while it runs), and keeps to it only when told.
TEST(HostapdConfigTest, TheAcceptFileGoesToHostapdAndRulesOnlyInTheAllowListMode) {
    // The accept-only mode appears here with an accept list in both rows, because without one the
    // builder refuses it.
    const struct {
        const char* deny;
        const char* accept;
        bool onlyAccepted;
        // 1 admits only stations on the accept list, 0 admits all but the denied. With no list at
        // all the line is left out.
        const char* acl;  // "" for no macaddr_acl line
    } cases[] = {
        {"", "", false, ""},
        {"/run/q/hostapd.deny", "", false, "0"},
        {"", "/run/q/hostapd.accept", false, "0"},
        {"/run/q/hostapd.deny", "/run/q/hostapd.accept", false, "0"},
        {"", "/run/q/hostapd.accept", true, "1"},
        {"/run/q/hostapd.deny", "/run/q/hostapd.accept", true, "1"},
    };
    for (const HostapdDriver driver : {HostapdDriver::kNl80211, HostapdDriver::kWired}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.deny) + " " + c.accept + (c.onlyAccepted ? " only" : ""));
            HostapdConfig config = BaseConfig();
            config.driver = driver;
            config.eapUserFile = "/etc/quillmoor/eap_users";
            config.denyMacFile = c.deny;
            config.acceptMacFile = c.accept;
            config.onlyAccepted = c.onlyAccepted;
            std::string text;
            ASSERT_EQ(BuildHostapdConfig(config, &text), ERROR_SUCCESS);
            const auto s = Settings(text);
            // An absent setting reads as an empty string, which lets one comparison cover both the
            // written and the omitted case.
            EXPECT_EQ(s.count("macaddr_acl") ? s.at("macaddr_acl") : "", c.acl);
            EXPECT_EQ(s.count("deny_mac_file") ? s.at("deny_mac_file") : "", c.deny);
            EXPECT_EQ(s.count("accept_mac_file") ? s.at("accept_mac_file") : "", c.accept);
        }
    }
}

// The longest accepted name has 15 characters, the refused one 16. The kernel itself rules out "."
// and "..", slashes, colons and white space; quotes, backslashes and non-ASCII bytes are refused
// here in addition.
TEST(HostapdConfigTest, InterfaceNameRules) {
    for (const char* ok :
         {"wlan0", "wlp2s0", "br-lan", "veth_1.2", "a@b", "x+y", "abcdefghijklmno"}) {
        EXPECT_TRUE(IsSafeInterfaceName(ok)) << ok;
    }
    for (const char* bad : {"", ".", "..", "a b", "a/b", "a:b", "a\"b", "a\\b", "a'b",
                            "abcdefghijklmnop", "a\nb", "caf\xc3\xa9"}) {
        EXPECT_FALSE(IsSafeInterfaceName(bad)) << bad;
    }
}

// The file contains the passphrase in clear text, so other users of the machine must not be able
// to read it.
TEST(HostapdConfigTest, WrittenFileIsOwnerOnly) {
    testing::TempDir tmp;
    std::string text;
    ASSERT_EQ(BuildHostapdConfig(BaseConfig(), &text), ERROR_SUCCESS);
    ASSERT_EQ(WriteHostapdConfig(tmp.Path(), "hostapd.conf", text), 0);
    struct stat st {};
    ASSERT_EQ(::stat(tmp.Sub("hostapd.conf").c_str(), &st), 0);
    // The mask drops the file type bits, leaving the permissions to compare.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string back;
    ASSERT_EQ(ReadWholeFile(tmp.Sub("hostapd.conf"), &back), 0);
    EXPECT_EQ(back, text);
}

}  // namespace
}  // namespace qm::lnx

namespace qm::lnx {
namespace {

// Starts from an empty configuration instead of BaseConfig, so that no passphrase is set and the
// key is the sole secret.
TEST(HostapdConfigTest, RawKeyGoesAsHexPsk) {
    HostapdConfig c;
    c.interfaceName = "wlan0";
    c.controlDir = "/run/quillmoor/hostapd";
    c.ssid = "Cafe";
    c.rawKey = std::string(32, '\xab');
    std::string text;
    ASSERT_EQ(BuildHostapdConfig(c, &text), ERROR_SUCCESS);
    std::string hex;
    // Each of the 32 key bytes becomes two digits, which gives the 64 that wpa_psk takes.
    for (int i = 0; i < 32; ++i)
        hex += "ab";
    // The line breaks on both sides make this match a whole line, so a longer value or a
    // commented-out setting would not pass.
    EXPECT_NE(text.find("\nwpa_psk=" + hex + "\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("wpa_passphrase"), std::string::npos);
    // One byte short is refused, not padded.
    c.rawKey = std::string(31, '\xab');
    EXPECT_EQ(BuildHostapdConfig(c, &text), ERROR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace qm::lnx
