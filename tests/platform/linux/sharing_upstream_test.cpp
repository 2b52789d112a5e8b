// The automatic upstream with real traffic: a client namespace behind the private interface, a
// plain upstream namespace behind a veth (this host's default route), and a VPN namespace behind
// a tun device (kind "tun", as OpenVPN's) whose packets this test copies across. Hosts on
// 203.0.113.0/24 sit on the upstreams' loopbacks, reachable only by the default route.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "message_log.h"
#include "platform/linux/common/child_process.h"
#include "platform/linux/common/daemon_record.h"
#include "platform/linux/common/files.h"
#include "platform/linux/common/log.h"
#include "platform/linux/common/unique_fd.h"
#include "platform/linux/sharing/linux_sharing.h"
#include "platform/linux/sharing/sharing_engine.h"
#include "private_netns.h"
#include "temp_dir.h"

namespace qm::lnx {
namespace {

using testing::Ip;

const ::testing::Environment* const kUpstreamNetns =
    ::testing::AddGlobalTestEnvironment(new testing::PrivateNetnsEnvironment);

constexpr char kBothHost[] = "203.0.113.7";       // on both upstreams
constexpr char kVpnOnlyHost[] = "203.0.113.8";    // behind the VPN only
constexpr char kPlainOnlyHost[] = "203.0.113.9";  // behind the plain connection only
constexpr char kClient[] = "192.168.137.50";
constexpr char kServerPort[] = "5001";

// Two tun devices joined by this process: what one sends, the other receives.
class TunLink {
public:
    TunLink() = default;
    TunLink(const TunLink&) = delete;
    TunLink& operator=(const TunLink&) = delete;
    ~TunLink() { Close(); }

    bool Open(const std::string& here, const std::string& there) {
        here_ = OpenTun(here);
        there_ = OpenTun(there);
        stop_.Reset(::eventfd(0, EFD_CLOEXEC));
        if (!here_.Valid() || !there_.Valid() || !stop_.Valid()) {
            return false;
        }
        relay_ = std::thread([this] { Relay(); });
        return true;
    }
    // The devices go with their descriptors, and the routes through them with the devices.
    void Close() {
        if (relay_.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(stop_.Get(), &one, sizeof one);
            relay_.join();
        }
        here_.Reset();
        there_.Reset();
    }

private:
    static UniqueFd OpenTun(const std::string& name) {
        UniqueFd fd(::open("/dev/net/tun", O_RDWR | O_CLOEXEC));
        ifreq request{};
        request.ifr_flags = IFF_TUN | IFF_NO_PI;
        std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
        if (fd.Valid() && ::ioctl(fd.Get(), TUNSETIFF, &request) != 0) {
            fd.Reset();
        }
        return fd;
    }
    void Relay() {
        std::vector<char> packet(65536);
        for (;;) {
            pollfd fds[3] = {
                {stop_.Get(), POLLIN, 0}, {here_.Get(), POLLIN, 0}, {there_.Get(), POLLIN, 0}};
            if (::poll(fds, 3, -1) < 0 || (fds[0].revents & POLLIN) != 0) {
                return;
            }
            for (int i : {1, 2}) {
                if ((fds[i].revents & POLLIN) != 0) {
                    const ssize_t n = ::read(fds[i].fd, packet.data(), packet.size());
                    if (n > 0) {
                        [[maybe_unused]] const ssize_t w =
                            ::write(fds[3 - i].fd, packet.data(), static_cast<std::size_t>(n));
                    }
                }
            }
        }
    }

