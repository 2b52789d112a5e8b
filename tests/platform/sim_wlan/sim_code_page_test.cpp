/*
 * Checks a simulated Windows-1252 code page that converts between UTF-16 and bytes with the
 * conventions of the Win32 conversion calls. A null output buffer of size 0 asks for the needed
 * length, a result of 0 means failure with the reason in the error argument, and a length of -1
 * means zero-terminated input. Flags decide whether characters without an exact mapping are
 * approximated or rejected. The last test arms a fault plan that makes chosen calls fail or report
 * a wrong length.
 */
#include "platform/sim/wlan/sim_code_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One conversion to bytes: the input and flags, the exact output, and whether the default
// character '?' had to stand in for something.
struct WideCase {
    const char* what;
    std::u16string text;
    std::uint32_t flags;
    std::vector<std::uint8_t> bytes;
    bool usedDefault;
};

class SimCodePageTest : public ::testing::Test {
protected:
    SimCodePage codePage;
};

TEST_F(SimCodePageTest, WideToBytesMapsWindows1252) {
    // The U+0100 rows show the flag at work: with WC_NO_BEST_FIT_CHARS it becomes '?' and the
    // default is reported as used, without it the result is 'A' and nothing is reported. The
    // surrogate pair row has four UTF-16 units but gives three bytes, as the pair yields a single
    // '?'.
    const std::vector<WideCase> cases = {
        {"ascii", u"Net-1", WC_NO_BEST_FIT_CHARS, {'N', 'e', 't', '-', '1'}, false},
        {"latin-1 upper half",
         u"Caf\u00e9\u00ff",
         WC_NO_BEST_FIT_CHARS,
         {'C', 'a', 'f', 0xE9, 0xFF},
         false},
        {"euro and dashes", u"\u20ac\u2013\u0178", WC_NO_BEST_FIT_CHARS, {0x80, 0x96, 0x9F}, false},
        {"no exact mapping, no best fit", u"\u0100x", WC_NO_BEST_FIT_CHARS, {'?', 'x'}, true},
        {"best fit allowed", u"\u0100x", 0, {'A', 'x'}, false},
        {"best fit allowed but none known", u"\u4e2d", 0, {'?'}, true},
        {"surrogate pair is one character",
         u"a\U0001F600b",
         WC_NO_BEST_FIT_CHARS,
         {'a', '?', 'b'},
         true},
        {"lone surrogate", u"\xd800z", WC_NO_BEST_FIT_CHARS, {'?', 'z'}, true},
        {"C1 code point has no mapping", u"\u0081", WC_NO_BEST_FIT_CHARS, {'?'}, true},
    };
    for (const WideCase& c : cases) {
        SCOPED_TRACE(c.what);
        Win32Error error = 0;
        // Starts as the opposite of the expected value, so a flag that is not written fails the
        // check.
        bool usedDefault = !c.usedDefault;
        const int needed = codePage.WideCharToMultiByte(
            c.flags, c.text.data(), static_cast<int>(c.text.size()), nullptr, 0, nullptr, &error);
        EXPECT_EQ(needed, static_cast<int>(c.bytes.size()));
        // Four bytes larger than needed, so a call that returned the buffer size instead of the
        // written length would be noticed.
        std::vector<std::uint8_t> out(c.bytes.size() + 4, 0xCC);
        const int written = codePage.WideCharToMultiByte(
            c.flags, c.text.data(), static_cast<int>(c.text.size()), out.data(),
            static_cast<int>(out.size()), &usedDefault, &error);
        // Stops the test on a mismatch, because the written length is used for the resize that
        // follows.
        ASSERT_EQ(written, static_cast<int>(c.bytes.size()));
        out.resize(static_cast<std::size_t>(written));
        EXPECT_EQ(out, c.bytes);
        EXPECT_EQ(usedDefault, c.usedDefault);
    }
}

