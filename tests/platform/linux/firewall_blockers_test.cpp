// Other firewalls' real rulesets, loaded into a private network namespace with nft (or
// iptables-legacy), read back as the back end reads them, and each blocker named: who owns
// it, where, what it stops and why. Where the suggested commands can run here, they are run
// and must clear the blocker.
#include "platform/linux/sharing/firewall_blockers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/linux/common/child_process.h"
#include "platform/linux/sharing/firewall_sources.h"
#include "private_netns.h"

namespace qm::lnx {
namespace {

// Initialising this global registers the environment before main starts, so gtest sets it up ahead
// of the first test. gtest owns the object, and nothing here may delete it.
const ::testing::Environment* const kNetns =
    ::testing::AddGlobalTestEnvironment(new testing::PrivateNetnsEnvironment);

// The public side comes first, the private side second. Nothing in this file creates these
// interfaces: the rules compare names, so they load without them.
const SharedPair kPair{"eth0", "wlan0"};

// Reads a ruleset from the folder compiled in as QM_RULESET_DIR. A file that cannot be opened
// gives an empty string rather than an error.
std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(QM_RULESET_DIR) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a suggested command without a shell: words split at spaces, double quotes dropped.
ToolResult RunCommand(const std::string& command) {
    // No shell means no quoting rules: iifname "wlan0" becomes the two arguments iifname and
    // wlan0. A quoted argument with a space inside would be split in two, so the suggested
    // commands must not contain one.
    std::vector<std::string> argv;
    std::istringstream words(command);
    std::string word;
    while (words >> word) {
        std::string bare;
        for (char c : word) {
            if (c != '"') {
                bare += c;
            }
        }
        argv.push_back(bare);
    }
    // The command must hold at least one word, because the first is indexed unchecked and replaced
    // by the path of the tool.
    argv[0] = FindSystemTool(argv[0]);
    return RunTool(argv);
}

// Empties the firewall of whatever network namespace the process is in, so it may run only inside
// the private one. Flushing nft also removes tables made by iptables-nft, but iptables-legacy
// keeps its rules in separate kernel tables that nft neither shows nor flushes.
void ClearFirewalls() {
    RunTool({FindSystemTool("nft"), "flush", "ruleset"});
    const std::string legacy = FindSystemTool("iptables-legacy");
    if (!legacy.empty()) {
        // Flushing comes before deleting, since iptables refuses to delete a chain that still has
        // rules or is still jumped to.
        RunTool({legacy, "-F"});
        RunTool({legacy, "-X"});
        // Flushing leaves policies as they are, so a drop policy loaded by one case would still
        // block in the next if it were not reset here.
        for (const char* chain : {"INPUT", "FORWARD", "OUTPUT"}) {
            RunTool({legacy, "-P", chain, "ACCEPT"});
        }
    }
}

std::vector<FirewallBlocker> Blockers() {
    std::string error;
    const std::vector<fw::Table> tables = fw::ReadSystemTables(&error);
    // Not fatal, as this function returns a value: the test is marked failed and the search goes
    // on with the tables that were read.
    EXPECT_EQ(error, "");
    return FindFirewallBlockers(tables, kPair, "quillmoor");
}

// What a blocker says, without its commands (those are run instead).
struct Expected {
    const char* owner;
    const char* where;  // "family table chain"
    const char* traffic;
    const char* reason;
};

// These texts are compared exactly and contain the names from kPair, so a change there must be
// repeated here.
constexpr char kToUs[] = "DHCP and DNS from the hotspot's clients (wlan0) to this computer";
constexpr char kDhcpToUs[] = "DHCP from the hotspot's clients (wlan0) to this computer";
constexpr char kForwarding[] = "forwarding between wlan0 and eth0";
constexpr char kOut[] = "the clients' connections out through eth0";

class FirewallBlockersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before the clearing, which would otherwise empty the firewall of the machine
        // running the tests.
        QM_REQUIRE_PRIVATE_NETNS();
        ClearFirewalls();
    }
    void TearDown() override {
        // gtest runs TearDown even when SetUp stopped early, so the namespace has to be checked
        // again here.
        if (testing::InPrivateNetns()) {
            ClearFirewalls();
        }
    }
};

