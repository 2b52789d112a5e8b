// GUIDs in registry form, as the service names adapters and connections.
#include "remote/guid_text.h"

#include <gtest/gtest.h>

namespace qm::remote {
namespace {

// The last eight bytes print in two groups, two and then six: B3 1D becomes B31D, the rest
// 00DD010662DA. Parsing the result must give the same GUID back.
TEST(GuidText, FormatsInRegistryForm) {
    const qm::Guid guid{
        0x6B29FC40, 0xCA47, 0x1067, {0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA}};
    EXPECT_EQ(FormatGuid(guid), "{6B29FC40-CA47-1067-B31D-00DD010662DA}");
    qm::Guid back;
    ASSERT_TRUE(ParseGuid(FormatGuid(guid), &back));
    EXPECT_EQ(back, guid);
}

TEST(GuidText, ParsesEitherCaseWithOrWithoutBraces) {
    const qm::Guid expected{
        0x0E5DA4B8, 0x7C35, 0x5E0A, {0x9F, 0x3B, 0x6A, 0x2D, 0x1C, 0x4E, 0x8F, 0x01}};
    for (const char* text :
         {"{0E5DA4B8-7C35-5E0A-9F3B-6A2D1C4E8F01}", "0e5da4b8-7c35-5e0a-9f3b-6a2d1c4e8f01"}) {
        qm::Guid guid;
        ASSERT_TRUE(ParseGuid(text, &guid)) << text;
        EXPECT_EQ(guid, expected) << text;
    }
}

// Most entries are one slip away from a valid text: a missing or doubled brace, a digit too few or
// too many, a G among the digits. The one with the moved hyphen still has 36 characters, so
// checking the length alone would accept it.
TEST(GuidText, RefusesAnythingElse) {
    for (const char* text :
         {"", "{}", "{0E5DA4B8-7C35-5E0A-9F3B-6A2D1C4E8F01", "0E5DA4B8-7C35-5E0A-9F3B-6A2D1C4E8F0",
          "0E5DA4B8-7C35-5E0A-9F3B-6A2D1C4E8F011", "0E5DA4B87C35-5E0A-9F3B-6A2D1C4E8F01-",
          "0E5DA4B8-7C35-5E0A-9F3B-6A2D1C4E8FG1", "{0E5DA4B8-7C35-5E0A-9F3B-6A2D1C4E8F01}}"}) {
        qm::Guid guid;
        EXPECT_FALSE(ParseGuid(text, &guid)) << text;
    }
}

}  // namespace
}  // namespace qm::remote
