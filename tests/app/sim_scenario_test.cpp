// The simulated mode's clients: they come once the hosted network is active, answer on the
// network, get their names (or not), leave, and are gone when the network stops.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/sim/discovery/sim_neighbour_table.h"
#include "platform/sim/discovery/sim_resolver.h"
#include "platform/sim/scenario/sim_scenario.h"
#include "platform/sim/wlan/sim_wlan_service.h"

namespace {

using namespace std::chrono_literals;

// Waits (a safety limit, not a measurement) until `done` holds.
bool Eventually(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + 20s;
    // The condition is tested before the clock, so one that already holds returns true at once,
    // without a sleep. The limit is looked at only after a failed test.
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// One client for each case: the first is named and stays, the second has no name, and the third is
// named and leaves after 2 s. That stay is long beside the 5 ms tick, so a test can see all three
// together before the third goes.
ScenarioScript QuickScript() {
    ScenarioScript script;
    script.tick = 5ms;
    script.clients = {
        {{0x02, 0, 0, 0, 0, 1}, {192, 168, 137, 10}, std::string("one"), 0ms, 0ms, std::nullopt},
        {{0x02, 0, 0, 0, 0, 2}, {192, 168, 137, 20}, std::nullopt, 20ms, 0ms, std::nullopt},
        {{0x02, 0, 0, 0, 0, 3}, {192, 168, 137, 30}, std::string("three"), 40ms, 0ms, 2s},
    };
    return script;
}

class Scenario : public ::testing::Test {
protected:
    Scenario() : wlan(Options()) { wlan.StoreConnectionSettings("Palvenne", 10); }
    // Static because the constructor calls it to build wlan, before the other members exist.
    static SimWlanService::Options Options() {
        SimWlanService::Options options;
        options.seed = 7;
        return options;
    }
    bool HasEntry(const Ipv4Address& address) {
        for (const SimNeighbour& entry : neighbours.Entries(0x12)) {
            if (entry.address == address) {
                return true;
            }
        }
        return false;
    }

    // Each test's scenario is a local object holding pointers to these three, so it is destroyed
    // before them.
    SimWlanService wlan;
    SimNeighbourTable neighbours;
    SimResolver resolver;
};

TEST_F(Scenario, NothingHappensWhileTheNetworkIsIdle) {
    SimScenario scenario(&wlan, &neighbours, &resolver, QuickScript());
    // Ten ticks of the script, and longer than its largest joining delay of 40 ms, so a scenario
    // that ignored the idle network would have had time to show clients.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(scenario.Runs(), 0);
    EXPECT_TRUE(wlan.Peers().empty());
    EXPECT_EQ(neighbours.EntryCount(), 0u);
}

TEST_F(Scenario, ClientsJoinAnswerAndOneLeavesThenAllGoWithTheNetwork) {
    SimScenario scenario(&wlan, &neighbours, &resolver, QuickScript());
    ASSERT_TRUE(wlan.StartAsOtherProgram());
    // At least two, not exactly two, because the third client may have joined by the time of the
    // poll. The second client's entry is awaited too, as it may come after the peer.
    ASSERT_TRUE(Eventually([&] {
        return wlan.Peers().size() >= 2 && HasEntry({192, 168, 137, 20});
    }));
    EXPECT_EQ(scenario.Runs(), 1);
    ASSERT_TRUE(Eventually([&] {
        return resolver.GetHostByAddr({192, 168, 137, 10}).has_value();
    }));
    EXPECT_EQ(*resolver.GetHostByAddr({192, 168, 137, 10}), "one");
    // Checked without a wait, which proves something only because this client's entry is already
    // known to be there.
    EXPECT_FALSE(resolver.GetHostByAddr({192, 168, 137, 20}).has_value());  // never named

    // The third comes and goes again; the other two stay.
    ASSERT_TRUE(Eventually([&] { return scenario.Departures() == 1; }));
    // These follow the departure count without a wait of their own, so the scenario must have
    // removed the peer and its entry by the time the count reads 1.
    EXPECT_EQ(wlan.Peers().size(), 2u);
    EXPECT_FALSE(HasEntry({192, 168, 137, 30}));
    EXPECT_TRUE(HasEntry({192, 168, 137, 10}));
    const std::vector<MacAddress> peers = wlan.Peers();
    EXPECT_EQ(peers[0], (MacAddress{0x02, 0, 0, 0, 0, 1}));
    EXPECT_EQ(peers[1], (MacAddress{0x02, 0, 0, 0, 0, 2}));

    // A flushed cache fills again while the clients talk.
    neighbours.Flush();
    ASSERT_TRUE(Eventually([&] { return HasEntry({192, 168, 137, 10}); }));

    wlan.StopAsOtherProgram();
    ASSERT_TRUE(Eventually([&] { return neighbours.EntryCount() == 0; }));
    // The name has no wait of its own either: it must be gone by the time the last entry is.
    EXPECT_FALSE(resolver.GetHostByAddr({192, 168, 137, 10}).has_value());

    // A new start plays it again.
    ASSERT_TRUE(wlan.StartAsOtherProgram());
    // All three must be seen within the third client's 2 s stay. The departure count is then 0
    // again, so it covers the current run, while Runs keeps adding up.
    ASSERT_TRUE(Eventually([&] { return scenario.Runs() == 2 && wlan.Peers().size() == 3; }));
    EXPECT_EQ(scenario.Departures(), 0);
}

TEST_F(Scenario, TheWatchableScriptHasThreeClientsOneUnnamedOneLeaving) {
    const ScenarioScript script = ScenarioScript::Watchable();
    ASSERT_EQ(script.clients.size(), 3u);
    int unnamed = 0, leaving = 0;
    for (const ScenarioClient& client : script.clients) {
        // An absent optional is what marks a client as unnamed, and a present one as leaving.
        unnamed += client.hostName ? 0 : 1;
        leaving += client.leaveAfter ? 1 : 0;
        EXPECT_EQ(client.address[0], 192);
        EXPECT_EQ(client.address[2], 137);  // on the hosted network's subnet
        EXPECT_LE(client.joinAfter, 10s);   // "over a few seconds"
    }
    EXPECT_EQ(unnamed, 1);
    EXPECT_EQ(leaving, 1);
}

}  // namespace
