/*
 * Checks the text forms that values take on the bus: GUIDs and state names in both directions, MAC
 * addresses as output only. The readers return false for text they refuse and leave the caller's
 * value alone.
 */
#include "service/api/bus_values.h"

#include <gtest/gtest.h>

namespace qm::bus {
namespace {

TEST(BusValues, GuidsGoAsRegistryTextAndComeBack) {
    const Guid guid{0x6B1A52D0, 0x1E4C, 0x4F0B, {0x9A, 0x31, 0x5C, 0x02, 0x8E, 0x44, 0x10, 0x0A}};
    EXPECT_EQ(GuidText(guid), "{6B1A52D0-1E4C-4F0B-9A31-5C028E44100A}");
    Guid back;
    // Lower-case digits are read too, although GuidText writes capitals.
    ASSERT_TRUE(GuidFromText("{6b1a52d0-1e4c-4f0b-9a31-5c028e44100a}", &back));
    EXPECT_EQ(back, guid);

    const char* refused[] = {
        "",
        "6B1A52D0-1E4C-4F0B-9A31-5C028E44100A",     // no braces
        "{6B1A52D0-1E4C-4F0B-9A31-5C028E44100}",    // one digit short
        "{6B1A52D0-1E4C-4F0B-9A31-5C028E44100AB}",  // one too many
        "{6B1A52D0+1E4C-4F0B-9A31-5C028E44100A}",   // not a dash
        "{6B1A52D0-1E4C-4F0B-9A31-5C028E44100G}",   // not hex
        "{6B1A52D0-1E4C-4F0B-9A315-C028E44100A}",   // dash out of place
    };
    for (const char* text : refused) {
        Guid untouched = guid;
        EXPECT_FALSE(GuidFromText(text, &untouched)) << text;
        EXPECT_EQ(untouched, guid) << text;
    }
}

TEST(BusValues, StatesAndMacsAsText) {
    const char* names[] = {"unavailable", "idle", "active"};
    // The numbers 0 to 2 index the names; 3 and -1, just outside, give null.
    for (std::int32_t i = 0; i < 3; ++i) {
        EXPECT_STREQ(StateName(i), names[i]);
        std::int32_t back = -1;
        EXPECT_TRUE(StateFromName(names[i], &back));
        EXPECT_EQ(back, i);
    }
    EXPECT_EQ(StateName(3), nullptr);
    EXPECT_EQ(StateName(-1), nullptr);
    // 7 is no state's number, so any write by the refused call would show. The capital A alone
    // makes "Active" unknown.
    std::int32_t untouched = 7;
    EXPECT_FALSE(StateFromName("Active", &untouched));
    EXPECT_EQ(untouched, 7);
    // Each byte becomes two lower-case digits, so 0x0b keeps its leading zero.
    EXPECT_EQ(MacText({0x00, 0x1a, 0xFF, 0x0b, 0x10, 0xee}), "00:1a:ff:0b:10:ee");
}

}  // namespace
}  // namespace qm::bus
