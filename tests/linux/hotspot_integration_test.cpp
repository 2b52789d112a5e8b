#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>

#include "hotspot_lab.h"

namespace qm::lnx::testing {
namespace {

const ::testing::Environment* const kNetns =
    ::testing::AddGlobalTestEnvironment(new PrivateNetnsEnvironment);

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The client list row of a MAC address "aa:bb:..", or an empty row.
std::vector<std::string> RowOf(RecordingHost& host, const std::string& mac) {
    std::string dashed = Lower(mac);
    std::replace(dashed.begin(), dashed.end(), ':', '-');
    for (const auto& row : host.Rows()) {
        std::vector<std::string> cells;
        for (const auto& cell : row)
            cells.push_back(Lower(qm::Utf16ToUtf8(cell)));
        if (!cells.empty() && cells[0] == dashed)
            return cells;
    }
    return {};
}

class HotspotIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        QM_REQUIRE_PRIVATE_NETNS();
        lab_ = std::make_unique<HotspotLab>();
        lab_->Build();
        ASSERT_FALSE(HasFatalFailure());
    }
    void TearDown() override { lab_.reset(); }

    std::unique_ptr<HotspotLab> lab_;
};

// Clients join through hostapd, get addresses and names from our dnsmasq, reach upstream only
// through our masquerading, show up in the window's list; stopping removes everything.
TEST_F(HotspotIntegrationTest, ClientsAreServedAndListedAndStopRemovesEverything) {
    lab_->CreateBackEnd();
    lab_->OpenWindow();
    RecordingHost& host = lab_->Host();
    EXPECT_EQ(host.At(IDC_ROUTER_STATUS).text, u"OFF");

    WiredLab::Client& anna = lab_->Wired().AddClient();
    WiredLab::Client& bo = lab_->Wired().AddClient();
    // Before sharing, nothing answers DHCP.
    EXPECT_FALSE(lab_->Dhcp(anna, "phone-anna"));

    lab_->StartHotspot(u"integration-key", u"qmup0");
    ASSERT_FALSE(HasFatalFailure());
    const Leftovers running = Leftovers::Look(lab_->Options().runDir);
    EXPECT_TRUE(running.table && running.privateAddress && running.hostapd && running.dnsmasq)
        << "all pieces up";
    EXPECT_EQ(running.forwarding, "0 1 1") << "forwarding on for the pair only";

    lab_->Wired().Join(anna);
    lab_->Wired().Join(bo);
    ASSERT_TRUE(lab_->PumpUntil([&] {
        return !RowOf(host, anna.mac).empty() && !RowOf(host, bo.mac).empty();
    })) << "both stations listed";

    ASSERT_TRUE(lab_->Dhcp(anna, "phone-anna"));
    ASSERT_TRUE(lab_->Dhcp(bo, "laptop-bo"));
    const std::string annaIp = lab_->ClientAddress(anna);
    const std::string boIp = lab_->ClientAddress(bo);
    EXPECT_EQ(annaIp.rfind("192.168.137.", 0), 0u) << annaIp;
    EXPECT_EQ(boIp.rfind("192.168.137.", 0), 0u) << boIp;

    // Upstream has no route back to 192.168.137.0/24: only masquerading lets this through.
    EXPECT_TRUE(lab_->Ping(anna, kUpstreamAddress));
    EXPECT_TRUE(lab_->Ping(bo, kUpstreamAddress));

    // A host upstream that routes the clients' subnet through us still cannot reach a client,
    // neither by ping nor over TCP, while the client keeps reaching upstream.
    ASSERT_EQ(
        lab_->InUpstream({"ip", "route", "add", "192.168.137.0/24", "via", "10.99.0.2"}).exitCode,
        0);
    ChildProcess server;
    ASSERT_EQ(server.Start({FindSystemTool("ip"), "netns", "exec", bo.ns, FindSystemTool("busybox"),
                            "nc", "-ll", "-p", "5001", "-e", FindSystemTool("true")},
                           ""),
              0);
    EXPECT_FALSE(lab_->InUpstream({"busybox", "ping", "-c", "1", "-W", "1", boIp}).exitCode == 0);
    EXPECT_FALSE(lab_->InUpstream({"busybox", "nc", "-w", "1", boIp, "5001"}).exitCode == 0);
    // The server is up: the client itself reaches it.
    EXPECT_EQ(lab_->Wired().In(bo, {"busybox", "nc", "-w", "1", boIp, "5001"}).exitCode, 0);
    server.Stop();
    EXPECT_TRUE(lab_->Ping(bo, kUpstreamAddress));
    ASSERT_EQ(lab_->InUpstream({"ip", "route", "del", "192.168.137.0/24"}).exitCode, 0);

    // Of this computer a client reaches DHCP and DNS only: a service listening on the
    // hotspot's address answers this computer itself, not the client.
    ChildProcess hostService;
    ASSERT_EQ(hostService.Start({FindSystemTool("busybox"), "nc", "-ll", "-p", "5002", "-e",
                                 FindSystemTool("true")},
                                ""),
              0);
    // Listening (it may take a moment to start): this computer itself reaches it.
    ASSERT_TRUE(lab_->PumpUntil([] {
        return RunTool({FindSystemTool("busybox"), "nc", "-w", "1", "192.168.137.1", "5002"})
                   .exitCode == 0;
    }));
    EXPECT_NE(lab_->Wired().In(bo, {"busybox", "nc", "-w", "1", "192.168.137.1", "5002"}).exitCode,
              0);
    EXPECT_EQ(lab_->Wired().In(bo, {"busybox", "nslookup", "phone-anna", "192.168.137.1"}).exitCode,
              0)
        << "DNS answered";
    hostService.Stop();

    ASSERT_TRUE(lab_->PumpUntil([&] {
        const auto a = RowOf(host, anna.mac);
        const auto b = RowOf(host, bo.mac);
        return a.size() >= 3 && b.size() >= 3 && a[1] == annaIp && a[2] == "phone-anna" &&
               b[1] == boIp && b[2] == "laptop-bo";
    })) << "rows: "
        << RowOf(host, anna.mac).size() << " / " << RowOf(host, bo.mac).size();

    // One leaves: its row goes.
    lab_->Wired().Leave(anna);
    ASSERT_TRUE(lab_->PumpUntil([&] { return RowOf(host, anna.mac).empty(); }));
    EXPECT_FALSE(RowOf(host, bo.mac).empty());

    // Without our masquerading the same client cannot reach upstream.
    const ToolResult flush =
        RunTool({FindSystemTool("nft"), "flush", "chain", "inet", "quillmoor", "postrouting"});
    ASSERT_EQ(flush.exitCode, 0) << flush.output;
    RunTool({FindSystemTool("conntrack"), "-F"});
    EXPECT_FALSE(lab_->Ping(bo, kUpstreamAddress));

    host.Click(IDC_STOP_BUTTON);
    ASSERT_TRUE(lab_->PumpUntil([&] { return host.At(IDC_ROUTER_STATUS).text == u"OFF"; }));
    lab_->Window().reset();
    lab_->BackEnd().reset();
    const Leftovers after = Leftovers::Look(lab_->Options().runDir);
    EXPECT_FALSE(after.table);
    EXPECT_FALSE(after.privateAddress);
    EXPECT_FALSE(after.hostapd);
    EXPECT_FALSE(after.dnsmasq);
    EXPECT_EQ(after.forwarding, "0 0 0");
}

