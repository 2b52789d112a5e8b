// Wakes the window when its notification queue goes from empty to one entry. The window posts
// WM_APP+1 (0x8001) with both parameters 0 to itself; PostNotificationMessage may be called
// from any thread and must not block.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kNotificationMessage = 0x8001;  // WM_APP + 1

class NotificationPoster {
public:
    virtual ~NotificationPoster() = default;
    virtual void PostNotificationMessage() = 0;
};
