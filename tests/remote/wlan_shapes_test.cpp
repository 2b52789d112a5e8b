// The service's words and key text in the WLAN API's shapes, and back.
#include "remote/wlan/wlan_shapes.h"

#include <gtest/gtest.h>

#include <cctype>

namespace qm::remote {
namespace {

using namespace wlan;

struct KeyCase {
    std::string text;
    bool shaped;
    bool passphrase;
    std::vector<std::uint8_t> bytes;
};

class KeyShapes : public ::testing::TestWithParam<KeyCase> {};

// The service's key text as the WLAN API hands it out, and what the window gives back
// reaches the service as the same text.
TEST_P(KeyShapes, GoBothWays) {
    const KeyCase& c = GetParam();
    std::vector<std::uint8_t> bytes;
    bool passphrase = !c.passphrase;
    ASSERT_EQ(KeyBytesOf(c.text, &bytes, &passphrase), c.shaped);
    if (!c.shaped) {
        return;
    }
    EXPECT_EQ(passphrase, c.passphrase);
    EXPECT_EQ(bytes, c.bytes);
    std::string text;
    ASSERT_TRUE(
        KeyTextOf(bytes.data(), static_cast<std::uint32_t>(bytes.size()), passphrase, &text));
    std::string lower = c.text;
    for (char& ch : lower) {
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    EXPECT_EQ(text, passphrase ? c.text : lower);
}

std::vector<std::uint8_t> KeyBytes(const std::string& text, bool nul) {
    std::vector<std::uint8_t> out(text.begin(), text.end());
    if (nul) {
        out.push_back(0);
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeyShapes,
    ::testing::Values(KeyCase{"secretkey1", true, true, KeyBytes("secretkey1", true)},
                      KeyCase{std::string(63, 'k'), true, true,
                              KeyBytes(std::string(63, 'k'), true)},
                      // 64 hex digits are a pre-shared key of 32 bytes, in either case.
                      KeyCase{std::string(32, 'A') + std::string(32, '0'), true, false,
                              [] {
                                  std::vector<std::uint8_t> b(16, 0xAA);
                                  b.resize(32, 0x00);
                                  return b;
                              }()},
                      // 64 characters that are not all hex are no key the WLAN API knows.
                      KeyCase{std::string(63, 'a') + "g", false, false, {}},
                      KeyCase{"short", false, false, {}}));

TEST(KeyTexts, AKeyWithoutItsNulOrOfAWrongSize) {
    std::string text;
    const std::uint8_t plain[] = {'s', 'e', 'c', 'r', 'e', 't', 'k', 'e', 'y'};
    ASSERT_TRUE(KeyTextOf(plain, sizeof plain, true, &text));
    EXPECT_EQ(text, "secretkey");
    const std::uint8_t raw[31] = {};
    EXPECT_FALSE(KeyTextOf(raw, sizeof raw, false, &text));
}

TEST(WordShapes, ReasonsAndStandards) {
    EXPECT_EQ(StateShape(client::HotspotState::kActive), wlan_hosted_network_active);
    EXPECT_EQ(StateShape(client::HotspotState::kUnavailable), wlan_hosted_network_unavailable);
    EXPECT_EQ(StateReasonShape("requested"), wlan_hosted_network_reason_user_action);
    EXPECT_EQ(StateReasonShape("settings-changed"), wlan_hosted_network_reason_properties_change);
    EXPECT_EQ(StateReasonShape("a reason added later"), wlan_hosted_network_reason_unspecified);
    EXPECT_EQ(LeftReasonShape("timed-out"), wlan_hosted_network_reason_peer_timeout);
    EXPECT_EQ(LeftReasonShape("left"), wlan_hosted_network_reason_peer_departed);
    EXPECT_EQ(RadioShape(false), dot11_radio_state_off);
    EXPECT_EQ(PhyShape(""), dot11_phy_type_unknown);
    EXPECT_EQ(PhyShape("802.11g"), dot11_phy_type_erp);
    EXPECT_EQ(PhyShape("802.11ax"), dot11_phy_type_ht);
}

}  // namespace
}  // namespace qm::remote
