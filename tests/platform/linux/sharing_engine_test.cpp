#include "platform/linux/sharing/sharing_engine.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "message_log.h"
#include "platform/linux/common/daemon_record.h"
#include "platform/linux/common/files.h"
#include "platform/linux/common/log.h"
#include "platform/linux/sharing/linux_sharing.h"
#include "private_netns.h"
#include "temp_dir.h"

namespace qm::lnx {
namespace {

using testing::Ip;

const ::testing::Environment* const kNetns =
    ::testing::AddGlobalTestEnvironment(new testing::PrivateNetnsEnvironment);

// The global forwarding switch, or an interface's own.
std::string Forwarding(const std::string& dev = "") {
    std::string v;
    ReadWholeFile(dev.empty() ? "/proc/sys/net/ipv4/ip_forward"
                              : "/proc/sys/net/ipv4/conf/" + dev + "/forwarding",
                  &v);
    return v.substr(0, 1);
}

bool HasAddress(const std::string& dev) {
    const ToolResult r = RunTool({FindSystemTool("ip"), "-4", "addr", "show", "dev", dev});
    return r.output.find("192.168.137.1/24") != std::string::npos;
}

bool TableExists() {
    return RunTool({FindSystemTool("nft"), "list", "table", "inet", "quillmoor"}).exitCode == 0;
}

bool DnsmasqRunningFor(const std::string& runDir) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string cmdline;
        if (ReadWholeFile(entry.path().string() + "/cmdline", &cmdline) == 0 &&
            cmdline.find("dnsmasq") != std::string::npos &&
            cmdline.find(runDir) != std::string::npos) {
            std::string stat;
            ReadWholeFile(entry.path().string() + "/stat", &stat);
            if (stat.find(") Z") == std::string::npos)
                return true;
        }
    }
    return false;
}

class SharingEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        QM_REQUIRE_PRIVATE_NETNS();
        for (const char* pair : {"qmup0", "qmap0", "qmap1"}) {
            Ip({"link", "add", pair, "type", "veth", "peer", "name", std::string(pair) + "p"});
            Ip({"link", "set", pair, "up"});
            Ip({"link", "set", std::string(pair) + "p", "up"});
        }
        ASSERT_EQ(WriteProcForwarding("0"), true);
        runDir_ = tmp_.Sub("run");
        ASSERT_EQ(EnsurePrivateDir(runDir_), 0);
        engine_ = std::make_unique<SharingEngine>(SharingPaths{runDir_, "quillmoor"});
    }
    void TearDown() override {
        if (!testing::InPrivateNetns())
            return;
        engine_.reset();
        RunTool({FindSystemTool("nft"), "flush", "ruleset"});
        for (const char* dev : {"qmup0", "qmap0", "qmap1"})
            RunTool({FindSystemTool("ip"), "link", "del", dev});
    }
    static bool WriteProcForwarding(const char* v, const std::string& dev = "") {
        FILE* f =
            std::fopen(dev.empty() ? "/proc/sys/net/ipv4/ip_forward"
                                   : ("/proc/sys/net/ipv4/conf/" + dev + "/forwarding").c_str(),
                       "w");
        if (f == nullptr)
            return false;
        std::fputs(v, f);
        return std::fclose(f) == 0;
    }
    ShareRole Role(const std::string& dev) {
        ShareRole role = ShareRole::kNone;
        EXPECT_EQ(engine_->QueryRole(dev, &role), S_OK);
        return role;
    }

    testing::TempDir tmp_;
    std::string runDir_;
    std::unique_ptr<SharingEngine> engine_;
};