TEST_F(FirewallBlockersTest, RealRulesetsAreNamedWithTheirBlockers) {
    // In the last case, DHCP from wlan0 matches "wl*" and goes to chain lan, whose rule 1 rejects
    // port 67. DNS runs off the end of lan, and after a goto the calling chain is not resumed, so
    // the policy accepts it and the final reject is never met: only DHCP is reported. In its
    // forward chain, packets from eth0 return to the accept policy while port 443 out of wlan0 is
    // dropped, so only the outward connections are named.
    const struct {
        const char* what;
        const char* loader;  // the tool that loads `rules`
        std::string rules;
        // In the order the search must return them, because results are compared index by index.
        // An empty list means that nothing may be reported.
        std::vector<Expected> expected;
        bool runFix;  // the suggested commands can run here
    } cases[] = {
        {"firewalld, the interface in its default zone",
         "nft",
         Fixture("firewalld.nft"),
         {{"firewalld", "inet firewalld filter_INPUT", kToUs,
           "it ends in a rule that rejects everything not allowed before"}},
         false},
        {"firewalld, the interface in zone trusted",
         "nft",
         Fixture("firewalld.nft") +
             "insert rule inet firewalld filter_INPUT_ZONES iifname \"wlan0\" goto "
             "filter_IN_trusted\n"
             "insert rule inet firewalld filter_FORWARD_ZONES iifname \"wlan0\" goto "
             "filter_FWD_trusted\n",
         {},
         false},
        {"a bare final drop; a drop on a mark and a rate-limited accept are passed over",
         "nft",
         Fixture("final_drop.nft"),
         {{"nftables", "inet custom input", kToUs,
           "it ends in a rule that drops everything not allowed before"},
          {"nftables", "inet custom forward", kOut,
           "it ends in a rule that drops everything not allowed before"}},
         true},
        {"a forward chain with a drop policy",
         "nft",
         Fixture("drop_policy.nft"),
         {{"nftables", "ip strict gate", kForwarding, "its policy is drop"}},
         true},
        {"ufw's defaults",
         "nft",
         Fixture("ufw.nft"),
         {{"ufw", "ip filter INPUT", kToUs, "ufw's default incoming policy is deny"},
          {"ufw", "ip filter FORWARD", kOut, "ufw's default routed policy is deny"}},
         false},
        // Its fix is run in the next case: iptables refuses a table that nft made itself.
        {"Docker's forward policy",
         "nft",
         Fixture("docker.nft"),
         {{"Docker", "ip filter FORWARD", kForwarding, "Docker sets the forward policy to drop"}},
         false},
        {"Docker's forward policy made by iptables-nft (conntrack as an extension)",
         "iptables-nft-restore",
         Fixture("docker.save"),
         {{"Docker", "ip filter FORWARD", kForwarding, "Docker sets the forward policy to drop"}},
         true},
        {"Docker on iptables-legacy, which nft does not show",
         "iptables-legacy-restore",
         Fixture("docker.save"),
         {{"Docker", "ip filter FORWARD", kForwarding,
           "Docker sets the forward policy to drop; iptables-legacy rules, not shown by nft"}},
         true},
        {"drop policies with the hotspot's traffic allowed first; IPv6 and output chains",
         "nft",
         Fixture("allowed.nft"),
         {},
         false},
        {"zones by verdict map, a goto that falls off its chain, a return",
         "nft",
         "table inet zoned {\n"
         " chain input {\n  type filter hook input priority 0; policy accept;\n"
         "  iifname vmap { \"eth0\" : goto wan, \"wl*\" : goto lan }\n  reject\n }\n"
         " chain wan { drop; }\n"
         " chain lan { udp dport 67 reject; }\n"
         " chain forward {\n  type filter hook forward priority 0; policy accept;\n"
         "  iifname != \"wlan0\" return\n  oifname \"eth0\" tcp dport 443 drop\n }\n"
         "}\n",
         {{"nftables", "inet zoned input", kDhcpToUs, "rule 1 of chain lan rejects it"},
          {"nftables", "inet zoned forward", kOut, "rule 2 of chain forward drops it"}},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp cleared only for the first case; without this, the rules of earlier cases would
        // add blockers to later ones.
        ClearFirewalls();
        const std::string loader = FindSystemTool(c.loader);
        ASSERT_FALSE(loader.empty())
            << c.loader << " is not installed (packages nftables, iptables)";
        // nft has to be told to read standard input, while the restore tools do so by themselves.
        // The slash keeps the test to the tool named exactly nft.
        const ToolResult load = loader.ends_with("/nft") ? RunTool({loader, "-f", "-"}, c.rules)
                                                         : RunTool({loader}, c.rules);
        ASSERT_EQ(load.exitCode, 0) << load.output;
        const std::vector<FirewallBlocker> found = Blockers();
        // Fatal, because the loop below indexes the expected list by the position of each blocker
        // found.
        ASSERT_EQ(found.size(), c.expected.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            const FirewallBlocker& b = found[i];
            EXPECT_EQ(b.owner, c.expected[i].owner);
            EXPECT_EQ(b.family + " " + b.table + " " + b.chain, c.expected[i].where);
            EXPECT_EQ(b.traffic, c.expected[i].traffic);
            EXPECT_EQ(b.reason, c.expected[i].reason);
            EXPECT_FALSE(b.commands.empty());
            // The message names all of it.
            for (const std::string& part : {b.owner, b.table, b.chain, b.traffic, b.reason}) {
                EXPECT_NE(b.Message().find(part), std::string::npos) << b.Message();
            }
        }
        if (c.runFix) {
            // All the commands come from the one reading above, so those of a later blocker must
            // still work after the earlier ones have changed the rules.
            for (const FirewallBlocker& b : found) {
                for (const std::string& command : b.commands) {
                    const ToolResult r = RunCommand(command);
                    EXPECT_EQ(r.exitCode, 0) << command << ": " << r.output;
                }
            }
            EXPECT_EQ(Blockers().size(), 0u) << "the suggested commands allow the traffic";
        }
    }
}

// Commands for the tools that cannot run here: what they say, exactly.
TEST_F(FirewallBlockersTest, CommandsOfFirewalldAndUfw) {
    const struct {
        std::string nft;
        // One inner list for each blocker, in the order found. ufw gives two: the incoming policy
        // needs separate commands for DHCP and DNS, the routed policy a single one.
        std::vector<std::vector<std::string>> commands;
    } cases[] = {
        {Fixture("firewalld.nft"), {{"firewall-cmd --zone=trusted --change-interface=wlan0"}}},
        {Fixture("ufw.nft"),
         {{"ufw allow in on wlan0 to any port 67 proto udp",
           "ufw allow in on wlan0 to any port 53"},
          {"ufw route allow in on wlan0 out on eth0"}}},
    };
    for (const auto& c : cases) {
        ClearFirewalls();
        const ToolResult r = RunTool({FindSystemTool("nft"), "-f", "-"}, c.nft);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const std::vector<FirewallBlocker> found = Blockers();
        ASSERT_EQ(found.size(), c.commands.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].commands, c.commands[i]);
        }
    }
}

