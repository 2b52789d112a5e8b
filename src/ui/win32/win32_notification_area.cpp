/*
 * Keeps one icon in the taskbar's notification area and turns what Windows reports about it into
 * calls on the events object. The constructor makes a hidden window and loads the pictures; the
 * window procedure finds the object through the window's user data and hands messages to it. Two
 * flags tie the parts together: added_ must be set before the icon can be changed, deleted or show
 * a balloon, and version4_ decides how a callback's parameters are read. Icon events also record
 * where the pointer was, which is where the menu later opens.
 */
#include "ui/win32/win32_notification_area.h"

#include <windowsx.h>

#include <cstring>
#include <string>
#include <vector>

#include "ui/icon_pixels.h"

namespace win32ui {
namespace {

constexpr wchar_t kWindowClass[] = L"QuillmoorNotificationArea";
constexpr UINT kIconId = 1;
constexpr UINT_PTR kBalloonTimerId = 1;
// Menu item ids: the command's value plus one (0 is "nothing chosen").
constexpr UINT kFirstMenuId = 1;

// N comes from the array itself. The terminator goes at fitted.size(), so FitText must return at
// most N - 1 units: for a buffer of 64, 63 units of text and the terminator at index 63.
template <std::size_t N>
void CopyText(wchar_t (&buffer)[N], std::u16string_view text) {
    const std::u16string_view fitted = FitText(text, N);
    std::memcpy(buffer, fitted.data(), fitted.size() * sizeof(wchar_t));
    buffer[fitted.size()] = L'\0';
}

// Frees the menu on every way out of RunMenu; copying is barred because two copies would destroy
// the same handle.
struct MenuHandle {
    HMENU menu = CreatePopupMenu();
    MenuHandle() = default;
    MenuHandle(const MenuHandle&) = delete;
    MenuHandle& operator=(const MenuHandle&) = delete;
    ~MenuHandle() {
        if (menu != nullptr) {
            DestroyMenu(menu);
        }
    }
};

struct BitmapHandle {
    HBITMAP bitmap = nullptr;
    BitmapHandle() = default;
    explicit BitmapHandle(HBITMAP owned) : bitmap(owned) {}
    BitmapHandle(const BitmapHandle&) = delete;
    BitmapHandle& operator=(const BitmapHandle&) = delete;
    ~BitmapHandle() {
        if (bitmap != nullptr) {
            DeleteObject(bitmap);
        }
    }
};

// A greyed copy of a colour icon with an alpha channel; null when it cannot be made.
HICON GreyedCopy(HICON icon) {
    ICONINFO info{};
    if (icon == nullptr || !GetIconInfo(icon, &info)) {
        return nullptr;
    }
    // GetIconInfo makes both bitmaps for the caller to delete, so they get owners before the first
    // check that can return early.
    const BitmapHandle colour(info.hbmColor);
    const BitmapHandle mask(info.hbmMask);
    BITMAP shape{};
    // A black-and-white icon has no colour bitmap, only a mask, and ends here with null.
    if (colour.bitmap == nullptr || GetObjectW(colour.bitmap, sizeof(shape), &shape) == 0 ||
        shape.bmWidth <= 0 || shape.bmHeight <= 0) {
        return nullptr;
    }
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof(format.bmiHeader);
    format.bmiHeader.biWidth = shape.bmWidth;
    format.bmiHeader.biHeight = -shape.bmHeight;  // top-down
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    // At 32 bits a pixel, rows need no padding, so one value per pixel is enough: a 16 by 16 icon
    // takes 256 values, 1024 bytes.
    const std::size_t count =
        static_cast<std::size_t>(shape.bmWidth) * static_cast<std::size_t>(shape.bmHeight);
    std::vector<std::uint32_t> pixels(count);
    const HDC screen = GetDC(nullptr);
    const int lines = GetDIBits(screen, colour.bitmap, 0, static_cast<UINT>(shape.bmHeight),
                                pixels.data(), &format, DIB_RGB_COLORS);
    void* bits = nullptr;
    // A short read leaves this null instead of building a half-filled picture; the screen DC is
    // released either way before the result is tested.
    const BitmapHandle greyed(
        lines == shape.bmHeight
            ? CreateDIBSection(screen, &format, DIB_RGB_COLORS, &bits, nullptr, 0)
            : nullptr);
    ReleaseDC(nullptr, screen);
    if (greyed.bitmap == nullptr || bits == nullptr) {
        return nullptr;
    }
    GreyOutPixels(pixels.data(), count);
    std::memcpy(bits, pixels.data(), count * sizeof(std::uint32_t));
    ICONINFO made{};
    made.fIcon = TRUE;
    made.hbmMask = mask.bitmap;
    made.hbmColor = greyed.bitmap;
    return CreateIconIndirect(&made);  // copies both bitmaps
}

}  // namespace

// The class must be registered before the window is created, and `this` travels as the creation
// parameter to WindowProc. If no window can be made the object still stands, and AddIcon returns
// false.
Win32NotificationArea::Win32NotificationArea(HINSTANCE instance, int iconResource)
    : instance_(instance), taskbarCreated_(RegisterWindowMessageW(L"TaskbarCreated")) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &WindowProc;
    windowClass.hInstance = instance_;
    windowClass.lpszClassName = kWindowClass;
    RegisterClassExW(&windowClass);  // fails harmlessly when another object registered it
    // A top-level window, hidden: a message-only window would miss the taskbar's broadcast.
    window_ = CreateWindowExW(0, kWindowClass, L"Quillmoor", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                              instance_, this);
    if (window_ != nullptr) {
        // The program runs elevated; the taskbar does not. Its messages must be let through.
        ChangeWindowMessageFilterEx(window_, taskbarCreated_, MSGFLT_ALLOW, nullptr);
        ChangeWindowMessageFilterEx(window_, kCallbackMessage, MSGFLT_ALLOW, nullptr);
    }
    const int size = GetSystemMetrics(SM_CXSMICON);
    // Loaded without LR_SHARED, so this object owns the icon and the destructor must destroy it.
    picture_ = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(iconResource), IMAGE_ICON,
                                             size, size, LR_DEFAULTCOLOR));
    greyed_ = GreyedCopy(picture_);
}

