/*
 * Looks up the address listed in front of a given MAC by walking the listing once, token by token,
 * and remembering the last non-empty token passed. The comparison is exact, so a caller wanting
 * lower-case matching passes its text through MacKey first. The address found is a view into the
 * listing and is valid only as long as that text.
 */
#include "clients/arp_listing.h"

#include <cstddef>

bool SpaceTokenizer::Next(std::string_view* token) {
    if (rest_.empty()) {
        return false;
    }
    const std::size_t space = rest_.find(' ');
    if (space == std::string_view::npos) {
        *token = rest_;
        rest_ = {};
    } else {
        *token = rest_.substr(0, space);
        // Drops just one space: "a  b" gives "a", then an empty token, then "b".
        rest_.remove_prefix(space + 1);
    }
    return true;
}

namespace {

bool TokenEqualsKey(std::string_view token, std::u16string_view key) {
    if (token.size() != key.size()) {
        return false;
    }
    for (std::size_t i = 0; i < token.size(); ++i) {
        // Going through unsigned char keeps a byte such as 0xE9 at 0x00E9; a signed char would
        // widen to 0xFFE9 and never match.
        if (static_cast<char16_t>(static_cast<unsigned char>(token[i])) != key[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

ArpMatch FindAddressOf(std::string_view listing, std::u16string_view key) {
    SpaceTokenizer tokens(listing);
    std::string_view token;
    std::string_view nearestNonEmpty;
    while (tokens.Next(&token)) {
        if (TokenEqualsKey(token, key)) {
            return ArpMatch{true, nearestNonEmpty};
        }
        if (!token.empty()) {
            nearestNonEmpty = token;
        }
    }
    return {};
}

std::u16string MacKey(std::u16string_view macText) {
    std::u16string key(macText);
    for (char16_t& c : key) {
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
    }
    return key;
}

std::u16string WidenBytes(std::string_view bytes) {
    std::u16string wide;
    wide.reserve(bytes.size());
    for (const char b : bytes) {
        wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(b)));
    }
    return wide;
}
