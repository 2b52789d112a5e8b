#include "platform/linux/sharing/nft_rules.h"

#include <gtest/gtest.h>

#include "platform/linux/sharing/nft_table_name.h"

namespace qm::lnx {
namespace {

TEST(NftRulesTest, RulesetForEachPairAndItsReadingBack) {
    const SharedPair pairs[] = {{"eth0", "wlan0"},
                                {"eth0", ""},
                                {"", "wlan0"},
                                {"br-lan.1", "wl@p+2"},
                                {"eth0", "wlan0", true},
                                {"eth0", "", true},
                                {"br-lan.1", "wl@p+2", true},
                                // Automatic: the interface followed now, none, no private side.
                                {"wg0", "wlan0", false, UpstreamMode::kAutomatic},
                                {"eth0", "wlan0", true, UpstreamMode::kAutomatic},
                                {"", "wlan0", false, UpstreamMode::kAutomatic},
                                {"", "", false, UpstreamMode::kAutomatic},
                                {"tun0", "wlan0", true, UpstreamMode::kVpnOnly},
                                {"", "wlan0", false, UpstreamMode::kVpnOnly},
                                {"", "", false, UpstreamMode::kVpnOnly}};
    for (const SharedPair& pair : pairs) {
        const std::string script = BuildSharingRuleset("quillmoor", pair);
        ASSERT_FALSE(script.empty());
        // Our table of family inet replaces itself and the one of family ip earlier versions
        // wrote.
        EXPECT_EQ(script.rfind("table ip quillmoor\ndelete table ip quillmoor\n"
                               "table inet quillmoor\ndelete table inet quillmoor\n"
                               "table inet quillmoor {\n",
                               0),
                  0u);
        // The script's own table body reads back as the pair, as nft's listing does.
        EXPECT_EQ(ParseSharingTable(script.substr(script.find("table inet quillmoor {"))), pair);
    }
    EXPECT_EQ(BuildSharingRuleset("quillmoor", {}),
              "table ip quillmoor\ndelete table ip quillmoor\n"
              "table inet quillmoor\ndelete table inet quillmoor\n");
    // A guard without a public side is nothing.
    EXPECT_EQ(BuildSharingRuleset("quillmoor", {"", "wlan0", true}),
              BuildSharingRuleset("quillmoor", {"", "wlan0"}));
}

TEST(NftRulesTest, UnsafeNamesGiveNoScript) {
    for (const SharedPair& pair : {SharedPair{"eth0\" accept; #", ""}, SharedPair{"", "a b"},
                                   SharedPair{"", "x\ny"}, SharedPair{"sixteen-chars-xx", ""}}) {
        EXPECT_EQ(BuildSharingRuleset("quillmoor", pair), "");
    }
    EXPECT_EQ(BuildSharingRuleset("bad table", {"eth0", ""}), "");
}

// The table's name: the rule the configuration is read with is the one the script is written
// with, so a name accepted there works here; another program's table or a word of nft's
// language is never ours.
TEST(NftRulesTest, TableNamesAreCheckedByOneRule) {
    const struct {
        const char* name;
        bool usable;
    } cases[] = {
        {"quillmoor", true},
        {"quillmoor_lab_of_the_hotspot", true},  // over 15: an interface's limit, not a table's
        {"q2345678901234567890123456789012", true},
        {"q23456789012345678901234567890123", false},
        {"", false},
        {"2quillmoor", false},
        {"quill-moor", false},
        {"quillmoor; flush ruleset", false},
        {"filter", false},
        {"NAT", false},
        {"firewalld", false},
        {"docker", false},
        {"libvirt_network", false},
        {"drop", false},
        {"inet", false},
        {"table", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NftTableNameProblem(c.name).empty(), c.usable) << c.name;
        EXPECT_EQ(BuildSharingRuleset(c.name, {"eth0", "wlan0"}).empty(), !c.usable) << c.name;
    }
}

TEST(NftRulesTest, ReadsNftListing) {
    const std::string listing =
        "table ip quillmoor {\n"
        "\tchain postrouting {\n"
        "\t\ttype nat hook postrouting priority srcnat; policy accept;\n"
        "\t\toifname \"eth0\" ip saddr 192.168.137.0/24 masquerade\n"
        "\t}\n\n"
        "\tchain forward {\n"
        "\t\ttype filter hook forward priority filter; policy accept;\n"
        "\t\tiifname \"wlan0\" oifname \"eth0\" ip saddr 192.168.137.0/24 accept\n"
        "\t\tiifname \"wlan0\" drop\n"
        "\t\toifname \"wlan0\" ct state established,related accept\n"
        "\t\toifname \"wlan0\" drop\n"
        "\t}\n"
        "}\n";
    EXPECT_EQ(ParseSharingTable(listing), (SharedPair{"eth0", "wlan0"}));
    // nft's listing of the public side's guard.
    std::string guarded = listing;
    guarded.insert(guarded.rfind("\t}\n"), "\t\tiifname \"eth0\" oifname != \"wlan0\" drop\n");
    EXPECT_EQ(ParseSharingTable(guarded), (SharedPair{"eth0", "wlan0", true}));
    // A guard that lets the public side through to another interface than the private one, or
    // one of another interface, is not the guard.
    for (const char* rule :
         {"iifname \"eth0\" oifname != \"tun0\" drop", "iifname \"eth1\" oifname != \"wlan0\" drop",
          "iifname \"eth0\" oifname != \"wlan0\" accept", "iifname \"eth0\" drop"}) {
        std::string other = listing;
        other.insert(other.rfind("\t}\n"), std::string("\t\t") + rule + "\n");
        EXPECT_FALSE(ParseSharingTable(other).publicGuarded) << rule;
    }
    // Rules that only look similar, or sit in other chains, are not ours: a masquerade of
    // everything or of another subnet, a private side without the rule that guards it.
    const std::string other =
        "table ip quillmoor {\n"
        "\tchain forward {\n\t\toifname \"eth0\" ip saddr 192.168.137.0/24 masquerade\n"
        "\t\tiifname \"wlan0\" accept\n\t\toifname \"wlan0\" ct state new drop\n\t}\n"
        "\tchain postrouting {\n\t\toifname \"wlan0\" drop\n\t\toifname \"eth0\" masquerade\n"
        "\t\toifname \"eth1\" ip saddr 10.0.0.0/8 masquerade\n\t}\n"
        "}\n";
    EXPECT_EQ(ParseSharingTable(other), SharedPair{});
    EXPECT_EQ(ParseSharingTable(""), SharedPair{});
}

// nft's listing of an automatic table: the masquerade of everything but the private side marks
// the mode (its comment the VPN-only one), the private side's one way out names the interface
// followed now.
TEST(NftRulesTest, ReadsAutomaticListings) {
    const std::string forward =
        "\tchain forward {\n"
        "\t\ttype filter hook forward priority filter; policy accept;\n"
        "\t\tiifname \"wlan0\" oifname \"wg0\" ip saddr 192.168.137.0/24 accept\n"
        "\t\tiifname \"wlan0\" drop\n"
        "\t\toifname \"wlan0\" ct state established,related accept\n"
        "\t\toifname \"wlan0\" drop\n"
        "\t\tiifname \"wg0\" oifname != \"wlan0\" drop\n"
        "\t}\n";
    const auto table = [&](const std::string& masquerade) {
        return "table inet quillmoor {\n\tchain postrouting {\n"
               "\t\ttype nat hook postrouting priority srcnat; policy accept;\n\t\t" +
               masquerade + "\n\t}\n\n" + forward + "}\n";
    };
    const struct {
        const char* masquerade;
        SharedPair pair;
    } cases[] = {
        {"oifname != \"wlan0\" ip saddr 192.168.137.0/24 masquerade",
         {"wg0", "wlan0", true, UpstreamMode::kAutomatic}},
        {"oifname != \"wlan0\" ip saddr 192.168.137.0/24 masquerade comment \"only through a VPN\"",
         {"wg0", "wlan0", true, UpstreamMode::kVpnOnly}},
        {"oifname \"eth0\" ip saddr 192.168.137.0/24 masquerade", {"eth0", "wlan0"}},
        // Another comment, or another subnet, is not ours: no public side at all.
        {"oifname != \"wlan0\" ip saddr 192.168.137.0/24 masquerade comment \"other\"",
         {"", "wlan0"}},
        {"oifname != \"wlan0\" ip saddr 10.0.0.0/8 masquerade", {"", "wlan0"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseSharingTable(table(c.masquerade)), c.pair) << c.masquerade;
    }
}

// Automatic modes masquerade whatever leaves by any interface but the hotspot's own, yet the
// forward rules let the clients out through the interface followed now only: with none (no
// route, or no VPN in the VPN-only mode) nothing of theirs leaves, and the private side stays
// closed to new connections either way.
TEST(NftRulesTest, AutomaticRulesLetTheClientsOutThroughTheFollowedInterfaceOnly) {
    const struct {
        SharedPair pair;
        const char* forward;
        const char* postrouting;
    } cases[] = {
        {{"wg0", "wlan0", true, UpstreamMode::kAutomatic},
         "    iifname \"wlan0\" oifname \"wg0\" ip saddr 192.168.137.0/24 accept\n"
         "    iifname \"wlan0\" drop\n"
         "    oifname \"wlan0\" ct state established,related accept\n"
         "    oifname \"wlan0\" drop\n"
         "    iifname \"wg0\" oifname != \"wlan0\" drop\n",
         "    oifname != \"wlan0\" ip saddr 192.168.137.0/24 masquerade\n"},
        {{"", "wlan0", false, UpstreamMode::kVpnOnly},
         "    iifname \"wlan0\" drop\n"
         "    oifname \"wlan0\" ct state established,related accept\n"
         "    oifname \"wlan0\" drop\n",
         "    oifname != \"wlan0\" ip saddr 192.168.137.0/24 masquerade comment \"only through a "
         "VPN\"\n"},
        {{"", "", false, UpstreamMode::kAutomatic},
         "",
         "    ip saddr 192.168.137.0/24 masquerade\n"},
    };
    for (const auto& c : cases) {
        const std::string script = BuildSharingRuleset("quillmoor", c.pair);
        EXPECT_NE(script.find("    type filter hook forward priority filter; policy accept;\n" +
                              std::string(c.forward) + "  }\n"),
                  std::string::npos)
            << script;
        EXPECT_NE(script.find("    type nat hook postrouting priority srcnat; policy accept;\n" +
                              std::string(c.postrouting) + "  }\n"),
                  std::string::npos)
            << script;
    }
}

// The forward rules in their order: the way out for the clients' subnet through the public
// interface only, then the replies, and drops for everything else into or out of the private
// side; the chain's own policy stays accept, so other forwarding on the machine is untouched.
TEST(NftRulesTest, ForwardRulesKeepThePrivateSideClosed) {
    const struct {
        SharedPair pair;
        const char* forward;
        const char* postrouting;
    } cases[] = {
        {{"eth0", "wlan0"},
         "    iifname \"wlan0\" oifname \"eth0\" ip saddr 192.168.137.0/24 accept\n"
         "    iifname \"wlan0\" drop\n"
         "    oifname \"wlan0\" ct state established,related accept\n"
         "    oifname \"wlan0\" drop\n",
         "    oifname \"eth0\" ip saddr 192.168.137.0/24 masquerade\n"},
        {{"", "wlan0"},
         "    iifname \"wlan0\" drop\n"
         "    oifname \"wlan0\" ct state established,related accept\n"
         "    oifname \"wlan0\" drop\n",
         ""},
        {{"eth0", ""}, "", "    oifname \"eth0\" ip saddr 192.168.137.0/24 masquerade\n"},
        // Forwarding on the public side switched on by us: what arrives there goes to the
        // private side only (and only as replies), never into another local network.
        {{"eth0", "wlan0", true},
         "    iifname \"wlan0\" oifname \"eth0\" ip saddr 192.168.137.0/24 accept\n"
         "    iifname \"wlan0\" drop\n"
         "    oifname \"wlan0\" ct state established,related accept\n"
         "    oifname \"wlan0\" drop\n"
         "    iifname \"eth0\" oifname != \"wlan0\" drop\n",
         "    oifname \"eth0\" ip saddr 192.168.137.0/24 masquerade\n"},
        {{"eth0", "", true},
         "    iifname \"eth0\" drop\n",
         "    oifname \"eth0\" ip saddr 192.168.137.0/24 masquerade\n"},
    };
    for (const auto& c : cases) {
        const std::string script = BuildSharingRuleset("quillmoor", c.pair);
        // Of this computer the clients reach DHCP and DNS only; IPv6 and other services end.
        const std::string input =
            c.pair.privateInterface.empty()
                ? ""
                : "    iifname \"wlan0\" udp dport 67 accept\n"
                  "    iifname \"wlan0\" udp dport 53 accept\n"
                  "    iifname \"wlan0\" tcp dport 53 accept\n"
                  "    iifname \"wlan0\" ct state established,related accept\n"
                  "    iifname \"wlan0\" drop\n";
        EXPECT_NE(script.find("    type filter hook input priority filter; policy accept;\n" +
                              input + "  }\n"),
                  std::string::npos)
            << script;
        EXPECT_NE(script.find("    type filter hook forward priority filter; policy accept;\n" +
                              std::string(c.forward) + "  }\n"),
                  std::string::npos)
            << script;
        EXPECT_NE(script.find("    type nat hook postrouting priority srcnat; policy accept;\n" +
                              std::string(c.postrouting) + "  }\n"),
                  std::string::npos)
            << script;
    }
}

}  // namespace
}  // namespace qm::lnx
