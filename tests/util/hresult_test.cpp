/*
 * Checks, over one table and a few single values, how Win32 codes turn into HRESULTs: a positive
 * code keeps its low 16 bits under 0x80070000, so 0x139F gives 0x8007139F, while zero and negative
 * values pass unchanged.
 */
#include "util/hresult.h"

#include <gtest/gtest.h>

TEST(HResult, Win32CodesBecomeHResultsByTheStandardRule) {
    struct Case {
        std::int64_t code;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {0, 0},
        {ERROR_INVALID_STATE, 0x8007139F},
        {ERROR_INVALID_DATA, 0x8007000D},
        {ERROR_INVALID_PARAMETER, 0x80070057},
        {ERROR_BAD_LENGTH, 0x80070018},
        {ERROR_BAD_FORMAT, 0x8007000B},
        {ERROR_MORE_DATA, 0x800700EA},
        {ERROR_INTERNAL_ERROR, 0x8007054F},
        {ERROR_INSUFFICIENT_BUFFER, 0x8007007A},
        {0x12345678, 0x80075678},                             // only the low 16 bits survive
        {static_cast<std::int32_t>(0x80004005), 0x80004005},  // negative values pass unchanged
    };
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<std::uint32_t>(HRESULT_FROM_WIN32(c.code)), c.expected) << c.code;
    }
    EXPECT_TRUE(FAILED(E_UNEXPECTED));
    // S_FALSE is 1, and a value that is not negative counts as success.
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    EXPECT_EQ(sizeof(HRESULT), 4u);
}
