// The window's desktop shell with Qt: an icon in the notification area (QSystemTrayIcon) whose
// picture and tooltip show the hotspot's state and client count, with a menu (Show window,
// Start or Stop the hotspot, Quit), and desktop notifications (DesktopNotifier). No Qt header
// here: the program's main includes it next to code that uses the word "signals".
#pragma once

#include <memory>

#include "ui/desktop_shell.h"

class QDBusConnection;
class QMenu;
class QSystemTrayIcon;

class QtDesktopShell : public DesktopShell {
public:
    // Notifications on the session bus (connected for the first one).
    QtDesktopShell();
    // Notifications on `bus` (tests).
    explicit QtDesktopShell(const QDBusConnection& bus);
    ~QtDesktopShell() override;
    QtDesktopShell(const QtDesktopShell&) = delete;
    QtDesktopShell& operator=(const QtDesktopShell&) = delete;

    void ShowTrayIcon(bool shown) override;
    bool TrayIconShown() override;
    void UpdateTray(const TrayStatus& status) override;
    void SetCommandHandler(std::function<void(TrayCommand)> handler) override;
    void Notify(std::u16string_view summary, std::u16string_view body) override;

    // The icon and its menu, made on first use (tests look at them).
    QSystemTrayIcon* TrayIcon();
    QMenu* TrayMenu();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
