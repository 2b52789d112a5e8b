// The window's own options, chosen in the settings box and kept per user.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/settings_store.h"

struct WindowSettings {
    // Stop the hotspot when no device has been connected for `idleStopMinutes` minutes.
    bool idleStop = false;
    std::int32_t idleStopMinutes = 10;
    // An icon in the desktop's notification area with the hotspot's state and client count.
    bool trayIcon = false;
    // A desktop notification when a device joins or leaves the hotspot.
    bool notifyDevices = false;
    // Closing the window hides it while the notification area icon is there.
    bool closeToTray = false;

    bool operator==(const WindowSettings&) const = default;
};

// The names the values are stored under.
inline constexpr std::string_view kIdleStopSetting = "IdleStop";
inline constexpr std::string_view kIdleStopMinutesSetting = "IdleStopMinutes";
inline constexpr std::string_view kTrayIconSetting = "TrayIcon";
inline constexpr std::string_view kNotifyDevicesSetting = "NotifyDevices";
inline constexpr std::string_view kCloseToTraySetting = "CloseToTray";

// The stored options; a missing or out-of-range value keeps its default. A null store gives
// the defaults.
WindowSettings LoadWindowSettings(SettingsStore* store);
// Stores every option; false when one could not be stored (or there is no store).
bool SaveWindowSettings(SettingsStore* store, const WindowSettings& settings);

// The idle minutes typed into a box: digits with optional blanks around them, 1 to 120.
bool ParseIdleStopMinutes(std::u16string_view text, std::int32_t* minutes);
