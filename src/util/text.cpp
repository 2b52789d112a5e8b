/*
 * Expands printf-like formats into a caller's bounded buffer and converts between UTF-8 and
 * UTF-16. The formatter walks the format once: each directive is read into a Spec, its argument is
 * turned into digits or text, and PutField pads that and hands it to a BoundedWriter, which stores
 * what fits and notes any cut. Narrow string arguments pass through Utf8ToUtf16 on the way. The
 * two converters keep no state and replace malformed input with U+FFFD instead of failing.
 */
#include "util/text.h"

namespace qm {
namespace {

// Appends to a bounded buffer and remembers whether anything was cut.
class BoundedWriter {
public:
    // Needs a capacity of at least 1, because Finish always writes a terminator; FormatBoundedV
    // rejects 0 before it builds a writer.
    BoundedWriter(char16_t* buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity) {}

    void Put(char16_t c) {
        // The + 1 keeps the last slot free for the terminator: with capacity 4, "abcd" stores
        // "abc" and the 'd' sets truncated_. length_ never falls, so once one character is dropped
        // all later ones are too, and the result is a true prefix of the full text.
        if (length_ + 1 < capacity_) {
            buffer_[length_++] = c;
        } else {
            truncated_ = true;
        }
    }
    void Put(std::u16string_view s) {
        for (char16_t c : s) {
            Put(c);
        }
    }
    void Pad(std::size_t count, char16_t c) {
        for (std::size_t i = 0; i < count; ++i) {
            Put(c);
        }
    }
    // Terminates at length_, which Put holds at capacity_ - 1 or below, so the text is usable even
    // when the cut is reported.
    HRESULT Finish() {
        buffer_[length_] = u'\0';
        return truncated_ ? STRSAFE_E_INSUFFICIENT_BUFFER : S_OK;
    }

private:
    char16_t* buffer_;
    std::size_t capacity_;
    std::size_t length_ = 0;
    bool truncated_ = false;
};

struct Spec {
    bool left = false;
    bool zero = false;
    bool plus = false;
    bool space = false;
    std::size_t width = 0;
};

std::u16string Digits(std::uint64_t value, unsigned base, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::u16string out;
    // The do-while makes 0 come out as "0" rather than as an empty text. Digits emerge lowest
    // first, hence the insertion at the front: 42 in base 10 gives "2", then "42".
    do {
        out.insert(out.begin(), static_cast<char16_t>(digits[value % base]));
        value /= base;
    } while (value != 0);
    return out;
}

// Sign and body arrive apart so that zero padding can go between them: -42 with %05d has length 3
// and pad 2, giving "-0042", while %5d gives "  -42". Left alignment wins over the zero flag,
// which has no effect on texts. A field longer than its width is never shortened.
void PutField(BoundedWriter& w, const Spec& spec, std::u16string_view sign,
              std::u16string_view body, bool numeric) {
    const std::size_t length = sign.size() + body.size();
    const std::size_t pad = spec.width > length ? spec.width - length : 0;
    if (spec.left) {
        w.Put(sign);
        w.Put(body);
        w.Pad(pad, u' ');
    } else if (spec.zero && numeric) {
        w.Put(sign);
        w.Pad(pad, u'0');
        w.Put(body);
    } else {
        w.Pad(pad, u' ');
        w.Put(sign);
        w.Put(body);
    }
}

// Reads an argument as a 64-bit value; texts count as 0.
std::uint64_t AsUnsigned(const FormatArg& arg, bool* negative) {
    *negative = false;
    if (const auto* s = std::get_if<std::int64_t>(&arg)) {
        *negative = *s < 0;
        // Negating INT64_MIN directly would overflow. Adding 1 first, negating, then adding 1 back
        // as unsigned yields 9223372036854775808 for it, and 5 for -5.
        return *negative ? static_cast<std::uint64_t>(-(*s + 1)) + 1
                         : static_cast<std::uint64_t>(*s);
    }
    if (const auto* u = std::get_if<std::uint64_t>(&arg)) {
        return *u;
    }
    return 0;
}

// %x of a negative 32-bit value prints its two's complement, as printf does with an int.
std::uint64_t AsUnsignedBits(const FormatArg& arg) {
    if (const auto* s = std::get_if<std::int64_t>(&arg)) {
        // Signed arguments arrive widened to 64 bits, so the upper half is dropped when the value
        // fits 32 bits: -1 prints as ffffffff, not as sixteen f digits. Values outside this range
        // keep all 64 bits.
        if (*s >= INT32_MIN && *s <= UINT32_MAX) {
            return static_cast<std::uint32_t>(*s);
        }
        return static_cast<std::uint64_t>(*s);
    }
    if (const auto* u = std::get_if<std::uint64_t>(&arg)) {
        return *u;
    }
    return 0;
}

}  // namespace

HRESULT FormatBoundedV(char16_t* buffer, std::size_t capacity, std::u16string_view format,
                       const FormatArg* args, std::size_t count) {
    if (buffer == nullptr || capacity == 0) {
        return STRSAFE_E_INVALID_PARAMETER;
    }
    BoundedWriter w(buffer, capacity);
    std::size_t next = 0;
    // Hands out arguments in order. A format with more conversions than arguments reads 0 for the
    // missing ones instead of running past the array: %d then prints 0 and %s prints nothing.
    auto take = [&]() -> FormatArg {
        return next < count ? args[next++] : FormatArg(std::int64_t{0});
    };
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char16_t c = format[i];
        if (c != u'%') {
            w.Put(c);
            continue;
        }
        // A lone '%' at the end of the format prints nothing; so does a directive that ends before
        // its conversion letter.
        if (++i >= format.size()) {
            break;
        }
        Spec spec;
        // Flags may come in any order and repeat. A leading 0 is taken here, before the width is
        // read, so "%08x" means zero flag and width 8.
        for (; i < format.size(); ++i) {
            const char16_t f = format[i];
            if (f == u'-') {
                spec.left = true;
            } else if (f == u'0') {
                spec.zero = true;
            } else if (f == u'+') {
                spec.plus = true;
            } else if (f == u' ') {
                spec.space = true;
            } else {
                break;
            }
        }
        for (; i < format.size() && format[i] >= u'0' && format[i] <= u'9'; ++i) {
            spec.width = spec.width * 10 + static_cast<std::size_t>(format[i] - u'0');
        }
        bool narrow = false;
        for (; i < format.size(); ++i) {
            const char16_t m = format[i];
            if (m == u'h') {
                narrow = true;
            } else if (m == u'l' || m == u'w') {
                narrow = false;
            } else if (m == u'I' && format.substr(i, 3) == u"I64") {
                // Skips the 'I' and '6'; the loop's own increment then passes the '4'. An 'I'
                // without "64" after it ends the modifiers and is treated as the conversion.
                i += 2;
            } else {
                break;
            }
        }
        if (i >= format.size()) {
            break;
        }
        const char16_t conv = format[i];
        switch (conv) {
            case u'%':
                w.Put(u'%');
                break;
            case u'd':
            case u'i': {
                bool negative = false;
                // The magnitude is unsigned and the sign travels separately, so Digits never sees
                // a negative value.
                const std::uint64_t magnitude = AsUnsigned(take(), &negative);
                const std::u16string_view sign = negative     ? u"-"
                                                 : spec.plus  ? u"+"
                                                 : spec.space ? u" "
                                                              : u"";
                PutField(w, spec, sign, Digits(magnitude, 10, false), true);
                break;
            }
            case u'u':
                PutField(w, spec, u"", Digits(AsUnsignedBits(take()), 10, false), true);
                break;
            case u'x':
            case u'X':
                PutField(w, spec, u"", Digits(AsUnsignedBits(take()), 16, conv == u'X'), true);
                break;
            case u'c': {
                const char16_t ch = static_cast<char16_t>(AsUnsignedBits(take()));
                PutField(w, spec, u"", std::u16string_view(&ch, 1), false);
                break;
            }
            case u's':
            case u'S': {
                const FormatArg arg = take();
                // Declared outside the branches because text may view into it until PutField has
                // run. An integer argument leaves text empty, so only the padding is printed.
                std::u16string converted;
                std::u16string_view text;
                if (const auto* wide = std::get_if<std::u16string_view>(&arg)) {
                    text = *wide;
                } else if (const auto* bytes = std::get_if<const char*>(&arg)) {
                    converted = Utf8ToUtf16(*bytes != nullptr ? *bytes : "(null)");
                    text = converted;
                }
                (void)narrow;
                PutField(w, spec, u"", text, false);
                break;
            }
            default:
                // An unknown conversion is copied as it stands.
                w.Put(u'%');
                // Flags, width and modifiers already read are not written, and no argument is
                // consumed: "%5q" gives "%q".
                w.Put(conv);
                break;
        }
    }
    return w.Finish();
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    // Enough for any input: no sequence yields more UTF-16 units than it has bytes, the densest
    // case being one unit per byte.
    out.reserve(utf8.size());
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        std::uint32_t cp = 0;
        std::size_t extra = 0;
        // Smallest code point that needs this sequence length; a smaller decoded value is an
        // overlong form.
        std::uint32_t min = 0;
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            cp = b & 0x1Fu;
            extra = 1;
            min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            cp = b & 0x0Fu;
            extra = 2;
            min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            cp = b & 0x07u;
            extra = 3;
            min = 0x10000;
        } else {
            // A stray continuation byte or a byte that can't start a valid sequence: C0 and C1
            // could only begin overlong forms, F5 and above only values past U+10FFFF.
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        std::size_t j = 1;
        for (; j <= extra; ++j) {
            if (i + j >= n || (p[i + j] & 0xC0u) != 0x80u) {
                break;
            }
            // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
            cp = (cp << 6) | (p[i + j] & 0x3Fu);
        }
        if (j <= extra) {
            // Truncated sequence: one replacement for the bytes that started it.
            out.push_back(u'\uFFFD');
            // The byte that broke the sequence isn't skipped but read again as a new start: E2 82
            // 41 gives one U+FFFD, then 'A'.
            i += j;
            continue;
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            // Overlong form or encoded surrogate: each byte is replaced on its own.
            out.push_back(u'\uFFFD');
            // The continuation bytes left behind are each replaced in the next rounds, so E0 80 80
            // gives three U+FFFD.
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            // Splits the 20 bits left after the subtraction into a surrogate pair: U+1F600 becomes
            // 0xF600, then D83D DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += extra + 1;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        std::uint32_t cp = utf16[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            // Joins a high surrogate with the low one after it, which the extra increment then
            // skips: D83D DE00 gives U+1F600. A high surrogate at the end of the text or before
            // anything else falls to the replacement below.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00u);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

}  // namespace qm
