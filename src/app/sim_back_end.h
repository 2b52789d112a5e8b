// The simulated PC for the window: SimPc's network side, with the scenario that brings
// clients, and the rest of the system (code page, version, shell, clock). Tests reach every
// part; the program sees only the services.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/back_end.h"
#include "platform/hotspot_options.h"
#include "platform/random_source.h"
#include "platform/sim/pc/sim_pc.h"
#include "platform/sim/system/sim_system.h"
#include "platform/sim/wlan/sim_code_page.h"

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

    SimWlanService& Wlan() { return pc_.Wlan(); }
    SimSharing& Sharing() { return pc_.Sharing(); }
    SimSystem& System() { return system_; }
    SimNeighbourTable& Neighbours() { return pc_.Neighbours(); }
    SimResolver& NameResolver() { return pc_.NameResolver(); }
    SimConsoleTools& ConsoleTools() { return pc_.ConsoleTools(); }
    SimScenario& Scenario() { return pc_.Scenario(); }

    // The connections of the simulated PC (SimPc's).
    static constexpr qm::Guid kEthernetGuid = SimPc::kEthernetGuid;
    static constexpr qm::Guid kWifiGuid = SimPc::kWifiGuid;
    static constexpr qm::Guid kDialUpGuid = SimPc::kDialUpGuid;

private:
    Settings settings_;
    SimPc pc_;
    SimCodePage codePage_;
    SimSystem system_;
    SystemRandomSource random_;
    qm::MemoryHotspotOptions hotspotOptions_;  // the security and band; the window's idle stop
};
