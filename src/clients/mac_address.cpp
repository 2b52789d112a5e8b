/*
 * Reads and writes MAC addresses as text. Both ParseDeviceMac overloads share one template, so
 * narrow and wide text follow the same rules, and the result is built in a local array that
 * reaches the caller only after the last check.
 */
#include "clients/mac_address.h"

#include <algorithm>

namespace {

template <typename Char>
int HexValue(Char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<int>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<int>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<int>(c - 'A' + 10);
    }
    return -1;
}

template <typename Char>
bool ParseMac(std::basic_string_view<Char> text, MacAddress* mac) {
    // The length is tested first, so the fixed positions read here and in the loop exist: pairs
    // start at 0, 3, ... 15, with separators at 2, 5, ... 14.
    if (text.size() != 17 || (text[2] != ':' && text[2] != '-')) {
        return false;
    }
    const Char separator = text[2];
    MacAddress bytes{};
    for (std::size_t i = 0; i < 6; ++i) {
        const std::size_t at = i * 3;
        if (i > 0 && text[at - 1] != separator) {
            return false;
        }
        const int hi = HexValue(text[at]);
        const int lo = HexValue(text[at + 1]);
        // HexValue gives -1 for a non-digit, so this must come before the two are combined; "1a"
        // becomes 1 * 16 + 10 = 26.
        if (hi < 0 || lo < 0) {
            return false;
        }
        bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    const bool group = (bytes[0] & 0x01) != 0;
    const bool zero =
        std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
    if (group || zero) {
        return false;
    }
    *mac = bytes;
    return true;
}

}  // namespace

std::string MacColonText(const MacAddress& mac) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < mac.size(); ++i) {
        if (i > 0) {
            text.push_back(':');
        }
        text.push_back(kDigits[mac[i] >> 4]);
        text.push_back(kDigits[mac[i] & 0x0F]);
    }
    return text;
}

bool ParseDeviceMac(std::string_view text, MacAddress* mac) {
    return ParseMac(text, mac);
}

bool ParseDeviceMac(std::u16string_view text, MacAddress* mac) {
    return ParseMac(text, mac);
}
