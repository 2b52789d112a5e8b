// What a back end knows of the hotspot's clients beyond the WLAN API: when each joined, its
// signal and the bytes it moved (hostapd's station data through the service, or the
// simulation's), and the standard and width the radio runs with. Each value is empty where the
// back end cannot tell.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/hotspot_options.h"

struct ClientLink {
    std::array<std::uint8_t, 6> mac{};
    std::optional<std::chrono::system_clock::time_point> joined;
    std::optional<std::int32_t> signalDbm;
    std::optional<std::uint64_t> rxBytes;  // received from the client
    std::optional<std::uint64_t> txBytes;  // sent to the client
};

class ClientLinkSource {
public:
    virtual ~ClientLinkSource() = default;
    // What the back end knows now of the clients `macs` (it may list others too, or leave
    // some out), on the window's thread; may wait briefly for the service.
    virtual std::vector<ClientLink> Links(const std::vector<std::array<std::uint8_t, 6>>& macs) = 0;
    // The standard and channel width the hotspot runs with; empty where the back end cannot
    // tell. On the window's thread; may wait briefly for the service.
    virtual qm::HotspotAir Air() { return {}; }
};
