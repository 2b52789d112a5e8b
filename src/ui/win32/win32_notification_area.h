// The notification area of Windows: the program's icon through Shell_NotifyIconW, owned by a
// hidden top-level window of its own that takes the icon's callback messages, the taskbar's
// "TaskbarCreated" broadcast (let through to an elevated program), the balloon timer and the
// posted menu commands. The picture is the program's icon, greyed while the hotspot is not on.
// The icon, the window and the pictures go with the object.
#pragma once

#include <windows.h>

#include <shellapi.h>

#include "ui/notification_area.h"

namespace win32ui {

class Win32NotificationArea final : public NotificationArea {
public:
    // `instance` holds the icon resource `iconResource`.
    Win32NotificationArea(HINSTANCE instance, int iconResource);
    ~Win32NotificationArea() override;
    Win32NotificationArea(const Win32NotificationArea&) = delete;
    Win32NotificationArea& operator=(const Win32NotificationArea&) = delete;

    // The hidden window; null when it could not be made (then no icon is ever added).
    HWND Window() const { return window_; }
    // The message the taskbar broadcasts when it is made anew.
    UINT TaskbarCreatedMessage() const { return taskbarCreated_; }
    // Whether the shell took NOTIFYICON_VERSION_4 for the icon now there.
    bool Version4() const { return version4_; }

    // ---- NotificationArea ----
    void SetEvents(NotificationAreaEvents* events) override { events_ = events; }
    bool AddIcon(const TrayStatus& status, std::u16string_view tip) override;
    bool ModifyIcon(const TrayStatus& status, std::u16string_view tip) override;
    bool ShowBalloon(std::u16string_view title, std::u16string_view text) override;
    void DeleteIcon() override;
    std::optional<TrayCommand> RunMenu(const std::vector<TrayMenuEntry>& entries) override;
    void PostCommand(TrayCommand command) override;
    void StartBalloonTimer(unsigned milliseconds) override;
    void StopBalloonTimer() override;

    // The private messages of the hidden window.
    static constexpr UINT kCallbackMessage = WM_APP + 0x40;
    static constexpr UINT kCommandMessage = WM_APP + 0x41;

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    NOTIFYICONDATAW IconData(UINT flags) const;
    void SetPicture(NOTIFYICONDATAW* data, const TrayStatus& status, std::u16string_view tip) const;

    HINSTANCE instance_;
    HWND window_ = nullptr;
    UINT taskbarCreated_ = 0;
    NotificationAreaEvents* events_ = nullptr;
    HICON picture_ = nullptr;  // the program's icon at the small icon size
    HICON greyed_ = nullptr;   // the same, greyed (or null when it could not be made)
    bool added_ = false;
    bool version4_ = false;
    POINT menuPlace_{};  // where the last icon event happened, in screen coordinates
};

}  // namespace win32ui
