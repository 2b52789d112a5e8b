// The key as the bus carries it and as the hosted network keeps it: a passphrase (with its NUL
// there) or 64 hex digits (32 raw bytes there), and back.
#include <gtest/gtest.h>

#include <string>

#include "service/daemon/hosted_network_driver.h"

namespace qm::service {
namespace {

TEST(KeyText, PassphrasesAndHexKeysGoBothWays) {
    struct Case {
        std::string text;
        bool passphrase;
        std::string back;  // as GetKey gives it
    };
    const std::string upper = "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF";
    const std::string lower = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
    const Case cases[] = {
        {"eight888", true, "eight888"},
        {std::string(63, '~'), true, std::string(63, '~')},
        {" spaces are printable ", true, " spaces are printable "},
        {upper, false, lower},
        {lower, false, lower},
    };
    for (const Case& c : cases) {
        SecretBytes bytes;
        bool isPassphrase = !c.passphrase;
        std::string why;
        ASSERT_TRUE(KeyFromText(c.text, &bytes, &isPassphrase, &why)) << c.text << ": " << why;
        EXPECT_EQ(isPassphrase, c.passphrase) << c.text;
        EXPECT_EQ(bytes.Size(), c.passphrase ? c.text.size() + 1 : 32u) << c.text;
        EXPECT_EQ(KeyText(bytes, isPassphrase), c.back);
    }
}

TEST(KeyText, AnythingElseIsRefusedWithTheRule) {
    const std::string refused[] = {
        "",
        "seven77",
        std::string(64, 'g'),               // 64 characters, not hex, too long for a passphrase
        std::string(63, 'a') + "0" + "0",   // 65 characters
        std::string(31, 'a') + "\t" + "b",  // a control character
        std::string("nul\0inside", 10),
        "caf\xc3\xa9-au-lait",  // not ASCII
        std::string(62, 'a') + "\x7f",
    };
    for (const std::string& text : refused) {
        SecretBytes bytes;
        bool isPassphrase = false;
        std::string why;
        EXPECT_FALSE(KeyFromText(text, &bytes, &isPassphrase, &why)) << text;
        EXPECT_EQ(why, kKeyRule) << text;
        EXPECT_TRUE(bytes.Empty()) << text;
    }
}

}  // namespace
}  // namespace qm::service