// Forwarding goes on for the public interface alone (its own switch), and back off with it.
TEST_F(SharingEngineTest, PublicSideIsMasqueradeAndItsOwnForwarding) {
    ASSERT_EQ(engine_->Enable("qmup0", ShareRole::kPublic), S_OK);
    EXPECT_EQ(Role("qmup0"), ShareRole::kPublic);
    EXPECT_EQ(Role("qmap0"), ShareRole::kNone);
    EXPECT_EQ(Forwarding("qmup0"), "1");
    EXPECT_EQ(Forwarding("qmap0"), "0");
    EXPECT_EQ(Forwarding(), "0") << "the global switch stays off";
    // Read from the kernel: forwarding switched off by someone else ends the public side.
    ASSERT_TRUE(WriteProcForwarding("0", "qmup0"));
    EXPECT_EQ(Role("qmup0"), ShareRole::kNone);
    ASSERT_EQ(engine_->Enable("qmup0", ShareRole::kPublic), S_OK);
    // A new public interface takes over; the old one's switch goes back.
    ASSERT_EQ(engine_->Enable("qmap1", ShareRole::kPublic), S_OK);
    EXPECT_EQ(Forwarding("qmup0"), "0");
    EXPECT_EQ(Forwarding("qmap1"), "1");
    ASSERT_EQ(engine_->Disable("qmap1"), S_OK);
    EXPECT_EQ(Role("qmap1"), ShareRole::kNone);
    EXPECT_EQ(Forwarding("qmap1"), "0") << "forwarding goes back to how it was";
    EXPECT_FALSE(TableExists());
    EXPECT_FALSE(std::filesystem::exists(runDir_ + "/forwarding.saved"));
}

// The table read once is kept only while nothing in the ruleset changes: what another program
// does to our table, or to a table of its own, is seen at the next look.
TEST_F(SharingEngineTest, ChangesByOthersToTheRulesetAreSeenAtTheNextLook) {
    const std::string nft = FindSystemTool("nft");
    ASSERT_EQ(engine_->Enable("qmup0", ShareRole::kPublic), S_OK);
    ASSERT_EQ(Role("qmup0"), ShareRole::kPublic);
    ASSERT_EQ(Role("qmup0"), ShareRole::kPublic) << "a second look without a change";
    // Another table comes and goes: ours is as it was.
    ASSERT_EQ(RunTool({nft, "add table ip other"}).exitCode, 0);
    EXPECT_EQ(Role("qmup0"), ShareRole::kPublic);
    ASSERT_EQ(RunTool({nft, "delete table ip other"}).exitCode, 0);
    // Our table rewritten by someone else with the masquerade rule gone, then deleted.
    ASSERT_EQ(RunTool({nft, "flush chain inet quillmoor postrouting"}).exitCode, 0);
    EXPECT_EQ(Role("qmup0"), ShareRole::kNone);
    ASSERT_EQ(RunTool({nft, "delete table inet quillmoor"}).exitCode, 0);
    EXPECT_EQ(Role("qmup0"), ShareRole::kNone);
    // And made again by us.
    ASSERT_EQ(engine_->Enable("qmup0", ShareRole::kPublic), S_OK);
    EXPECT_EQ(Role("qmup0"), ShareRole::kPublic);
}

// What was on before stays on; so does forwarding that other software switched on for every
// interface while we shared.
TEST_F(SharingEngineTest, ForwardingOnBeforeOrSwitchedOnMeanwhileStaysOn) {
    const struct {
        const char* what;
        const char* globalBefore;
        const char* ownBefore;
        bool globalOnMeanwhile;
        const char* ownAfter;
        const char* globalAfter;
        bool guarded;  // what arrives on it goes nowhere else: its forwarding is ours
    } cases[] = {
        {"global switch on before", "1", "1", false, "1", "1", false},
        {"the interface's own switch on before", "0", "1", false, "1", "0", false},
        {"global switch turned on while shared", "0", "0", true, "1", "1", true},
        {"nothing on before or meanwhile", "0", "0", false, "0", "0", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteProcForwarding(c.globalBefore));
        ASSERT_TRUE(WriteProcForwarding(c.ownBefore, "qmup0"));
        ASSERT_EQ(engine_->Enable("qmup0", ShareRole::kPublic), S_OK);
        EXPECT_EQ(Forwarding("qmup0"), "1");
        const std::string table =
            RunTool({FindSystemTool("nft"), "list", "table", "inet", "quillmoor"}).output;
        EXPECT_EQ(table.find("iifname \"qmup0\" drop") != std::string::npos, c.guarded) << table;
        if (c.globalOnMeanwhile) {
            ASSERT_TRUE(WriteProcForwarding("1"));
        }
        ASSERT_EQ(engine_->Disable("qmup0"), S_OK);
        EXPECT_EQ(Forwarding("qmup0"), c.ownAfter);
        EXPECT_EQ(Forwarding(), c.globalAfter);
    }
}

