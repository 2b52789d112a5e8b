// The simulated PC: a Wi-Fi adapter that can host a network, a few connections to share
// from, the console tools, the name resolver and the rest of the system, with the scenario
// that brings clients. Tests reach every part; the program sees only the services.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/back_end.h"
#include "app/sim_scenario.h"
#include "platform/hotspot_options.h"
#include "platform/random_source.h"
#include "platform/sim/discovery/sim_console_tools.h"
#include "platform/sim/discovery/sim_neighbour_table.h"
#include "platform/sim/discovery/sim_resolver.h"
#include "platform/sim/sharing/sim_sharing.h"
#include "platform/sim/system/sim_system.h"
#include "platform/sim/wlan/sim_client_links.h"
#include "platform/sim/wlan/sim_code_page.h"
#include "platform/sim/wlan/sim_wlan_service.h"

class SimBackEnd : public BackEnd {
public:
    struct Settings {
        std::u16string executablePath;
        ScenarioScript script = ScenarioScript::Watchable();
        // Opens the help page and web addresses (the desktop's opener in the program).
        std::function<bool(const std::u16string&)> open;
        // The closing prompt (libads in the program); answers as libads_show does.
        std::function<std::int32_t(void* owner, const std::u16string& title,
                                   const std::u16string& page)>
            adPrompt;
        bool realPauses = true;  // the one-second pause after a start or stop
    };

    explicit SimBackEnd(Settings settings);
    ~SimBackEnd() override;

    WindowServices Services() override;
    WindowOptions Options() override;

    SimWlanService& Wlan() { return wlan_; }
    SimSharing& Sharing() { return sharing_; }
    SimSystem& System() { return system_; }
    SimNeighbourTable& Neighbours() { return neighbours_; }
    SimResolver& NameResolver() { return resolver_; }
    SimConsoleTools& ConsoleTools() { return tools_; }
    SimScenario& Scenario() { return *scenario_; }

    // The connections of the simulated PC: two to share from, the hosted network's adapter
    // and a dial-up connection (which sharing does not offer).
    static constexpr qm::Guid kEthernetGuid{
        0x6B1A52D0, 0x1E4C, 0x4F0B, {0x9A, 0x31, 0x5C, 0x02, 0x8E, 0x44, 0x10, 0x01}};
    static constexpr qm::Guid kWifiGuid{
        0x6B1A52D0, 0x1E4C, 0x4F0B, {0x9A, 0x31, 0x5C, 0x02, 0x8E, 0x44, 0x10, 0x02}};
    static constexpr qm::Guid kDialUpGuid{
        0x6B1A52D0, 0x1E4C, 0x4F0B, {0x9A, 0x31, 0x5C, 0x02, 0x8E, 0x44, 0x10, 0x03}};

private:
    Settings settings_;
    SimWlanService wlan_;
    SimCodePage codePage_;
    SimSharing sharing_;
    SimSystem system_;
    SimNeighbourTable neighbours_;
    SimResolver resolver_;
    SimConsoleTools tools_;
    SystemRandomSource random_;
    qm::MemoryHotspotOptions hotspotOptions_;  // the security and band; the window's idle stop
    SimClientLinks links_;
    std::unique_ptr<SimScenario> scenario_;
};
