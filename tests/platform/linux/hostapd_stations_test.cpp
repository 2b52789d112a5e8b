/*
 * Tests how the station list is read from hostapd, first one reply at a time and then as a whole
 * walk over a socket. The reply tests feed text to ParseStationReply() and compare the resulting
 * StationData. The walk tests bind a fake daemon to a socket in a temporary directory, connect a
 * HostapdControl to it and let ReadStations() ask for one station after another. The fake counts
 * requests, which shows where the walk stopped as well as what it returned.
 */
#include "platform/linux/hostapd/hostapd_stations.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "platform/linux/common/unique_fd.h"
#include "temp_dir.h"

namespace qm::lnx {
namespace {

using namespace std::chrono_literals;
using Mac = std::array<std::uint8_t, 6>;

// The two addresses differ in the last byte alone, so mixing up the stations shows in the
// comparisons.
constexpr Mac kA{0x02, 0x11, 0x22, 0x33, 0x44, 0x01};
constexpr Mac kB{0x02, 0x11, 0x22, 0x33, 0x44, 0x02};

// A reply as hostapd 2.10 writes it for an associated station.
const char kFullReply[] =
    "02:11:22:33:44:01\n"
    "flags=[AUTH][ASSOC][AUTHORIZED][WMM]\n"
    "aid=1\n"
    "rx_packets=220\n"
    "tx_packets=118\n"
    "rx_bytes=28913\n"
    "tx_bytes=184377\n"
    "inactive_msec=410\n"
    "signal=-52\n"
    "rx_rate_info=65 mcs 7\n"
    "connected_time=734\n";

// One reply and what it should parse to; expected is not looked at when parsed is false.
struct ReplyCase {
    const char* what;
    std::string reply;
    bool parsed;
    StationData expected;
};

class ParseStationReplyTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ParseStationReplyTest, KeepsTheLinkValues) {
    const ReplyCase& c = GetParam();
    StationData station;
    // On success the 99 has to go as well: the case with only an address expects an empty signal,
    // so values from an earlier parse must not remain.
    station.signal = 99;  // a failed parse leaves it as it was
    ASSERT_EQ(ParseStationReply(c.reply, &station), c.parsed) << c.what;
    if (c.parsed) {
        EXPECT_EQ(station, c.expected) << c.what;
    } else {
        EXPECT_EQ(station.signal, 99) << c.what;
    }
}

// The counter case uses 8589934592, which is 2^33, and 18446744073709551615, the largest 64-bit
// unsigned value, so a narrower type would show.
INSTANTIATE_TEST_SUITE_P(
    Replies, ParseStationReplyTest,
    ::testing::Values(
        ReplyCase{"every value", kFullReply, true, {kA, -52, 28913, 184377, 734}},
        ReplyCase{"only the address", "02:11:22:33:44:01\n", true, {kA, {}, {}, {}, {}}},
        ReplyCase{"no newline after the address", "02:11:22:33:44:01", true, {kA, {}, {}, {}, {}}},
        ReplyCase{"values that are not numbers stay empty",
                  "02:11:22:33:44:02\nsignal=strong\nrx_bytes=-5\ntx_bytes=12x\n"
                  "connected_time=\n",
                  true,
                  {kB, {}, {}, {}, {}}},
        ReplyCase{"counters past 32 bits",
                  "02:11:22:33:44:02\nrx_bytes=8589934592\ntx_bytes=18446744073709551615\n",
                  true,
                  {kB, {}, 8589934592ULL, 18446744073709551615ULL, {}}},
        ReplyCase{"a key that only ends like one is not it",
                  "02:11:22:33:44:02\nmax_signal=-30\nlast_rx_bytes=7\nsignal=-70\n",
                  true,
                  {kB, -70, {}, {}, {}}},
        ReplyCase{"end of the list", "", false, {}},
        ReplyCase{"a refused request", "FAIL\n", false, {}},
        ReplyCase{"a first line that is no address", "UNKNOWN COMMAND\n", false, {}},
        ReplyCase{"an address with more after it", "02:11:22:33:44:01 x\nsignal=-1\n", false, {}}));

// hostapd's control socket as far as the station list goes: answers STA-FIRST and
// STA-NEXT <mac> from a list (the next one after <mac>, an empty reply past the end); with
// `wrap` the list goes round to its first station again.
class FakeStationList {
public:
    // The socket is bound before the thread starts and before the constructor returns, so a client
    // can connect as soon as the object exists.
    FakeStationList(const std::string& path, std::vector<std::string> replies, bool wrap = false)
        : path_(path), replies_(std::move(replies)), wrap_(wrap) {
        fd_.Reset(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        EXPECT_EQ(::bind(fd_.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        thread_ = std::thread([this] { Serve(); });
    }
    // Serve() looks at stop_ at least every 20 ms while idle, so the join is short. It has to come
    // before the members are destroyed, because the thread uses them.
    ~FakeStationList() {
        stop_ = true;
        thread_.join();
        ::unlink(path_.c_str());
    }
    std::atomic<int> requests{0};

private:
    // Runs on the serving thread; replies_ and wrap_ do not change after construction, so they
    // need no lock.
    std::string Answer(const std::string& request) const {
        if (request == "STA-FIRST") {
            return replies_.empty() ? "" : replies_[0];
        }
        if (request.rfind("STA-NEXT ", 0) != 0) {
            return "UNKNOWN COMMAND\n";
        }
        // 9 is the length of "STA-NEXT ", so what remains is the address.
        const std::string after = request.substr(9);
        for (std::size_t i = 0; i < replies_.size(); ++i) {
            // A reply begins with its station's address, so a prefix match finds the station asked
            // about. With two replies, "STA-NEXT 02:11:22:33:44:01" matches index 0 and gets the
            // reply at index 1.
            if (replies_[i].rfind(after, 0) == 0) {
                if (i + 1 < replies_.size()) {
                    return replies_[i + 1];
                }
                // replies_[0] exists here, since the loop body does not run for an empty list.
                return wrap_ ? replies_[0] : "";
            }
        }
        return "FAIL\n";
    }
    void Serve() {
        while (!stop_) {
            pollfd p{fd_.Get(), POLLIN, 0};
            // The timeout of 20 ms lets the loop see stop_ when no request comes.
            if (::poll(&p, 1, 20) <= 0) {
                continue;
            }
            char buf[256];
            sockaddr_un from{};
            socklen_t len = sizeof from;
            const ssize_t n =
                ::recvfrom(fd_.Get(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n <= 0) {
                continue;
            }
            ++requests;
            // At the end of the list the reply is empty and goes out as a datagram of length zero,
            // so the client receives an answer instead of waiting for its timeout.
            const std::string reply = Answer(std::string(buf, static_cast<std::size_t>(n)));
            ::sendto(fd_.Get(), reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from),
                     len);
        }
    }

    std::string path_;
    std::vector<std::string> replies_;
    bool wrap_;
    UniqueFd fd_;
    std::atomic<bool> stop_{false};
    // Started last in the constructor, once the members it reads are set.
    std::thread thread_;
};

TEST(ReadStationsTest, WalksTheListToItsEnd) {
    testing::TempDir tmp;
    FakeStationList fake(tmp.Sub("wlan0"),
                         {kFullReply, "02:11:22:33:44:02\nsignal=-80\nconnected_time=3\n"});
    HostapdControl control;
    ASSERT_EQ(control.Open(tmp.Sub("wlan0"), tmp.Path()), 0);
    const std::vector<StationData> stations = ReadStations(control, 5s);
    ASSERT_EQ(stations.size(), 2u);
    EXPECT_EQ(stations[0], (StationData{kA, -52, 28913, 184377, 734}));
    EXPECT_EQ(stations[1], (StationData{kB, -80, {}, {}, 3}));
    EXPECT_EQ(fake.requests, 3);  // the first, the next, and the empty one that ends it
}

// Two ways for a walk to end besides the usual one: the first reply is already empty, or a station
// comes back that was seen before.
TEST(ReadStationsTest, NoStationsAndAListThatGoesRound) {
    testing::TempDir tmp;
    {
        FakeStationList fake(tmp.Sub("empty"), {});
        HostapdControl control;
        ASSERT_EQ(control.Open(tmp.Sub("empty"), tmp.Path()), 0);
        EXPECT_TRUE(ReadStations(control, 5s).empty());
        EXPECT_EQ(fake.requests, 1);
    }
    // With wrap set, STA-NEXT for the second station returns the first one again, so a walk that
    // waited for an empty reply would not end.
    FakeStationList fake(tmp.Sub("round"), {kFullReply, "02:11:22:33:44:02\n"}, true);
    HostapdControl control;
    ASSERT_EQ(control.Open(tmp.Sub("round"), tmp.Path()), 0);
    const std::vector<StationData> stations = ReadStations(control, 5s);
    ASSERT_EQ(stations.size(), 2u);
    EXPECT_EQ(stations[0].mac, kA);
    EXPECT_EQ(stations[1].mac, kB);
    // The third reply is the repeated first station; it ends the walk and is not added to the
    // result.
    EXPECT_EQ(fake.requests, 3);
}

// Open() was not called, so there is no socket to ask and the result is an empty list.
TEST(ReadStationsTest, AClosedConnectionReadsNothing) {
    HostapdControl control;
    EXPECT_TRUE(ReadStations(control, 1s).empty());
}

}  // namespace
}  // namespace qm::lnx
