#include "platform/linux/hostapd/hostapd_control.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/linux/common/unique_fd.h"
#include "temp_dir.h"

namespace qm::lnx {
namespace {

using namespace std::chrono_literals;

// A stand-in for hostapd's control socket: answers PING and ATTACH, sends one event before
// each reply when asked to, and ignores the rest.
class FakeHostapd {
public:
    explicit FakeHostapd(const std::string& path) : path_(path) {
        fd_.Reset(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        EXPECT_EQ(::bind(fd_.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        thread_ = std::thread([this] { Serve(); });
    }
    ~FakeHostapd() {
        stop_ = true;
        thread_.join();
        ::unlink(path_.c_str());
    }
    std::atomic<bool> eventBeforeReply{false};
    std::atomic<bool> silent{false};
    std::atomic<int> requests{0};
    // The next PING is answered late: only when the next request has come in, just before
    // that one's reply (as a reply delayed past its request's timeout would).
    std::atomic<bool> holdNextPing{false};
    std::atomic<int> lateRepliesSent{0};
    // Every reply is sent twice.
    std::atomic<bool> twice{false};
    // Requests answered in full (every copy sent).
    std::atomic<int> served{0};

private:
    void Serve() {
        while (!stop_) {
            pollfd p{fd_.Get(), POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            char buf[256];
            sockaddr_un from{};
            socklen_t len = sizeof from;
            const ssize_t n =
                ::recvfrom(fd_.Get(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n <= 0)
                continue;
            ++requests;
            const std::string req(buf, static_cast<std::size_t>(n));
            auto send = [&](const std::string& s) {
                ::sendto(fd_.Get(), s.data(), s.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
            };
            if (silent) {
                ++served;
                continue;
            }
            if (eventBeforeReply)
                send("<3>AP-STA-CONNECTED 02:00:00:00:00:01");
            if (held_) {
                ::sendto(fd_.Get(), "PONG\n", 5, 0, reinterpret_cast<sockaddr*>(&heldFrom_),
                         heldLength_);
                held_ = false;
                ++lateRepliesSent;
            }
            if (req == "PING" && holdNextPing.exchange(false)) {
                held_ = true;
                heldFrom_ = from;
                heldLength_ = len;
                ++served;
                continue;
            }
            const int copies = twice ? 2 : 1;
            for (int copy = 0; copy < copies; ++copy) {
                if (req == "PING")
                    send("PONG\n");
                if (req == "STATUS")
                    send("state=ENABLED\n");
                if (req == "BIG")
                    send(std::string(HostapdControl::kMaxMessage + 1, 'x'));
                if (req == "FULL")
                    send(std::string(HostapdControl::kMaxMessage, 'y'));
            }
            if (req == "ATTACH") {
                send("OK\n");
                send("<3>AP-ENABLED ");
            }
            ++served;
        }
    }
    // Serve()'s own: the address a held reply goes to.
    bool held_ = false;
    sockaddr_un heldFrom_{};
    socklen_t heldLength_ = 0;
    std::string path_;
    UniqueFd fd_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(HostapdControlTest, RequestAttachAndEvents) {
    testing::TempDir tmp;
    FakeHostapd fake(tmp.Sub("wlan0"));
    HostapdControl control;
    ASSERT_EQ(control.Open(tmp.Sub("wlan0"), tmp.Path()), 0);
    std::string reply;
    ASSERT_EQ(control.Request("PING", &reply, 5s), 0);
    EXPECT_EQ(reply, "PONG\n");

    // An event that arrives before the reply is skipped by the request.
    fake.eventBeforeReply = true;
    ASSERT_EQ(control.Request("PING", &reply, 5s), 0);
    EXPECT_EQ(reply, "PONG\n");

    fake.eventBeforeReply = false;
    ASSERT_EQ(control.Attach(5s), 0);
    pollfd p{control.Fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    std::string event;
    ASSERT_EQ(control.Receive(&event), 0);
    EXPECT_EQ(event, "<3>AP-ENABLED ");
    EXPECT_EQ(control.Receive(&event), EAGAIN);
}

TEST(HostapdControlTest, SilentPeerTimesOutAndCloseRemovesOurSocket) {
    testing::TempDir tmp;
    FakeHostapd fake(tmp.Sub("wlan0"));
    fake.silent = true;
    {
        HostapdControl control;
        ASSERT_EQ(control.Open(tmp.Sub("wlan0"), tmp.Path()), 0);
        std::string reply = "kept";
        EXPECT_EQ(control.Request("PING", &reply, 100ms), ETIMEDOUT);
        EXPECT_EQ(reply, "kept");
        EXPECT_EQ(control.Attach(100ms), ETIMEDOUT);
    }
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(tmp.Path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1) << "only the fake daemon's socket remains";
}

// Each reply goes to its own request: a reply that comes after its request timed out, or a
// second copy of one, is never taken for the next request's; a reply too long for us is an
// error, not a cut-short text, and the connection goes on.
TEST(HostapdControlTest, RepliesMatchTheirRequests) {
    testing::TempDir tmp;
    FakeHostapd fake(tmp.Sub("wlan0"));
    HostapdControl control;
    ASSERT_EQ(control.Open(tmp.Sub("wlan0"), tmp.Path()), 0);
    std::string reply;

    fake.holdNextPing = true;
    EXPECT_EQ(control.Request("PING", &reply, 50ms), ETIMEDOUT);
    ASSERT_EQ(control.Request("STATUS", &reply, 5s), 0);
    EXPECT_EQ(reply, "state=ENABLED\n") << "not the late PONG";
    EXPECT_EQ(fake.lateRepliesSent, 1);

    // Waits until the fake has sent every copy of its replies so far.
    auto settled = [&] {
        const int asked = fake.requests;
        while (fake.served < asked) {
            std::this_thread::sleep_for(1ms);
        }
    };
    fake.twice = true;
    ASSERT_EQ(control.Request("PING", &reply, 5s), 0);
    EXPECT_EQ(reply, "PONG\n");
    settled();
    fake.twice = false;
    ASSERT_EQ(control.Request("STATUS", &reply, 5s), 0);
    EXPECT_EQ(reply, "state=ENABLED\n") << "not the second PONG";

    const struct {
        const char* request;
        int rc;
        std::size_t length;
    } sizes[] = {
        {"BIG", EMSGSIZE, 0},
        {"FULL", 0, HostapdControl::kMaxMessage},
        {"PING", 0, 5},
    };
    for (const auto& c : sizes) {
        reply = "kept";
        EXPECT_EQ(control.Request(c.request, &reply, 5s), c.rc) << c.request;
        EXPECT_EQ(c.rc == 0 ? reply.size() : 0u, c.length) << c.request;
    }
}

TEST(HostapdControlTest, OpenFailsCleanlyWithoutDaemonOrWithLongPath) {
    testing::TempDir tmp;
    HostapdControl control;
    EXPECT_EQ(control.Open(tmp.Sub("absent"), tmp.Path()), ENOENT);
    EXPECT_FALSE(control.IsOpen());
    EXPECT_EQ(control.Open("/" + std::string(200, 'x'), tmp.Path()), ENAMETOOLONG);
    EXPECT_EQ(control.Request("PING", nullptr, 10ms), EBADF);
    EXPECT_TRUE(std::filesystem::is_empty(tmp.Path()));
}

}  // namespace
}  // namespace qm::lnx
