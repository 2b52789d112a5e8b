// The window's desktop shell on a notification area shaped like Windows' (notification_area.h):
// the program's icon with the hotspot's state as its picture and tooltip, its menu (the same
// entries as on every host), and device notifications as balloons from the icon.
//
// A balloon needs an icon: with the icon's option off, a notification puts the icon up for as
// long as its balloon is there (until the shell says the last one went, at most
// kBalloonLifetimeMs after the last one). When the taskbar is made anew (Explorer restarted)
// the icon is added again. The icon goes when the shell object does.
//
//   Win32NotificationArea area(instance);
//   NotifyIconShell shell(area);     // registers itself for the area's events
//   services.desktop = &shell;
#pragma once

#include <functional>

#include "ui/desktop_shell.h"
#include "ui/notification_area.h"

class NotifyIconShell final : public DesktopShell, private NotificationAreaEvents {
public:
    // `area` must outlive the shell; its events come here until the shell goes.
    explicit NotifyIconShell(NotificationArea& area);
    // Removes the icon (and with it any balloon).
    ~NotifyIconShell() override;
    NotifyIconShell(const NotifyIconShell&) = delete;
    NotifyIconShell& operator=(const NotifyIconShell&) = delete;

    // ---- DesktopShell ----
    void ShowTrayIcon(bool shown) override;
    bool TrayIconShown() override;
    void UpdateTray(const TrayStatus& status) override;
    void SetCommandHandler(std::function<void(TrayCommand)> handler) override;
    void Notify(std::u16string_view summary, std::u16string_view body) override;

    // Balloons shown that the shell has not yet said are gone (the smoke run looks).
    int BalloonsUp() const { return balloons_; }

    // The longest time an icon put up for balloons alone stays after the last one.
    static constexpr unsigned kBalloonLifetimeMs = 60000;

private:
    // ---- NotificationAreaEvents ----
    void OnIconEvent(NotifyIconEvent event) override;
    void OnShellRestarted() override;
    void OnBalloonTimer() override;
    void OnPostedCommand(TrayCommand command) override;

    // Adds or removes the icon so that it is there exactly while it is wanted or a balloon
    // needs it.
    void Sync();
    void Send(TrayCommand command);

    NotificationArea& area_;
    std::function<void(TrayCommand)> handler_;
    TrayStatus status_;
    bool wanted_ = false;   // the user's option: the icon is to be shown
    bool present_ = false;  // the shell has the icon now
    int balloons_ = 0;      // balloons shown that the shell has not yet said are gone
};
