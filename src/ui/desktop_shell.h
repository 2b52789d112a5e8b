// What the window shows of itself on the desktop besides its own window: an icon in the
// notification area (the tray) with the hotspot's state, client count and a menu, and desktop
// notifications. The Qt host has one (ui/qt/qt_desktop_shell.h), Windows another
// (ui/notify_icon_shell.h); a window without one (WindowServices::desktop null) has neither.
//
// Threads: every operation runs on the window's thread, and the menu's commands arrive there.
#pragma once

#include <functional>
#include <string_view>

// The hotspot as the tray shows it.
enum class TrayState { Idle, Active, Unavailable };

struct TrayStatus {
    TrayState state = TrayState::Idle;
    int clients = 0;  // devices connected now; only shown while active

    bool operator==(const TrayStatus&) const = default;
};

// The tray menu's entries.
enum class TrayCommand { ShowWindow, Start, Stop, Quit };

class DesktopShell {
public:
    virtual ~DesktopShell() = default;

    // Shows or removes the icon in the notification area.
    virtual void ShowTrayIcon(bool shown) = 0;
    // Whether the icon is there for the user to see now (it was shown and the desktop has a
    // notification area).
    virtual bool TrayIconShown() = 0;
    // The state and count the icon, its tooltip and its menu show.
    virtual void UpdateTray(const TrayStatus& status) = 0;
    // Where the menu's choices go; an empty function drops them.
    virtual void SetCommandHandler(std::function<void(TrayCommand)> handler) = 0;
    // A desktop notification; never waits for the desktop's answer.
    virtual void Notify(std::u16string_view summary, std::u16string_view body) = 0;
};
