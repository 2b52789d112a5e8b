// The daemon's moving parts without a bus: the worker, the channel back to the event loop, the
// back end kept on the worker, and what the service learns about peers.
#include <gtest/gtest.h>
#include <systemd/sd-event.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "service/daemon/back_end_host.h"
#include "service/daemon/loop_channel.h"
#include "service/daemon/peer_discovery.h"
#include "service/daemon/worker.h"

namespace qm::service {
namespace {

TEST(Worker, RunsJobsOneAtATimeInOrderThenTheLastOne) {
    std::vector<int> ran;  // touched by the worker only, read after Finish
    std::atomic<int> running{0};
    bool overlapped = false;
    Worker worker;
    for (int i = 0; i < 200; ++i) {
        worker.Post([&, i] {
            overlapped = overlapped || running.fetch_add(1) != 0;
            ran.push_back(i);
            running.fetch_sub(1);
        });
    }
    worker.Finish([&] { ran.push_back(-1); });
    worker.Post([&] { ran.push_back(999); });  // after the end: ignored
    ASSERT_EQ(ran.size(), 201u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(ran[static_cast<std::size_t>(i)], i);
    }
    EXPECT_EQ(ran.back(), -1);
    EXPECT_FALSE(overlapped);
}

// Tasks posted from several threads run on the loop's thread, each thread's in its order; once
// closed, the channel drops what comes.
TEST(LoopChannel, TasksFromManyThreadsRunOnTheLoopInEachThreadsOrder) {
    sd_event* raw = nullptr;
    ASSERT_GE(sd_event_new(&raw), 0);
    sdbus::EventPtr event(raw);
    LoopChannel channel;
    ASSERT_EQ(channel.Attach(event.get()), 0);

    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    const std::thread::id loopThread = std::this_thread::get_id();
    std::map<int, std::vector<int>> seen;  // loop thread only
    int total = 0;
    bool offLoop = false;
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
        producers.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                channel.Post([&, t, i] {
                    offLoop = offLoop || std::this_thread::get_id() != loopThread;
                    seen[t].push_back(i);
                    if (++total == kThreads * kEach) {
                        sd_event_exit(event.get(), 0);
                    }
                });
            }
        });
    }
    ASSERT_GE(sd_event_loop(event.get()), 0);
    for (auto& p : producers) {
        p.join();
    }
    EXPECT_FALSE(offLoop);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kEach));
        for (int i = 0; i < kEach; ++i) {
            EXPECT_EQ(seen[t][static_cast<std::size_t>(i)], i);
        }
    }
    channel.Close();
    bool ranAfterClose = false;
    channel.Post([&] { ranAfterClose = true; });
    sd_event_run(event.get(), 0);
    EXPECT_FALSE(ranAfterClose);
}

// The simulated back end made on the worker: a job's result comes back on the loop's thread,
// and its notifications arrive through the callback given at creation.
TEST(BackEndHost, RunsJobsOnTheWorkerAndAnswersOnTheLoop) {
    sd_event* raw = nullptr;
    ASSERT_GE(sd_event_new(&raw), 0);
    sdbus::EventPtr event(raw);
    LoopChannel channel;
    ASSERT_EQ(channel.Attach(event.get()), 0);
    // Loop thread only: notifications come through the channel, as in the daemon.
    std::vector<HostedEvent::Kind> kinds;
    bool answered = false;
    auto done = [&] {
        if (answered && !kinds.empty()) {
            sd_event_exit(event.get(), 0);
        }
    };
    BackEndHost host(channel);
    FirstLook look;
    std::string error;
    ASSERT_TRUE(host.Create([](std::string*) { return MakeSimulatedBackEnd(); },
                            [&](HostedEvent e) {
                                channel.Post([&, kind = e.kind] {
                                    kinds.push_back(kind);
                                    done();
                                });
                            },
                            &look, &error))
        << error;
    EXPECT_TRUE(look.sharingInstalled);
    EXPECT_EQ(look.connections.size(), 4u);
    EXPECT_EQ(look.hosted.state, HotspotState::kUnavailable);
    // Nothing was stored: the service made a first name and client limit itself.
    EXPECT_FALSE(look.hosted.name.empty());
    EXPECT_GE(look.hosted.maxClients, 1u);
    EXPECT_LE(look.hosted.maxClients, look.hosted.maxClientsLimit);

    const std::thread::id loopThread = std::this_thread::get_id();
    std::thread::id workerThread;
    std::thread::id answerThread;
    HostedSnapshot after;
    std::string key;
    host.Run<Outcome>(
        [&](WorkerSide& w) {
            workerThread = std::this_thread::get_id();
            // ... and a key, not kept across restarts.
            StoredKey stored;
            EXPECT_TRUE(w.hosted->GetKey(&stored).ok);
            EXPECT_FALSE(stored.persistent);
            key = KeyText(stored.bytes, stored.isPassphrase);
            return w.hosted->Configure(std::nullopt, std::nullopt, true);
        },
        [&](Outcome allowed) { EXPECT_TRUE(allowed.ok) << allowed.text; });
    host.Run<HostedSnapshot>([](WorkerSide& w) { return w.hosted->Snapshot(); },
                             [&](HostedSnapshot s) {
                                 answerThread = std::this_thread::get_id();
                                 after = std::move(s);
                                 answered = true;
                                 done();
                             });
    ASSERT_GE(sd_event_loop(event.get()), 0);
    host.Shutdown();
    channel.Close();
    EXPECT_NE(workerThread, loopThread);
    EXPECT_EQ(answerThread, loopThread);
    EXPECT_EQ(key.size(), 16u);
    EXPECT_EQ(after.state, HotspotState::kIdle);
    EXPECT_TRUE(after.allowed);
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.front(), HostedEvent::Kind::kState);
}

