#include "app/sim_back_end.h"

namespace {

// The simulated PC runs on this OS's files: its program's folders are separated as here.
#if defined(_WIN32)
constexpr char16_t kPathSeparator = u'\\';
#else
constexpr char16_t kPathSeparator = u'/';
#endif

SimWlanService::Options WlanOptions() {
    SimWlanService::Options options;
    options.hostName = "QUILLMOOR-SIM";
    options.available = true;
    options.modeAllowed = false;  // the window allows the mode itself at start
    return options;
}

}  // namespace

SimBackEnd::SimBackEnd(Settings settings)
    : settings_(std::move(settings)),
      wlan_(WlanOptions()),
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

    system_.SetOsVersion(10, 0, 19045);
    system_.SetAdministrator(true);
    system_.UseRealClock();
    system_.SetRealSleep(settings_.realPauses);
    system_.SetExecutablePath(settings_.executablePath, kPathSeparator);
    if (settings_.open) {
        system_.SetShellOpenHook(
            [open = settings_.open](const std::u16string& target) { open(target); });
    }
    if (settings_.adPrompt) {
        system_.SetAdPromptHook(settings_.adPrompt);
    }

    // The PC's wired side, so that the neighbour listing looks like a real one.
    neighbours_.AddInterface(0x5, {192, 168, 1, 34});
    neighbours_.AddEntry(0x5, {192, 168, 1, 1}, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E});
    neighbours_.AddEntry(0x5, {192, 168, 1, 255}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                         NeighbourType::kStatic);

    scenario_ = std::make_unique<SimScenario>(&wlan_, &neighbours_, &resolver_, settings_.script);
}

SimBackEnd::~SimBackEnd() {
    scenario_.reset();  // no scripted client moves once the services start to go
}

WindowServices SimBackEnd::Services() {
    WindowServices services;
    services.wlan = &wlan_;
    services.codePage = &codePage_;
    services.sharing = &sharing_;
    services.system = &system_;
    services.runner = &tools_;
    services.resolver = &resolver_;
    services.hotspotOptions = &hotspotOptions_;
    services.random = &random_;  // the machine's own source: a simulated PC keeps no fixed key
    services.access = &wlan_;
    services.links = &links_;
    return services;
}

WindowOptions SimBackEnd::Options() {
    WindowOptions options;
    options.captionSuffix = u" (simulated)";
    return options;
}
