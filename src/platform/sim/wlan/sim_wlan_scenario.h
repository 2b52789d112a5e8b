// A gentle scripted scenario for --simulate: once the hosted network is active, the scripted
// clients join one per step, and afterwards those marked to leave go again, one per step. When
// the network stops the script starts over with the next start. Hooks let the caller give each
// client an address and a name elsewhere (neighbour table, resolver) as it joins or leaves.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clients/mac_address.h"
#include "platform/sim/wlan/sim_wlan_service.h"

class SimWlanScenario {
public:
    struct Client {
        MacAddress mac;
        std::string ipv4;      // e.g. "192.168.137.23"
        std::string hostName;  // as a reverse lookup would give it
        bool leaves = false;   // leaves again once every client has joined
    };
    using ClientHook = std::function<void(const Client&)>;

    // Four clients on the private side's 192.168.137.0/24, one of which leaves again.
    static std::vector<Client> DefaultClients();

    SimWlanScenario(SimWlanService& service, std::vector<Client> clients, ClientHook onJoin = {},
                    ClientHook onLeave = {});
    ~SimWlanScenario();
    SimWlanScenario(const SimWlanScenario&) = delete;
    SimWlanScenario& operator=(const SimWlanScenario&) = delete;

    // Takes the next scripted action. False when there was nothing to do: the network is not
    // active or the script is done.
    bool Step();

    // Calls Step every `interval` on a thread of its own until Stop or destruction.
    void Start(std::chrono::milliseconds interval);
    void Stop();

private:
    SimWlanService& service_;
    std::vector<Client> clients_;
    ClientHook onJoin_;
    ClientHook onLeave_;

    std::mutex stepLock_;       // one Step at a time
    std::size_t position_ = 0;  // actions taken in this run of the network
    std::vector<bool> joined_;

    std::mutex threadLock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};
