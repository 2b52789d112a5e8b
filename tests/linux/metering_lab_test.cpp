// The clients' meter in the namespace lab: real TCP transfers (iperf3) between client
// namespaces and the upstream one, through the hotspot's sharing and meter tables.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "hotspot_lab.h"
#include "message_log.h"
#include "platform/linux/metering/meter_table.h"

namespace qm::lnx::testing {
namespace {

const ::testing::Environment* const kNetns =
    ::testing::AddGlobalTestEnvironment(new PrivateNetnsEnvironment);

struct Transfer {
    bool ok = false;
    double bitsPerSecond = 0;
    std::uint64_t bytes = 0;  // as the receiving end counted them
    std::string output;
};

class MeteringLabTest : public ::testing::Test {
protected:
    void SetUp() override {
        QM_REQUIRE_PRIVATE_NETNS();
        if (FindSystemTool("iperf3").empty()) {
            GTEST_SKIP() << "iperf3 is not installed";
        }
        lab_ = std::make_unique<HotspotLab>();
        lab_->Build();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(server_.Start({FindSystemTool("ip"), "netns", "exec", lab_->Upstream(),
                                 FindSystemTool("iperf3"), "-s", "-B", kUpstreamAddress},
                                lab_->Tmp().Sub("iperf3-server.log")),
                  0);
    }
    void TearDown() override {
        server_.Stop();
        lab_.reset();
    }

    // A client that joined and got an address, with the hotspot running.
    WiredLab::Client& Joined(const std::string& hostName) {
        WiredLab::Client& c = lab_->Wired().AddClient();
        lab_->Wired().Join(c);
        EXPECT_TRUE(lab_->PumpUntil([&] { return lab_->Dhcp(c, hostName); }));
        return c;
    }

    // The meter's look, as the service takes it every two seconds, until it has `mac`.
    ClientUse Look(const std::string& mac) {
        MacAddress bytes{};
        EXPECT_TRUE(ParseDeviceMac(mac, &bytes));
        ClientUse use;
        EXPECT_TRUE(lab_->PumpUntil([&] {
            for (const ClientUse& u : lab_->BackEnd()->MeterClients().clients) {
                if (u.mac == bytes) {
                    use = u;
                    return true;
                }
            }
            return false;
        })) << mac
            << " metered";
        return use;
    }

    // iperf3 for 3 s from the client to upstream, or from upstream to it (`download`).
    Transfer Iperf(WiredLab::Client& c, bool download) {
        std::vector<std::string> argv = {"iperf3", "-c", kUpstreamAddress,    "-t",
                                         "3",      "-J", "--connect-timeout", "3000"};
        if (download) {
            // The receiving end gives up on a stream that stalls.
            argv.insert(argv.end(), {"-R", "--rcv-timeout", "3000"});
        }
        Transfer t;
        const ToolResult r = lab_->Wired().In(c, argv);
        t.output = r.output;
        const nlohmann::json j = nlohmann::json::parse(r.output, nullptr, false);
        if (r.exitCode != 0 || j.is_discarded() || !j.contains("end") ||
            !j["end"].contains("sum_received")) {
            return t;
        }
        t.ok = true;
        t.bitsPerSecond = j["end"]["sum_received"].value("bits_per_second", 0.0);
        t.bytes = j["end"]["sum_received"].value("bytes", std::uint64_t{0});
        return t;
    }

    // Waits for the server to listen (it may take a moment to start).
    void ServerReady() {
        ASSERT_TRUE(lab_->PumpUntil([&] {
            return lab_->InUpstream({"ss", "-Hltn", "sport", "= :5201"}).output.find("5201") !=
                   std::string::npos;
        }));
    }