TEST_F(SharingEngineTest, PrivateSideIsAddressDnsmasqAndForwardRules) {
    ASSERT_EQ(engine_->Enable("qmap0", ShareRole::kPrivate), S_OK);
    EXPECT_EQ(Role("qmap0"), ShareRole::kPrivate);
    EXPECT_TRUE(HasAddress("qmap0"));
    EXPECT_TRUE(DnsmasqRunningFor(runDir_));
    // A second private interface switches the first off.
    ASSERT_EQ(engine_->Enable("qmap1", ShareRole::kPrivate), S_OK);
    EXPECT_EQ(Role("qmap1"), ShareRole::kPrivate);
    EXPECT_EQ(Role("qmap0"), ShareRole::kNone);
    EXPECT_FALSE(HasAddress("qmap0"));
    EXPECT_TRUE(HasAddress("qmap1"));
    ASSERT_EQ(engine_->Enable("qmup0", ShareRole::kPublic), S_OK);
    EXPECT_EQ(Role("qmup0"), ShareRole::kPublic);
    EXPECT_EQ(Role("qmap1"), ShareRole::kPrivate);
    // The public side's forwarding is ours: what arrives there goes to the private side only.
    EXPECT_NE(RunTool({FindSystemTool("nft"), "list", "table", "inet", "quillmoor"})
                  .output.find("iifname \"qmup0\" oifname != \"qmap1\" drop"),
              std::string::npos);
    // Making the private interface public takes it off the private side.
    ASSERT_EQ(engine_->Enable("qmap1", ShareRole::kPublic), S_OK);
    EXPECT_EQ(Role("qmap1"), ShareRole::kPublic);
    EXPECT_EQ(Role("qmup0"), ShareRole::kNone);
    EXPECT_FALSE(HasAddress("qmap1"));
    EXPECT_FALSE(DnsmasqRunningFor(runDir_));
}

TEST_F(SharingEngineTest, DisableAllLeavesNothingBehind) {
    ASSERT_EQ(engine_->Enable("qmup0", ShareRole::kPublic), S_OK);
    ASSERT_EQ(engine_->Enable("qmap0", ShareRole::kPrivate), S_OK);
    engine_->DisableAll();
    EXPECT_FALSE(TableExists());
    EXPECT_FALSE(HasAddress("qmap0"));
    EXPECT_FALSE(DnsmasqRunningFor(runDir_));
    EXPECT_EQ(Forwarding(), "0");
    EXPECT_EQ(Forwarding("qmup0"), "0");
    EXPECT_EQ(Forwarding("qmap0"), "0");
    EXPECT_FALSE(std::filesystem::exists(runDir_ + "/dnsmasq.pid"));
    EXPECT_FALSE(std::filesystem::exists(runDir_ + "/forwarding.saved"));
}

TEST_F(SharingEngineTest, BadInterfacesChangeNothing) {
    for (const char* dev : {"absent0", "bad name", "", "x\"y"}) {
        EXPECT_EQ(engine_->Enable(dev, ShareRole::kPublic), E_INVALIDARG) << dev;
        EXPECT_EQ(engine_->Enable(dev, ShareRole::kPrivate), E_INVALIDARG) << dev;
    }
    EXPECT_EQ(engine_->Enable("qmup0", ShareRole::kNone), E_INVALIDARG);
    EXPECT_FALSE(TableExists());
    EXPECT_EQ(Forwarding(), "0");
    EXPECT_EQ(engine_->Disable("absent0"), S_OK);
}

