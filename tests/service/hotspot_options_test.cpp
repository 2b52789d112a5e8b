// The service's idle stop driven by an injected clock, and the hotspot's options as the
// service keeps them.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/common/files.h"
#include "service/daemon/hotspot_options_store.h"
#include "service/daemon/idle_stopper.h"
#include "service/daemon/last_shared_store.h"
#include "tests/platform/linux/temp_dir.h"

namespace qm::service {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// An idle stop on a clock the test moves, recording what it asks of the loop and the network.
class IdleStopFixture : public ::testing::Test {
protected:
    IdleStopper::Hooks Hooks() {
        return {[this] { ++stops; }, [this](const std::string& line) { lines.push_back(line); },
                [this](std::optional<Clock::time_point> when) { armed = when; }};
    }
    // Moves the clock; when the armed time has come, the loop's timer fires.
    void Pass(Clock::duration d) {
        now += d;
        if (armed && *armed <= now) {
            armed.reset();
            idle.OnTimer();
        }
    }

    Clock::time_point now{1h};
    int stops = 0;
    std::vector<std::string> lines;
    std::optional<Clock::time_point> armed;
    IdleStopper idle{Hooks(), [this] { return now; }};
};

TEST_F(IdleStopFixture, StopsOnceAfterTheMinutesWithoutADevice) {
    idle.Configure(10);
    idle.Update(true, 0);
    ASSERT_TRUE(armed.has_value());
    EXPECT_EQ(*armed, now + 10min);
    Pass(9min + 59s);
    EXPECT_EQ(stops, 0);
    Pass(1s);
    EXPECT_EQ(stops, 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "No device has been connected for 10 minutes: the hotspot was stopped.");
    // The network went idle: nothing more is counted or said.
    idle.Update(false, 0);
    EXPECT_FALSE(armed.has_value());
    Pass(30min);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(lines.size(), 1u);
}

TEST_F(IdleStopFixture, NeverStopsWhileADeviceIsConnected) {
    idle.Configure(1);
    idle.Update(true, 2);
    EXPECT_FALSE(armed.has_value());
    for (int i = 0; i < 10; ++i) {
        Pass(1min);
        idle.OnTimer();  // a stray tick changes nothing either
    }
    EXPECT_EQ(stops, 0);
    // The last one leaves: the whole minute counts from then.
    idle.Update(true, 0);
    Pass(59s);
    EXPECT_EQ(stops, 0);
    // One comes back before the minute is over, and leaves again.
    idle.Update(true, 1);
    Pass(30s);
    idle.Update(true, 0);
    Pass(59s);
    EXPECT_EQ(stops, 0);
    Pass(1s);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(lines.back(), "No device has been connected for 1 minute: the hotspot was stopped.");
}

TEST_F(IdleStopFixture, OffByDefaultAndWhenTurnedOff) {
    idle.Update(true, 0);
    Pass(200min);
    idle.OnTimer();
    EXPECT_EQ(stops, 0);
    EXPECT_FALSE(armed.has_value());

    idle.Configure(5);
    Pass(4min);
    idle.Configure(0);  // turned off before the time came
    EXPECT_FALSE(armed.has_value());
    Pass(10min);
    idle.OnTimer();
    EXPECT_EQ(stops, 0);
    EXPECT_TRUE(lines.empty());
}

TEST_F(IdleStopFixture, ANewTimeCountsFromTheChange) {
    idle.Configure(10);
    idle.Update(true, 0);
    Pass(8min);
    idle.Configure(5);  // already idle for 8 minutes: 5 more from now, not at once
    EXPECT_EQ(stops, 0);
    ASSERT_TRUE(armed.has_value());
    EXPECT_EQ(*armed, now + 5min);
    Pass(5min);
    EXPECT_EQ(stops, 1);
}

TEST(HotspotOptionsStore, ReadsOverTheDefaultsAndRefusesBadLines) {
    HotspotOptions defaults;
    defaults.band = WifiBand::k5GHz;
    struct Case {
        const char* text;
        bool ok;
        std::uint32_t minutes;
        WifiSecurity security;
        WifiBand band;
    };
    const Case cases[] = {
        {"", true, 0, WifiSecurity::kWpa2, WifiBand::k5GHz},
        {"# a comment\nidle_stop_minutes = 15\n", true, 15, WifiSecurity::kWpa2, WifiBand::k5GHz},
        {"security=wpa2-wpa3\r\nband = 2.4\n", true, 0, WifiSecurity::kWpa2Wpa3, WifiBand::k24GHz},
        {"idle_stop_minutes = 120\nsecurity = wpa2\nband = 5", true, 120, WifiSecurity::kWpa2,
         WifiBand::k5GHz},
        {"idle_stop_minutes = 121\n", false, 0, WifiSecurity::kWpa2, WifiBand::k5GHz},
        {"idle_stop_minutes = -1\n", false, 0, WifiSecurity::kWpa2, WifiBand::k5GHz},
        {"security = wpa3\n", false, 0, WifiSecurity::kWpa2, WifiBand::k5GHz},
        {"band = 2.4\nband 5\n", false, 0, WifiSecurity::kWpa2, WifiBand::k5GHz},
        {"channel = 6\n", false, 0, WifiSecurity::kWpa2, WifiBand::k5GHz},
        {"max_width = 160\n", false, 0, WifiSecurity::kWpa2, WifiBand::k5GHz},
    };
    for (const Case& c : cases) {
        HotspotOptions options;
        options.idleStopMinutes = 77;  // must be replaced either way
        std::string error;
        EXPECT_EQ(ParseHotspotOptions(c.text, defaults, &options, &error), c.ok) << c.text;
        EXPECT_EQ(error.empty(), c.ok) << c.text;
        EXPECT_EQ(options.idleStopMinutes, c.minutes) << c.text;
        EXPECT_EQ(options.security, c.security) << c.text;
        EXPECT_EQ(options.band, c.band) << c.text;
    }
}

TEST(HotspotOptionsStore, WhatIsSavedIsLoadedBack) {
    lnx::testing::TempDir dir;
    const std::string stateDir = dir.Sub("state");
    HotspotOptions defaults;
    HotspotOptions loaded;
    std::string error;
    // Nothing stored yet: the defaults, and no complaint.
    ASSERT_TRUE(LoadHotspotOptions(stateDir, defaults, &loaded, &error)) << error;
    EXPECT_EQ(loaded, defaults);

    for (const ChannelWidth width : {ChannelWidth::kWidest, ChannelWidth::k20MHz,
                                     ChannelWidth::k40MHz, ChannelWidth::k80MHz}) {
        const HotspotOptions saved{45, WifiSecurity::kWpa2Wpa3, WifiBand::k5GHz, width};
        ASSERT_EQ(SaveHotspotOptions(stateDir, saved), 0);
        ASSERT_TRUE(LoadHotspotOptions(stateDir, defaults, &loaded, &error)) << error;
        EXPECT_EQ(loaded, saved) << WidthName(width);
    }
    // A file of an earlier version, without the width: as wide as the radio allows.
    ASSERT_EQ(lnx::WriteFileAtomically(stateDir, std::string(kHotspotOptionsFile),
                                       "idle_stop_minutes = 5\nsecurity = wpa2\nband = 5\n", 0644),
              0);
    ASSERT_TRUE(LoadHotspotOptions(stateDir, defaults, &loaded, &error)) << error;
    EXPECT_EQ(loaded.maxWidth, ChannelWidth::kWidest);

    // A damaged file: the defaults stand, and the sentence names the file.
    ASSERT_EQ(
        lnx::WriteFileAtomically(stateDir, std::string(kHotspotOptionsFile), "band = 9\n", 0644),
        0);
    EXPECT_FALSE(LoadHotspotOptions(stateDir, defaults, &loaded, &error));
    EXPECT_EQ(loaded, defaults);
    EXPECT_NE(error.find(stateDir + "/hotspot-options.conf"), std::string::npos) << error;
}

// The connection shared last: an interface name comes back; nothing else is written, and a
// file that holds anything else gives none.
TEST(LastSharedStore, KeepsAConnectionIdOnly) {
    lnx::testing::TempDir dir;
    const std::string stateDir = dir.Sub("state");
    EXPECT_EQ(LoadLastShared(stateDir), "");
    const std::string id = "wlp2s0";
    ASSERT_EQ(SaveLastShared(stateDir, id), 0);
    EXPECT_EQ(LoadLastShared(stateDir), id);
    for (const char* bad :
         {"", "eth0\nmore", "../../etc/passwd", "..", "a:b", "e th0", "sixteen-bytes-00"}) {
        EXPECT_EQ(SaveLastShared(stateDir, bad), EINVAL) << bad;
        EXPECT_EQ(LoadLastShared(stateDir), id) << bad;
    }
    // What an older service kept (a GUID) names no connection now.
    ASSERT_EQ(lnx::WriteFileAtomically(stateDir, "last-shared",
                                       "{6B1A52D0-1E4C-4F0B-9A31-5C028E441001}\n", 0644),
              0);
    EXPECT_EQ(LoadLastShared(stateDir), "");
}

}  // namespace
}  // namespace qm::service
