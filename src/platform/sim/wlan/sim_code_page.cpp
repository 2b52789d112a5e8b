/*
 * Converts between UTF-16 and single bytes with the calling pattern of the Win32 functions of the
 * same names. Both methods ask the fault plan first, then check flags, then arguments, and only
 * then work out the input length. The whole input is converted into a local vector before the
 * caller's buffer is touched, so a failed call returns 0 and leaves that buffer as it was. A
 * length skew is applied last, to the returned count alone.
 */
#include "platform/sim/wlan/sim_code_page.h"

#include <array>
#include <optional>
#include <vector>

namespace {

// Marks the holes in the table below. U+FFFF is a noncharacter, so it cannot collide with a real
// mapping.
constexpr char16_t kUndefined = 0xFFFF;

// 0x80..0x9F of Windows-1252; the rest of the upper half maps to U+00A0..U+00FF.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC,     kUndefined, 0x201A, 0x0192, 0x201E, 0x2026,     0x2020, 0x2021,
    0x02C6,     0x2030,     0x0160, 0x2039, 0x0152, kUndefined, 0x017D, kUndefined,
    kUndefined, 0x2018,     0x2019, 0x201C, 0x201D, 0x2022,     0x2013, 0x2014,
    0x02DC,     0x2122,     0x0161, 0x203A, 0x0153, kUndefined, 0x017E, 0x0178,
};

// Near matches used only without WC_NO_BEST_FIT_CHARS.
struct BestFit {
    char16_t from;
    std::uint8_t to;
};
constexpr std::array<BestFit, 8> kBestFit = {{
    {0x0100, 'A'},
    {0x0101, 'a'},
    {0x0106, 'C'},
    {0x0107, 'c'},
    {0x0141, 'L'},
    {0x0142, 'l'},
    {0x2212, '-'},
    {0x221E, '8'},
}};

// Outside 0x80..0x9F a byte is its own code unit; inside, it indexes the table, so 0x80 takes
// entry 0 (U+20AC) and 0x9F entry 31 (U+0178). The result can be kUndefined, which the caller has
// to handle.
char16_t ByteToWide(std::uint8_t b) {
    if (b < 0x80 || b >= 0xA0) {
        return b;
    }
    return kHighControls[b - 0x80];
}

// Searches the table backwards: U+2019 sits at index 18 and gives 0x92. U+0080..U+009F have no
// byte here and yield nullopt, as does anything else above U+00FF that is not in the table.
std::optional<std::uint8_t> WideToByte(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
        return static_cast<std::uint8_t>(c);
    }
    for (std::size_t i = 0; i < kHighControls.size(); ++i) {
        // Without the kUndefined test an input of U+FFFF would match the first hole and come out
        // as 0x81.
        if (kHighControls[i] == c && c != kUndefined) {
            return static_cast<std::uint8_t>(0x80 + i);
        }
    }
    return std::nullopt;
}

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Returns 0 so that callers can store the code and leave in one statement.
int Fail(Win32Error* error, Win32Error code) {
    if (error != nullptr) {
        *error = code;
    }
    return 0;
}

}  // namespace

