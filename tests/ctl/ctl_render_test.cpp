// quillmoorctl's output: valid JSON whatever bytes the service passes on, terminal text with
// nothing that could upset a terminal, and stable columns.
#include "ctl/ctl_render.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace qm::ctl {
namespace {

// One input and its two outputs. The terminal form turns control bytes, backslashes and invalid
// bytes into visible \xNN text; the utf8 form replaces just the invalid bytes with U+FFFD and
// leaves controls for the JSON writer to escape.
struct TextCase {
    std::string bytes;
    std::string terminal;
    std::string utf8;
};

class CtlTexts : public ::testing::TestWithParam<TextCase> {};

// Both functions get the same bytes, so a row shows where their rules part: ESC is valid UTF-8 and
// passes the second one unchanged, while the first must write it out.
TEST_P(CtlTexts, EscapedForTerminalsAndJson) {
    EXPECT_EQ(TerminalText(GetParam().bytes), GetParam().terminal);
    EXPECT_EQ(Utf8WithReplacements(GetParam().bytes), GetParam().utf8);
}

// Each invalid byte gets its own replacement, so the three bytes ED A0 80 become three U+FFFD. C2
// 9B is valid UTF-8 for a control character, so it is escaped for the terminal yet kept in the
// utf8 form. A backslash becomes \x5c, or a name holding the four characters \x1b would look like
// an escaped byte. The literal is split before 31m because a hex escape takes in all the hex
// digits that follow, and the length 6 keeps the NUL inside its string.
INSTANTIATE_TEST_SUITE_P(
    Cases, CtlTexts,
    ::testing::Values(
        TextCase{"plain net", "plain net", "plain net"},
        TextCase{"Caf\xC3\xA9 \xE2\x98\x95", "Caf\xC3\xA9 \xE2\x98\x95",
                 "Caf\xC3\xA9 \xE2\x98\x95"},
        // Terminal controls: escape sequences, bell, line ends, DEL, C1 controls.
        TextCase{"a\x1B[2Jb", "a\\x1b[2Jb", "a\x1B[2Jb"},
        TextCase{"x\ny\r\x07\x7F", "x\\x0ay\\x0d\\x07\\x7f", "x\ny\r\x07\x7F"},
        TextCase{"\xC2\x9B"
                 "31m",
                 "\\xc2\\x9b31m",
                 "\xC2\x9B"
                 "31m"},
        TextCase{"back\\slash", "back\\x5cslash", "back\\slash"},
        // Bytes that are not UTF-8: lone, truncated, overlong, surrogates, beyond U+10FFFF.
        TextCase{"\xFF", "\\xff", "\xEF\xBF\xBD"}, TextCase{"ab\xC3", "ab\\xc3", "ab\xEF\xBF\xBD"},
        TextCase{"\xC0\xAF", "\\xc0\\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        TextCase{"\xED\xA0\x80", "\\xed\\xa0\\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        TextCase{"\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80",
                 "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        TextCase{std::string("nul\0in", 6), "nul\\x00in", std::string("nul\0in", 6)}));

TEST(CtlRender, StatusJsonHasTheFieldsAndTheExactNameBytes) {
    HotspotStatus s;
    s.state = "active";
    // The explicit length 7 is needed because a string built from a plain literal would stop at
    // the NUL after four bytes.
    s.name = std::string("Caf\xE9\0\"q", 7);  // Latin-1, a NUL and a quote
    s.maxClients = 8;
    s.interfaceName = "wlan0";
    s.clients = 2;
    // Parsing is itself a check: the library throws on text that is not valid JSON or not valid
    // UTF-8.
    const nlohmann::json parsed = nlohmann::json::parse(RenderStatus(s, true));
    EXPECT_EQ(parsed.at("state"), "active");
    // The single byte E9 becomes the three bytes of U+FFFD, so 7 bytes grow to 9; the NUL and the
    // quote come through the escaping unchanged.
    EXPECT_EQ(parsed.at("name"), std::string("Caf\xEF\xBF\xBD\0\"q", 9));
    // The hex form has two digits for each original byte, e9 and 00 included, so a reader can
    // recover a name that the replacement above has altered.
    EXPECT_EQ(parsed.at("name_hex"), "436166e9002271");
    EXPECT_EQ(parsed.at("max_clients"), 8);
    EXPECT_EQ(parsed.at("interface"), "wlan0");
    EXPECT_EQ(parsed.at("clients"), 2);
    // A status without radio details still has both fields, as an empty text and zero, so a JSON
    // reader finds the same keys either way.
    EXPECT_EQ(parsed.at("standard"), "");
    EXPECT_EQ(parsed.at("channel_width"), 0);
}

// The standard and width in use: in words in the text, as the service names them in JSON.
TEST(CtlRender, StatusSaysTheStandardAndWidth) {
    HotspotStatus s;
    s.state = "active";
    // An active hotspot whose standard is not known shows a dash. The search includes the label's
    // padding and the line end, so the column position is checked too.
    EXPECT_NE(RenderStatus(s, false).find("Radio:        -\n"), std::string::npos);
    s.air = {"802.11ac", 80};
    EXPECT_NE(RenderStatus(s, false).find("Radio:        Wi-Fi 5, 80 MHz\n"), std::string::npos)
        << RenderStatus(s, false);
    const nlohmann::json parsed = nlohmann::json::parse(RenderStatus(s, true));
    // JSON keeps the service's own 802.11ac and the bare number 80, while the text above has
    // turned them into Wi-Fi 5 and 80 MHz.
    EXPECT_EQ(parsed.at("standard"), "802.11ac");
    EXPECT_EQ(parsed.at("channel_width"), 80);
}

// What is shared: the connection, or that none is; only while the hotspot is active.
TEST(CtlRender, StatusSaysWhatIsShared) {
    // JSON tells three situations apart: a connection's name when one is shared, null when an
    // active hotspot shares none, and no field at all when it is idle.
    struct Case {
        const char* state;
        const char* sharedFrom;
        const char* line;
        bool field;            // "shared_from" in JSON
        nlohmann::json value;  // its value there
    };
    // The idle row still carries eth0 in sharedFrom. The state decides, so a name left in the
    // field must not be shown as shared.
    for (const Case& c :
         {Case{"active", "eth0", "Sharing:      eth0\n", true, "eth0"},
          Case{"active", "", "Sharing:      not sharing an Internet connection\n", true, nullptr},
          Case{"idle", "eth0", "Sharing:      -\n", false, nullptr}}) {
        SCOPED_TRACE(c.line);
        HotspotStatus s;
        s.state = c.state;
        s.sharedFrom = c.sharedFrom;
        EXPECT_NE(RenderStatus(s, false).find(c.line), std::string::npos) << RenderStatus(s, false);
        const nlohmann::json parsed = nlohmann::json::parse(RenderStatus(s, true));
        // Fatal on a mismatch, because the lookup below throws when the key is missing.
        ASSERT_EQ(parsed.contains("shared_from"), c.field);
        if (c.field) {
            EXPECT_EQ(parsed.at("shared_from"), c.value);
        }
    }
}

// Other firewalls' blockers: every field in JSON, and in text who, where, what and why, then
// each command that allows the traffic on a line of its own, escaped for the terminal.
TEST(CtlRender, StatusNamesTheFirewallsThatBlock) {
    HotspotStatus s;
    s.state = "active";
    // The second blocker has an escape sequence in its table name and no commands, so one status
    // covers both the escaping and the shorter text form.
    s.blockers = {{"nftables",
                   "inet",
                   "strict",
                   "gate",
                   "forwarding",
                   "policy drop",
                   {"nft insert rule inet strict gate iifname \"wlan0\" accept",
                    "nft insert rule inet strict gate oifname \"wlan0\" accept"}},
                  {"ufw", "ip", "filter\x1b[2J", "ufw-user-input", "DHCP", "policy drop", {}}};
    const nlohmann::json parsed = nlohmann::json::parse(RenderStatus(s, true));
    ASSERT_EQ(parsed.at("blockers").size(), 2u);
    const nlohmann::json& first = parsed.at("blockers")[0];
    EXPECT_EQ(first.at("owner"), "nftables");
    EXPECT_EQ(first.at("family"), "inet");
    EXPECT_EQ(first.at("table"), "strict");
    EXPECT_EQ(first.at("chain"), "gate");
    EXPECT_EQ(first.at("traffic"), "forwarding");
    EXPECT_EQ(first.at("reason"), "policy drop");
    EXPECT_EQ(first.at("commands"),
              nlohmann::json::array({"nft insert rule inet strict gate iifname \"wlan0\" accept",
                                     "nft insert rule inet strict gate oifname \"wlan0\" accept"}));
    // Without commands the field is an empty array, not null and not left out, so a reader can
    // loop over it without a test.
    EXPECT_EQ(parsed.at("blockers")[1].at("commands"), nlohmann::json::array());

    const std::string text = RenderStatus(s, false);
    // One search for the whole block fixes the order and indentation of its lines. The ufw entry
    // follows straight after the last nft command and has no "to allow it:" line, since it has no
    // commands to list.
    EXPECT_NE(text.find("Blocked by:   2 firewall rules\n"
                        "  nftables: table inet strict, chain gate stops forwarding (policy drop)\n"
                        "    to allow it:\n"
                        "      nft insert rule inet strict gate iifname \"wlan0\" accept\n"
                        "      nft insert rule inet strict gate oifname \"wlan0\" accept\n"
                        "  ufw: table ip filter\\x1b[2J, chain ufw-user-input stops DHCP "
                        "(policy drop)\n"),
              std::string::npos)
        << text;
    // Looks through the whole output for a raw ESC, which the search above would not notice
    // outside its own block.
    EXPECT_EQ(text.find('\x1b'), std::string::npos);

    // With nothing blocking, the text says so in words and does not drop the line; JSON gives an
    // empty array.
    s.blockers.clear();
    EXPECT_EQ(nlohmann::json::parse(RenderStatus(s, true)).at("blockers"), nlohmann::json::array());
    EXPECT_NE(RenderStatus(s, false).find("Blocked by:   no other firewall\n"), std::string::npos);
}

TEST(CtlRender, ClientsJsonStaysValidWhateverAClientCallsItself) {
    // A row holds MAC, IP, name, join time in microseconds since 1970, then signal, received and
    // sent bytes, each of which can be empty.
    std::vector<ClientRow> rows = {
        {"02:11:22:33:44:06", "192.168.137.20", "phone", 1700000000000000, {}, {}, {}},
        {"02:11:22:33:44:07", "", "\xFF\x1B[31mevil", 0, {}, {}, {}}};
    const nlohmann::json parsed = nlohmann::json::parse(RenderClients(rows, true));
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[0].at("mac"), "02:11:22:33:44:06");
    EXPECT_EQ(parsed[0].at("ip"), "192.168.137.20");
    EXPECT_EQ(parsed[0].at("name"), "phone");
    // 1700000000000000 microseconds are 1700000000 seconds, which is this UTC time.
    EXPECT_EQ(parsed[0].at("joined"), "2023-11-14T22:13:20Z");
    // The invalid FF is replaced, but ESC is kept: JSON writes it as an escape, and parsing turns
    // it back into the byte.
    EXPECT_EQ(parsed[1].at("name"), "\xEF\xBF\xBD\x1B[31mevil");
    // A join time of 0 means not known, so it gives an empty text and not the first second of
    // 1970.
    EXPECT_EQ(parsed[1].at("joined"), "");
    EXPECT_EQ(nlohmann::json::parse(RenderClients({}, true)), nlohmann::json::array());
}

TEST(CtlRender, ConnectionsJsonAndText) {
    // The fields are id, name, device, type, status and role. The JSON media word is worked out
    // from the type: ethernet gives lan and mobile gives phone.
    std::vector<ConnectionRow> rows = {
        {"eth0", "Ethernet", "Intel", "ethernet", "connected", "public"},
        {"ppp0", "Dial-up", "Modem", "mobile", "disconnected", "none"}};
    const nlohmann::json parsed = nlohmann::json::parse(RenderConnections(rows, true));
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[0].at("id"), "eth0");
    EXPECT_EQ(parsed[0].at("name"), "Ethernet");
    EXPECT_EQ(parsed[0].at("status"), "connected");
    EXPECT_EQ(parsed[0].at("role"), "public");
    EXPECT_EQ(parsed[0].at("device"), "Intel");
    EXPECT_EQ(parsed[0].at("media"), "lan");
    EXPECT_EQ(parsed[0].at("type"), "ethernet");
    EXPECT_EQ(parsed[1].at("status"), "disconnected");
    EXPECT_EQ(parsed[1].at("media"), "phone");
    // The text leaves out device, media and type. A column is as wide as its longest cell plus two
    // spaces, so STATUS takes 14 characters because of "disconnected", and the last column has no
    // padding.
    EXPECT_EQ(RenderConnections(rows, false),
              "ID    NAME      STATUS        ROLE\n"
              "eth0  Ethernet  connected     public\n"
              "ppp0  Dial-up   disconnected  none\n");
}

// The accented name has five bytes but four characters, the width of the heading NAME. Padding by
// bytes would make the column five wide and push the later headings out of line.
TEST(CtlRender, TextColumnsCountCharactersNotBytes) {
    std::vector<ClientRow> rows = {
        {"02:11:22:33:44:06", "192.168.137.20", "Caf\xC3\xA9", 0, {}, {}, {}},
        {"02:11:22:33:44:07", "192.168.137.3", "x", 0, {}, {}, {}}};
    EXPECT_EQ(
        RenderClients(rows, false),
        "MAC                IP              NAME  JOINED  CONNECTED  SIGNAL  RECEIVED  SENT\n"
        "02:11:22:33:44:06  192.168.137.20  Caf\xC3\xA9  -       -          -       -         -\n"
        "02:11:22:33:44:07  192.168.137.3   x     -       -          -       -         -\n");
    // The text form gives a sentence where a table would have nothing but headings; the JSON form
    // stays an empty array for the same input.
    EXPECT_EQ(RenderClients({}, false), "No clients.\n");
}

// The link's values: counted from the join time to "now", given where the radio gave them,
// null (JSON) or "-" (text) where it did not.
TEST(CtlRender, ClientsWithTheirLinks) {
    constexpr std::uint64_t kJoined = 1700000000000000;  // 2023-11-14T22:13:20Z
    // 5ULL << 30 is 5368709120, more than 32 bits hold, so a narrower counter anywhere on the way
    // to the output would show here.
    ClientRow full{"02:11:22:33:44:06", "192.168.137.20", "phone", kJoined, -47, 1536, 5ULL << 30};
    ClientRow bare{
        "02:11:22:33:44:07", "", "", kJoined + 3'600'000'000, {}, {}, {}};  // an hour later
    // Joins 9000 seconds after the first client and so later than now, as can happen when the
    // clock is set back.
    ClientRow future{"02:11:22:33:44:08", "", "", kJoined + 9'000'000'000, {}, {}, {}};
    // The extra 0.4 seconds show that the duration is cut to whole seconds: 3725.4 gives 3725.
    const std::uint64_t now = kJoined + 3'725'400'000;  // 1h02m05.4s after the first
    const std::vector<ClientRow> rows = {full, bare, future};

    const nlohmann::json parsed = nlohmann::json::parse(RenderClients(rows, true, now));
    ASSERT_EQ(parsed.size(), 3u);
    EXPECT_EQ(parsed[0].at("connected_seconds"), 3725);
    EXPECT_EQ(parsed[0].at("signal_dbm"), -47);
    EXPECT_EQ(parsed[0].at("rx_bytes"), 1536);
    EXPECT_EQ(parsed[0].at("tx_bytes"), 5ULL << 30);
    // This client joined 3600 seconds after the first, so 3725.4 - 3600 leaves 125 whole seconds,
    // shown as 2m05s in the text.
    EXPECT_EQ(parsed[1].at("connected_seconds"), 125);
    for (const char* field : {"signal_dbm", "rx_bytes", "tx_bytes"}) {
        EXPECT_TRUE(parsed[1].at(field).is_null()) << field;
    }
    // The times are unsigned, so subtracting a later join time would wrap round to a huge number;
    // the result has to be null instead.
    EXPECT_TRUE(parsed[2].at("connected_seconds").is_null());  // a clock that went back

    // The future client keeps its JOINED time and loses just CONNECTED. An unknown IP or name is a
    // dash here, so no cell is blank.
    EXPECT_EQ(RenderClients(rows, false, now),
              "MAC                IP              NAME   JOINED                CONNECTED  "
              "SIGNAL   RECEIVED  SENT\n"
              "02:11:22:33:44:06  192.168.137.20  phone  2023-11-14T22:13:20Z  1h02m05s   "
              "-47 dBm  1.5 KiB   5.0 GiB\n"
              "02:11:22:33:44:07  -               -      2023-11-14T23:13:20Z  2m05s      "
              "-        -         -\n"
              "02:11:22:33:44:08  -               -      2023-11-15T00:43:20Z  -          "
              "-        -         -\n");
}

// One number is read both as seconds and as bytes, so a row tests the two functions at once.
struct AmountCase {
    std::uint64_t value;
    const char* duration;
    const char* bytes;
};

class CtlAmounts : public ::testing::TestWithParam<AmountCase> {};

TEST_P(CtlAmounts, DurationsAndByteCounts) {
    EXPECT_EQ(DurationText(GetParam().value), GetParam().duration);
    EXPECT_EQ(ByteText(GetParam().value), GetParam().bytes);
}

// A duration shows seconds up to a day and drops them from there on: 1048575 is 12 days, 3 hours,
// 16 minutes and 15 seconds and prints as 12d03h16m. Parts after the first have two digits, so
// 3600 gives 1h00m00s. Bytes are exact below 1024 and have one decimal above it. 1048575 bytes are
// 1023.999 KiB, which rounds to 1024.0 and so moves up to 1.0 MiB. The last row is the largest
// 64-bit value.
INSTANTIATE_TEST_SUITE_P(
    Cases, CtlAmounts,
    ::testing::Values(AmountCase{0, "0s", "0 B"}, AmountCase{59, "59s", "59 B"},
                      AmountCase{60, "1m00s", "60 B"}, AmountCase{1023, "17m03s", "1023 B"},
                      AmountCase{1024, "17m04s", "1.0 KiB"}, AmountCase{3599, "59m59s", "3.5 KiB"},
                      AmountCase{3600, "1h00m00s", "3.5 KiB"},
                      AmountCase{86399, "23h59m59s", "84.4 KiB"},
                      AmountCase{86400, "1d00h00m", "84.4 KiB"},
                      // Just below a unit, rounding would print "1024.0 KiB".
                      AmountCase{1048575, "12d03h16m", "1.0 MiB"},
                      AmountCase{18446744073709551615ULL, "213503982334601d07h00m", "16.0 EiB"}));

TEST(CtlRender, WordsForTheTypesAndTimes) {
    EXPECT_EQ(MediaWord("wifi"), "lan");
    EXPECT_EQ(MediaWord("vpn"), "tunnel");
    // A type the table of words does not know gives "unknown" rather than an empty text or an
    // error.
    EXPECT_EQ(MediaWord("satellite"), "unknown");
    EXPECT_EQ(UtcTime(0), "");
    // 86400000000 microseconds are one day. The 999999 added are just under a second and must be
    // dropped, not rounded up.
    EXPECT_EQ(UtcTime(86400000000ull + 999999), "1970-01-02T00:00:00Z");
}

}  // namespace
}  // namespace qm::ctl