// The order matters. Events are cut off first, so nothing sent during the teardown reaches the
// events object; the timer and the icon need window_, so they go before it; the class can be
// unregistered only once its window is gone.
Win32NotificationArea::~Win32NotificationArea() {
    events_ = nullptr;
    StopBalloonTimer();
    DeleteIcon();
    if (window_ != nullptr) {
        DestroyWindow(window_);
    }
    UnregisterClassW(kWindowClass, instance_);  // fails harmlessly while another uses it
    if (greyed_ != nullptr) {
        DestroyIcon(greyed_);
    }
    if (picture_ != nullptr) {
        DestroyIcon(picture_);
    }
}

LRESULT CALLBACK Win32NotificationArea::WindowProc(HWND window, UINT message, WPARAM wParam,
                                                   LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* created = static_cast<Win32NotificationArea*>(
            reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
        created->window_ = window;  // before CreateWindowExW returns it
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    }
    auto* area = reinterpret_cast<Win32NotificationArea*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Messages sent before WM_NCCREATE find no user data and get default handling.
    if (area == nullptr || area->window_ != window) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    if (message == WM_NCDESTROY) {
        // The last message a window receives: clearing the handle turns later calls that need the
        // window into no-ops.
        area->window_ = nullptr;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return area->Handle(message, wParam, lParam);
}

LRESULT Win32NotificationArea::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kCallbackMessage) {
        // Version 4 packs the event's screen position into wParam. The halves are signed, as a
        // monitor left of the primary has negative x: 0x0064FFF6 gives x = -10, y = 100. Older
        // behaviour puts the icon id there, so the cursor is asked instead.
        if (version4_) {
            menuPlace_ = POINT{GET_X_LPARAM(wParam), GET_Y_LPARAM(wParam)};
        } else {
            GetCursorPos(&menuPlace_);
        }
        if (events_ != nullptr) {
            events_->OnIconEvent(
                NotifyIconEventOf(static_cast<unsigned long>(lParam & 0xFFFFFFFF), version4_));
        }
        return 0;
    }
    if (message == kCommandMessage) {
        // Values above Quit are dropped before the cast, which relies on Quit being the highest
        // command.
        if (events_ != nullptr && wParam <= static_cast<WPARAM>(TrayCommand::Quit)) {
            events_->OnPostedCommand(static_cast<TrayCommand>(wParam));
        }
        return 0;
    }
    if (message == WM_TIMER && wParam == kBalloonTimerId) {
        // Windows timers repeat, so this makes it fire once. Killing it before the call lets
        // OnBalloonTimer start a new one that survives.
        KillTimer(window_, kBalloonTimerId);
        if (events_ != nullptr) {
            events_->OnBalloonTimer();
        }
        return 0;
    }
    // Registration returns 0 on failure, and 0 is also WM_NULL, which RunMenu posts; without the
    // first test each menu would then look like a new taskbar. The flags are cleared before the
    // event so that an AddIcon made inside it keeps its result.
    if (taskbarCreated_ != 0 && message == taskbarCreated_) {
        added_ = false;  // the new taskbar has no icon of ours
        version4_ = false;
        if (events_ != nullptr) {
            events_->OnShellRestarted();
        }
        return 0;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

NOTIFYICONDATAW Win32NotificationArea::IconData(UINT flags) const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window_;
    data.uID = kIconId;
    data.uFlags = flags;
    return data;
}

void Win32NotificationArea::SetPicture(NOTIFYICONDATAW* data, const TrayStatus& status,
                                       std::u16string_view tip) const {
    // Without a greyed copy the normal picture serves for every state.
    data->hIcon = status.state != TrayState::Active && greyed_ != nullptr ? greyed_ : picture_;
    CopyText(data->szTip, tip);
}