int SimCodePage::WideCharToMultiByte(std::uint32_t flags, const char16_t* wide, int wideLength,
                                     std::uint8_t* bytes, int byteCapacity, bool* usedDefaultChar,
                                     Win32Error* error) {
    const auto fault = faults_.OnCall("WideCharToMultiByte");
    if (fault && fault->action == SimFaultPlan::Action::Fail) {
        return Fail(error, fault->code);
    }
    if ((flags & ~WC_NO_BEST_FIT_CHARS) != 0) {
        return Fail(error, ERROR_INVALID_FLAGS);
    }
    // -1 is the only negative length allowed. A capacity of 0 passes, because it asks for the
    // size.
    if (wide == nullptr || wideLength == 0 || wideLength < -1 || byteCapacity < 0) {
        return Fail(error, ERROR_INVALID_PARAMETER);
    }
    std::size_t length = 0;
    if (wideLength == -1) {
        while (wide[length] != 0) {
            ++length;
        }
        ++length;  // the terminator is converted too
    } else {
        // An explicit length is taken literally: zeros inside it are converted and no terminator
        // is added.
        length = static_cast<std::size_t>(wideLength);
    }

    std::vector<std::uint8_t> out;
    out.reserve(length);
    bool defaulted = false;
    for (std::size_t i = 0; i < length; ++i) {
        const char16_t c = wide[i];
        if (auto b = WideToByte(c)) {
            out.push_back(*b);
            continue;
        }
        // The bound check comes before wide[i + 1] is read. A high surrogate at the very end, or
        // any unpaired one, goes to the other branch and gets a default character of its own.
        if (IsHighSurrogate(c) && i + 1 < length && IsLowSurrogate(wide[i + 1])) {
            ++i;  // a pair is one character and becomes one default character
        } else if ((flags & WC_NO_BEST_FIT_CHARS) == 0) {
            bool fitted = false;
            // U+0141 becomes 'L' here and leaves `defaulted` alone; with WC_NO_BEST_FIT_CHARS it
            // becomes '?' and sets it.
            for (const BestFit& fit : kBestFit) {
                if (fit.from == c) {
                    out.push_back(fit.to);
                    fitted = true;
                    break;
                }
            }
            if (fitted) {
                continue;
            }
        }
        out.push_back(kDefaultChar);
        defaulted = true;
    }

    int result = static_cast<int>(out.size());
    // A null buffer or zero capacity makes this a size query: nothing is written and the needed
    // count is returned.
    if (bytes != nullptr && byteCapacity != 0) {
        if (out.size() > static_cast<std::size_t>(byteCapacity)) {
            return Fail(error, ERROR_INSUFFICIENT_BUFFER);
        }
        for (std::size_t i = 0; i < out.size(); ++i) {
            bytes[i] = out[i];
        }
    }
    // Written only on success, size queries included.
    if (usedDefaultChar != nullptr) {
        *usedDefaultChar = defaulted;
    }
    // The bytes are already copied in full; 5 bytes with a delta of -1 are reported as 4.
    if (fault && fault->action == SimFaultPlan::Action::SkewLength) {
        result += fault->delta;
    }
    return result;
}

int SimCodePage::MultiByteToWideChar(std::uint32_t flags, const std::uint8_t* bytes, int byteLength,
                                     char16_t* wide, int wideCapacity, Win32Error* error) {
    const auto fault = faults_.OnCall("MultiByteToWideChar");
    if (fault && fault->action == SimFaultPlan::Action::Fail) {
        return Fail(error, fault->code);
    }
    // Accepted by the flag check, but without effect on the conversion.
    constexpr std::uint32_t kPrecomposed = 0x1;
    if ((flags & ~(MB_ERR_INVALID_CHARS | kPrecomposed)) != 0) {
        return Fail(error, ERROR_INVALID_FLAGS);
    }
    if (bytes == nullptr || byteLength == 0 || byteLength < -1 || wideCapacity < 0) {
        return Fail(error, ERROR_INVALID_PARAMETER);
    }
    std::size_t length = 0;
    if (byteLength == -1) {
        while (bytes[length] != 0) {
            ++length;
        }
        // Counts the terminator, so it is converted and included in the result.
        ++length;
    } else {
        length = static_cast<std::size_t>(byteLength);
    }

    std::vector<char16_t> out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        char16_t c = ByteToWide(bytes[i]);
        // Byte 0x81, for example, fails the whole call under MB_ERR_INVALID_CHARS and otherwise
        // becomes U+FFFD, the replacement character.
        if (c == kUndefined) {
            if ((flags & MB_ERR_INVALID_CHARS) != 0) {
                return Fail(error, ERROR_NO_UNICODE_TRANSLATION);
            }
            c = 0xFFFD;
        }
        out.push_back(c);
    }

    int result = static_cast<int>(out.size());
    if (wide != nullptr && wideCapacity != 0) {
        if (out.size() > static_cast<std::size_t>(wideCapacity)) {
            return Fail(error, ERROR_INSUFFICIENT_BUFFER);
        }
        for (std::size_t i = 0; i < out.size(); ++i) {
            wide[i] = out[i];
        }
    }
    if (fault && fault->action == SimFaultPlan::Action::SkewLength) {
        result += fault->delta;
    }
    return result;
}
