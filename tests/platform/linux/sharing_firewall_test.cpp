// What our sharing rules let through, measured with real traffic: a client namespace behind the
// private interface, an upstream namespace behind the public one whose host routes the clients'
// subnet through us (as a neighbour on the upstream network could), and a namespace on a third
// network of this host that is not shared.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/linux/common/child_process.h"
#include "platform/linux/common/files.h"
#include "platform/linux/sharing/sharing_engine.h"
#include "private_netns.h"
#include "temp_dir.h"

namespace qm::lnx {
namespace {

using testing::Ip;

const ::testing::Environment* const kNetns =
    ::testing::AddGlobalTestEnvironment(new testing::PrivateNetnsEnvironment);

constexpr char kUpstreamAddress[] = "10.98.0.1";
constexpr char kClientAddress[] = "192.168.137.50";
constexpr char kOtherAddress[] = "10.97.0.5";
constexpr char kPort[] = "5001";

enum class Side { kClient, kUpstream, kOther };
enum class Probe { kPing, kTcp };

class SharingFirewallTest : public ::testing::Test {
protected:
    void SetUp() override {
        QM_REQUIRE_PRIVATE_NETNS();
        // Forwarding off for every interface, as on a machine that routes nothing.
        ASSERT_EQ(RunTool({FindSystemTool("sysctl"), "-qw", "net.ipv4.ip_forward=0"}).exitCode, 0);
        const std::string tag = std::to_string(::getpid() % 100000);
        upstream_ = "qm" + tag + "fu";
        client_ = "qm" + tag + "fc";
        other_ = "qm" + tag + "fo";
        // Upstream: 10.98.0.1, with a route to the clients' subnet through us (10.98.0.2).
        Ip({"netns", "add", upstream_});
        Ip({"link", "add", "qmfwup", "type", "veth", "peer", "name", "up0", "netns", upstream_});
        Ip({"addr", "add", "10.98.0.2/24", "dev", "qmfwup"});
        Ip({"link", "set", "qmfwup", "up"});
        In(Side::kUpstream, {"ip", "link", "set", "lo", "up"});
        In(Side::kUpstream,
           {"ip", "addr", "add", std::string(kUpstreamAddress) + "/24", "dev", "up0"});
        In(Side::kUpstream, {"ip", "link", "set", "up0", "up"});
        In(Side::kUpstream, {"ip", "route", "add", "192.168.137.0/24", "via", "10.98.0.2"});
        // A client: 192.168.137.50 behind the private interface, its router us.
        Ip({"netns", "add", client_});
        Ip({"link", "add", "qmfwap", "type", "veth", "peer", "name", "cl0", "netns", client_});
        Ip({"link", "set", "qmfwap", "up"});
        In(Side::kClient, {"ip", "link", "set", "lo", "up"});
        In(Side::kClient, {"ip", "addr", "add", std::string(kClientAddress) + "/24", "dev", "cl0"});
        In(Side::kClient, {"ip", "link", "set", "cl0", "up"});
        In(Side::kClient, {"ip", "route", "add", "default", "via", "192.168.137.1"});
        // Another network of this host (10.97.0.0/24), not shared; upstream has no route to it.
        Ip({"netns", "add", other_});
        Ip({"link", "add", "qmfwot", "type", "veth", "peer", "name", "ot0", "netns", other_});
        Ip({"addr", "add", "10.97.0.1/24", "dev", "qmfwot"});
        Ip({"link", "set", "qmfwot", "up"});
        In(Side::kOther, {"ip", "link", "set", "lo", "up"});
        In(Side::kOther, {"ip", "addr", "add", std::string(kOtherAddress) + "/24", "dev", "ot0"});
        In(Side::kOther, {"ip", "link", "set", "ot0", "up"});
        In(Side::kOther, {"ip", "route", "add", "default", "via", "10.97.0.1"});
        // This host routes that network itself (its own forwarding switch, not ours).
        ASSERT_EQ(RunTool({FindSystemTool("sysctl"), "-qw", "net.ipv4.conf.qmfwot.forwarding=1"})
                      .exitCode,
                  0);
        ASSERT_FALSE(HasFatalFailure());

        runDir_ = tmp_.Sub("run");
        ASSERT_EQ(EnsurePrivateDir(runDir_), 0);
        engine_ = std::make_unique<SharingEngine>(SharingPaths{runDir_, "quillmoor"});
        ASSERT_EQ(engine_->Enable("qmfwap", ShareRole::kPrivate), S_OK);
        ASSERT_EQ(engine_->Enable("qmfwup", ShareRole::kPublic), S_OK);

        // A TCP server on each side that accepts every connection.
        for (Side side : {Side::kClient, Side::kUpstream}) {
            ChildProcess& server = side == Side::kClient ? clientServer_ : upstreamServer_;
            ASSERT_EQ(server.Start({FindSystemTool("ip"), "netns", "exec", Ns(side),
                                    FindSystemTool("busybox"), "nc", "-ll", "-p", kPort, "-e",
                                    FindSystemTool("true")},
                                   ""),
                      0);
        }
    }
    void TearDown() override {
        if (!testing::InPrivateNetns())
            return;
        clientServer_.Stop();
        upstreamServer_.Stop();
        engine_.reset();
        RunTool({FindSystemTool("nft"), "flush", "ruleset"});
        for (const std::string& ns : {upstream_, client_, other_})
            RunTool({FindSystemTool("ip"), "netns", "del", ns});
        for (const char* dev : {"qmfwup", "qmfwap", "qmfwot"})
            RunTool({FindSystemTool("ip"), "link", "del", dev});
    }