TEST_F(SharingEngineTest, FailedDnsmasqStartUndoesThePrivateSide) {
    // Something else holds the DNS port on every address.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(53);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    // The log of runs before, grown past what is read whole.
    ASSERT_EQ(WriteFileAtomically(runDir_, "dnsmasq.log", std::string(2 << 20, 'x') + "\n", 0600),
              0);
    std::vector<std::string> logged;
    SetBackEndLogSink([&](std::u16string_view t) { logged.emplace_back(t.begin(), t.end()); });
    EXPECT_TRUE(FAILED(engine_->Enable("qmap0", ShareRole::kPrivate)));
    SetBackEndLogSink(nullptr);
    ::close(fd);
    EXPECT_EQ(Role("qmap0"), ShareRole::kNone);
    EXPECT_FALSE(HasAddress("qmap0"));
    EXPECT_FALSE(DnsmasqRunningFor(runDir_));
    EXPECT_FALSE(TableExists() &&
                 RunTool({FindSystemTool("nft"), "list", "table", "inet", "quillmoor"})
                         .output.find("qmap0") != std::string::npos);
    // dnsmasq's own reason is told: its log began anew with this start.
    const std::string start = "dnsmasq did not start on qmap0: ";
    const auto said = std::find_if(logged.begin(), logged.end(),
                                   [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    ASSERT_NE(said, logged.end());
    EXPECT_GT(said->size(), start.size() + 5) << *said;
    EXPECT_EQ(said->find("xxxx"), std::string::npos) << "an old run's line";
    EXPECT_LT(std::filesystem::file_size(runDir_ + "/dnsmasq.log"), 64u * 1024);
}

// Another firewall that drops the pair's forwarding is named once in the log, with the way to
// allow it, and listed by FirewallBlockers while it is there.
TEST_F(SharingEngineTest, WarnsOnceWhenAnotherFirewallDropsForwarding) {
    ASSERT_EQ(RunTool({FindSystemTool("nft"), "-f", "-"},
                      "table inet strict {\n chain gate {\n type filter hook forward priority 0; "
                      "policy drop;\n }\n}\n")
                  .exitCode,
              0);
    std::vector<std::string> logged;
    SetBackEndLogSink([&](std::u16string_view t) { logged.emplace_back(t.begin(), t.end()); });
    ASSERT_EQ(engine_->Enable("qmap0", ShareRole::kPrivate), S_OK);
    EXPECT_TRUE(logged.empty()) << "DHCP and DNS get through: " << logged[0];
    ASSERT_EQ(engine_->Enable("qmup0", ShareRole::kPublic), S_OK);
    ASSERT_EQ(engine_->Enable("qmup0", ShareRole::kPublic), S_OK);
    SetBackEndLogSink(nullptr);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0],
              "warning: nftables: table inet strict, chain gate stops forwarding between qmap0 and "
              "qmup0 (its policy is drop). To allow it: nft insert rule inet strict gate iifname "
              "\"qmap0\" oifname \"qmup0\" accept; nft insert rule inet strict gate iifname "
              "\"qmup0\" oifname \"qmap0\" ct state established,related accept");
    const std::vector<FirewallBlocker> now = engine_->FirewallBlockers();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0].table, "strict");
    RunTool({FindSystemTool("nft"), "delete", "table", "inet", "strict"});
    EXPECT_TRUE(engine_->FirewallBlockers().empty());
}

