/*
 * Writes and reads GUID text. Parsing strips optional braces, checks the length, then moves one
 * cursor through the hex groups and dashes. Each helper advances that cursor and reports failure,
 * and the caller's GUID is written only after the whole text has matched.
 */
#include "remote/guid_text.h"

#include <cstdint>
#include <cstdio>

namespace qm::remote {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Reads `digits` hex digits at `text[*at]` onwards.
bool ReadHex(std::string_view text, std::size_t* at, int digits, std::uint64_t* value) {
    // Each digit shifts the earlier ones up by four bits: "CA47" goes 12, 202, 3236, 51783
    // (0xCA47). `*value` is written only on success, while the cursor may have moved even on
    // failure.
    std::uint64_t v = 0;
    for (int i = 0; i < digits; ++i) {
        if (*at >= text.size()) {
            return false;
        }
        const int d = HexValue(text[(*at)++]);
        if (d < 0) {
            return false;
        }
        v = v * 16 + static_cast<std::uint64_t>(d);
    }
    *value = v;
    return true;
}

bool Expect(std::string_view text, std::size_t* at, char c) {
    if (*at >= text.size() || text[*at] != c) {
        return false;
    }
    ++*at;
    return true;
}

}  // namespace

std::string FormatGuid(const qm::Guid& g) {
    char text[40];
    // The text is 38 characters (32 digits, 4 dashes, 2 braces), so with its terminator it fits
    // the buffer.
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                  g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

bool ParseGuid(std::string_view text, qm::Guid* guid) {
    const bool braced = !text.empty() && text.front() == '{';
    if (braced) {
        // A lone "{" also fails here, so the size() - 2 below cannot wrap around.
        if (text.back() != '}') {
            return false;
        }
        text = text.substr(1, text.size() - 2);
    }
    if (text.size() != 36) {
        return false;
    }
    std::size_t at = 0;
    std::uint64_t part = 0;
    qm::Guid g;
    if (!ReadHex(text, &at, 8, &part)) {
        return false;
    }
    g.Data1 = static_cast<std::uint32_t>(part);
    if (!Expect(text, &at, '-') || !ReadHex(text, &at, 4, &part)) {
        return false;
    }
    g.Data2 = static_cast<std::uint16_t>(part);
    if (!Expect(text, &at, '-') || !ReadHex(text, &at, 4, &part)) {
        return false;
    }
    g.Data3 = static_cast<std::uint16_t>(part);
    if (!Expect(text, &at, '-')) {
        return false;
    }
    // The last two groups are one byte array, split by a dash after its second byte: 4 digits,
    // then 12.
    for (int i = 0; i < 8; ++i) {
        if (i == 2 && !Expect(text, &at, '-')) {
            return false;
        }
        if (!ReadHex(text, &at, 2, &part)) {
            return false;
        }
        g.Data4[i] = static_cast<std::uint8_t>(part);
    }
    *guid = g;
    return true;
}

}  // namespace qm::remote
