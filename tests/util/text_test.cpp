/*
 * Checks printf-style formatting into a bounded UTF-16 buffer and the conversions between UTF-8
 * and UTF-16. Formatting reports through an HRESULT and keeps the part that fits, while the
 * conversions replace malformed input with U+FFFD instead of failing.
 */
#include "util/text.h"

#include <gtest/gtest.h>

namespace {

using qm::FormatBounded;
using qm::U16;

TEST(BoundedFormat, FormatsTheProgramsPatterns) {
    // Starts as a failure, so that S_OK below must have been written by the call.
    HRESULT hr = E_FAIL;
    EXPECT_EQ(FormatBounded(256, &hr, u"%s. Error code %x.", u"Failed to stop", QM_E_INVALID_STATE),
              u"Failed to stop. Error code 8007139f.");
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(FormatBounded(1024, &hr, u"[%02d/%02d/%04d:%02d:%2d:%02d] %ws", 11, 23, 2015, 18, 4,
                            9, u"text"),
              u"[11/23/2015:18: 4:09] text");
    // The width is a minimum that counts the sign: -1 already fills two places, so neither zero
    // nor space is added.
    EXPECT_EQ(FormatBounded(64, &hr, u"[%02d:%2d]", -1, -1), u"[-1:-1]");
    EXPECT_EQ(FormatBounded(64, &hr, u"%d %u %X %c %% %-4d|", -42, 7u, 0xABu, u'Z', 5),
              u"-42 7 AB Z % 5   |");
}

TEST(BoundedFormat, AResultThatDoesNotFitIsCutAndFails) {
    HRESULT hr = S_OK;
    // Exactly fits: 9 characters plus the terminator in 10.
    EXPECT_EQ(FormatBounded(10, &hr, u"%s", u"123456789"), u"123456789");
    EXPECT_EQ(hr, S_OK);
    // Ten characters and the terminator need 11 places, so the tenth character is cut.
    EXPECT_EQ(FormatBounded(10, &hr, u"%s", u"1234567890"), u"123456789");
    EXPECT_EQ(hr, STRSAFE_E_INSUFFICIENT_BUFFER);
    // Room for the terminator alone; the initial x shows that it really gets written.
    char16_t one[1] = {u'x'};
    EXPECT_EQ(qm::StringCchPrintf(one, 1, u"abc"), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(one[0], u'\0');
    EXPECT_EQ(qm::StringCchPrintf(nullptr, 0, u"abc"), STRSAFE_E_INVALID_PARAMETER);
}

TEST(Utf8, InvalidBytesBecomeReplacementCharacters) {
    struct Case {
        std::string in;
        std::u16string out;
    };
    const Case cases[] = {
        {"plain", u"plain"},
        {"caf\xC3\xA9", u"caf\u00E9"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"a\xFF"
         "b",
         u"a\uFFFDb"},
        {"\xC3", u"\uFFFD"},                        // truncated sequence
        {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},    // overlong form
        {"\xED\xA0\x80x", u"\uFFFD\uFFFD\uFFFDx"},  // encoded surrogate
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qm::Utf8ToUtf16(c.in), c.out) << c.in;
    }
    EXPECT_EQ(qm::Utf16ToUtf8(u"caf\u00E9 \U0001F600"), "caf\xC3\xA9 \xF0\x9F\x98\x80");
    // A high surrogate with no partner has no UTF-8 form and becomes U+FFFD, the bytes EF BF BD.
    EXPECT_EQ(qm::Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

}  // namespace
