// The kinds of queued hosted-network events; the window dispatches on these fixed codes.
#pragma once

#include <cstdint>

enum class NotificationKind : std::uint32_t {
    Started = 1,
    Stopped = 2,
    StationJoined = 3,  // payload: a new CWlanDevice with the station's MAC address
    StationLeft = 4,    // payload: a new CWlanDevice with the station's MAC address
    Unavailable = 6,
    Available = 7,
};