// A third network on this host (a VPN tunnel, a VM or container bridge, a second LAN): a
// namespace behind qmlan0 (10.77.0.2 here, 10.77.0.1 there), forwarding on for its interface as
// such a bridge has it. Removed when it goes away.
class ThirdNetwork {
public:
    ThirdNetwork() : ns_("qm" + std::to_string(::getpid() % 100000) + "lan") {
        WiredLab::Ip({"netns", "add", ns_});
        WiredLab::Ip(
            {"link", "add", "qmlan0", "type", "veth", "peer", "name", "lanl", "netns", ns_});
        WiredLab::Ip({"link", "set", "qmlan0", "up"});
        WiredLab::Ip({"addr", "add", "10.77.0.2/24", "dev", "qmlan0"});
        In({"ip", "link", "set", "lanl", "up"});
        In({"ip", "addr", "add", "10.77.0.1/24", "dev", "lanl"});
        In({"ip", "route", "add", "default", "via", "10.77.0.2"});
        FILE* f = std::fopen("/proc/sys/net/ipv4/conf/qmlan0/forwarding", "w");
        EXPECT_NE(f, nullptr);
        if (f != nullptr) {
            const bool written = std::fputs("1", f) >= 0;
            EXPECT_TRUE(std::fclose(f) == 0 && written);
        }
    }
    ~ThirdNetwork() {
        WiredLab::Run({"ip", "netns", "del", ns_});
        WiredLab::Run({"ip", "link", "del", "qmlan0"});
    }
    ToolResult In(std::vector<std::string> argv) {
        std::vector<std::string> full = {FindSystemTool("ip"), "netns", "exec", ns_,
                                         FindSystemTool(argv[0])};
        full.insert(full.end(), argv.begin() + 1, argv.end());
        return RunTool(full);
    }

private:
    std::string ns_;
};

