/*
 * Checks that ParseDeviceMac accepts six hex pairs joined by one kind of separator, refuses group
 * and all-zero addresses, and leaves its output alone on refusal. The table goes through the 8-bit
 * and the UTF-16 overloads, and a second test sends MacColonText's output back through the parser.
 */
#include "clients/mac_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(DeviceMac, TakesOnlyOneDevicesAddressInEitherForm) {
    struct Case {
        std::string text;
        std::optional<MacAddress> mac;
    };
    const MacAddress sample{0x02, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
    // Case of the digits does not matter, but length and position do: "2:1a:2b:3c:4d:5e0" has the
    // right 17 characters and still fails because its colons are one place early. Space or a line
    // end around the address is not trimmed.
    const Case cases[] = {
        {"02:1a:2b:3c:4d:5e", sample},
        {"02:1A:2B:3C:4D:5E", sample},
        {"02-1A-2B-3C-4D-5E", sample},        // the window's form
        {"02:1a-2b:3c:4d:5e", std::nullopt},  // mixed separators
        {"02:1a:2b:3c:4d", std::nullopt},     // five pairs
        {"02:1a:2b:3c:4d:5e:6f", std::nullopt},
        {"02:1a:2b:3c:4d:5", std::nullopt},   // a digit missing
        {"2:1a:2b:3c:4d:5e0", std::nullopt},  // right length, pairs out of step
        {"021a2b3c4d5e", std::nullopt},       // no separators
        {" 02:1a:2b:3c:4d:5e", std::nullopt},
        {"02:1a:2b:3c:4d:5e ", std::nullopt},
        {"02:1a:2b:3c:4d:5g", std::nullopt},
        {"02.1a.2b.3c.4d.5e", std::nullopt},
        {"02:1a:2b:3c:4d:5e\n", std::nullopt},
        {"ff:ff:ff:ff:ff:ff", std::nullopt},  // broadcast
        {"01:00:5e:00:00:01", std::nullopt},  // multicast
        {"00:00:00:00:00:00", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No row expects these nines, so a refused parse that wrote even one byte shows in the
        // comparison with the same nines below.
        MacAddress mac{9, 9, 9, 9, 9, 9};
        const bool ok = ParseDeviceMac(c.text, &mac);
        EXPECT_EQ(ok, c.mac.has_value());
        EXPECT_EQ(mac, c.mac.value_or(MacAddress{9, 9, 9, 9, 9, 9}));
        // The UTF-16 form reads the same.
        const std::u16string wide(c.text.begin(), c.text.end());
        MacAddress fromWide{};
        // The texts are ASCII, so copying char by char into UTF-16 keeps their meaning and both
        // overloads must agree.
        EXPECT_EQ(ParseDeviceMac(wide, &fromWide), ok);
    }
}

TEST(DeviceMac, ColonTextReadsBack) {
    // The bytes 0x0b and 0x00 need a leading zero in the text; without it the pairs would fall out
    // of step and the parse below would fail.
    const MacAddress mac{0xa0, 0x0b, 0xff, 0x10, 0x00, 0xee};
    EXPECT_EQ(MacColonText(mac), "a0:0b:ff:10:00:ee");
    MacAddress back{};
    ASSERT_TRUE(ParseDeviceMac(MacColonText(mac), &back));
    EXPECT_EQ(back, mac);
}

}  // namespace