TEST_F(SimCodePageTest, WideToBytesErrors) {
    Win32Error error = 0;
    std::uint8_t out[4] = {};
    const std::u16string text = u"hello";
    // "hello" with its terminator needs 6 bytes and only 4 are there.
    EXPECT_EQ(codePage.WideCharToMultiByte(0, text.c_str(), -1, out, 4, nullptr, &error), 0);
    EXPECT_EQ(error, ERROR_INSUFFICIENT_BUFFER);
    // A length of 0 is an invalid argument, not an empty string.
    EXPECT_EQ(codePage.WideCharToMultiByte(0, text.c_str(), 0, out, 4, nullptr, &error), 0);
    EXPECT_EQ(error, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(codePage.WideCharToMultiByte(0, nullptr, 3, out, 4, nullptr, &error), 0);
    EXPECT_EQ(error, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(codePage.WideCharToMultiByte(0x80, text.c_str(), 3, out, 4, nullptr, &error), 0);
    EXPECT_EQ(error, ERROR_INVALID_FLAGS);
}

TEST_F(SimCodePageTest, MinusOneLengthCountsTheTerminator) {
    Win32Error error = 0;
    std::uint8_t out[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    // Three letters plus the terminator. The buffer is filled with ones beforehand, so the zero at
    // index 3 must have been written by the call.
    EXPECT_EQ(codePage.WideCharToMultiByte(0, u"abc", -1, out, 8, nullptr, &error), 4);
    EXPECT_EQ(out[3], 0);
    char16_t wide[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    const std::uint8_t bytes[] = {'x', 'y', 0};
    EXPECT_EQ(codePage.MultiByteToWideChar(0, bytes, -1, wide, 8, &error), 3);
    EXPECT_EQ(std::u16string(wide), u"xy");
}

TEST_F(SimCodePageTest, BytesToWideRoundTripsEveryDefinedByte) {
    for (int b = 1; b < 256; ++b) {
        // These five bytes have no character in Windows-1252, so they cannot make the round trip.
        if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) {
            continue;
        }
        const std::uint8_t byte = static_cast<std::uint8_t>(b);
        char16_t wide = 0;
        Win32Error error = 0;
        ASSERT_EQ(codePage.MultiByteToWideChar(MB_ERR_INVALID_CHARS, &byte, 1, &wide, 1, &error), 1)
            << b;
        std::uint8_t back = 0;
        bool usedDefault = true;
        ASSERT_EQ(codePage.WideCharToMultiByte(WC_NO_BEST_FIT_CHARS, &wide, 1, &back, 1,
                                               &usedDefault, &error),
                  1);
        EXPECT_EQ(back, byte) << b;
        EXPECT_FALSE(usedDefault);
    }
}

TEST_F(SimCodePageTest, UndefinedBytesAreInvalidOnlyWhenAskedFor) {
    const std::uint8_t bytes[] = {'k', 0x81, 'y'};
    char16_t wide[4] = {};
    Win32Error error = 0;
    EXPECT_EQ(codePage.MultiByteToWideChar(MB_ERR_INVALID_CHARS, bytes, 3, wide, 4, &error), 0);
    EXPECT_EQ(error, ERROR_NO_UNICODE_TRANSLATION);
    // Without the flag the undefined byte is replaced by U+FFFD and the conversion goes on.
    EXPECT_EQ(codePage.MultiByteToWideChar(0, bytes, 3, wide, 4, &error), 3);
    EXPECT_EQ(wide[1], u'\ufffd');
    // Three characters do not fit into two, which fails the call rather than shortening the text.
    EXPECT_EQ(codePage.MultiByteToWideChar(0, bytes, 3, wide, 2, &error), 0);
    EXPECT_EQ(error, ERROR_INSUFFICIENT_BUFFER);
}

TEST_F(SimCodePageTest, FaultsFailOrSkewTheNamedCall) {
    SimFaultPlan::Fault fail;
    fail.function = "MultiByteToWideChar";
    // Counts calls including the one that fails: the first conversion returns 2, the second
    // returns 0 with the given code.
    fail.remaining = 2;
    fail.code = ERROR_OUTOFMEMORY;
    codePage.Faults().Arm(fail);
    SimFaultPlan::Fault skew;
    skew.function = "WideCharToMultiByte";
    skew.action = SimFaultPlan::Action::SkewLength;
    // The length query for "abc" reports 3 - 1 = 2 once, and the next one gives 3 again.
    skew.delta = -1;
    codePage.Faults().Arm(skew);

    const std::uint8_t bytes[] = {'a', 'b'};
    char16_t wide[4] = {};
    Win32Error error = 0;
    EXPECT_EQ(codePage.MultiByteToWideChar(0, bytes, 2, wide, 4, &error), 2);
    EXPECT_EQ(codePage.MultiByteToWideChar(0, bytes, 2, wide, 4, &error), 0);
    EXPECT_EQ(error, ERROR_OUTOFMEMORY);
    EXPECT_EQ(codePage.WideCharToMultiByte(0, u"abc", 3, nullptr, 0, nullptr, &error), 2);
    EXPECT_EQ(codePage.WideCharToMultiByte(0, u"abc", 3, nullptr, 0, nullptr, &error), 3);
    // Each fault fired once. They are matched by function name, so calls to one function do not
    // use up the count of the other.
    EXPECT_EQ(codePage.Faults().Fired(), 2);
    EXPECT_TRUE(codePage.Faults().Unfired().empty());
}

}  // namespace
