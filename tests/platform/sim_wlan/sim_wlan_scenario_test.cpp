/*
 * Steps a scripted sequence of clients joining and leaving a simulated access point, either by
 * hand or on the scenario's own thread. The scenario acts on the fixture's service, and its two
 * callbacks append to the log or bump counters, so the tests can compare what was reported with
 * what the service's peer list holds. No client joins until StartAsOtherProgram has made the
 * network active.
 */
#include "platform/sim/wlan/sim_wlan_scenario.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "sim_wlan_test_support.h"

namespace {

class SimWlanScenarioTest : public ::testing::Test {
protected:
    // The limit of 8 leaves room for the four clients of the default script, so joins are refused
    // only where a test lowers it.
    SimWlanScenarioTest() { service.StoreConnectionSettings("Net", 8); }

    SimWlanService service{SeededOptions()};
    std::vector<std::string> log;
};

TEST_F(SimWlanScenarioTest, ClientsJoinOnePerStepThenTheLeaversGo) {
    SimWlanScenario scenario(
        service, SimWlanScenario::DefaultClients(),
        [this](const SimWlanScenario::Client& c) { log.push_back("join " + c.ipv4); },
        [this](const SimWlanScenario::Client& c) { log.push_back("leave " + c.ipv4); });
    EXPECT_FALSE(scenario.Step()) << "nothing happens while the network is idle";
    ASSERT_TRUE(service.StartAsOtherProgram());
    int steps = 0;
    while (scenario.Step()) {
        ++steps;
        // While only joins have been logged, the log is as long as the peer list. The fifth entry
        // is the one leave, which puts the log at 5 while the peers drop to 4 - 1 = 3.
        EXPECT_EQ(service.Peers().size(), log.back().rfind("join", 0) == 0 ? log.size() : 3u);
    }
    EXPECT_EQ(steps, 5);
    EXPECT_EQ(log, (std::vector<std::string>{"join 192.168.137.23", "join 192.168.137.57",
                                             "join 192.168.137.110", "join 192.168.137.164",
                                             "leave 192.168.137.57"}));
    EXPECT_EQ(service.Peers().size(), 3u);
    EXPECT_FALSE(scenario.Step());
}

TEST_F(SimWlanScenarioTest, AStoppedNetworkStartsTheScriptOver) {
    SimWlanScenario scenario(
        service, SimWlanScenario::DefaultClients(),
        [this](const SimWlanScenario::Client& c) { log.push_back("join " + c.hostName); },
        [this](const SimWlanScenario::Client& c) { log.push_back("leave " + c.hostName); });
    ASSERT_TRUE(service.StartAsOtherProgram());
    ASSERT_TRUE(scenario.Step());
    ASSERT_TRUE(scenario.Step());
    service.StopAsOtherProgram();
    // The step that finds the network stopped returns false, yet it still reports a leave for both
    // joined clients and rewinds the script to its first join.
    EXPECT_FALSE(scenario.Step());
    EXPECT_EQ(log, (std::vector<std::string>{"join ashgrove-phone", "join wrenfield-laptop",
                                             "leave ashgrove-phone", "leave wrenfield-laptop"}));
    ASSERT_TRUE(service.StartAsOtherProgram());
    ASSERT_TRUE(scenario.Step());
    EXPECT_EQ(log.back(), "join ashgrove-phone");
    EXPECT_EQ(service.Peers(), std::vector<MacAddress>{SimWlanScenario::DefaultClients()[0].mac});
}

TEST_F(SimWlanScenarioTest, ARefusedJoinMovesOnToTheNextAction) {
    service.StoreConnectionSettings("Net", 1);
    SimWlanScenario scenario(service, SimWlanScenario::DefaultClients());
    ASSERT_TRUE(service.StartAsOtherProgram());
    EXPECT_TRUE(scenario.Step());
    // One call works through everything that is left: the other joins are refused, and the
    // scripted leaver never got in, so there is nothing to report.
    EXPECT_FALSE(scenario.Step()) << "the limit of one client refuses the rest";
    EXPECT_EQ(service.Peers().size(), 1u);
}

TEST_F(SimWlanScenarioTest, RunsOnAThreadOfItsOwnUntilStopped) {
    std::mutex mutex;
    std::condition_variable changed;
    int joins = 0;
    int leaves = 0;
    auto count = [&](int& counter) {
        // The callbacks run on the scenario's thread, so the counters change under the same mutex
        // that the waiting test holds while it checks them.
        std::lock_guard<std::mutex> guard(mutex);
        ++counter;
        changed.notify_all();
    };
    SimWlanScenario scenario(
        service, SimWlanScenario::DefaultClients(),
        [&](const SimWlanScenario::Client&) { count(joins); },
        [&](const SimWlanScenario::Client&) { count(leaves); });
    ASSERT_TRUE(service.StartAsOtherProgram());
    scenario.Start(std::chrono::milliseconds(1));
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return joins == 4 && leaves == 1; });
    }
    // Once the thread has stopped, this thread alone drives the scenario, so the peer count and
    // the Step below cannot race with it.
    scenario.Stop();
    scenario.Stop();  // stopping twice is fine
    EXPECT_EQ(service.Peers().size(), 3u);
    EXPECT_FALSE(scenario.Step()) << "the script is done";
}

}  // namespace
