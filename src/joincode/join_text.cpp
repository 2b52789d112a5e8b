/*
 * Writes the Wi-Fi joining text and reads it back. BuildJoinText checks the name, then the key,
 * converts each to UTF-8 and passes it through EncodeJoinValue, which adds escapes and quotes.
 * ParseJoinText walks the text field by field, removing the escapes and then one pair of quotes,
 * so an encoded value comes back unchanged.
 */
#include "joincode/join_text.h"

#include <algorithm>

#include "util/text.h"

namespace joincode {
namespace {

// Well-formed UTF-16 without NUL: every surrogate in a pair, high before low.
bool IsWellFormed(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit == 0) {
            return false;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
                return false;
            }
            // Steps over the low half just checked; otherwise the next round would reject it as
            // unpaired. For D83D DE00 the loop visits D83D and moves past DE00.
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsSpecial(char c) {
    return c == '\\' || c == ';' || c == ',' || c == ':' || c == '"';
}

constexpr std::string_view kPrefix = "WIFI:";

}  // namespace

std::string EncodeJoinValue(std::string_view utf8, bool isKey) {
    const bool allHex = !utf8.empty() && std::all_of(utf8.begin(), utf8.end(), IsHexDigit);
    const bool rawKey = isKey && allHex && utf8.size() == 64;
    // A value that is one quote character counts too, since front and back are the same byte. It
    // is written as "\"", which unescapes to three quotes and loses the outer two.
    const bool looksQuoted = !utf8.empty() && utf8.front() == '"' && utf8.back() == '"';
    const bool quote = (allHex && !rawKey) || looksQuoted;

    std::string out;
    // Room for the worst case, every byte escaped plus two enclosing quotes: 3 bytes need at most
    // 8.
    out.reserve(utf8.size() * 2 + 2);
    if (quote) {
        out += '"';
    }
    for (const char c : utf8) {
        if (IsSpecial(c)) {
            out += '\\';
        }
        out += c;
    }
    if (quote) {
        out += '"';
    }
    return out;
}

JoinTextError BuildJoinText(std::u16string_view name, std::u16string_view key, std::string* text) {
    text->clear();
    if (name.empty()) {
        return JoinTextError::EmptyName;
    }
    if (!IsWellFormed(name)) {
        return JoinTextError::InvalidName;
    }
    if (key.empty()) {
        return JoinTextError::EmptyKey;
    }
    if (!IsWellFormed(key)) {
        return JoinTextError::InvalidKey;
    }
    *text = "WIFI:T:WPA;S:" + EncodeJoinValue(qm::Utf16ToUtf8(name), false) +
            ";P:" + EncodeJoinValue(qm::Utf16ToUtf8(key), true) + ";;";
    return JoinTextError::None;
}

std::u16string_view DescribeJoinTextError(JoinTextError error) {
    switch (error) {
        case JoinTextError::None:
            return {};
        case JoinTextError::EmptyName:
            return u"The hotspot has no name yet, so there is no join code to show.";
        case JoinTextError::EmptyKey:
            return u"The hotspot has no password yet, so there is no join code to show.";
        case JoinTextError::InvalidName:
            return u"The hotspot's name holds characters a join code cannot carry.";
        case JoinTextError::InvalidKey:
            return u"The hotspot's password holds characters a join code cannot carry.";
    }
    return {};
}

bool ParseJoinText(std::string_view text, JoinFields* fields) {
    *fields = JoinFields{};
    if (text.substr(0, kPrefix.size()) != kPrefix) {
        return false;
    }
    std::size_t pos = kPrefix.size();
    bool haveName = false;
    while (pos < text.size() && text[pos] != ';') {
        // The field's tag runs to the first ':'.
        const std::size_t colon = text.find(':', pos);
        if (colon == std::string_view::npos) {
            return false;
        }
        const std::string_view tag = text.substr(pos, colon - pos);
        std::string value;
        pos = colon + 1;
        bool closed = false;
        while (pos < text.size()) {
            const char c = text[pos++];
            // The escape is handled before the ';' test, so a\;b stays one value. A backslash at
            // the very end is kept as text, but the value is then unclosed and the parse fails.
            if (c == '\\' && pos < text.size()) {
                value += text[pos++];
            } else if (c == ';') {
                closed = true;
                break;
            } else {
                value += c;
            }
        }
        if (!closed) {
            return false;
        }
        // Escapes are already gone here, so escaped quotes at both ends would be stripped too.
        // That is why EncodeJoinValue puts a second pair around a value such as "hi".
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        // Other tags are skipped, and a repeated tag replaces the earlier value.
        if (tag == "T") {
            fields->type = value;
        } else if (tag == "S") {
            fields->name = value;
            haveName = true;
        } else if (tag == "P") {
            fields->key = value;
        } else if (tag == "H") {
            fields->hidden = value == "true";
        }
    }
    // In WIFI:S:a;; the loop stops at the second ';', index 9 of 10 characters, and the text is
    // accepted. In WIFI:S:a; pos reaches the end and the result is false.
    return haveName && pos < text.size();  // the closing ';' of the whole text
}

}  // namespace joincode