bool Win32NotificationArea::AddIcon(const TrayStatus& status, std::u16string_view tip) {
    if (window_ == nullptr) {
        return false;
    }
    // Under version 4 the shell shows the standard tip only when NIF_SHOWTIP is given.
    NOTIFYICONDATAW data = IconData(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
    data.uCallbackMessage = kCallbackMessage;
    SetPicture(&data, status, tip);
    // A busy taskbar may time out and take the icon all the same; a change that works then
    // says it is there.
    if (!Shell_NotifyIconW(NIM_ADD, &data) && !Shell_NotifyIconW(NIM_MODIFY, &data)) {
        return false;
    }
    added_ = true;
    // The version applies to an icon already there, so it is asked for after each successful add.
    data.uVersion = NOTIFYICON_VERSION_4;
    version4_ = Shell_NotifyIconW(NIM_SETVERSION, &data) != FALSE;
    return true;
}

bool Win32NotificationArea::ModifyIcon(const TrayStatus& status, std::u16string_view tip) {
    if (!added_) {
        return false;
    }
    NOTIFYICONDATAW data = IconData(NIF_ICON | NIF_TIP | NIF_SHOWTIP);
    SetPicture(&data, status, tip);
    // A refused change counts as the icon being gone: further changes, balloons and deletion do
    // nothing until AddIcon succeeds again.
    added_ = Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
    return added_;
}

bool Win32NotificationArea::ShowBalloon(std::u16string_view title, std::u16string_view text) {
    if (!added_) {
        return false;
    }
    // NIF_INFO alone leaves the picture and tip as they are.
    NOTIFYICONDATAW data = IconData(NIF_INFO);
    CopyText(data.szInfoTitle, title);
    CopyText(data.szInfo, text);
    data.dwInfoFlags = NIIF_INFO;
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

void Win32NotificationArea::DeleteIcon() {
    if (!added_) {
        return;
    }
    NOTIFYICONDATAW data = IconData(0);
    Shell_NotifyIconW(NIM_DELETE, &data);
    added_ = false;
    version4_ = false;
}

// Blocks until the menu closes, while the window's messages are still dispatched, so events can
// arrive during the call.
std::optional<TrayCommand> Win32NotificationArea::RunMenu(
    const std::vector<TrayMenuEntry>& entries) {
    const MenuHandle menu;
    if (window_ == nullptr || menu.menu == nullptr) {
        return std::nullopt;
    }
    for (const TrayMenuEntry& entry : entries) {
        if (entry.separatorBefore) {
            AppendMenuW(menu.menu, MF_SEPARATOR, 0, nullptr);
        }
        // AppendMenuW needs a terminated string and keeps its own copy, so this one may end with
        // the loop round.
        const std::u16string text(entry.text);
        AppendMenuW(menu.menu, MF_STRING | (entry.enabled ? MF_ENABLED : MF_GRAYED),
                    kFirstMenuId + static_cast<UINT>(entry.command),
                    reinterpret_cast<const wchar_t*>(text.c_str()));
    }
    SetMenuDefaultItem(menu.menu, kFirstMenuId + static_cast<UINT>(TrayCommand::ShowWindow), FALSE);
    // The menu closes on a click elsewhere only while its owner is the foreground window, and
    // the message after it lets a second menu open at once.
    SetForegroundWindow(window_);
    const UINT align = GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0 ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
    // With TPM_RETURNCMD the result is the chosen id, not a success flag, and no WM_COMMAND is
    // sent. Dismissing the menu gives 0; id 1 maps back to the command with value 0.
    const BOOL chosen =
        TrackPopupMenuEx(menu.menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | align,
                         menuPlace_.x, menuPlace_.y, window_, nullptr);
    PostMessageW(window_, WM_NULL, 0, 0);
    if (chosen < static_cast<BOOL>(kFirstMenuId) ||
        chosen > static_cast<BOOL>(kFirstMenuId + static_cast<UINT>(TrayCommand::Quit))) {
        return std::nullopt;
    }
    return static_cast<TrayCommand>(static_cast<UINT>(chosen) - kFirstMenuId);
}

// Returns at once; the command reaches OnPostedCommand when the window's message is dispatched.
void Win32NotificationArea::PostCommand(TrayCommand command) {
    if (window_ != nullptr) {
        PostMessageW(window_, kCommandMessage, static_cast<WPARAM>(command), 0);
    }
}

void Win32NotificationArea::StartBalloonTimer(unsigned milliseconds) {
    if (window_ != nullptr) {
        // Reusing the id replaces a running timer, so a second call starts the wait afresh.
        SetTimer(window_, kBalloonTimerId, milliseconds, nullptr);
    }
}

void Win32NotificationArea::StopBalloonTimer() {
    if (window_ != nullptr) {
        // A WM_TIMER already in the queue is not removed, so one OnBalloonTimer may still follow.
        KillTimer(window_, kBalloonTimerId);
    }
}

}  // namespace win32ui
