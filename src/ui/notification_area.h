// The seam to the Windows notification area (Shell_NotifyIconW and the icon's menu), under the
// notification area shell (notify_icon_shell.h). The Win32 host implements it
// (ui/win32/win32_notification_area.h); tests use a fake.
//
// Threads: every operation and every event runs on the window's thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "ui/desktop_shell.h"
#include "ui/desktop_texts.h"

// What the user or the shell did to the icon.
enum class NotifyIconEvent {
    Select,        // a click on the icon, or Enter or Space on it
    ContextMenu,   // the right mouse button, the context-menu key or Shift+F10 on it
    BalloonEnded,  // a notification went: timed out, clicked or taken away
    Other,         // nothing the shell acts on (mouse moves, a balloon shown)
};

// The event of an icon's callback message: `message` is the callback's LPARAM, read as the
// icon's version has it (its low word for NOTIFYICON_VERSION_4, the whole value before).
NotifyIconEvent NotifyIconEventOf(unsigned long message, bool version4);

// Where the notification area's events go (the notification area shell).
class NotificationAreaEvents {
public:
    virtual ~NotificationAreaEvents() = default;
    virtual void OnIconEvent(NotifyIconEvent event) = 0;
    // The taskbar was made anew (Explorer restarted): every icon it had is gone.
    virtual void OnShellRestarted() = 0;
    // The balloon timer ran out.
    virtual void OnBalloonTimer() = 0;
    // A command posted through PostCommand, back from the window's message loop.
    virtual void OnPostedCommand(TrayCommand command) = 0;
};

class NotificationArea {
public:
    virtual ~NotificationArea() = default;

    // Where the events go from now on; null: nowhere.
    virtual void SetEvents(NotificationAreaEvents* events) = 0;
    // NIM_ADD of the program's icon with its picture for `status` and `tip` (cut to fit), then
    // the icon's version; true when the icon is there.
    virtual bool AddIcon(const TrayStatus& status, std::u16string_view tip) = 0;
    // NIM_MODIFY of the picture and tooltip; false when the shell no longer has the icon.
    virtual bool ModifyIcon(const TrayStatus& status, std::u16string_view tip) = 0;
    // NIM_MODIFY with NIF_INFO: a balloon (a toast on Windows 10 and later) from the icon.
    virtual bool ShowBalloon(std::u16string_view title, std::u16string_view text) = 0;
    // NIM_DELETE.
    virtual void DeleteIcon() = 0;
    // The icon's menu at the place of the last icon event, run until it closes; the chosen
    // entry's command, or nothing when it was dismissed.
    virtual std::optional<TrayCommand> RunMenu(const std::vector<TrayMenuEntry>& entries) = 0;
    // Posts `command` to the window's message loop; it comes back as OnPostedCommand.
    virtual void PostCommand(TrayCommand command) = 0;
    // A one-shot timer (a new start replaces the running one), ending in OnBalloonTimer.
    virtual void StartBalloonTimer(unsigned milliseconds) = 0;
    virtual void StopBalloonTimer() = 0;
};

// `text` cut to at most `capacity - 1` UTF-16 units (a buffer of `capacity` with its NUL),
// never between the two halves of a surrogate pair.
std::u16string_view FitText(std::u16string_view text, std::size_t capacity);
