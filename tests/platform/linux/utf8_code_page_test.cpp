/*
 * Checks Utf8CodePage in both directions between UTF-16 and UTF-8. Its two methods are called in
 * the manner of the Windows functions of the same names: they return a count, or 0 with the reason
 * in `error`. Each table drives valid text and broken sequences through them, and separate calls
 * cover the terminator, a short buffer and bad arguments.
 */
#include "platform/linux/code_page/utf8_code_page.h"

#include <gtest/gtest.h>

#include <string>

namespace qm::lnx {
namespace {

TEST(Utf8CodePageTest, WideToUtf8) {
    Utf8CodePage cp;
    struct Case {
        std::u16string wide;
        std::string bytes;
        bool defaulted;
    } cases[] = {
        {u"Cafe", "Cafe", false},
        {u"caf\u00e9", "caf\xc3\xa9", false},
        {u"\u2615", "\xe2\x98\x95", false},
        {u"\U0001F600", "\xf0\x9f\x98\x80", false},
        {std::u16string(1, char16_t(0xD800)) + u"x", "?x", true},
        {u"x" + std::u16string(1, char16_t(0xDC00)), "x?", true},
    };
    for (const Case& c : cases) {
        std::uint8_t out[64] = {};
        // Starts as the opposite of the expected value, so a call that never writes the flag fails
        // the check.
        bool defaulted = !c.defaulted;
        Win32Error error = 0;
        const int needed =
            cp.WideCharToMultiByte(WC_NO_BEST_FIT_CHARS, c.wide.data(),
                                   static_cast<int>(c.wide.size()), nullptr, 0, nullptr, &error);
        EXPECT_EQ(needed, static_cast<int>(c.bytes.size()));
        const int n = cp.WideCharToMultiByte(WC_NO_BEST_FIT_CHARS, c.wide.data(),
                                             static_cast<int>(c.wide.size()), out, sizeof out,
                                             &defaulted, &error);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(n)), c.bytes);
        EXPECT_EQ(defaulted, c.defaulted);
    }
    // -1 converts the terminator too; a small buffer and bad flags fail.
    std::uint8_t out[4];
    Win32Error error = 0;
    // Three letters and the terminator fill the 4 bytes exactly; "abcd" below needs 5 and is
    // refused.
    EXPECT_EQ(cp.WideCharToMultiByte(0, u"abc", -1, out, 4, nullptr, &error), 4);
    EXPECT_EQ(cp.WideCharToMultiByte(0, u"abcd", -1, out, 4, nullptr, &error), 0);
    EXPECT_EQ(error, ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(cp.WideCharToMultiByte(0x80, u"abc", -1, out, 4, nullptr, &error), 0);
    EXPECT_EQ(error, ERROR_INVALID_FLAGS);
    EXPECT_EQ(cp.WideCharToMultiByte(0, nullptr, -1, out, 4, nullptr, &error), 0);
    EXPECT_EQ(error, ERROR_INVALID_PARAMETER);
}

TEST(Utf8CodePageTest, Utf8ToWide) {
    Utf8CodePage cp;
    struct Case {
        std::string bytes;
        std::u16string strict;  // empty: refused with MB_ERR_INVALID_CHARS
        // Broken input gives one U+FFFD for each byte that cannot belong to a sequence: C0 80
        // gives two, ED A0 80 (an encoded surrogate) three.
        std::u16string lenient;
    } cases[] = {
        {"Cafe", u"Cafe", u"Cafe"},
        {"caf\xc3\xa9", u"caf\u00e9", u"caf\u00e9"},
        {"\xf0\x9f\x98\x80", u"\U0001F600", u"\U0001F600"},
        {"a\xff"
         "b",
         u"", u"a\uFFFDb"},
        {"\xc3", u"", u"\uFFFD"},
        {"\xc0\x80", u"", u"\uFFFD\uFFFD"},
        {"\xed\xa0\x80", u"", u"\uFFFD\uFFFD\uFFFD"},
    };
    for (const Case& c : cases) {
        char16_t out[16] = {};
        Win32Error error = 0;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
        int n = cp.MultiByteToWideChar(MB_ERR_INVALID_CHARS, bytes,
                                       static_cast<int>(c.bytes.size()), out, 16, &error);
        // No row has empty input, so an empty `strict` can only mean refusal.
        if (c.strict.empty()) {
            EXPECT_EQ(n, 0) << c.bytes;
            EXPECT_EQ(error, ERROR_NO_UNICODE_TRANSLATION);
        } else {
            EXPECT_EQ(std::u16string(out, static_cast<std::size_t>(n)), c.strict);
        }
        n = cp.MultiByteToWideChar(0, bytes, static_cast<int>(c.bytes.size()), out, 16, &error);
        EXPECT_EQ(std::u16string(out, static_cast<std::size_t>(n)), c.lenient) << c.bytes;
    }
}

}  // namespace
}  // namespace qm::lnx