    UniqueFd here_;
    UniqueFd there_;
    UniqueFd stop_;
    std::thread relay_;
};

class SharingUpstreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        QM_REQUIRE_PRIVATE_NETNS();
        ASSERT_EQ(RunTool({FindSystemTool("sysctl"), "-qw", "net.ipv4.ip_forward=0"}).exitCode, 0);
        const std::string tag = std::to_string(::getpid() % 100000);
        plain_ = "qm" + tag + "ap";
        vpn_ = "qm" + tag + "av";
        client_ = "qm" + tag + "ac";
        // The plain connection: 10.98.0.1 behind qmaup, this host's default route.
        Ip({"netns", "add", plain_});
        Ip({"link", "add", "qmaup", "type", "veth", "peer", "name", "pl0", "netns", plain_});
        Ip({"addr", "add", "10.98.0.2/24", "dev", "qmaup"});
        Ip({"link", "set", "qmaup", "up"});
        Ip({"route", "add", "default", "via", "10.98.0.1", "metric", "100"});
        In(plain_, {"ip", "link", "set", "lo", "up"});
        In(plain_, {"ip", "addr", "add", "10.98.0.1/24", "dev", "pl0"});
        In(plain_, {"ip", "link", "set", "pl0", "up"});
        for (const char* host : {kBothHost, kPlainOnlyHost}) {
            In(plain_, {"ip", "addr", "add", std::string(host) + "/32", "dev", "lo"});
        }
        In(plain_, {"ip", "route", "add", "192.168.137.0/24", "via", "10.98.0.2"});
        // The VPN: 10.96.0.1 at the far end of the tun device qmavpn.
        Ip({"netns", "add", vpn_});
        ASSERT_TRUE(tun_.Open("qmavpn", "qmavpnp")) << "no tun devices here";
        Ip({"link", "set", "qmavpnp", "netns", vpn_});
        Ip({"addr", "add", "10.96.0.2", "peer", "10.96.0.1", "dev", "qmavpn"});
        Ip({"link", "set", "qmavpn", "up"});
        In(vpn_, {"ip", "link", "set", "lo", "up"});
        In(vpn_, {"ip", "addr", "add", "10.96.0.1", "peer", "10.96.0.2", "dev", "qmavpnp"});
        In(vpn_, {"ip", "link", "set", "qmavpnp", "up"});
        for (const char* host : {kBothHost, kVpnOnlyHost}) {
            In(vpn_, {"ip", "addr", "add", std::string(host) + "/32", "dev", "lo"});
        }
        In(vpn_, {"ip", "route", "add", "192.168.137.0/24", "dev", "qmavpnp"});
        // A client behind the private interface, its router us.
        Ip({"netns", "add", client_});
        Ip({"link", "add", "qmaap", "type", "veth", "peer", "name", "cl0", "netns", client_});
        Ip({"link", "set", "qmaap", "up"});
        In(client_, {"ip", "link", "set", "lo", "up"});
        In(client_, {"ip", "addr", "add", std::string(kClient) + "/24", "dev", "cl0"});
        In(client_, {"ip", "link", "set", "cl0", "up"});
        In(client_, {"ip", "route", "add", "default", "via", "192.168.137.1"});
        ASSERT_FALSE(HasFatalFailure());
        // A TCP server in every namespace, accepting every connection.
        for (const std::string* ns : {&plain_, &vpn_, &client_}) {
            servers_.push_back(std::make_unique<ChildProcess>());
            ASSERT_EQ(servers_.back()->Start(
                          {FindSystemTool("ip"), "netns", "exec", *ns, FindSystemTool("busybox"),
                           "nc", "-ll", "-p", kServerPort, "-e", FindSystemTool("true")},
                          ""),
                      0);
        }
        runDir_ = tmp_.Sub("run");
        ASSERT_EQ(EnsurePrivateDir(runDir_), 0);
        engine_ = std::make_shared<SharingEngine>(SharingPaths{runDir_, "quillmoor"});
        ASSERT_EQ(engine_->Enable("qmaap", ShareRole::kPrivate), S_OK);
    }
    void TearDown() override {
        if (!testing::InPrivateNetns())
            return;
        if (engine_)
            engine_->DisableAll();
        engine_.reset();
        servers_.clear();
        tun_.Close();
        RunTool({FindSystemTool("nft"), "flush", "ruleset"});
        for (const std::string& ns : {plain_, vpn_, client_})
            RunTool({FindSystemTool("ip"), "netns", "del", ns});
        for (const char* dev : {"qmaup", "qmaap"})
            RunTool({FindSystemTool("ip"), "link", "del", dev});
    }

