#include "ui/notify_icon_shell.h"

NotifyIconShell::NotifyIconShell(NotificationArea& area) : area_(area) {
    area_.SetEvents(this);
}

NotifyIconShell::~NotifyIconShell() {
    area_.SetEvents(nullptr);
    area_.StopBalloonTimer();
    if (present_) {
        area_.DeleteIcon();
    }
}

void NotifyIconShell::ShowTrayIcon(bool shown) {
    wanted_ = shown;
    Sync();
}

bool NotifyIconShell::TrayIconShown() {
    return wanted_ && present_;
}

void NotifyIconShell::UpdateTray(const TrayStatus& status) {
    status_ = status;
    if (present_ && !area_.ModifyIcon(status_, TrayToolTip(status_))) {
        // The shell lost the icon (a taskbar that went without saying so): put it back.
        present_ = false;
        balloons_ = 0;
        area_.StopBalloonTimer();
        Sync();
    }
}

void NotifyIconShell::SetCommandHandler(std::function<void(TrayCommand)> handler) {
    handler_ = std::move(handler);
}

void NotifyIconShell::Notify(std::u16string_view summary, std::u16string_view body) {
    if (!present_) {
        present_ = area_.AddIcon(status_, TrayToolTip(status_));
        if (!present_) {
            return;  // no notification area now: the notification is lost, nothing else
        }
    }
    if (!area_.ShowBalloon(summary, body)) {
        Sync();  // an icon put up for this balloon alone goes again
        return;
    }
    ++balloons_;
    area_.StartBalloonTimer(kBalloonLifetimeMs);
}

void NotifyIconShell::OnIconEvent(NotifyIconEvent event) {
    switch (event) {
        case NotifyIconEvent::Select:
            Send(TrayCommand::ShowWindow);
            break;
        case NotifyIconEvent::ContextMenu: {
            const std::vector<TrayMenuEntry> entries = TrayMenu(status_);
            const std::optional<TrayCommand> chosen = area_.RunMenu(entries);
            if (!chosen) {
                break;
            }
            for (const TrayMenuEntry& entry : entries) {
                if (entry.command == *chosen && entry.enabled) {
                    // Carried out from the message loop, once the menu is gone: the command
                    // may open modal boxes.
                    area_.PostCommand(*chosen);
                }
            }
            break;
        }
        case NotifyIconEvent::BalloonEnded:
            if (balloons_ > 0 && --balloons_ == 0) {
                area_.StopBalloonTimer();
                Sync();
            }
            break;
        case NotifyIconEvent::Other:
        default:
            break;
    }
}

void NotifyIconShell::OnShellRestarted() {
    // The new taskbar has none of the old icons, nor their balloons.
    present_ = false;
    balloons_ = 0;
    area_.StopBalloonTimer();
    Sync();
}

void NotifyIconShell::OnBalloonTimer() {
    balloons_ = 0;
    Sync();
}

void NotifyIconShell::OnPostedCommand(TrayCommand command) {
    Send(command);
}

void NotifyIconShell::Sync() {
    const bool needed = wanted_ || balloons_ > 0;
    if (needed && !present_) {
        present_ = area_.AddIcon(status_, TrayToolTip(status_));
    } else if (!needed && present_) {
        area_.DeleteIcon();
        present_ = false;
    }
}

void NotifyIconShell::Send(TrayCommand command) {
    if (handler_) {
        handler_(command);
    }
}
