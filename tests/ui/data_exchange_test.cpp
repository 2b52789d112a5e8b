/*
 * Pins how text is parsed into a 32-bit integer and how an integer is written back as decimal
 * text. Blanks around the number, a leading sign and leading zeros are accepted, and values out of
 * range clamp to the nearest limit.
 */
#include "ui/data_exchange.h"

#include <gtest/gtest.h>

namespace {

struct IntCase {
    const char16_t* text;
    bool ok;
    std::int32_t value;
};

TEST(ParseExchangedInt, AcceptsWhatTheFrameworkAccepts) {
    const IntCase cases[] = {
        {u"5", true, 5},
        {u"  10\t", true, 10},
        {u"+7", true, 7},
        {u"-3", true, -3},
        {u"0", true, 0},
        {u"007", true, 7},
        {u"50", true, 50},
        {u"99999999999", true, 2147483647},
        {u"-99999999999", true, -2147483647 - 1},
        {u"", false, 0},
        {u"   ", false, 0},
        {u"ten", false, 0},
        {u"5a", false, 0},
        {u"1 2", false, 0},
        {u"0x10", false, 0},
        {u"-0", false, 0},
        {u"3.5", false, 0},
    };
    for (const IntCase& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        // No case expects 1234, so it shows whether the output was written: for "5a" the call must
        // return false and leave 1234 in place.
        std::int32_t value = 1234;
        EXPECT_EQ(ParseExchangedInt(c.text, &value), c.ok);
        EXPECT_EQ(value, c.ok ? c.value : 1234);
    }
}

TEST(FormatExchangedInt, Decimal) {
    EXPECT_EQ(FormatExchangedInt(5), u"5");
    EXPECT_EQ(FormatExchangedInt(-12), u"-12");
}

}  // namespace
