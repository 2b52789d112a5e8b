/*
 * Turns state numbers, connection ids and MAC addresses into text, and reads the first two back.
 * The state functions share one table whose index is the state number, so both directions agree.
 * GuidFromText checks length and punctuation before it reads hex groups at fixed offsets, and the
 * readers write their result only on success.
 */
#include "service/api/bus_values.h"

#include <cstdio>

#include "service/api/bus_names.h"

namespace qm::bus {
namespace {

constexpr const char* kStateNames[] = {kStateUnavailable, kStateIdle, kStateActive};

int HexDigit(char c) {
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

// Reads `count` hex digits at `text[at]`; false when one is not a digit.
bool ReadHex(std::string_view text, std::size_t at, std::size_t count, std::uint64_t* value) {
    // There is no bounds check here: GuidFromText has already fixed the length at 38.
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const int d = HexDigit(text[at + i]);
        if (d < 0) {
            return false;
        }
        // Each digit moves the earlier ones up four bits: "1f" gives 1, then 1 * 16 + 15 = 31.
        v = v * 16 + static_cast<std::uint64_t>(d);
    }
    *value = v;
    return true;
}

}  // namespace

// The 3 here and in StateFromName is the length of kStateNames and has to change with it.
const char* StateName(std::int32_t state) {
    return state >= 0 && state < 3 ? kStateNames[state] : nullptr;
}

bool StateFromName(std::string_view name, std::int32_t* state) {
    for (std::int32_t i = 0; i < 3; ++i) {
        if (name == kStateNames[i]) {
            *state = i;
            return true;
        }
    }
    return false;
}

std::string GuidText(const Guid& g) {
    // 38 characters and the terminating zero.
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(g.Data1), static_cast<unsigned>(g.Data2),
                  static_cast<unsigned>(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                  g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

bool GuidFromText(std::string_view text, Guid* guid) {
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    if (text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' ||
        text[14] != '-' || text[19] != '-' || text[24] != '-') {
        return false;
    }
    Guid g;
    std::uint64_t v = 0;
    if (!ReadHex(text, 1, 8, &v)) {
        return false;
    }
    g.Data1 = static_cast<std::uint32_t>(v);
    if (!ReadHex(text, 10, 4, &v)) {
        return false;
    }
    g.Data2 = static_cast<std::uint16_t>(v);
    if (!ReadHex(text, 15, 4, &v)) {
        return false;
    }
    g.Data3 = static_cast<std::uint16_t>(v);
    // Where each byte's two digits start; the step from 22 to 25 passes over the dash at 24.
    const std::size_t at[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!ReadHex(text, at[i], 2, &v)) {
            return false;
        }
        g.Data4[i] = static_cast<std::uint8_t>(v);
    }
    *guid = g;
    return true;
}

std::string MacText(const std::array<std::uint8_t, 6>& mac) {
    // Six digit pairs, five colons and the terminating zero: 12 + 5 + 1.
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return text;
}

}  // namespace qm::bus
