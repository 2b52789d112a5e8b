// Reading an integer from an edit box's text the way the dialog framework's data exchange
// does: blanks and tabs around an optionally signed decimal number; nothing else.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// True and *value set when `text` holds an integer. Numbers beyond the 32-bit range are
// clamped to it. A text whose number reads as 0 counts only when it starts with the digit 0
// ("-0" and "+0" do not). On false *value is unchanged.
bool ParseExchangedInt(std::u16string_view text, std::int32_t* value);

// The text the data exchange writes for an integer.
std::u16string FormatExchangedInt(std::int32_t value);
