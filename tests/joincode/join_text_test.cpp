// The joining text: exact texts for the format's rules, refusals, and reading texts back.
#include "joincode/join_text.h"

#include <gtest/gtest.h>

#include <string>

#include "util/text.h"

namespace {

using joincode::BuildJoinText;
using joincode::JoinFields;
using joincode::JoinTextError;
using joincode::ParseJoinText;

// The name and key go in as UTF-16; the expected text is compared as UTF-8 bytes.
struct TextCase {
    const char* what;
    std::u16string name;
    std::u16string key;
    std::string expected;
};

// A name or key made of hex digits gets quotes so that it is read as text. The exception is a key
// of 64 hex digits: WPA takes that length as the raw key, so it has to stay bare.
TEST(JoinText, WritesEachRuleOfTheFormat) {
    // Values that start and end with a quote are wrapped in another pair, with the inner quotes
    // escaped: "q" becomes "\"q\"". The key 12345678" only ends with one, so it is escaped but not
    // wrapped. CAFE is quoted as hex, while CAFG is not, because of the G.
    const TextCase cases[] = {
        {"plain", u"Quillmoor", u"secret-key", "WIFI:T:WPA;S:Quillmoor;P:secret-key;;"},
        {"every special character escaped", u"a\\b;c,d:e\"f", u"k\\;,:\"12345",
         "WIFI:T:WPA;S:a\\\\b\\;c\\,d\\:e\\\"f;P:k\\\\\\;\\,\\:\\\"12345;;"},
        {"spaces kept", u"  two  ", u" key with spaces ",
         "WIFI:T:WPA;S:  two  ;P: key with spaces ;;"},
        {"hex-looking name and key quoted", u"CAFE", u"0123456789abcdef",
         "WIFI:T:WPA;S:\"CAFE\";P:\"0123456789abcdef\";;"},
        {"digits only count as hex", u"1234", u"87654321",
         "WIFI:T:WPA;S:\"1234\";P:\"87654321\";;"},
        {"raw 64-digit key stays bare", u"net",
         u"00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff",
         "WIFI:T:WPA;S:net;P:00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff;;"},
        {"64 hex digits as a name are quoted", u"00112233445566778899aabbccddeeff", u"password",
         "WIFI:T:WPA;S:\"00112233445566778899aabbccddeeff\";P:password;;"},
        {"a value in quotes keeps them", u"\"q\"", u"\"quoted!\"",
         "WIFI:T:WPA;S:\"\\\"q\\\"\";P:\"\\\"quoted!\\\"\";;"},
        {"a lone quote", u"\"", u"12345678\"", "WIFI:T:WPA;S:\"\\\"\";P:12345678\\\";;"},
        {"not hex: one letter past f", u"CAFG", u"abcdefgh", "WIFI:T:WPA;S:CAFG;P:abcdefgh;;"},
        {"UTF-8", u"Caf\u00e9 \u2615", u"cl\u00e9-secr\u00e8te",
         "WIFI:T:WPA;S:Caf\xc3\xa9 \xe2\x98\x95;P:cl\xc3\xa9-secr\xc3\xa8te;;"},
        {"surrogate pair", u"Go \U0001F680", u"password",
         "WIFI:T:WPA;S:Go \xf0\x9f\x9a\x80;P:password;;"},
    };
    for (const TextCase& c : cases) {
        // Filled beforehand, so a builder that appended instead of replacing would fail.
        std::string text = "left over";
        EXPECT_EQ(BuildJoinText(c.name, c.key, &text), JoinTextError::None) << c.what;
        EXPECT_EQ(text, c.expected) << c.what;
    }
}

TEST(JoinText, RefusesWhatNoReaderCanJoin) {
    const struct {
        const char* what;
        std::u16string name;
        std::u16string key;
        JoinTextError error;
    } cases[] = {
        {"empty name", u"", u"password", JoinTextError::EmptyName},
        {"empty key", u"net", u"", JoinTextError::EmptyKey},
        {"both empty: the name first", u"", u"", JoinTextError::EmptyName},
        {"lone high surrogate in the name", std::u16string(u"ab") + char16_t(0xD83D), u"password",
         JoinTextError::InvalidName},
        {"lone low surrogate in the key", u"net",
         std::u16string(u"pass") + char16_t(0xDE80) + u"word", JoinTextError::InvalidKey},
        {"swapped pair", std::u16string{char16_t(0xDE80), char16_t(0xD83D)}, u"password",
         JoinTextError::InvalidName},
        {"NUL in the name", std::u16string(u"a\0b", 3), u"password", JoinTextError::InvalidName},
        {"NUL in the key", u"net", std::u16string(u"pass\0word", 9), JoinTextError::InvalidKey},
    };
    for (const auto& c : cases) {
        std::string text = "left over";
        EXPECT_EQ(BuildJoinText(c.name, c.key, &text), c.error) << c.what;
        // The old content must go on refusal too, so that a caller who overlooks the error has no
        // stale text to show.
        EXPECT_TRUE(text.empty()) << c.what;
        EXPECT_FALSE(joincode::DescribeJoinTextError(c.error).empty()) << c.what;
    }
    EXPECT_TRUE(joincode::DescribeJoinTextError(JoinTextError::None).empty());
}

TEST(JoinText, ReadsBackWhatItWrites) {
    const std::u16string specials63 = [] {
        std::u16string key;
        // Adds five characters a round: 13 rounds give 65, cut to 63, the longest WPA passphrase.
        // Each one is escaped, so the key takes 126 characters in the text.
        while (key.size() < 63) {
            key += u"\\;,:\"";
        }
        key.resize(63);
        return key;
    }();
    // Values made of the format's own delimiters must not end a field early or start another one.
    // The name of 16 non-ASCII letters takes 32 bytes in UTF-8, the most a network name can have.
    const struct {
        std::u16string name;
        std::u16string key;
    } cases[] = {
        {u"a\\b;c,d:e\"f", u"p\\;,:\"ssword"},
        {u"  lead and trail  ", u"  spaced key  "},
        {u"\"", u"\"\"\"\"\"\"\"\""},
        {u"\"\"", u"\"12345678\""},
        {u";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;", specials63},
        {u"CAFE", u"deadbeef"},
        {u"WIFI:S:x;;", u"P:y;;T:nopass;"},
        {u"\u00c4\u00d6\u00dc\u00e4\u00f6\u00fc\u00df\u00c4\u00d6\u00dc\u00e4\u00f6\u00fc\u00df"
         u"\u00c4"
         u"\u00d6",
         u"\u043a\u043b\u044e\u0447-\u043a\u043b\u044e\u0447"},
        {u"\\", u"\\\\\\\\\\\\\\\\"},
    };
    for (const auto& c : cases) {
        std::string text;
        ASSERT_EQ(BuildJoinText(c.name, c.key, &text), JoinTextError::None);
        JoinFields fields;
        ASSERT_TRUE(ParseJoinText(text, &fields)) << text;
        EXPECT_EQ(fields.type, "WPA") << text;
        // The reader returns UTF-8, so the fields are converted before the comparison.
        EXPECT_EQ(qm::Utf8ToUtf16(fields.name), c.name) << text;
        EXPECT_EQ(qm::Utf8ToUtf16(fields.key), c.key) << text;
        EXPECT_FALSE(fields.hidden);
    }
}

TEST(JoinText, ReaderTakesFieldsInAnyOrderAndRefusesBrokenTexts) {
    JoinFields fields;
    // The quotes around 1234 belong to the format, so the key comes back as four characters. The
    // reader also takes WEP, though the texts built in these tests are all WPA.
    ASSERT_TRUE(ParseJoinText("WIFI:S:home;H:true;P:\"1234\";T:WEP;;", &fields));
    EXPECT_EQ(fields.type, "WEP");
    EXPECT_EQ(fields.name, "home");
    EXPECT_EQ(fields.key, "1234");
    EXPECT_TRUE(fields.hidden);

    // One semicolon closes the last field and another closes the text. In the row with the escaped
    // one, the first semicolon joins the value and the second closes the field, which leaves none
    // to close the text.
    const char* broken[] = {
        "",
        "WIFI",
        "wifi:S:home;;",            // the prefix is case-sensitive
        "WIFI:T:WPA;P:password;;",  // no name
        "WIFI:S:home;P:pass",       // field not closed
        "WIFI:S:home;",             // whole text not closed
        "WIFI:S:home\\;;",          // the escaped ';' belongs to the value
        "WIFI:Shome;;",             // no ':' after the tag
        "MECARD:N:x;;",
    };
    for (const char* text : broken) {
        EXPECT_FALSE(ParseJoinText(text, &fields)) << text;
    }
}

}  // namespace
