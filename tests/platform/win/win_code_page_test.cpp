/*
 * Checks the conversions between UTF-16 and the ANSI code page in both directions, by running real
 * calls and comparing bytes, counts and error codes. The expected bytes hold for code page 1252
 * alone, so the fixture skips its tests elsewhere. A length of -1 stands for text up to and
 * including its terminator, which is why many expected counts are one higher than the visible
 * text.
 */
#include "platform/win/code_page/win_code_page.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The rows below are facts of Windows-1252, the ANSI code page of Western European systems and
// of wine's default locale.
class WinCodePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so the tests themselves need no check
        // of their own.
        if (GetACP() != 1252) {
            GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not 1252";
        }
    }
    WinCodePage codePage_;
};

struct ToBytesCase {
    const char* name;
    std::u16string text;
    std::uint32_t flags;
    Bytes expected;  // without the terminator
    // True when at least one character had no counterpart and '?' was written in its place.
    bool usedDefault;
};

TEST_F(WinCodePageTest, ConvertsToTheAnsiCodePage) {
    const std::vector<ToBytesCase> cases = {
        {"ascii",
         u"Meadow-5",
         WC_NO_BEST_FIT_CHARS,
         {'M', 'e', 'a', 'd', 'o', 'w', '-', '5'},
         false},
        {"latin letters",
         u"Caf\u00e9 \u00c5",
         WC_NO_BEST_FIT_CHARS,
         {'C', 'a', 'f', 0xE9, ' ', 0xC5},
         false},
        {"euro sign", u"\u20ac", WC_NO_BEST_FIT_CHARS, {0x80}, false},
        {"no mapping", u"a\u4e2db", WC_NO_BEST_FIT_CHARS, {'a', '?', 'b'}, true},
        {"no exact mapping, best fit forbidden", u"\u0100", WC_NO_BEST_FIT_CHARS, {'?'}, true},
        {"empty", u"", WC_NO_BEST_FIT_CHARS, {}, false},
    };
    for (const ToBytesCase& c : cases) {
        std::uint8_t buffer[64] = {};
        // Starts as the opposite of the expected answer, so a call that never sets the flag fails
        // the row.
        bool usedDefault = !c.usedDefault;
        Win32Error error = 0;
        const int written = codePage_.WideCharToMultiByte(c.flags, c.text.c_str(), -1, buffer,
                                                          sizeof(buffer), &usedDefault, &error);
        // Must stop the test on a mismatch: a failed call returns 0, and written - 1 would then
        // index before the buffer. For "Meadow-5" the count is 8 + 1 = 9.
        ASSERT_EQ(written, static_cast<int>(c.expected.size()) + 1) << c.name << " error " << error;
        EXPECT_EQ(Bytes(buffer, buffer + written - 1), c.expected) << c.name;
        EXPECT_EQ(buffer[written - 1], 0) << c.name;
        EXPECT_EQ(usedDefault, c.usedDefault) << c.name;
    }
}

TEST_F(WinCodePageTest, ReportsTheNeededSizeAndATooSmallBuffer) {
    const std::u16string text = u"0123456789";
    Win32Error error = 0;
    // With no buffer and size 0 the call only measures: ten digits and the terminator make 11.
    EXPECT_EQ(codePage_.WideCharToMultiByte(WC_NO_BEST_FIT_CHARS, text.c_str(), -1, nullptr, 0,
                                            nullptr, &error),
              11);
    // An explicit length of 4 covers four digits and adds no terminator to the count.
    EXPECT_EQ(codePage_.WideCharToMultiByte(0, text.c_str(), 4, nullptr, 0, nullptr, &error), 4);

    std::uint8_t small[5] = {};
    bool usedDefault = true;
    EXPECT_EQ(codePage_.WideCharToMultiByte(WC_NO_BEST_FIT_CHARS, text.c_str(), -1, small,
                                            sizeof(small), &usedDefault, &error),
              0);
    EXPECT_EQ(error, ERROR_INSUFFICIENT_BUFFER);

    char16_t wide[3] = {};
    const std::uint8_t bytes[] = "abcdef";
    EXPECT_EQ(codePage_.MultiByteToWideChar(0, bytes, -1, nullptr, 0, &error), 7);
    // Seven units are needed, six letters and the terminator, but only three fit, so the result is
    // 0 and not a partial count.
    EXPECT_EQ(codePage_.MultiByteToWideChar(0, bytes, -1, wide, 3, &error), 0);
    EXPECT_EQ(error, ERROR_INSUFFICIENT_BUFFER);
}

TEST_F(WinCodePageTest, ConvertsFromTheAnsiCodePage) {
    const std::uint8_t bytes[] = {'C', 'a', 'f', 0xE9, 0x80, 0};
    char16_t wide[16] = {};
    Win32Error error = 0;
    // Length 5 stops before the zero byte, so no terminator is written or counted.
    ASSERT_EQ(codePage_.MultiByteToWideChar(MB_ERR_INVALID_CHARS, bytes, 5, wide, 16, &error), 5);
    EXPECT_EQ(std::u16string(wide, 5), u"Caf\u00e9\u20ac");

    // A length that counts the terminator converts it too.
    ASSERT_EQ(codePage_.MultiByteToWideChar(0, bytes, -1, wide, 16, &error), 6);
    EXPECT_EQ(wide[5], u'\0');
}

TEST_F(WinCodePageTest, RejectsBadArguments) {
    Win32Error error = 0;
    std::uint8_t buffer[8] = {};
    EXPECT_EQ(codePage_.WideCharToMultiByte(0, nullptr, 3, buffer, 8, nullptr, &error), 0);
    EXPECT_EQ(error, ERROR_INVALID_PARAMETER);
    // Cleared so that the second check cannot pass on the code left by the first call.
    error = 0;
    char16_t wide[8] = {};
    EXPECT_EQ(codePage_.MultiByteToWideChar(0, nullptr, 3, wide, 8, &error), 0);
    EXPECT_EQ(error, ERROR_INVALID_PARAMETER);
}

}  // namespace