// ---- Peers ---------------------------------------------------------------------------------

class FakeTools final : public CommandRunner {
public:
    bool RunCommand(std::u16string_view line, std::string* output) override {
        if (line != u"arp -a" || !works) {
            return false;
        }
        *output = listing;
        return true;
    }
    std::string listing;
    bool works = true;
};

class FakeNames final : public Resolver {
public:
    std::optional<std::string> GetHostByAddr(const Ipv4Address& a) override {
        auto it = names.find(a);
        return it == names.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    std::map<Ipv4Address, std::string> names;
};

class FakeBackEnd final : public ServiceBackEnd {
public:
    hosted::HotspotModel& Model() override { std::abort(); }
    lnx::ConnectionSource& Connections() override { std::abort(); }
    CommandRunner& Commands() override { return tools; }
    Resolver& Names() override { return names; }
    std::string HotspotInterface() override { return "qmbr0"; }
    std::uint32_t MaxClientsLimit() override { return 8; }
    FakeTools tools;
    FakeNames names;
};

// A resolver and console that fail the test when asked.
class Untouchable final : public Resolver, public CommandRunner {
public:
    std::optional<std::string> GetHostByAddr(const Ipv4Address&) override {
        ADD_FAILURE() << "the resolver was asked about a client";
        return std::nullopt;
    }
    bool RunCommand(std::u16string_view, std::string*) override {
        ADD_FAILURE() << "the console was asked about a client";
        return false;
    }
};

class OwnServerBackEnd final : public ServiceBackEnd {
public:
    hosted::HotspotModel& Model() override { std::abort(); }
    lnx::ConnectionSource& Connections() override { std::abort(); }
    CommandRunner& Commands() override { return untouchable; }
    Resolver& Names() override { return untouchable; }
    std::string HotspotInterface() override { return "qmbr0"; }
    std::uint32_t MaxClientsLimit() override { return 8; }
    std::optional<std::vector<KnownPeer>> KnownPeers() override { return known; }
    Untouchable untouchable;
    std::vector<KnownPeer> known;
};

// A back end with its own DHCP server answers from what it knows: neither the console's table
// nor the resolver is asked, and only bus-fit names pass.
TEST(PeerDiscovery, ABackEndWithItsOwnServerIsTheOnlySourceAsked) {
    OwnServerBackEnd b;
    const MacAddress anna = {0xa4, 0x83, 0xe7, 0x1c, 0x52, 0x09};
    const MacAddress ben = {0xf0, 0x18, 0x98, 0x6e, 0x2b, 0xd3};
    const MacAddress cleo = {0x3c, 0x22, 0xfb, 0x9d, 0x04, 0x71};
    const MacAddress dan = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    b.known = {{cleo, "10.0.0.5", ""},
               {anna, "192.168.137.23", "ada-phone"},
               {ben, "192.168.137.40", std::string("bad\xff\xfe", 5)},
               {{0x0a, 0, 0, 0, 0, 9}, "192.168.137.50", "not-asked-for"}};
    const std::vector<MacAddress> peers = {anna, ben, cleo, dan};
    const std::vector<PeerAddress> found = DiscoverPeers(b, peers);
    ASSERT_EQ(found.size(), 4u);
    const std::pair<const char*, const char*> expected[] = {
        {"192.168.137.23", "ada-phone"},
        {"192.168.137.40", ""},
        {"10.0.0.5", ""},
        {"", ""},
    };
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].mac, peers[i]);
        EXPECT_EQ(found[i].ip, expected[i].first) << i;
        EXPECT_EQ(found[i].name, expected[i].second) << i;
    }
    b.known.clear();
    EXPECT_EQ(DiscoverPeers(b, peers).size(), 4u) << "nothing known yet: each peer, empty";
}