// A dnsmasq that dies is started again and the log says so; past its limit it is left down,
// and the log says that too. Switching the private side off and on starts the count afresh.
TEST_F(SharingEngineTest, DeadDnsmasqIsRestartedWithinItsLimit) {
    SharingPaths paths{runDir_, "quillmoor"};
    paths.dnsmasqRestarts = 2;
    paths.dnsmasqRestartWindow = std::chrono::hours(1);  // every death here falls in it
    engine_ = std::make_unique<SharingEngine>(paths);
    const std::string pidFile = runDir_ + "/dnsmasq.pid";
    const auto dnsmasqPid = [&] { return FindRecordedDaemon(pidFile, "dnsmasq", pidFile); };
    testing::MessageLog messages;
    ASSERT_EQ(engine_->Enable("qmap0", ShareRole::kPrivate), S_OK);
    for (std::size_t round = 1; round <= 2; ++round) {
        const pid_t before = dnsmasqPid();
        ASSERT_GT(before, 0);
        ASSERT_EQ(::kill(before, SIGKILL), 0);
        const std::string said = messages.WaitForCount("started it again", round);
        EXPECT_NE(said.find("dnsmasq (DHCP and DNS for the hotspot's clients on qmap0) ended"),
                  std::string::npos)
            << said;
        EXPECT_NE(dnsmasqPid(), before);
        EXPECT_EQ(Role("qmap0"), ShareRole::kPrivate);
    }
    ASSERT_EQ(::kill(dnsmasqPid(), SIGKILL), 0);
    const std::string gaveUp = messages.WaitFor("so it is left stopped");
    EXPECT_NE(gaveUp.find("restarted 2 times within 3600 seconds"), std::string::npos) << gaveUp;
    EXPECT_EQ(messages.Count("started it again"), 2u);
    EXPECT_FALSE(DnsmasqRunningFor(runDir_));
    EXPECT_EQ(Role("qmap0"), ShareRole::kNone);

    ASSERT_EQ(engine_->Disable("qmap0"), S_OK);
    ASSERT_EQ(engine_->Enable("qmap0", ShareRole::kPrivate), S_OK);
    ASSERT_EQ(::kill(dnsmasqPid(), SIGKILL), 0);
    EXPECT_NE(messages.WaitForCount("started it again", 3), "");
    EXPECT_EQ(Role("qmap0"), ShareRole::kPrivate);
}

// Stopping dnsmasq ourselves is no death: nothing restarts it and nothing is said.
TEST_F(SharingEngineTest, DnsmasqStoppedBySharingIsNotRestarted) {
    testing::MessageLog messages;
    ASSERT_EQ(engine_->Enable("qmap0", ShareRole::kPrivate), S_OK);
    ASSERT_EQ(engine_->Enable("qmap1", ShareRole::kPrivate), S_OK);  // qmap0's dnsmasq goes
    ASSERT_EQ(engine_->Disable("qmap1"), S_OK);
    engine_.reset();  // joins the watch: whatever it was going to do is done
    EXPECT_EQ(messages.Count("dnsmasq"), 0u);
    EXPECT_FALSE(DnsmasqRunningFor(runDir_));
}

// A run that dies while sharing takes its dnsmasq with it (the child's guardian ends it) but
// leaves its table, address and forwarding; the next run's clean-up removes them.
TEST_F(SharingEngineTest, CleanupAfterAKilledRun) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SharingEngine dying(SharingPaths{runDir_, "quillmoor"});
        const bool ok = dying.Enable("qmup0", ShareRole::kPublic) == S_OK &&
                        dying.Enable("qmap0", ShareRole::kPrivate) == S_OK;
        ::kill(::getpid(), ok ? SIGKILL : SIGTERM);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the run was to be killed while sharing";
    ASSERT_TRUE(TableExists());
    ASSERT_TRUE(HasAddress("qmap0"));
    ASSERT_EQ(Forwarding("qmup0"), "1");
    ASSERT_EQ(Forwarding("qmap0"), "1");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (DnsmasqRunningFor(runDir_) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(DnsmasqRunningFor(runDir_)) << "dnsmasq outlived the killed run";

    SharingEngine next(SharingPaths{runDir_, "quillmoor"});
    next.DisableAll();
    EXPECT_FALSE(TableExists());
    EXPECT_FALSE(HasAddress("qmap0"));
    EXPECT_FALSE(DnsmasqRunningFor(runDir_));
    EXPECT_EQ(Forwarding("qmup0"), "0");
    EXPECT_EQ(Forwarding("qmap0"), "0");
    EXPECT_EQ(Forwarding(), "0");
}

}  // namespace
}  // namespace qm::lnx
