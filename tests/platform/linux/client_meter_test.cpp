// The meter against the kernel's nftables in a private network namespace: what it makes,
// changes and removes, and what it reads back. Traffic through it is measured in the
// namespace lab (tests/linux).
#include "platform/linux/metering/client_meter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "message_log.h"
#include "metering_devices.h"
#include "private_netns.h"

namespace qm::lnx {
namespace {

using testing::MessageLog;

const ::testing::Environment* const kNetns =
    ::testing::AddGlobalTestEnvironment(new testing::PrivateNetnsEnvironment);

using testing::kLaptop;
using testing::kPhone;
constexpr char kTestTable[] = "qmtest_meter";

ToolResult Nft(std::vector<std::string> args) {
    args.insert(args.begin(), FindSystemTool("nft"));
    return RunTool(args);
}

MeterListing Listing() {
    MeterListing l;
    const ToolResult r = Nft({"-j", "list", "table", "inet", kTestTable});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(ParseMeterListing(r.output, &l));
    return l;
}

bool TableExists() {
    return Nft({"list", "table", "inet", kTestTable}).exitCode == 0;
}

// Counts as if the device at `address` had sent `bytes` (its element made with that count).
void Counted(const std::string& address, std::uint64_t bytes) {
    const ToolResult r =
        Nft({"add", "element", "inet", kTestTable, "sent",
             "{ " + address + " counter packets 1 bytes " + std::to_string(bytes) + " }"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
}

class ClientMeterTest : public ::testing::Test {
protected:
    void SetUp() override { QM_REQUIRE_PRIVATE_NETNS(); }

    MeterReading Update(std::uint64_t session, const std::vector<MeterClient>& clients,
                        const std::vector<ClientLimit>& limits) {
        MeterReading r;
        EXPECT_TRUE(meter_.Update("qmhs0", session, clients, limits, &r));
        return r;
    }

    std::int64_t clock_ = 1000;
    ClientMeter meter_{kTestTable, {}, [this] { return clock_; }};
};

TEST_F(ClientMeterTest, AppliesLimitsToJoinedDevicesAndReadsTheirCounts) {
    const std::vector<ClientLimit> book = {{kPhone, 8'000'000, 0, 0}};
    // Joined but without an address: nothing to key its limits on yet.
    MeterReading r = Update(7, {{kPhone, "", 3}}, book);
    EXPECT_TRUE(r.clients.empty());
    EXPECT_TRUE(Listing().downLimits.empty());

    r = Update(7, {{kPhone, "192.168.137.5", 4}, {kLaptop, "192.168.137.9", 4}}, book);
    MeterListing l = Listing();
    EXPECT_EQ(l.limits, (std::map<std::string, std::uint64_t>{{"d_021122334455", 1'000'000}}));
    EXPECT_EQ(l.downLimits,
              (std::map<std::string, std::string>{{"192.168.137.5", "d_021122334455"}}));
    ASSERT_EQ(r.clients.size(), 2u);

    Counted("192.168.137.5", 1500);
    Counted("192.168.137.9", 700);
    clock_ += 2;
    r = Update(7, {{kPhone, "192.168.137.5", 6}, {kLaptop, "192.168.137.9", 6}}, book);
    EXPECT_EQ(r.clients,
              (std::vector<ClientUse>{{kPhone, 1500, 0, false}, {kLaptop, 700, 0, false}}));

    // A limit set while it is connected applies at once; the laptop's counts stay.
    ASSERT_TRUE(meter_.Apply({{kPhone, 0, 0, 0}, {kLaptop, 0, 2'000'000, 0}}));
    l = Listing();
    EXPECT_EQ(l.limits, (std::map<std::string, std::uint64_t>{{"u_a45e60010203", 250'000}}));
    EXPECT_TRUE(l.downLimits.empty());
    EXPECT_EQ(l.upLimits.at("192.168.137.9"), "u_a45e60010203");
    EXPECT_EQ(l.sent.at("192.168.137.9"), 700u);
}

TEST_F(ClientMeterTest, ADeviceThatJoinedAgainOrTookAnothersAddressCountsAnew) {
    Update(3, {{kPhone, "192.168.137.5", 10}, {kLaptop, "192.168.137.9", 10}}, {});
    Counted("192.168.137.5", 1000);
    Counted("192.168.137.9", 2000);
    clock_ += 30;
    // The phone's connected time went back: it left and came back between two looks. The
    // laptop left; the phone's address is given to... the same phone, the laptop's is free.
    MeterReading r = Update(3, {{kPhone, "192.168.137.5", 2}}, {});
    EXPECT_EQ(r.clients, (std::vector<ClientUse>{{kPhone, 0, 0, false}}));
    EXPECT_EQ(Listing().sent.count("192.168.137.9"), 0u) << "nobody's count is dropped";

    // Another device at the phone's old address starts from zero.
    Counted("192.168.137.5", 400);
    r = Update(3, {{kLaptop, "192.168.137.5", 1}}, {});
    EXPECT_EQ(r.clients, (std::vector<ClientUse>{{kLaptop, 0, 0, false}}));
}

TEST_F(ClientMeterTest, AReachedCapIsReportedOnceAndKeptWhenTheDeviceComesBack) {
    MessageLog log;
    Update(5, {{kPhone, "192.168.137.5", 1}}, {});
    Counted("192.168.137.5", 6'000);
    // A cap below what it has used since it joined stops it at once.
    const std::vector<ClientLimit> book = {{kPhone, 0, 0, 5'000}};
    MeterReading r = Update(5, {{kPhone, "192.168.137.5", 2}}, book);
    ASSERT_EQ(r.clients.size(), 1u);
    EXPECT_TRUE(r.clients[0].capReached);
    EXPECT_EQ(log.Count("02:11:22:33:44:55 reached its data cap of 5 kB"), 1u);
    Update(5, {{kPhone, "192.168.137.5", 3}}, book);
    EXPECT_EQ(log.Count("reached its data cap"), 1u) << "once";

    // It leaves and joins again: its counts start anew, its cap does not.
    Update(5, {}, book);
    clock_ += 60;
    r = Update(5, {{kPhone, "192.168.137.5", 1}}, book);
    ASSERT_EQ(r.clients.size(), 1u);
    EXPECT_EQ(r.clients[0].sentBytes, 0u);
    EXPECT_TRUE(r.clients[0].capReached);

    // Raised: it flows again, and a later reach is told again.
    r = Update(5, {{kPhone, "192.168.137.5", 2}}, {{kPhone, 0, 0, 1'000'000}});
    EXPECT_FALSE(r.clients[0].capReached);
    EXPECT_EQ(Listing().quotas.at("q_021122334455"), (MeterListing::Quota{1'000'000, 5'000}));
}

TEST_F(ClientMeterTest, ANewSessionStartsFromZeroAndNoneLeavesNoTable) {
    Update(1, {{kPhone, "192.168.137.5", 1}}, {{kPhone, 8'000'000, 8'000'000, 5'000'000}});
    Counted("192.168.137.5", 900);
    MeterReading r = Update(2, {{kPhone, "192.168.137.5", 1}}, {});
    EXPECT_EQ(r.clients, (std::vector<ClientUse>{{kPhone, 0, 0, false}}));
    EXPECT_TRUE(Listing().quotas.empty());

    // Removed by someone else (a flushed ruleset): made again at the next look.
    ASSERT_EQ(Nft({"delete", "table", "inet", kTestTable}).exitCode, 0);
    Update(2, {{kPhone, "192.168.137.5", 1}}, {{kPhone, 8'000'000, 0, 0}});
    EXPECT_EQ(Listing().downLimits.size(), 1u);

    Update(0, {}, {});
    EXPECT_FALSE(TableExists()) << "no access point, no table";
    Update(4, {}, {});
    EXPECT_TRUE(TableExists());
    meter_.Remove();
    EXPECT_FALSE(TableExists());
    {
        ClientMeter another(kTestTable);
        MeterReading ignored;
        ASSERT_TRUE(another.Update("qmhs0", 9, {}, {}, &ignored));
        EXPECT_TRUE(TableExists());
    }
    EXPECT_FALSE(TableExists()) << "gone with its meter";
    MeterReading ignored;
    EXPECT_FALSE(meter_.Update("bad\"name", 1, {}, {}, &ignored));
    EXPECT_FALSE(TableExists());
}

// Without the right to change nftables (or without nft), each look fails: the log is told
// once, not every two seconds, and again after it worked in between.
TEST(ClientMeterFailureTest, AFailingNftIsToldOnceUntilItWorksAgain) {
    MessageLog log;
    bool refuse = true;
    ClientMeter meter(kTestTable, [&](const std::vector<std::string>& args, std::string_view) {
        ToolResult r;
        r.started = true;
        r.exitCode = refuse ? 1 : 0;
        r.output = refuse            ? "Error: Could not process rule: Operation not permitted\n"
                   : args[0] == "-j" ? R"({"nftables": []})"
                                     : "";
        return r;
    });
    MeterReading reading;
    for (int look = 0; look < 3; ++look) {
        EXPECT_FALSE(meter.Update("qmhs0", 1, {{kPhone, "192.168.137.5", 1}}, {}, &reading));
        EXPECT_TRUE(reading.clients.empty());
    }
    EXPECT_EQ(log.Count("Operation not permitted"), 1u);
    refuse = false;
    EXPECT_TRUE(meter.Update("qmhs0", 1, {{kPhone, "192.168.137.5", 1}}, {}, &reading));
    EXPECT_EQ(reading.clients, (std::vector<ClientUse>{{kPhone, 0, 0, false}}));
    refuse = true;
    EXPECT_FALSE(meter.Update("qmhs0", 2, {}, {}, &reading));
    EXPECT_EQ(log.Count("Operation not permitted"), 2u);
}

// The service looks on its discovery thread while a limit is set on its worker: the meter's
// nft runs never overlap, so a look never reads a table half changed.
TEST(ClientMeterThreadsTest, LooksAndLimitSettingsTakeTurns) {
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<int> runs{0};
    ClientMeter meter(kTestTable, [&](const std::vector<std::string>& args, std::string_view) {
        if (inside.fetch_add(1) != 0) {
            overlapped = true;
        }
        ++runs;
        std::this_thread::yield();
        ToolResult r;
        r.started = true;
        r.exitCode = 0;
        r.output = args[0] == "-j" ? R"({"nftables": []})" : "";
        inside.fetch_sub(1);
        return r;
    });
    std::thread looks([&] {
        for (int i = 0; i < 200; ++i) {
            MeterReading reading;
            meter.Update("qmhs0", 1, {{kPhone, "192.168.137.5", 1}}, {}, &reading);
        }
    });
    for (int i = 0; i < 200; ++i) {
        meter.Apply({{kPhone, i % 2 == 0 ? 8'000'000u : 0u, 0, 0}});
    }
    looks.join();
    EXPECT_FALSE(overlapped);
    EXPECT_GT(runs.load(), 200);
}

}  // namespace
}  // namespace qm::lnx
