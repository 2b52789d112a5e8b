// A client's 6-byte MAC address, first byte first, and the identity rule of clients.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

using MacAddress = std::array<std::uint8_t, 6>;

// Two clients are the same when all six address bytes are equal.
inline bool SameMac(const std::uint8_t* a, const std::uint8_t* b) {
    return std::memcmp(a, b, 6) == 0;
}

inline constexpr std::size_t kMacTextLength = 17;

// Six two-digit upper-case hexadecimal numbers joined by dashes, e.g. 00-1A-2B-3D-4E-5F,
// written to `out` (kMacTextLength characters, no terminator).
void WriteMacText(const std::uint8_t* mac, char16_t* out);
// The same as a string.
std::u16string FormatMacText(const std::uint8_t* mac);
