// The text a phone's camera reads to join a Wi-Fi network: "WIFI:T:WPA;S:<name>;P:<key>;;".
//
// Rules of the format as readers apply them:
// - `\`, `;`, `,`, `:` and `"` inside a value are escaped with a backslash.
// - A value made only of hexadecimal digits ("CAFE", "1234") would be taken by some readers
//   as hex-coded bytes, so it is enclosed in double quotes. The one exception is a key of
//   exactly 64 hex digits: that is a raw pre-shared key, and readers must take it as hex.
// - Readers strip one pair of double quotes around a value; a value that itself begins and
//   ends with `"` is therefore enclosed in quotes as well, so that its own quotes survive.
// - The text is UTF-8. The name and the key are written as they are, spaces included.
// - A WPA network always has a key. An empty key would turn the text into an open network
//   ("nopass"), which the hotspot never is, so it is refused; so is an empty name, a text
//   with an unpaired UTF-16 surrogate, and a NUL character (no reader keeps it).
#pragma once

#include <string>
#include <string_view>

namespace joincode {

enum class JoinTextError {
    None,
    EmptyName,
    EmptyKey,
    InvalidName,  // an unpaired surrogate or a NUL character
    InvalidKey,
};

// Builds the joining text of a WPA network; on failure `text` is left empty.
JoinTextError BuildJoinText(std::u16string_view name, std::u16string_view key, std::string* text);

// A sentence for the user about a failure (empty for None).
std::u16string_view DescribeJoinTextError(JoinTextError error);

// One value as it is written into the text (escaped, and quoted where the rules above ask).
// `isKey` selects the raw-key exception.
std::string EncodeJoinValue(std::string_view utf8, bool isKey);

// What a reader takes from a joining text.
struct JoinFields {
    std::string type;  // T: "WPA", "WEP", "nopass", or empty when absent
    std::string name;  // S:, UTF-8, unescaped and unquoted
    std::string key;   // P:, likewise
    bool hidden = false;
};

// Reads a joining text as a phone's reader does: "WIFI:" first, then fields "X:value;" in
// any order up to the closing ";". A backslash takes the next character as it is; one pair
// of double quotes around a value is removed. False for a text that is not a joining text or
// has no name.
bool ParseJoinText(std::string_view text, JoinFields* fields);

}  // namespace joincode
