// What hostapd knows of each associated station: the "STA-FIRST" / "STA-NEXT <mac>" replies
// of its control socket (the station's address on the first line, then "key=value" lines),
// of which we keep the signal, the byte counters and the time it has been connected.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/linux/hostapd/hostapd_control.h"

namespace qm::lnx {

struct StationData {
    std::array<std::uint8_t, 6> mac{};
    std::optional<std::int32_t> signal;             // dBm of the last frame received
    std::optional<std::uint64_t> rxBytes;           // received from the station
    std::optional<std::uint64_t> txBytes;           // sent to the station
    std::optional<std::uint64_t> connectedSeconds;  // since it associated

    friend bool operator==(const StationData&, const StationData&) = default;
};

// Parses one reply. False for "FAIL", an empty reply or one whose first line is not a MAC;
// a value that is missing or not a number stays empty.
bool ParseStationReply(std::string_view reply, StationData* station);

// Walks the station list on a connection that is not attached (events would be in the way).
// Stops at the first failed request or unreadable reply, with the stations read until then.
std::vector<StationData> ReadStations(HostapdControl& control, std::chrono::milliseconds timeout);

}  // namespace qm::lnx
