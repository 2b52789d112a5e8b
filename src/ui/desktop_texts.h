// The texts of the notification area icon and of the desktop notifications.
#pragma once

#include <string>
#include <string_view>

#include "ui/desktop_shell.h"

// The icon's tooltip: the program, the hotspot's state and, while it is active, how many
// devices are connected.
std::u16string TrayToolTip(const TrayStatus& status);

struct DeviceNotice {
    std::u16string summary;
    std::u16string body;
};

// The notification for a device that joined or left: its host name when one is known, its MAC
// address, and how many devices are connected now.
DeviceNotice DeviceNotification(bool joined, std::u16string_view macText,
                                std::u16string_view hostName, int connectedNow);
