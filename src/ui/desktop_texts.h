// The texts of the notification area icon and of the desktop notifications.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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

// An entry of the icon's menu, the same on every host.
struct TrayMenuEntry {
    TrayCommand command;
    std::u16string_view text;  // with the access key marked by '&'
    bool enabled;
    bool separatorBefore;  // a line between it and the entry above
};

// The icon's menu for a hotspot in `status`: Show window; Start and Stop the hotspot, each
// only where its button would work (idle, active); Quit.
std::vector<TrayMenuEntry> TrayMenu(const TrayStatus& status);