    const std::string& Ns(Side side) const {
        return side == Side::kClient ? client_ : side == Side::kUpstream ? upstream_ : other_;
    }

    ToolResult In(Side side, std::vector<std::string> argv) {
        std::vector<std::string> full = {FindSystemTool("ip"), "netns", "exec", Ns(side),
                                         FindSystemTool(argv[0])};
        full.insert(full.end(), argv.begin() + 1, argv.end());
        return RunTool(full);
    }

    // True when `from` gets an answer from `to` with the probe. The TCP probe retries a few
    // times so a server still starting up is not taken for a blocked path.
    bool Reaches(Side from, Side to, Probe probe) {
        const std::string address = to == Side::kClient     ? kClientAddress
                                    : to == Side::kUpstream ? kUpstreamAddress
                                                            : kOtherAddress;
        const int tries = probe == Probe::kPing ? 1 : 3;
        for (int i = 0; i < tries; ++i) {
            const ToolResult r = probe == Probe::kPing
                                     ? In(from, {"busybox", "ping", "-c", "1", "-W", "1", address})
                                     : In(from, {"busybox", "nc", "-w", "1", address, kPort});
            if (r.exitCode == 0) {
                return true;
            }
        }
        return false;
    }

    testing::TempDir tmp_;
    std::string runDir_;
    std::string upstream_;
    std::string client_;
    std::string other_;
    std::unique_ptr<SharingEngine> engine_;
    ChildProcess clientServer_;
    ChildProcess upstreamServer_;
};

// Clients open connections out and get the replies; the upstream side cannot open connections
// to them, though it has a route to their subnet through us. Only the clients' subnet is
// masqueraded: the unshared network's traffic leaves with its own addresses, which upstream has
// no route back to.
TEST_F(SharingFirewallTest, OnlyThePrivateSideOpensConnectionsAndIsMasqueraded) {
    const struct {
        const char* what;
        Side from;
        Side to;
        Probe probe;
        bool reaches;
    } cases[] = {
        {"client pings upstream", Side::kClient, Side::kUpstream, Probe::kPing, true},
        {"client connects upstream over TCP", Side::kClient, Side::kUpstream, Probe::kTcp, true},
        {"upstream pings a client", Side::kUpstream, Side::kClient, Probe::kPing, false},
        {"upstream connects to a client over TCP", Side::kUpstream, Side::kClient, Probe::kTcp,
         false},
        {"the unshared network is not masqueraded", Side::kOther, Side::kUpstream, Probe::kPing,
         false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Reaches(c.from, c.to, c.probe), c.reaches) << c.what;
    }
    // The pair's own forwarding switches carry it; the global one stays off.
    std::string global;
    ReadWholeFile("/proc/sys/net/ipv4/ip_forward", &global);
    EXPECT_EQ(global.substr(0, 1), "0");
}

// The lab itself carries the traffic the rules stop: without our forward rules upstream gets
// through to the client, and with a route back the unshared network reaches upstream. So the
// results above are the rules' doing.
TEST_F(SharingFirewallTest, TheLabRoutesWhatTheRulesStop) {
    const ToolResult flush =
        RunTool({FindSystemTool("nft"), "flush", "chain", "inet", "quillmoor", "forward"});
    ASSERT_EQ(flush.exitCode, 0) << flush.output;
    EXPECT_TRUE(Reaches(Side::kUpstream, Side::kClient, Probe::kPing));
    EXPECT_TRUE(Reaches(Side::kUpstream, Side::kClient, Probe::kTcp));
    In(Side::kUpstream, {"ip", "route", "add", "10.97.0.0/24", "via", "10.98.0.2"});
    EXPECT_TRUE(Reaches(Side::kOther, Side::kUpstream, Probe::kPing));
}

}  // namespace
}  // namespace qm::lnx