    ToolResult In(const std::string& ns, std::vector<std::string> argv) {
        std::vector<std::string> full = {FindSystemTool("ip"), "netns", "exec", ns,
                                         FindSystemTool(argv[0])};
        full.insert(full.end(), argv.begin() + 1, argv.end());
        const ToolResult r = RunTool(full);
        return r;
    }
    // One TCP connection from `from` to `address`.
    bool Connects(const std::string& from, const std::string& address) {
        return In(from, {"busybox", "nc", "-w", "1", address, kServerPort}).exitCode == 0;
    }
    // The client connects to `address` before the time is up (tried again and again).
    bool ClientConnectsWithin(const std::string& address, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        do {
            if (Connects(client_, address)) {
                return true;
            }
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }
    // No connection of three gets through.
    bool ClientStaysCutFrom(const std::string& address) {
        for (int i = 0; i < 3; ++i) {
            if (Connects(client_, address)) {
                return false;
            }
        }
        return true;
    }
    static std::string Forwarding(const std::string& dev) {
        std::string v;
        ReadWholeFile("/proc/sys/net/ipv4/conf/" + dev + "/forwarding", &v);
        return v.substr(0, 1);
    }

    testing::TempDir tmp_;
    std::string runDir_;
    std::string plain_;
    std::string vpn_;
    std::string client_;
    TunLink tun_;
    std::vector<std::unique_ptr<ChildProcess>> servers_;
    std::shared_ptr<SharingEngine> engine_;
};

// The clients go out through whatever carries this host's traffic, followed as the default
// route moves to the VPN and back, without a restart; each move is told, the connection left
// forwards no more, and the firewall's promises hold on each side.
TEST_F(SharingUpstreamTest, TheClientsFollowTheRouteOutWithoutARestart) {
    testing::MessageLog log;
    ASSERT_EQ(engine_->EnableAutomatic(UpstreamMode::kAutomatic), S_OK);
    EXPECT_FALSE(log.WaitFor("Sharing through qmaup now.").empty());
    EXPECT_TRUE(ClientConnectsWithin(kPlainOnlyHost, std::chrono::seconds(5)));
    EXPECT_FALSE(Connects(client_, kVpnOnlyHost)) << "the plain connection has no way there";

    Ip({"route", "replace", "default", "dev", "qmavpn"});
    EXPECT_TRUE(ClientConnectsWithin(kVpnOnlyHost, std::chrono::seconds(5)))
        << "within 5 s of the route's change";
    EXPECT_FALSE(log.WaitFor("Sharing through qmavpn now.").empty());
    EXPECT_EQ(Forwarding("qmaup"), "0") << "the connection left forwards no more";
    // Neither upstream opens a connection to a client, though both route its subnet to us.
    EXPECT_FALSE(Connects(vpn_, kClient));
    EXPECT_FALSE(Connects(plain_, kClient));
    EXPECT_NE(In(vpn_, {"busybox", "ping", "-c", "1", "-W", "1", kClient}).exitCode, 0);

    Ip({"route", "del", "default", "dev", "qmavpn"});
    EXPECT_TRUE(ClientConnectsWithin(kPlainOnlyHost, std::chrono::seconds(5)));
    EXPECT_FALSE(log.WaitForCount("Sharing through qmaup now.", 2).empty());
    EXPECT_EQ(Forwarding("qmavpn"), "0");
    ShareRole role = ShareRole::kNone;
    ASSERT_EQ(engine_->QueryAutomatic(UpstreamMode::kAutomatic, &role), S_OK);
    EXPECT_EQ(role, ShareRole::kPublic);
    ASSERT_EQ(engine_->QueryRole("qmaup", &role), S_OK);
    EXPECT_EQ(role, ShareRole::kNone) << "the automatic choice is the shared connection";
}

// When the VPN's route goes, the automatic mode moves to the plain connection, and the VPN-only
// mode lets nothing out: the same host behind both stays out of the client's reach.
TEST_F(SharingUpstreamTest, OnlyThroughAVpnNothingLeavesByThePlainConnection) {
    const struct {
        UpstreamMode mode;
        bool reachesAfter;
    } cases[] = {{UpstreamMode::kAutomatic, true}, {UpstreamMode::kVpnOnly, false}};
    for (const auto& c : cases) {
        testing::MessageLog log;
        const bool vpnOnly = c.mode == UpstreamMode::kVpnOnly;
        Ip({"route", "add", "default", "dev", "qmavpn", "metric", "10"});
        ASSERT_EQ(engine_->EnableAutomatic(c.mode), S_OK) << vpnOnly;
        EXPECT_TRUE(ClientConnectsWithin(kBothHost, std::chrono::seconds(5))) << vpnOnly;
        Ip({"route", "del", "default", "dev", "qmavpn", "metric", "10"});
        if (c.reachesAfter) {
            EXPECT_TRUE(ClientConnectsWithin(kBothHost, std::chrono::seconds(5)));
        } else {
            EXPECT_FALSE(
                log.WaitFor(
                       "No VPN carries this computer's traffic now (it goes out through qmaup)")
                    .empty());
            EXPECT_TRUE(ClientStaysCutFrom(kBothHost)) << "a leak out of the plain connection";
            EXPECT_TRUE(ClientStaysCutFrom(kPlainOnlyHost));
            EXPECT_EQ(Forwarding("qmavpn"), "0");
        }
    }
}

// A VPN-only hotspot with no VPN up is refused in words and changes nothing; the listing says
// which choice leads out now.
TEST_F(SharingUpstreamTest, AVpnOnlyStartWithNoVpnUpIsRefusedInWords) {
    {
        FailureWords words;
        EXPECT_EQ(engine_->EnableAutomatic(UpstreamMode::kVpnOnly), HResultFromErrno(ENETUNREACH));
        EXPECT_NE(words.Text().find("No VPN carries this computer's traffic now (it goes out "
                                    "through qmaup): connect the VPN first"),
                  std::string::npos)
            << words.Text();
    }
    ShareRole role = ShareRole::kPublic;
    ASSERT_EQ(engine_->QueryAutomatic(UpstreamMode::kVpnOnly, &role), S_OK);
    EXPECT_EQ(role, ShareRole::kNone);
    EXPECT_TRUE(ClientStaysCutFrom(kPlainOnlyHost)) << "nothing is shared";

    LinuxConnections connections(engine_);
    std::vector<ConnectionRecord> records;
    ASSERT_EQ(connections.List(&records), S_OK);
    const auto find = [&](const char* key) {
        for (const ConnectionRecord& r : records) {
            if (r.key == key)
                return r;
        }
        ADD_FAILURE() << "no " << key;
        return ConnectionRecord{};
    };
    EXPECT_EQ(find(kAutomaticKey).deviceName, "qmaup");
    EXPECT_EQ(find(kAutomaticKey).status, netcon::NCS_CONNECTED);
    EXPECT_EQ(find(kVpnOnlyKey).deviceName, "no VPN");
    EXPECT_EQ(find(kVpnOnlyKey).status, netcon::NCS_MEDIA_DISCONNECTED);
    EXPECT_EQ(find(kVpnOnlyKey).mediaType, netcon::NCM_LAN) << "listed by the window";
}

// An upstream that disappears while shared leaves the hotspot's side up, and the event log
// names it: the VPN followed automatically, and an interface chosen by name.
TEST_F(SharingUpstreamTest, AnUpstreamThatGoesAwayIsNamedAndTheHotspotStays) {
    testing::MessageLog log;
    Ip({"route", "replace", "default", "dev", "qmavpn"});
    ASSERT_EQ(engine_->EnableAutomatic(UpstreamMode::kAutomatic), S_OK);
    EXPECT_FALSE(log.WaitFor("Sharing through qmavpn now.").empty());
    tun_.Close();
    // Down first, then gone: the move is told with whichever it found.
    const std::string moved = log.WaitFor("qmavpn, which carried the shared traffic, is ");
    EXPECT_TRUE(moved.ends_with("Sharing through qmaup now.")) << moved;
    EXPECT_TRUE(ClientConnectsWithin(kPlainOnlyHost, std::chrono::seconds(5)));

    ASSERT_EQ(engine_->Enable("qmaup", ShareRole::kPublic), S_OK);
    Ip({"link", "del", "qmaup"});
    EXPECT_FALSE(
        log.WaitFor("qmaup, the shared connection, is gone: the hotspot stays on").empty());
    ShareRole role = ShareRole::kNone;
    ASSERT_EQ(engine_->QueryRole("qmaap", &role), S_OK);
    EXPECT_EQ(role, ShareRole::kPrivate) << "the hotspot's side stays";
}

}  // namespace
}  // namespace qm::lnx
