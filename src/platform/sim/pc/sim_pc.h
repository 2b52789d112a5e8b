// The simulated PC's network side, shared by the window's simulated mode and the simulated
// service: a Wi-Fi adapter that can host a network, the connections to share from, the
// neighbour table, the console tools and the name resolver, the clients' links, and the
// scenario that brings clients once the network is active.
#pragma once

#include <memory>

#include "platform/sim/discovery/sim_console_tools.h"
#include "platform/sim/discovery/sim_neighbour_table.h"
#include "platform/sim/discovery/sim_resolver.h"
#include "platform/sim/scenario/sim_scenario.h"
#include "platform/sim/sharing/sim_sharing.h"
#include "platform/sim/wlan/sim_client_links.h"
#include "platform/sim/wlan/sim_wlan_service.h"

class SimPc {
public:
    explicit SimPc(ScenarioScript script = ScenarioScript::Watchable());
    // Ends the scenario before the services it moves go.
    ~SimPc();
    SimPc(const SimPc&) = delete;
    SimPc& operator=(const SimPc&) = delete;

    SimWlanService& Wlan() { return wlan_; }
    SimSharing& Sharing() { return sharing_; }
    SimNeighbourTable& Neighbours() { return neighbours_; }
    SimResolver& NameResolver() { return resolver_; }
    SimConsoleTools& ConsoleTools() { return tools_; }
    SimClientLinks& Links() { return links_; }
    SimScenario& Scenario() { return *scenario_; }

    // The connections: two to share from, the hosted network's adapter and a dial-up
    // connection (which sharing does not offer).
    static constexpr qm::Guid kEthernetGuid{
        0x6B1A52D0, 0x1E4C, 0x4F0B, {0x9A, 0x31, 0x5C, 0x02, 0x8E, 0x44, 0x10, 0x01}};
    static constexpr qm::Guid kWifiGuid{
        0x6B1A52D0, 0x1E4C, 0x4F0B, {0x9A, 0x31, 0x5C, 0x02, 0x8E, 0x44, 0x10, 0x02}};
    static constexpr qm::Guid kDialUpGuid{
        0x6B1A52D0, 0x1E4C, 0x4F0B, {0x9A, 0x31, 0x5C, 0x02, 0x8E, 0x44, 0x10, 0x03}};

private:
    SimWlanService wlan_;
    SimSharing sharing_;
    SimNeighbourTable neighbours_;
    SimResolver resolver_;
    SimConsoleTools tools_;
    SimClientLinks links_;
    std::unique_ptr<SimScenario> scenario_;
};
