/*
 * Converts between an edit box's text and a 32-bit integer. Parsing is one pass from left to right
 * over blanks, sign, digits and trailing blanks, and it succeeds only if that pass reaches the end
 * of the text.
 */
#include "ui/data_exchange.h"

#include <limits>

namespace {
bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}
// The characters a C library's strtol skips before a number.
bool IsSpace(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}
}  // namespace

bool ParseExchangedInt(std::u16string_view text, std::int32_t* value) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) {
        ++i;
    }
    // Taken before the wider whitespace is skipped, so a line break followed by 5 reads as 5, but
    // one followed by 0 is refused.
    const char16_t first = i < text.size() ? text[i] : u'\0';
    while (i < text.size() && IsSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    const std::size_t digitsStart = i;
    std::int64_t magnitude = 0;
    // One above the maximum, the magnitude of -2147483648.
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
        // Growth stops once the limit is passed, so a long run of digits cannot overflow:
        // 99999999999 stops at 9999999999 and is clamped to 2147483647.
        if (magnitude <= kLimit) {
            magnitude = magnitude * 10 + (text[i] - u'0');
        }
        ++i;
    }
    std::int64_t number = 0;
    if (i == digitsStart) {
        i = 0;  // no number: nothing was consumed
        while (i < text.size() && IsBlank(text[i])) {
            ++i;
        }
    } else {
        number = negative ? -magnitude : magnitude;
        number = std::max<std::int64_t>(number, std::numeric_limits<std::int32_t>::min());
        number = std::min<std::int64_t>(number, std::numeric_limits<std::int32_t>::max());
    }
    if (number == 0 && first != u'0') {
        return false;
    }
    while (i < text.size() && IsBlank(text[i])) {
        ++i;
    }
    // Refuses leftovers such as the "a" in "12a" or the "3" in "12 3".
    if (i != text.size()) {
        return false;
    }
    *value = static_cast<std::int32_t>(number);
    return true;
}

std::u16string FormatExchangedInt(std::int32_t value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}
