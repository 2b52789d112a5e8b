/*
 * Checks the search of an arp listing for the address that belongs to a MAC, from the bottom up.
 * The tokenizer cuts the text at single spaces, WidenBytes turns bytes into 16-bit characters, and
 * MacKey puts a MAC into the lower-case form that the search compares with whole tokens.
 * FindAddressOf joins these: it stops at the first token equal to the key and gives the nearest
 * non-empty token before it. The helpers rebuild the column layout of a listing, so the cases can
 * vary one detail at a time.
 */
#include "clients/arp_listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// Collects the tokens as copies, so they can be compared once the tokenizer is gone.
std::vector<std::string> Tokens(std::string_view text) {
    std::vector<std::string> tokens;
    SpaceTokenizer tokenizer(text);
    std::string_view token;
    while (tokenizer.Next(&token)) {
        tokens.emplace_back(token);
    }
    return tokens;
}

TEST(SpaceTokenizer, CutsAtEverySpaceLikeALineReader) {
    struct Case {
        std::string text;
        std::vector<std::string> tokens;
    };
    // Empty text gives no token at all, while a single space gives one empty token: the part
    // before a space counts even when nothing is in it.
    const Case cases[] = {
        {"", {}},
        {" ", {""}},
        {"a", {"a"}},
        {"a b", {"a", "b"}},
        {"a  b", {"a", "", "b"}},  // n spaces give n-1 empty tokens
        {"a    b", {"a", "", "", "", "b"}},
        {" a", {"", "a"}},  // a leading space gives an empty first token
        {"a ", {"a"}},      // nothing after the last space: no final token
        {"a   ", {"a", "", ""}},
        {"a\r\n  b", {"a\r\n", "", "b"}},  // line breaks stay inside tokens
        {"a\tb c", {"a\tb", "c"}},
        {"a\0b c"s, {"a\0b"s, "c"}},  // NUL is an ordinary character
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Tokens(c.text), c.tokens) << "text: [" << c.text << "]";
    }
}

// Already lower case and with dashes, as the search compares exactly and does no folding of its
// own.
constexpr char16_t kKey[] = u"0a-bb-0d-ee-0f-f1";

std::string Header(const std::string& address, const std::string& index) {
    return "\r\nInterface: " + address + " --- " + index +
           "\r\n  Internet Address      Physical Address      Type\r\n";
}

std::string Entry(const std::string& ip, const std::string& mac, const std::string& type) {
    std::string line = "  " + ip;
    line.append(24 - line.size(), ' ');
    line += mac;
    line.append(46 - line.size(), ' ');
    line += type;
    line.append(56 - line.size(), ' ');
    return line + "\r\n";
}

