/*
 * Converts between UTF-16 and UTF-8 with the calling conventions of the Win32 functions of the
 * same names. Both directions check flags, then arguments, build the whole result in a temporary
 * vector, and copy it out only if it fits. PutUtf8 encodes one code point and TakeUtf8 decodes
 * one, while surrogate pairs are joined and split in the two public methods. No state is kept
 * between calls.
 */
#include "platform/linux/code_page/utf8_code_page.h"

#include <cstddef>
#include <vector>

namespace qm::lnx {
namespace {

// Returns 0 so that callers can fail in one statement. Zero is unambiguous because empty input is
// rejected, so a successful conversion yields at least one unit. On success the error variable is
// left untouched.
int Fail(Win32Error* error, Win32Error code) {
    if (error != nullptr) {
        *error = code;
    }
    return 0;
}

void PutUtf8(std::vector<std::uint8_t>& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<std::uint8_t>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<std::uint8_t>(0xC0 | (c >> 6)));
        out.push_back(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        // For example, U+20AC becomes E2 82 AC: the top 4 bits, then two groups of 6.
        out.push_back(static_cast<std::uint8_t>(0xE0 | (c >> 12)));
        out.push_back(static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<std::uint8_t>(0xF0 | (c >> 18)));
        out.push_back(static_cast<std::uint8_t>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
    }
}

// One UTF-8 sequence at `p` (at most `left` bytes); the code point, or -1 when invalid, and
// the bytes it used (an invalid sequence uses one byte).
char32_t TakeUtf8(const std::uint8_t* p, std::size_t left, std::size_t* used, bool* valid) {
    *used = 1;
    *valid = false;
    const std::uint8_t b = p[0];
    std::size_t n = 0;
    char32_t c = 0;
    char32_t min = 0;
    if (b < 0x80) {
        *valid = true;
        return b;
    } else if ((b & 0xE0) == 0xC0) {
        n = 2, c = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        n = 3, c = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        n = 4, c = b & 0x07, min = 0x10000;
    } else {
        return 0xFFFD;
    }
    // Must precede the loop, which would otherwise read past the end of a truncated sequence.
    if (left < n) {
        return 0xFFFD;
    }
    for (std::size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            return 0xFFFD;
        }
        c = (c << 6) | (p[i] & 0x3F);
    }
    // Rejects overlong forms (C0 80 would give 0, below the minimum of 0x80), values past the
    // Unicode range and encoded surrogates such as ED A0 80. `used` is still 1 here, so decoding
    // resumes at the very next byte.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return 0xFFFD;
    }
    *used = n;
    *valid = true;
    return c;
}

}  // namespace

int Utf8CodePage::WideCharToMultiByte(std::uint32_t flags, const char16_t* wide, int wideLength,
                                      std::uint8_t* bytes, int byteCapacity, bool* usedDefaultChar,
                                      Win32Error* error) {
    // WC_NO_BEST_FIT_CHARS is accepted but changes nothing; any other flag fails before the
    // arguments are looked at.
    if ((flags & ~WC_NO_BEST_FIT_CHARS) != 0) {
        return Fail(error, ERROR_INVALID_FLAGS);
    }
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
        length = static_cast<std::size_t>(wideLength);
    }
    std::vector<std::uint8_t> out;
    // Three bytes per unit is the upper bound: a surrogate pair takes four bytes for two units.
    out.reserve(length * 3);
    bool defaulted = false;
    for (std::size_t i = 0; i < length; ++i) {
        const char16_t c = wide[i];
        // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. A high surrogate in
        // the last position fails the bounds test and falls through to '?'.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] <= 0xDFFF) {
            PutUtf8(out,
                    0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (wide[i + 1] - 0xDC00));
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            out.push_back('?');
            defaulted = true;
        } else {
            PutUtf8(out, c);
        }
    }
    // A null buffer or zero capacity is a size query: nothing is copied, but the needed length is
    // still returned.
    if (bytes != nullptr && byteCapacity != 0) {
        if (out.size() > static_cast<std::size_t>(byteCapacity)) {
            return Fail(error, ERROR_INSUFFICIENT_BUFFER);
        }
        for (std::size_t i = 0; i < out.size(); ++i) {
            bytes[i] = out[i];
        }
    }
    if (usedDefaultChar != nullptr) {
        *usedDefaultChar = defaulted;
    }
    return static_cast<int>(out.size());
}

int Utf8CodePage::MultiByteToWideChar(std::uint32_t flags, const std::uint8_t* bytes,
                                      int byteLength, char16_t* wide, int wideCapacity,
                                      Win32Error* error) {
    // Accepted for callers that pass it, with no effect on the result.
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
        // As in the other direction, the terminator is converted and counted in the returned
        // length.
        ++length;
    } else {
        length = static_cast<std::size_t>(byteLength);
    }
    std::vector<char16_t> out;
    out.reserve(length);
    for (std::size_t i = 0; i < length;) {
        std::size_t used = 1;
        bool valid = false;
        const char32_t c = TakeUtf8(bytes + i, length - i, &used, &valid);
        // Without the flag, each rejected byte yields its own U+FFFD: E2 82 41 decodes to U+FFFD,
        // U+FFFD, 'A'.
        if (!valid && (flags & MB_ERR_INVALID_CHARS) != 0) {
            return Fail(error, ERROR_NO_UNICODE_TRANSLATION);
        }
        // U+1F600 less 0x10000 is 0xF600, which splits into D83D and DE00.
        if (c >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        i += used;
    }
    if (wide != nullptr && wideCapacity != 0) {
        if (out.size() > static_cast<std::size_t>(wideCapacity)) {
            return Fail(error, ERROR_INSUFFICIENT_BUFFER);
        }
        for (std::size_t i = 0; i < out.size(); ++i) {
            wide[i] = out[i];
        }
    }
    return static_cast<int>(out.size());
}

}  // namespace qm::lnx