// Without a private side nothing is checked; without a public one, only DHCP and DNS. Our own
// table (family inet) is never taken for a blocker.
TEST_F(FirewallBlockersTest, PathsFollowThePairAndOurTableIsLeftOut) {
    // The added table has a drop policy on forwarding, so it would count as a blocker if its name
    // did not exempt it.
    const ToolResult r = RunTool({FindSystemTool("nft"), "-f", "-"},
                                 Fixture("final_drop.nft") +
                                     "table inet quillmoor {\n chain forward {\n  type filter hook "
                                     "forward priority 0; policy drop;\n }\n}\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::string error;
    const std::vector<fw::Table> tables = fw::ReadSystemTables(&error);
    EXPECT_TRUE(FindFirewallBlockers(tables, {"eth0", ""}, "quillmoor").empty());
    // Forwarding needs both interfaces, so with no public side just the input chain of the fixture
    // can be in the way.
    const auto privateOnly = FindFirewallBlockers(tables, {"", "wlan0"}, "quillmoor");
    ASSERT_EQ(privateOnly.size(), 1u);
    EXPECT_EQ(privateOnly[0].chain, "input");
    const auto both = FindFirewallBlockers(tables, kPair, "quillmoor");
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[1].table, "custom");
    // Under another name our own table loses its exemption: the fixture's two blockers plus the
    // drop policy of quillmoor make three.
    EXPECT_EQ(FindFirewallBlockers(tables, kPair, "another").size(), 3u);
}

}  // namespace
}  // namespace qm::lnx
