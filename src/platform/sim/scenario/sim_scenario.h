// The simulated mode's scenario, one a person can watch: once the hosted network is active,
// clients join one after another, each answers on the network (its neighbour entry appears)
// a moment later and is given a host name, except one that never gets a name; later one of
// them leaves. When the network stops, the clients are gone; a new start plays the scenario
// again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "clients/mac_address.h"
#include "platform/resolver.h"

class SimWlanService;
class SimNeighbourTable;
class SimResolver;

struct ScenarioClient {
    MacAddress mac{};
    Ipv4Address address{};
    std::optional<std::string> hostName;                  // none: the client never gets a name
    std::chrono::milliseconds joinAfter{0};               // after the network became active
    std::chrono::milliseconds addressAfter{0};            // after its join
    std::optional<std::chrono::milliseconds> leaveAfter;  // after its join; none: stays
};

struct ScenarioScript {
    std::vector<ScenarioClient> clients;
    // The interface of the hosted network in the neighbour table, and its own address.
    std::uint32_t interfaceIndex = 0x12;
    Ipv4Address interfaceAddress{192, 168, 137, 1};
    std::chrono::milliseconds tick{100};  // how often the scenario looks at the network

    // Three clients over a few seconds; the second never gets a name, the third leaves
    // after half a minute.
    static ScenarioScript Watchable();
};

class SimScenario {
public:
    // Every service must outlive the scenario. Starts the scenario's thread.
    SimScenario(SimWlanService* wlan, SimNeighbourTable* neighbours, SimResolver* resolver,
                ScenarioScript script);
    // Stops the thread (joins it).
    ~SimScenario();
    SimScenario(const SimScenario&) = delete;
    SimScenario& operator=(const SimScenario&) = delete;

    // How many times the scenario has begun (once per start of the hosted network).
    int Runs() const;
    // How many clients have left in the current run.
    int Departures() const;

private:
    using Clock = std::chrono::steady_clock;

    void Run();
    // One look at the network: begins, advances or ends the scenario.
    void Step(Clock::time_point now);
    void Begin(Clock::time_point now);
    void End();

    SimWlanService* wlan_;
    SimNeighbourTable* neighbours_;
    SimResolver* resolver_;
    ScenarioScript script_;

    // Scenario state: touched by the scenario thread only.
    struct ClientState {
        bool joined = false;
        bool answered = false;
        bool left = false;
        Clock::time_point joinedAt{};
    };
    bool running_ = false;
    Clock::time_point startedAt_{};
    std::vector<ClientState> states_;

    mutable std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    int runs_ = 0;
    int departures_ = 0;
    std::thread thread_;
};
