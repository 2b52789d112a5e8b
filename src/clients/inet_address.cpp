#include "clients/inet_address.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr Ipv4Address kAddressNone = {255, 255, 255, 255};

bool IsDigitOfBase(char c, unsigned base, unsigned* value) {
    if (c >= '0' && c <= '9') {
        *value = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
        *value = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
        *value = static_cast<unsigned>(c - 'A' + 10);
    } else {
        return false;
    }
    return *value < base;
}

bool IsAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Reads one number at text[*pos]; false when none starts there or it exceeds 32 bits.
bool ReadPart(std::string_view text, std::size_t* pos, std::uint32_t* part) {
    std::size_t i = *pos;
    if (i >= text.size() || text[i] < '0' || text[i] > '9') {
        return false;
    }
    unsigned base = 10;
    // The leading 0 is consumed here, so "010" reads as octal 8, "0x10" as 16, and a lone "0"
    // leaves the digit loop nothing to do and stays 0.
    if (text[i] == '0') {
        base = 8;
        ++i;
        if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
            base = 16;
            ++i;
        }
    }
    const std::size_t digitsStart = i;
    std::uint64_t value = 0;
    unsigned digit = 0;
    while (i < text.size() && IsDigitOfBase(text[i], base, &digit)) {
        value = value * base + digit;
        // Checked after each digit, so `value` is at most 32 bits before the next multiplication
        // and the 64-bit arithmetic cannot wrap, however long the text.
        if (value > 0xFFFFFFFFu) {
            return false;
        }
        ++i;
    }
    // "0x" needs a digit of its own; a lone "0" is the number 0.
    if (base == 16 && i == digitsStart) {
        return false;
    }
    // A decimal-looking digit that the octal base refuses makes the part invalid.
    if (base == 8 && i < text.size() && (text[i] == '8' || text[i] == '9')) {
        return false;
    }
    *part = static_cast<std::uint32_t>(value);
    *pos = i;
    return true;
}

}  // namespace

Ipv4Address InetAddr(std::string_view text) {
    std::uint32_t parts[4] = {};
    std::size_t count = 0;
    std::size_t pos = 0;
    for (;;) {
        // The count is tested first, which keeps parts[count] inside the array when a fifth part
        // follows. A trailing dot, as in "1.2.", fails because ReadPart finds no digit.
        if (count == 4 || !ReadPart(text, &pos, &parts[count])) {
            return kAddressNone;
        }
        ++count;
        if (pos < text.size() && text[pos] == '.') {
            ++pos;
            continue;
        }
        break;
    }
    if (pos < text.size() && !IsAsciiSpace(text[pos])) {
        return kAddressNone;
    }
    // The leading parts are one byte each; the last one fills the remaining bytes.
    std::uint32_t value = 0;
    // For "10.1.2", 10 goes to bits 24-31 and 1 to bits 16-23; the last part, 2, has 16 bits left,
    // giving 10.1.0.2.
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (parts[i] > 0xFF) {
            return kAddressNone;
        }
        value |= parts[i] << (24 - 8 * i);
    }
    const std::uint32_t last = parts[count - 1];
    const unsigned lastBits = 32 - 8 * static_cast<unsigned>(count - 1);
    // A single part may use all 32 bits, which ReadPart has already ensured; shifting by 32 would
    // be undefined, hence the first test.
    if (lastBits < 32 && last >= (std::uint32_t{1} << lastBits)) {
        return kAddressNone;
    }
    value |= last;
    return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}