TEST(FindAddressOf, TableOfListings) {
    const std::string typical = Header("192.168.137.1", "0xb") +
                                Entry("192.168.137.23", "0a-bb-0d-ee-0f-f1", "dynamic") +
                                Entry("192.168.137.255", "ff-ff-ff-ff-ff-ff", "static") +
                                Entry("224.0.0.22", "01-00-5e-00-00-16", "static");
    std::string large = Header("10.0.0.5", "0x3");
    // The last part runs from 10 to 99, so it always has two digits and none of these entries
    // equals the key. The 249 lines of 58 bytes push the wanted entry far beyond 4096 bytes.
    for (int i = 1; i < 250; ++i) {
        large += Entry("10.0.0." + std::to_string(i),
                       "00-15-5d-00-00-" + std::to_string(10 + i % 90), "dynamic");
    }
    large +=
        Header("192.168.137.1", "0x1c") + Entry("192.168.137.77", "0a-bb-0d-ee-0f-f1", "dynamic");

    // found and address are separate results: a key with only empty tokens before it, or none, is
    // found with an empty address.
    struct Case {
        const char* name;
        std::string listing;
        bool found;
        std::string address;
    };
    const Case cases[] = {
        {"typical listing", typical, true, "192.168.137.23"},
        {"listed under two interfaces: the first one counts",
         Header("10.0.0.5", "0x3") + Entry("10.0.0.44", "0a-bb-0d-ee-0f-f1", "dynamic") +
             Header("192.168.137.1", "0xb") +
             Entry("192.168.137.23", "0a-bb-0d-ee-0f-f1", "dynamic"),
         true, "10.0.0.44"},
        {"upper case does not match",
         Header("192.168.137.1", "0xb") + Entry("192.168.137.23", "0A-BB-0D-EE-0F-F1", "dynamic"),
         false, ""},
        {"colons do not match",
         Header("192.168.137.1", "0xb") + Entry("192.168.137.23", "0a:bb:0d:ee:0f:f1", "dynamic"),
         false, ""},
        {"a token that only contains the key (line break attached)",
         Header("192.168.137.1", "0xb") + "  192.168.137.23        0a-bb-0d-ee-0f-f1\r\n", false,
         ""},
        {"a token that only contains the key (prefix)", "  192.168.137.23  x0a-bb-0d-ee-0f-f1  ",
         false, ""},
        {"the key as first token", "0a-bb-0d-ee-0f-f1     dynamic\r\n", true, ""},
        {"only empty tokens before the key", "      0a-bb-0d-ee-0f-f1 ", true, ""},
        {"long runs of spaces", "  192.168.137.9" + std::string(300, ' ') + "0a-bb-0d-ee-0f-f1",
         true, "192.168.137.9"},
        {"key at the very end, no trailing space", "192.168.137.9 0a-bb-0d-ee-0f-f1", true,
         "192.168.137.9"},
        {"CRLF inside a token: the glued text is taken unaltered",
         "static\r\n192.168.137.9  0a-bb-0d-ee-0f-f1  dynamic", true, "static\r\n192.168.137.9"},
        {"NUL bytes are ordinary characters", "x\0y 10.1.2.3\0 0a-bb-0d-ee-0f-f1"s, true,
         "10.1.2.3\0"s},
        {"larger than 4096 bytes, entry near the end", large, true, "192.168.137.77"},
        {"empty output", "", false, ""},
        {"no entries", "No ARP Entries Found.\r\n", false, ""},
    };
    // Keeps the large case honest: if the listing were ever made shorter, its name would no longer
    // be true.
    ASSERT_GT(large.size(), 4096u);
    for (const Case& c : cases) {
        const ArpMatch match = FindAddressOf(c.listing, kKey);
        EXPECT_EQ(match.found, c.found) << c.name;
        EXPECT_EQ(std::string(match.address), c.address) << c.name;
    }
}

TEST(FindAddressOf, KeyCharactersBeyondOneByteNeverMatch) {
    // Each byte stands for the character of the same value, so U+010A cannot be any byte.
    EXPECT_FALSE(FindAddressOf("1.2.3.4 \x0a-x", u"\u010a-x").found);
    // The byte 0xE9 must widen to U+00E9. Taken as a signed char it would become 0xFFE9 and miss
    // the key.
    EXPECT_TRUE(FindAddressOf("1.2.3.4 \xe9-x", u"\u00e9-x").found);
}

TEST(MacKey, LowersOnlyAsciiLetters) {
    EXPECT_EQ(MacKey(u"0A-BB-0D-EE-0F-F1"), u"0a-bb-0d-ee-0f-f1");
    EXPECT_EQ(MacKey(u"00-1A-2B-3D-4E-5F"), u"00-1a-2b-3d-4e-5f");
    // '@' and '[' are the direct neighbours of A and Z in ASCII, so they catch a range that is off
    // by one. U+00C9 has a lower-case form but lies outside ASCII and stays.
    EXPECT_EQ(MacKey(u"\u00c9Z-@["), u"\u00c9z-@[");
    EXPECT_EQ(MacKey(u""), u"");
}

TEST(WidenBytes, OneCharacterPerByteWithoutSignExtension) {
    EXPECT_EQ(WidenBytes("10.0.0.1"), u"10.0.0.1");
    // All three bytes have the top bit set, where sign extension would show. The next line checks
    // that a zero byte does not end the text.
    EXPECT_EQ(WidenBytes("\xe9\xff\x80"), u"\u00e9\u00ff\u0080");
    EXPECT_EQ(WidenBytes("a\0b"s), u"a\0b"s);
}

}  // namespace
