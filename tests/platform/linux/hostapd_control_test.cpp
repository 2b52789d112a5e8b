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
            if (silent)
                continue;
            if (eventBeforeReply)
                send("<3>AP-STA-CONNECTED 02:00:00:00:00:01");
            if (req == "PING")
                send("PONG\n");
            if (req == "ATTACH") {
                send("OK\n");
                send("<3>AP-ENABLED ");
            }
        }
    }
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
