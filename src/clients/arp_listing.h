// Reading the listing that "arp -a" prints. The listing is cut into tokens at every space, and
// the address of a physical address is the nearest non-empty token in front of it. Both work
// on the bytes as they stand (each byte is one character; no code page is applied) and keep
// no copy of the listing, so any input costs constant extra memory.
#pragma once

#include <string>
#include <string_view>

// Cuts text into tokens the way a line reader does with the space as its delimiter: every
// space ends the token before it (so n spaces in a row give n-1 empty tokens, and a leading
// space gives an empty first token); what follows the last space is a token only when it is
// not empty. Line breaks, tabs and NUL bytes are ordinary characters.
class SpaceTokenizer {
public:
    explicit SpaceTokenizer(std::string_view text) : rest_(text) {}

    // Stores the next token and returns true, or returns false when none is left.
    bool Next(std::string_view* token);

private:
    std::string_view rest_;
};

struct ArpMatch {
    bool found = false;        // a token equal to the key was found
    std::string_view address;  // the nearest non-empty token in front of it; empty when none
};

// Finds the first token that equals `key` exactly (same length, each byte equal to the
// character of the key at the same place) and the nearest non-empty token before it.
ArpMatch FindAddressOf(std::string_view listing, std::u16string_view key);

// The comparison key of a MAC text: A-Z lowered to a-z, everything else kept.
std::u16string MacKey(std::u16string_view macText);

// Bytes to wide text, one character per byte, with no code-page conversion.
std::u16string WidenBytes(std::string_view bytes);
