#include "platform/sim/pc/sim_pc.h"

namespace {

SimWlanService::Options WlanOptions() {
    SimWlanService::Options options;
    options.hostName = "QUILLMOOR-SIM";
    options.available = true;
    options.modeAllowed = false;  // allowed at start, by "netsh wlan set hostednetwork mode=allow"
    return options;
}

}  // namespace

SimPc::SimPc(ScenarioScript script)
    : wlan_(WlanOptions()),
      tools_(
          &neighbours_, [this](bool allowed) { wlan_.SetModeAllowed(allowed); }, nullptr) {
    using namespace netcon;
    sharing_.AddConnection({kEthernetGuid, u"Ethernet", u"Intel(R) Ethernet Connection I219-LM",
                            NCM_LAN, NCS_CONNECTED, NCCF_ALL_USERS});
    sharing_.AddConnection({kWifiGuid, u"Wi-Fi", u"Intel(R) Wi-Fi 6 AX201 160MHz", NCM_LAN,
                            NCS_CONNECTED, NCCF_ALL_USERS});
    sharing_.AddConnection(SimSharing::HostedNetworkAdapter(wlan_.DeviceId()));
    sharing_.AddConnection({kDialUpGuid, u"Dial-up Connection", u"Conexant USB CX93010 ACF Modem",
                            NCM_PHONE, NCS_DISCONNECTED, NCCF_NONE});

    // The PC's wired side, so that the neighbour listing looks like a real one.
    neighbours_.AddInterface(0x5, {192, 168, 1, 34});
    neighbours_.AddEntry(0x5, {192, 168, 1, 1}, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E});
    neighbours_.AddEntry(0x5, {192, 168, 1, 255}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                         NeighbourType::kStatic);

    scenario_ = std::make_unique<SimScenario>(&wlan_, &neighbours_, &resolver_, std::move(script));
}

SimPc::~SimPc() {
    scenario_.reset();  // no scripted client moves once the services start to go
}