    std::unique_ptr<HotspotLab> lab_;
    ChildProcess server_;
};

// A limit set while the device is away applies when it joins: 8 Mbit/s each way measures 6 to
// 11 Mbit/s (TCP under a policer whose bucket holds a second of traffic), while a device
// without a limit goes past 100 Mbit/s; the counts match what iperf3 received.
TEST_F(MeteringLabTest, LimitsHoldEachWayAndTheCountsMatchTheTransfers) {
    lab_->CreateBackEnd();
    lab_->OpenWindow();
    WiredLab::Client& limited = lab_->Wired().AddClient();
    MacAddress limitedMac{};
    ASSERT_TRUE(ParseDeviceMac(limited.mac, &limitedMac));
    EXPECT_EQ(lab_->BackEnd()->SetClientLimit(limitedMac, 8'000'000, 8'000'000), "")
        << "kept for a device that is not connected";
    lab_->StartHotspot(u"metering-key", u"qmup0");
    ASSERT_FALSE(HasFatalFailure());

    lab_->Wired().Join(limited);
    ASSERT_TRUE(lab_->PumpUntil([&] { return lab_->Dhcp(limited, "phone-limited"); }));
    WiredLab::Client& unlimited = Joined("laptop-free");
    Look(limited.mac);
    const ClientUse before = Look(unlimited.mac);
    ServerReady();

    const Transfer down = Iperf(limited, true);
    ASSERT_TRUE(down.ok) << down.output;
    EXPECT_GE(down.bitsPerSecond, 6e6) << down.output;
    EXPECT_LE(down.bitsPerSecond, 11e6) << down.output;
    const Transfer up = Iperf(limited, false);
    ASSERT_TRUE(up.ok) << up.output;
    EXPECT_GE(up.bitsPerSecond, 6e6) << up.output;
    EXPECT_LE(up.bitsPerSecond, 11e6) << up.output;

    const Transfer fast = Iperf(unlimited, true);
    ASSERT_TRUE(fast.ok) << fast.output;
    EXPECT_GT(fast.bitsPerSecond, 100e6);
    const ClientUse after = Look(unlimited.mac);
    const double counted = static_cast<double>(after.receivedBytes - before.receivedBytes);
    EXPECT_NEAR(counted, static_cast<double>(fast.bytes), 0.02 * static_cast<double>(fast.bytes));
    const Transfer sent = Iperf(unlimited, false);
    ASSERT_TRUE(sent.ok) << sent.output;
    const ClientUse last = Look(unlimited.mac);
    EXPECT_NEAR(static_cast<double>(last.sentBytes - after.sentBytes),
                static_cast<double>(sent.bytes), 0.02 * static_cast<double>(sent.bytes));
    const MeterReading total = lab_->BackEnd()->MeterClients();
    EXPECT_GE(total.receivedBytes, fast.bytes + down.bytes);
    EXPECT_GE(total.sentBytes, sent.bytes + up.bytes);

    // Lifted: the same device goes fast.
    EXPECT_EQ(lab_->BackEnd()->SetClientLimit(limitedMac, 0, 0), "");
    const Transfer lifted = Iperf(limited, true);
    ASSERT_TRUE(lifted.ok) << lifted.output;
    EXPECT_GT(lifted.bitsPerSecond, 100e6);
}

// A cap of 5 MB on a device that has used more since it joined: the log says so, and its
// next transfer gets nothing through, while others carry on; removing the cap lets it again.
// Stopping the hotspot, and the back end, leaves no meter table.
TEST_F(MeteringLabTest, ACapStopsTheNextTransferAndIsTold) {
    lab_->CreateBackEnd();
    MessageLog log;  // after the back end, which sets the lab's own sink
    lab_->OpenWindow();
    lab_->StartHotspot(u"metering-key", u"qmup0");
    ASSERT_FALSE(HasFatalFailure());
    WiredLab::Client& capped = Joined("phone-capped");
    WiredLab::Client& other = Joined("laptop-other");
    Look(capped.mac);
    Look(other.mac);
    ServerReady();
    const Transfer first = Iperf(capped, true);
    ASSERT_TRUE(first.ok) << first.output;
    ASSERT_GT(first.bytes, 5'000'000u);

    MacAddress mac{};
    ASSERT_TRUE(ParseDeviceMac(capped.mac, &mac));
    EXPECT_EQ(lab_->BackEnd()->SetClientCap(mac, 5'000'000), "");
    EXPECT_TRUE(Look(capped.mac).capReached);
    EXPECT_NE(log.WaitFor("reached its data cap of 5 MB"), "");

    const Transfer next = Iperf(capped, true);
    EXPECT_FALSE(next.ok && next.bytes > 0) << "nothing through: " << next.output;
    EXPECT_FALSE(lab_->Ping(capped, kUpstreamAddress));
    EXPECT_TRUE(lab_->Ping(other, kUpstreamAddress));

    EXPECT_EQ(lab_->BackEnd()->SetClientCap(mac, 0), "");
    EXPECT_FALSE(Look(capped.mac).capReached);
    EXPECT_TRUE(lab_->Ping(capped, kUpstreamAddress));

    const std::string meter = MeterTableName("quillmoor");
    auto meterTable = [&] {
        return RunTool({FindSystemTool("nft"), "list", "table", "inet", meter}).exitCode == 0;
    };
    EXPECT_TRUE(meterTable());
    lab_->Host().Click(IDC_STOP_BUTTON);
    EXPECT_TRUE(lab_->PumpUntil([&] { return !meterTable(); })) << "gone with the hotspot";
    // A look while it is down makes none; the next start's look does.
    EXPECT_TRUE(lab_->BackEnd()->MeterClients().clients.empty());
    EXPECT_FALSE(meterTable());
    lab_->StartHotspot(u"metering-key", u"qmup0");
    ASSERT_FALSE(HasFatalFailure());
    Look(Joined("laptop-again").mac);
    EXPECT_TRUE(meterTable());
    lab_->Window().reset();
    lab_->BackEnd().reset();
    EXPECT_FALSE(meterTable()) << "no meter table outlives the back end";
}

}  // namespace
}  // namespace qm::lnx::testing
