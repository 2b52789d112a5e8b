/*
 * Checks the hostapd event parser and the address parser with tables of literal lines. Accepted
 * lines are compared by kind, level and, for station events, address; refused ones have to come
 * back as kUnknown. The address parser is also tested directly, including that a refusal leaves
 * its output alone. The tests share nothing but a constant address, so they can run in any order.
 */
#include "platform/linux/hostapd/hostapd_event.h"

#include <gtest/gtest.h>

#include <string>

namespace qm::lnx {
namespace {

using Kind = HostapdEventKind;
// The address in the station lines of the first table; upper and lower case spellings both have to
// give these bytes.
constexpr std::array<std::uint8_t, 6> kMac = {0xfe, 0x94, 0x27, 0x13, 0xe9, 0x51};

TEST(HostapdEventTest, RecognisesTheEventsWeUse) {
    struct Case {
        std::string line;
        Kind kind;
        int level;
        bool hasMac;
    } cases[] = {
        {"<3>AP-STA-CONNECTED fe:94:27:13:e9:51", Kind::kStaConnected, 3, true},
        {"<3>AP-STA-CONNECTED FE:94:27:13:E9:51 keyid=home", Kind::kStaConnected, 3, true},
        {"<3>AP-STA-CONNECTED fe:94:27:13:e9:51 p2p_dev_addr=00:00:00:00:00:00",
         Kind::kStaConnected, 3, true},
        {"<3>AP-STA-DISCONNECTED fe:94:27:13:e9:51", Kind::kStaDisconnected, 3, true},
        {"<3>AP-STA-DISCONNECTED fe:94:27:13:e9:51\n", Kind::kStaDisconnected, 3, true},
        {"<3>AP-ENABLED ", Kind::kApEnabled, 3, false},
        {"<3>AP-ENABLED", Kind::kApEnabled, 3, false},
        {"<2>AP-DISABLED ", Kind::kApDisabled, 2, false},
        {"<2>CTRL-EVENT-TERMINATING ", Kind::kTerminating, 2, false},
        {"<123>AP-ENABLED", Kind::kApEnabled, 123, false},
    };
    for (const Case& c : cases) {
        const HostapdEvent e = ParseHostapdEvent(c.line);
        EXPECT_EQ(e.kind, c.kind) << c.line;
        EXPECT_EQ(e.level, c.level) << c.line;
        // Lines without a station say nothing about mac, so it is not compared for them.
        if (c.hasMac) {
            EXPECT_EQ(e.mac, kMac) << c.line;
        }
    }
}

TEST(HostapdEventTest, EverythingElseIsUnknown) {
    // The two entries built with length 38 contain a NUL: 3 + 16 + 1 + 17 = 37 visible characters
    // plus the NUL. Without the explicit length the string would end at the NUL, and the first of
    // them would become a valid line.
    const std::string lines[] = {
        "",
        "<",
        "<>",
        "<3>",
        "3>AP-ENABLED",
        "<3AP-ENABLED",
        "<x>AP-ENABLED",
        "<1234>AP-ENABLED",
        " <3>AP-ENABLED",
        "AP-STA-CONNECTED fe:94:27:13:e9:51",
        // Names that merely contain or begin like ours.
        "<3>CTRL-EVENT-EAP-STARTED fe:94:27:13:e9:51",
        "<3>AP-STA-CONNECTED-EXTRA fe:94:27:13:e9:51",
        "<3>AP-STA-POSSIBLE-PSK-MISMATCH fe:94:27:13:e9:51",
        "<3>AP-ENABLEDX",
        "<3>XAP-ENABLED",
        "<3>ap-enabled",
        "<3>AP-STA-CONNECTED  fe:94:27:13:e9:51",
        // Station events need exactly one well-formed address.
        "<3>AP-STA-CONNECTED",
        "<3>AP-STA-CONNECTED ",
        "<3>AP-STA-CONNECTED fe:94:27:13:e9",
        "<3>AP-STA-CONNECTED fe:94:27:13:e9:51:00",
        "<3>AP-STA-CONNECTED fe-94-27-13-e9-51",
        "<3>AP-STA-CONNECTED fe:94:27:13:e9:5g",
        "<3>AP-STA-CONNECTED fe:94:27:13:e9:51x",
        "<3>AP-STA-CONNECTED fe:94:27:13:e9:51\tkeyid=1",
        std::string("<3>AP-STA-CONNECTED fe:94:27:13:e9:51\0", 38),
        std::string("<3>AP-STA\0-CONNECTED fe:94:27:13:e9:51", 38),
        "<3>AP-STA-DISCONNECTED \xff\xff:94:27:13:e9:51",
        "<3>AP-STA-CONNECTED " + std::string(4000, 'f'),
    };
    for (const std::string& line : lines) {
        EXPECT_EQ(ParseHostapdEvent(line).kind, Kind::kUnknown) << line;
    }
}

TEST(HostapdEventTest, ColonMac) {
    std::array<std::uint8_t, 6> mac{};
    EXPECT_TRUE(ParseColonMac("00:11:22:aa:BB:ff", &mac));
    EXPECT_EQ(mac, (std::array<std::uint8_t, 6>{0x00, 0x11, 0x22, 0xaa, 0xbb, 0xff}));
    // Cleared after the successful parse, so that the check after the loop can tell whether a
    // refused text wrote anything.
    mac = {};
    // Several of these are 17 characters long like a valid address, for example
    // "0:11:22:aa:bb:ff0", so a check of the length alone would not refuse them.
    for (const char* bad : {"", "00:11:22:aa:bb", "00:11:22:aa:bb:ff:", "0:11:22:aa:bb:ff0",
                            "00.11.22.aa.bb.ff", "0x:11:22:aa:bb:ff", " 0:11:22:aa:bb:ff"}) {
        EXPECT_FALSE(ParseColonMac(bad, &mac)) << bad;
    }
    EXPECT_EQ(mac, (std::array<std::uint8_t, 6>{}));
}

}  // namespace
}  // namespace qm::lnx