// Forwarding switched on for the public side by the hotspot lets what arrives there reach the
// private side's clients as replies only, and no other network of this host at all: as before
// sharing, when the public side forwarded nothing.
TEST_F(HotspotIntegrationTest, UpstreamReachesNoOtherLocalNetworkThroughThePublicSide) {
    ThirdNetwork lan;
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(lab_->InUpstream({"ip", "route", "add", "10.77.0.0/24", "via", "10.99.0.2"}).exitCode,
              0);
    lab_->CreateBackEnd();
    lab_->OpenWindow();
    lab_->StartHotspot(u"integration-key", u"qmup0");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Leftovers::Look(lab_->Options().runDir).forwarding, "0 1 1");

    EXPECT_NE(lab_->InUpstream({"busybox", "ping", "-c", "1", "-W", "1", "10.77.0.1"}).exitCode, 0)
        << "upstream reached a third network through the shared connection";
    // The guard is what keeps upstream out: without our forward rules the same ping goes
    // through.
    const ToolResult flush =
        RunTool({FindSystemTool("nft"), "flush", "chain", "inet", "quillmoor", "forward"});
    ASSERT_EQ(flush.exitCode, 0) << flush.output;
    EXPECT_EQ(lab_->InUpstream({"busybox", "ping", "-c", "1", "-W", "2", "10.77.0.1"}).exitCode, 0);
}

// A run killed while the hotspot runs takes its daemons with it (their parent-death signal) but
// leaves its table and address; the next start of the back end removes them.
TEST_F(HotspotIntegrationTest, NextStartCleansUpAfterAKilledRun) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        lab_->CreateBackEnd();
        lab_->OpenWindow();
        lab_->StartHotspot(u"integration-key", u"qmup0");
        ::kill(::getpid(), ::testing::Test::HasFailure() ? SIGTERM : SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the run was to die with its hotspot up";
    const std::string runDir = lab_->Options().runDir;
    Leftovers left = Leftovers::Look(runDir);
    ASSERT_TRUE(left.table && left.privateAddress) << "what a killed run leaves";
    ASSERT_EQ(left.forwarding, "0 1 1");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((left.hostapd || left.dnsmasq) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        left = Leftovers::Look(runDir);
    }
    EXPECT_FALSE(left.hostapd) << "hostapd outlived the killed run";
    EXPECT_FALSE(left.dnsmasq) << "dnsmasq outlived the killed run";

    lab_->CreateBackEnd();
    const Leftovers cleaned = Leftovers::Look(runDir);
    EXPECT_FALSE(cleaned.table);
    EXPECT_FALSE(cleaned.privateAddress);
    EXPECT_FALSE(cleaned.hostapd);
    EXPECT_FALSE(cleaned.dnsmasq);
    EXPECT_EQ(cleaned.forwarding, "0 0 0");

    // And a second instance is refused while this one runs.
    std::string error;
    EXPECT_EQ(CreateLinuxBackEnd(lab_->Options(), &error), nullptr);
    EXPECT_EQ(error, "Another instance of the program is running.");
}

}  // namespace
}  // namespace qm::lnx::testing
