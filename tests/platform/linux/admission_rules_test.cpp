/*
 * Checks the nftables script that keeps devices outside an allowed set from using the hotspot.
 * BuildAdmissionRuleset turns an interface, a mode and a list of MAC addresses into text, compared
 * here word for word; ApplyAdmissionRules hands such a script to nft, which the last test tries in
 * a private network namespace. Names that could not stand in a script yield an empty one, and
 * applying them is refused.
 */
#include "platform/linux/admission/admission_rules.h"

#include <gtest/gtest.h>

#include "platform/linux/common/child_process.h"
#include "private_netns.h"

namespace qm::lnx {
namespace {

// Registered while globals are initialised, before the tests run. googletest owns the environment
// and deletes it; the pointer exists to have something to initialise.
const ::testing::Environment* const kNetns =
    ::testing::AddGlobalTestEnvironment(new testing::PrivateNetnsEnvironment);

constexpr MacAddress kPhone{0x3c, 0x22, 0xfb, 0x9d, 0x04, 0x71};
// Its single-digit bytes show the padding: 0x02 and 0x01 must be written as 02 and 01.
constexpr MacAddress kLaptop{0x02, 0, 0, 0, 0, 0x01};

std::string ListTable(const std::string& table) {
    const ToolResult r = RunTool({FindSystemTool("nft"), "list", "table", "inet", table});
    // An empty result means that nft failed, which the tests below take as the table not being
    // there.
    return r.exitCode == 0 ? r.output : std::string();
}

// What each mode drops: nothing (no table) when open; what the hotspot's interface forwards
// from a device not in the set while asking; that and what it sends to this computer in the
// allow-list mode.
TEST(AdmissionRulesTest, EachModeDropsWhatComesFromDevicesOutsideTheSet) {
    // Naming the table first creates it if it is missing, so the delete that follows cannot fail,
    // and the new table then starts empty. nft applies a script as one transaction, so there is no
    // moment without rules in between.
    const std::string replace =
        "table inet qm_admit\ndelete table inet qm_admit\ntable inet qm_admit {\n";
    const std::string drop = "    iifname \"wlan0\" ether saddr != @allowed drop\n";
    // Open mode ignores the listed phone and stops after the delete.
    EXPECT_EQ(BuildAdmissionRuleset("qm_admit", {"wlan0", AccessMode::kOpen, {kPhone}}),
              "table inet qm_admit\ndelete table inet qm_admit\n");
    EXPECT_EQ(BuildAdmissionRuleset("qm_admit", {"", AccessMode::kOpen, {}}),
              "table inet qm_admit\ndelete table inet qm_admit\n")
        << "removing it needs no interface";

    // Asking filters forwarded traffic alone. The chain accepts by default, so other interfaces
    // are unaffected, and the addresses keep the order they were given in.
    const std::string ask =
        BuildAdmissionRuleset("qm_admit", {"wlan0", AccessMode::kAsk, {kPhone, kLaptop}});
    EXPECT_EQ(ask, replace +
                       "  set allowed {\n    type ether_addr\n"
                       "    elements = { 3c:22:fb:9d:04:71, 02:00:00:00:00:01 }\n  }\n"
                       "  chain forward {\n"
                       "    type filter hook forward priority filter; policy accept;\n" +
                       drop + "  }\n}\n");

    // With no devices the `elements` line is left out altogether. No source address is then in the
    // set, so the drop rule matches everything that arrives on wlan0.
    const std::string allowList =
        BuildAdmissionRuleset("qm_admit", {"wlan0", AccessMode::kAllowList, {}});
    EXPECT_EQ(allowList, replace +
                             "  set allowed {\n    type ether_addr\n  }\n"
                             "  chain forward {\n"
                             "    type filter hook forward priority filter; policy accept;\n" +
                             drop +
                             "  }\n"
                             "  chain input {\n"
                             "    type filter hook input priority filter; policy accept;\n" +
                             drop + "  }\n}\n")
        << "an empty set holds everyone";
}

TEST(AdmissionRulesTest, UnsafeNamesGiveNoScriptAndTheTableNameFitsBesideAnySharingTable) {
    // A space, a quote that would end the string and let rule text follow, a line break, 16
    // characters where Linux allows 15, and no name at all. The empty name is refused here because
    // this mode needs an interface, unlike the open one.
    for (const char* name : {"wl an0", "wlan0\" accept", "x\ny", "sixteen-chars-xx", ""}) {
        EXPECT_EQ(BuildAdmissionRuleset("qm_admit", {name, AccessMode::kAsk, {}}), "") << name;
    }
    // A space, two words of nft's own language, and a name that starts with a digit.
    for (const char* table : {"bad table", "drop", "filter", "2q"}) {
        EXPECT_EQ(BuildAdmissionRuleset(table, {"wlan0", AccessMode::kAsk, {}}), "") << table;
        EXPECT_EQ(ApplyAdmissionRules(table, {"wlan0", AccessMode::kAsk, {}}),
                  ERROR_INVALID_PARAMETER);
    }
    EXPECT_EQ(AdmissionTableName("quillmoor"), "quillmoor_admit");
    // At 32 characters the name is cut to 26 to make room for the six of "_admit", so the result
    // is 32 long again and still accepted as a table name.
    const std::string longest(32, 'q');
    EXPECT_EQ(AdmissionTableName(longest), std::string(26, 'q') + "_admit");
    EXPECT_NE(BuildAdmissionRuleset(AdmissionTableName(longest), {"wlan0", AccessMode::kAsk, {}}),
              "");
}

// nft itself takes each script: the table appears with its set and chains, changes whole, and
// goes with the open mode.
TEST(AdmissionRulesTest, NftTakesTheRulesAndTheOpenModeRemovesThem) {
    QM_REQUIRE_PRIVATE_NETNS();
    testing::Ip({"link", "add", "qmadm0", "type", "bridge"});
    ASSERT_EQ(ApplyAdmissionRules("qm_admit", {"qmadm0", AccessMode::kAsk, {kPhone}}),
              ERROR_SUCCESS);
    std::string listing = ListTable("qm_admit");
    EXPECT_NE(listing.find("elements = { 3c:22:fb:9d:04:71 }"), std::string::npos) << listing;
    EXPECT_NE(listing.find("iifname \"qmadm0\" ether saddr != @allowed drop"), std::string::npos)
        << listing;
    EXPECT_EQ(listing.find("hook input"), std::string::npos) << listing;

    // Applied over the existing table without removing it first. The laptop's address and the
    // input chain were both absent before, so finding them shows that the new rules took effect.
    ASSERT_EQ(
        ApplyAdmissionRules("qm_admit", {"qmadm0", AccessMode::kAllowList, {kPhone, kLaptop}}),
        ERROR_SUCCESS);
    listing = ListTable("qm_admit");
    EXPECT_NE(listing.find("02:00:00:00:00:01"), std::string::npos) << listing;
    EXPECT_NE(listing.find("hook input"), std::string::npos) << listing;

    // Default rules act as the open mode with no interface, which is enough to remove the table.
    ASSERT_EQ(ApplyAdmissionRules("qm_admit", {}), ERROR_SUCCESS);
    EXPECT_EQ(ListTable("qm_admit"), "");
    // Works because the script creates the table before deleting it.
    ASSERT_EQ(ApplyAdmissionRules("qm_admit", {}), ERROR_SUCCESS) << "none to remove is fine";
    testing::Ip({"link", "del", "qmadm0"});
}

}  // namespace
}  // namespace qm::lnx