TEST(PeerDiscovery, FindsAddressesByMacAndNamesOnlyForValidText) {
    FakeBackEnd b;
    b.tools.listing =
        "\r\nInterface: 192.168.137.1 --- 0x12\r\n"
        "  Internet Address      Physical Address      Type\r\n"
        "  192.168.137.23        a4-83-e7-1c-52-09     dynamic\r\n"
        "  192.168.137.40        f0-18-98-6e-2b-d3     dynamic\r\n"
        "  192.168.137.77        3c-22-fb-9d-04-71     dynamic\r\n";
    b.names.names[{192, 168, 137, 23}] = "ada-phone";
    b.names.names[{192, 168, 137, 40}] = std::string("bad\xff\xfe", 5);
    const std::vector<MacAddress> peers = {
        {0xa4, 0x83, 0xe7, 0x1c, 0x52, 0x09},  // address and name
        {0xf0, 0x18, 0x98, 0x6e, 0x2b, 0xd3},  // a name that is not UTF-8: left out
        {0x3c, 0x22, 0xfb, 0x9d, 0x04, 0x71},  // address, no name
        {0x00, 0x11, 0x22, 0x33, 0x44, 0x55},  // not listed yet
    };
    const std::vector<PeerAddress> found = DiscoverPeers(b, peers);
    ASSERT_EQ(found.size(), 4u);
    const std::pair<const char*, const char*> expected[] = {
        {"192.168.137.23", "ada-phone"},
        {"192.168.137.40", ""},
        {"192.168.137.77", ""},
        {"", ""},
    };
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].mac, peers[i]);
        EXPECT_EQ(found[i].ip, expected[i].first) << i;
        EXPECT_EQ(found[i].name, expected[i].second) << i;
    }
    b.tools.works = false;
    EXPECT_TRUE(DiscoverPeers(b, peers).empty());
}

// A peer that was there before the service saw it gets the radio's earlier join time; jitter of
// a whole-second counter, a later time or a counter past the clock change nothing.
TEST(PeerDiscovery, ConnectedTimeMovesTheJoinTimeOnlyEarlier) {
    constexpr std::uint64_t kNow = 1'700'000'100'000'000;
    constexpr std::uint64_t kSlack = 3'000'000;
    struct Case {
        std::uint64_t joined;
        std::uint64_t connectedSeconds;
        std::optional<std::uint64_t> moved;
    };
    const Case cases[] = {
        {kNow - 10'000'000, 600, kNow - 600'000'000},  // the service started after it joined
        {kNow - 10'000'000, 14, kNow - 14'000'000},    // four seconds earlier: past the slack
        {kNow - 10'000'000, 13, std::nullopt},         // three: within it
        {kNow - 10'000'000, 10, std::nullopt},         // the same time
        {kNow - 10'000'000, 2, std::nullopt},          // later: kept as the service saw it
        {kNow, 0, std::nullopt},
        {kNow, kNow / 1'000'000 + 1, std::nullopt},  // before 1970
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EarlierJoin(c.joined, c.connectedSeconds, kNow, kSlack), c.moved)
            << c.joined << " " << c.connectedSeconds;
    }
}

TEST(PeerDiscovery, Utf8CheckFollowsTheStandard) {
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain-name", true},
        {"K\xc3\xbc"
         "che",
         true},                       // ü
        {"\xe2\x82\xac", true},       // €
        {"\xf0\x9f\x93\xb1", true},   // a phone, four bytes
        {"\xc3", false},              // cut short
        {"\xc0\xaf", false},          // over-long /
        {"\xed\xa0\x80", false},      // a surrogate
        {"\xf4\x90\x80\x80", false},  // past U+10FFFF
        {"\x80", false},              // a continuation alone
        {"\xff", false},
        {std::string("a\0b", 3), true},  // NUL is a character of UTF-8
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.text;
    }
}

// The simulated PC asking before a new device is served: the back end's peer record marks a
// device that joined and waits, until it is allowed.
TEST(PeerDiscovery, TheLinksMarkADeviceThatWaitsUntilItIsAllowed) {
    std::unique_ptr<ServiceBackEnd> backEnd = MakeSimulatedBackEnd();
    hosted::HotspotModel& model = backEnd->Model();
    // The simulated PC's model is the hosted-network service, which keeps the access modes.
    auto* accessControl = dynamic_cast<AccessControl*>(&model);
    ASSERT_NE(accessControl, nullptr);
    AccessControl& access = *accessControl;
    ASSERT_EQ(access.SetAccessMode(AccessMode::kAsk), ERROR_SUCCESS);
    ASSERT_TRUE(model.MakeFirstSettings().Ok());
    ASSERT_TRUE(model.Configure(std::nullopt, std::nullopt, true).Ok());
    ASSERT_TRUE(model.Hold("test").Ok());
    // The scenario's first client joins a moment after the start.
    std::vector<MacAddress> waiting;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (waiting.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(access.WaitingDevices(&waiting), ERROR_SUCCESS);
    }
    ASSERT_FALSE(waiting.empty());
    const MacAddress mac = waiting.front();
    std::vector<PeerLink> links = backEnd->PeerLinks({mac});
    ASSERT_EQ(links.size(), 1u);
    EXPECT_TRUE(links[0].waiting);

    ASSERT_EQ(access.AllowDevice(mac), ERROR_SUCCESS);
    links = backEnd->PeerLinks({mac});
    ASSERT_EQ(links.size(), 1u);
    EXPECT_FALSE(links[0].waiting);
    model.Drop("test");
}

}  // namespace
}  // namespace qm::service
