// A client's 6-byte MAC address, first byte first, and the identity rule of clients.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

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

// The address in "aa:bb:cc:dd:ee:ff" form (lower case, colons), as the service and its
// command line write it.
std::string MacColonText(const MacAddress& mac);

// Reads a device's address: six pairs of hexadecimal digits (either case) all joined by ':' or
// all by '-'. Nothing else is taken: no spaces, no missing digits, no group address (the first
// byte's lowest bit set, broadcast included) and not 00:00:00:00:00:00, since no single device
// has one. `mac` is set only on success.
bool ParseDeviceMac(std::string_view text, MacAddress* mac);
bool ParseDeviceMac(std::u16string_view text, MacAddress* mac);
