/*
 * Runs a dialog built from a template and translates between Win32 messages and a DialogHandler.
 * RunModal passes the host to DialogProc, which ties it to the window at WM_INITDIALOG and from
 * then on feeds HandleMessage; that calls the handler or the host's own timer hooks, menus and
 * painting. In the other direction the handler works on controls by id through small wrappers,
 * many of which go through Control and Send and do nothing when the window or control is absent.
 * The window handle is valid from WM_INITDIALOG to WM_NCDESTROY, and only the posting target is
 * shared with other threads, under its own lock.
 */
#include "ui/win32/win32_dialog_host.h"

#include <commctrl.h>
#include <oleacc.h>

#include <algorithm>
#include <string>

#include "ui/win32/dialog_template_builder.h"
#include "ui/win32/event_log_box.h"

namespace win32ui {
namespace {

// Both character types are 16 bits wide on Windows, so only the pointer type changes. The pointer
// lives as long as the string: a temporary passed here lasts until the end of the full expression,
// which covers the API call it is used in.
const wchar_t* Wide(const std::u16string& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

std::u16string FromWide(const wchar_t* text, std::size_t length) {
    return std::u16string(reinterpret_cast<const char16_t*>(text), length);
}

std::u16string WindowText(HWND window) {
    if (window == nullptr) {
        return {};
    }
    const int length = GetWindowTextLengthW(window);
    if (length <= 0) {
        return {};
    }
    // One more than the length, for the terminating NUL that GetWindowTextW writes.
    std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(window, buffer.data(), length + 1);
    // The copied count decides, not the length asked for before: Windows may report a length
    // larger than the text really is.
    return FromWide(buffer.data(), static_cast<std::size_t>(copied > 0 ? copied : 0));
}

bool IsSysLink(HWND control) {
    wchar_t name[32] = {};
    // Window class names are compared without regard to case, as Windows itself does.
    return GetClassNameW(control, name, 32) > 0 && lstrcmpiW(name, WC_LINK) == 0;
}

INT_PTR CALLBACK AboutProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            CenterWindow(window);
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
                ::EndDialog(window, LOWORD(wParam));
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}

}  // namespace

// Centres the window over its owner, or in the work area of its monitor when the owner is absent,
// hidden or minimised, since such an owner has no useful place on the screen.
void CenterWindow(HWND window) {
    RECT area{};
    const HWND owner = GetWindow(window, GW_OWNER);
    if (owner != nullptr && IsWindowVisible(owner) && !IsIconic(owner)) {
        GetWindowRect(owner, &area);
    } else {
        MONITORINFO monitor{};
        monitor.cbSize = sizeof(monitor);
        GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
        area = monitor.rcWork;
    }
    RECT own{};
    GetWindowRect(window, &own);
    const int width = own.right - own.left;
    const int height = own.bottom - own.top;
    // A window wider than the area gets a negative offset: an area from 0 to 200 and a width of
    // 300 give -50, which the check below raises to 0 so that the title bar's left end stays
    // reachable.
    int x = area.left + ((area.right - area.left) - width) / 2;
    int y = area.top + ((area.bottom - area.top) - height) / 2;
    if (x < 0) {
        x = 0;
    }
    if (y < 0) {
        y = 0;
    }
    // Position only: the size, the stacking order and the active window stay as they are.
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void RunAboutBox(HINSTANCE instance, HWND owner) {
    // Held in a local because the pointer passed below refers to it; the call returns only after
    // the box is closed.
    const std::vector<std::uint32_t> about = BuildDialogTemplate(AboutDialogTemplate());
    DialogBoxIndirectParamW(instance, reinterpret_cast<LPCDLGTEMPLATEW>(about.data()), owner,
                            &AboutProc, 0);
}

Win32DialogHost::Win32DialogHost(HINSTANCE instance, int templateId)
    : instance_(instance),
      mainWindow_(templateId == IDD_QUILLMOOR_DIALOG),
      template_(BuildDialogTemplate(DialogTemplateById(templateId) != nullptr
                                        ? *DialogTemplateById(templateId)
                                        : MainDialogTemplate())),
      backgroundBrush_(CreateSolidBrush(kDialogBackgroundColor)) {}

Win32DialogHost::~Win32DialogHost() {
    // The host owns this brush. The icons are shared resources and are not destroyed here.
    if (backgroundBrush_ != nullptr) {
        DeleteObject(backgroundBrush_);
    }
}

// Blocks until the dialog ends and returns the value given to EndDialog, or -1 if the dialog could
// not be created. The handler is borrowed for this time only; afterwards the pointer is cleared.
INT_PTR Win32DialogHost::RunModal(DialogHandler* handler, HWND owner) {
    handler_ = handler;
    const INT_PTR result =
        DialogBoxIndirectParamW(instance_, reinterpret_cast<LPCDLGTEMPLATEW>(template_.data()),
                                owner, &DialogProc, reinterpret_cast<LPARAM>(this));
    handler_ = nullptr;
    return result;
}

// Only stores the hook, replacing one with the same id. The timers are started in OnInitDialog, so
// hooks belong before RunModal.
void Win32DialogHost::AddTimerHook(unsigned timerId, unsigned periodMs, TimerHook tick) {
    hooks_[timerId] = Hook{periodMs, std::move(tick)};
}

INT_PTR CALLBACK Win32DialogHost::DialogProc(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
    // The slot is still zero for messages that come before WM_INITDIALOG, such as WM_SETFONT;
    // those fall through to the default handling below.
    auto* host = reinterpret_cast<Win32DialogHost*>(GetWindowLongPtrW(window, DWLP_USER));
    if (message == WM_INITDIALOG) {
        host = reinterpret_cast<Win32DialogHost*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        host->window_ = window;
        // The guard ends with this block, before HandleMessage runs the handler, so the handler
        // can call PostNotifyMessage during initialisation without locking the mutex twice.
        std::lock_guard<std::mutex> guard(host->postLock_);
        host->postTarget_ = window;
    }
    // After WM_NCDESTROY window_ is null, so a late message no longer reaches the host.
    if (host == nullptr || host->window_ != window) {
        return FALSE;
    }
    return host->HandleMessage(message, wParam, lParam);
}

// For most messages TRUE means handled and FALSE leaves the message to the dialog manager.
// WM_INITDIALOG, WM_QUERYDRAGICON and WM_CTLCOLORSTATIC are special: their return value is itself
// the answer.
INT_PTR Win32DialogHost::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            return OnInitDialog();
        case WM_COMMAND:
            if (handler_ != nullptr) {
                handler_->OnCommand(LOWORD(wParam), HIWORD(wParam));
            }
            return TRUE;
        case WM_NOTIFY:
            return OnNotify(reinterpret_cast<const NMHDR*>(lParam));
        case WM_CONTEXTMENU:
            return OnContextMenu(reinterpret_cast<HWND>(wParam), lParam);
        case WM_TIMER: {
            // A hook takes its timer id for itself: the handler's OnTimer sees only ids without a
            // hook.
            const auto hook = hooks_.find(static_cast<unsigned>(wParam));
            if (hook != hooks_.end()) {
                hook->second.tick(window_);
            } else if (handler_ != nullptr) {
                handler_->OnTimer(static_cast<unsigned>(wParam));
            }
            return TRUE;
        }
        case kAppNotifyMessage:
            if (handler_ != nullptr) {
                handler_->OnAppMessage();
            }
            return TRUE;
        case WM_CLOSE:
            // The window does not close by itself. TRUE keeps the dialog manager from turning this
            // into a Cancel command, so the handler has to call EndDialog when it agrees to close.
            if (handler_ != nullptr) {
                handler_->OnClose();
            }
            return TRUE;
        case WM_SYSCOMMAND:
            // Windows uses the low four bits of a system command internally, so they are masked
            // off before comparing. The handler below receives the value unmasked.
            if ((wParam & 0xFFF0u) == IDM_EVENT_LOG && eventLogSource_) {
                RunEventLog();
                return TRUE;
            }
            return handler_ != nullptr && handler_->OnSysCommand(static_cast<unsigned>(wParam))
                       ? TRUE
                       : FALSE;
        case WM_PAINT:
            return OnPaint();
        case WM_QUERYDRAGICON:
            return reinterpret_cast<INT_PTR>(icon_);
        case WM_ERASEBKGND:
            // Only the main window has its own colours; other dialogs keep the system's background
            // and text.
            return mainWindow_ ? OnEraseBackground(reinterpret_cast<HDC>(wParam)) : FALSE;
        case WM_CTLCOLORSTATIC:
            return mainWindow_ ? OnControlColorStatic(reinterpret_cast<HDC>(wParam)) : FALSE;
        case WM_NCDESTROY: {
            // The timers are stopped while window_ still holds the handle they were set with.
            for (const auto& hook : hooks_) {
                ::KillTimer(window_, hook.first);
            }
            // Clearing the target under the lock means that a thread in PostNotifyMessage either
            // posts before this point or finds null and reports failure.
            std::lock_guard<std::mutex> guard(postLock_);
            postTarget_ = nullptr;
            window_ = nullptr;
            initialised_ = false;
            return FALSE;
        }
        default:
            return FALSE;
    }
}

INT_PTR Win32DialogHost::OnInitDialog() {
    CenterWindow(window_);
    // The host's own timers tick from now on, also in the loops of message boxes that the
    // window's initialisation shows.
    for (const auto& hook : hooks_) {
        ::SetTimer(window_, hook.first, hook.second.periodMs, nullptr);
    }
    // A handler that has placed the focus itself returns false, and passing FALSE on keeps Windows
    // from moving it to the default control.
    const bool defaultFocus = handler_ == nullptr || handler_->OnInitDialog();
    // Added after the handler's initialisation, so this entry comes below whatever the handler
    // appended to the system menu.
    if (eventLogSource_) {
        AppendMenuItem(IDM_EVENT_LOG, kEventLogMenuText);
    }
    AnnotateForAccessibility();
    initialised_ = true;
    return defaultFocus ? TRUE : FALSE;
}

// Windows names an edit or combo box after the static text in front of it; an up-down
// control has none, and the router status' text is its live value. Both get what a screen
// reader needs through direct annotation. Where the annotation service is missing (as under
// some emulators), the controls keep the names Windows gives them.
void Win32DialogHost::AnnotateForAccessibility() {
    // Success includes S_FALSE, for a thread already initialised, and each success needs its own
    // CoUninitialize. A failure is not fatal: the service is still tried, and only the balancing
    // call is left out.
    const HRESULT apartment = CoInitialize(nullptr);
    IAccPropServices* services = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IAccPropServices, reinterpret_cast<void**>(&services)))) {
        const struct {
            int id;
            MSAAPROPID property;
            const wchar_t* text;
        } annotations[] = {
            {IDC_MAX_CLIENTS_SPIN, PROPID_ACC_NAME, L"Max Clients:"},
            {IDC_ROUTER_STATUS, PROPID_ACC_DESCRIPTION, L"Router Status"},
            {IDC_IDLE_STOP_SPIN, PROPID_ACC_NAME, L"Minutes without a device:"},
        };
        for (const auto& annotation : annotations) {
            // A template without one of these controls simply skips its annotation, so the same
            // table serves every dialog.
            if (const HWND control = GetDlgItem(window_, annotation.id)) {
                services->SetHwndPropStr(control, OBJID_CLIENT, CHILDID_SELF, annotation.property,
                                         const_cast<LPWSTR>(annotation.text));
            }
        }
        // Has to come before CoUninitialize, which may unload the service's code.
        services->Release();
    }
    if (SUCCEEDED(apartment)) {
        CoUninitialize();
    }
}

INT_PTR Win32DialogHost::OnNotify(const NMHDR* header) {
    // Tested first, because the filter below lets only link notifications through.
    if (header != nullptr && header->code == static_cast<UINT>(LVN_GETINFOTIPW)) {
        return OnListInfoTip(const_cast<NMHDR*>(header));
    }
    // Of the links' notifications only the click is handled, and Enter on a focused link
    // (NM_RETURN), so that every link works from the keyboard too; the list view's clicks are
    // not the window's business.
    if (header == nullptr ||
        (header->code != static_cast<UINT>(NM_CLICK) &&
         header->code != static_cast<UINT>(NM_RETURN)) ||
        !IsSysLink(header->hwndFrom)) {
        return FALSE;
    }
    // A dialog procedure gives a notification's result through this slot; its own return value
    // only says that the message was handled.
    SetWindowLongPtrW(window_, DWLP_MSGRESULT, 0);
    if (handler_ != nullptr) {
        // The link's control id is all the handler gets, so each link needs an id of its own.
        handler_->OnLinkClick(static_cast<int>(header->idFrom));
    }
    return TRUE;
}

// Draws the icon while the window is minimised; in its normal state painting is left to Windows.
INT_PTR Win32DialogHost::OnPaint() {
    if (!IsIconic(window_)) {
        return FALSE;  // the dialog's own painting
    }
    PAINTSTRUCT paint{};
    const HDC dc = BeginPaint(window_, &paint);
    SendMessageW(window_, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT client{};
    GetClientRect(window_, &client);
    // The added 1 rounds an odd remainder up: a client width of 37 and an icon of 32 give (37 - 32
    // + 1) / 2 = 3.
    const int x = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int y = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
    if (icon_ != nullptr) {
        DrawIcon(dc, x, y, icon_);
    }
    // Pairs with BeginPaint on this path even without an icon. Without the pair the area would
    // stay invalid and WM_PAINT would keep coming.
    EndPaint(window_, &paint);
    return TRUE;
}

INT_PTR Win32DialogHost::OnEraseBackground(HDC dc) {
    RECT client{};
    GetClientRect(window_, &client);
    FillRect(dc, &client, backgroundBrush_);
    // The nonzero result tells Windows that the background is already erased.
    return Result(TRUE);
}

INT_PTR Win32DialogHost::OnControlColorStatic(HDC dc) {
    // Transparent text lets the background filled in OnEraseBackground show between the letters.
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, kStaticTextColor);
    SetBkColor(dc, kDialogBackgroundColor);
    // The device context's own brush in the background colour: a stock object, so a control
    // that deletes the brush it was given (wine's links do) cannot take the colour away from
    // the rest of the window.
    SetDCBrushColor(dc, kDialogBackgroundColor);
    // Returned directly and not through Result: for the colour messages the return value is the
    // brush.
    return reinterpret_cast<INT_PTR>(GetStockObject(DC_BRUSH));
}

// Answers a message whose result has to travel through DWLP_MSGRESULT, with TRUE to make Windows
// use it.
INT_PTR Win32DialogHost::Result(LRESULT value) {
    SetWindowLongPtrW(window_, DWLP_MSGRESULT, value);
    return TRUE;
}

HWND Win32DialogHost::Control(int controlId) const {
    return window_ != nullptr ? GetDlgItem(window_, controlId) : nullptr;
}

LRESULT Win32DialogHost::Send(int controlId, UINT message, WPARAM wParam, LPARAM lParam) const {
    const HWND control = Control(controlId);
    // An absent control gives 0 without sending anything, so ComboCount and ListItemCount report
    // an empty control.
    return control != nullptr ? SendMessageW(control, message, wParam, lParam) : 0;
}

// ---- The window itself ----

NativeWindow Win32DialogHost::Handle() {
    return window_;
}

std::u16string Win32DialogHost::GetCaption() {
    return WindowText(window_);
}

void Win32DialogHost::SetCaption(std::u16string_view text) {
    SetWindowTextW(window_, Wide(std::u16string(text)));
}

void Win32DialogHost::SetWindowIcon(int iconResource) {
    // Kept in a member because OnPaint and WM_QUERYDRAGICON need it again later.
    icon_ = LoadIconW(instance_, MAKEINTRESOURCEW(iconResource));
    // Loaded separately at the small size, so that an image drawn for that size can be used. If
    // this fails, the big icon stands in below.
    smallIcon_ = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(iconResource),
                                               IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    SendMessageW(window_, WM_SETICON, ICON_SMALL,
                 reinterpret_cast<LPARAM>(smallIcon_ != nullptr ? smallIcon_ : icon_));
}

void Win32DialogHost::AppendSystemMenuItem(unsigned command, std::u16string_view text) {
    // FALSE gives the window's own copy of the system menu, which may be changed without touching
    // other windows.
    const HMENU menu = GetSystemMenu(window_, FALSE);
    if (menu == nullptr) {
        return;
    }
    std::u16string label(text);
    if (command == IDM_ABOUTBOX) {
        // The About entry's text lives in the string table.
        wchar_t loaded[64] = {};
        const int length = LoadStringW(instance_, IDS_ABOUTBOX, loaded, 64);
        // When the string is missing from the resources, the text passed by the caller stays.
        if (length > 0) {
            label = FromWide(loaded, static_cast<std::size_t>(length));
        }
    }
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, command, Wide(label));
}

void Win32DialogHost::RunAboutBox() {
    // Qualified because the member of the same name hides the free function.
    win32ui::RunAboutBox(instance_, window_);
}

void Win32DialogHost::RunEventLog() {
    // The source is passed by value, so the host keeps its own copy and the box can be opened
    // again.
    RunEventLogBox(instance_, window_, eventLogSource_);
}

void Win32DialogHost::AppendMenuItem(unsigned command, std::u16string_view text) {
    if (const HMENU menu = GetSystemMenu(window_, FALSE)) {
        AppendMenuW(menu, MF_STRING, command, Wide(std::u16string(text)));
    }
}

void Win32DialogHost::AppendDisabledMenuItem(unsigned command, std::u16string_view text,
                                             std::u16string_view reason) {
    if (const HMENU menu = GetSystemMenu(window_, FALSE)) {
        // The tab puts the reason in the menu's right-hand column, where shortcuts usually stand.
        const std::u16string label = std::u16string(text) + u"\t" + std::u16string(reason);
        AppendMenuW(menu, MF_STRING | MF_GRAYED, command, Wide(label));
    }
}

void Win32DialogHost::AppendListMenuItem(int listId, unsigned command, std::u16string_view text,
                                         std::u16string_view disabledReason) {
    std::u16string label(text);
    if (!disabledReason.empty()) {
        label += u'\t';
        label += disabledReason;
    }
    // An entry is enabled exactly when no reason is given against it. Nothing is shown yet: the
    // stored items become a menu in OnContextMenu.
    listMenus_[listId].push_back({command, std::move(label), disabledReason.empty()});
}

// Shows the stored menu for a row of one of the registered lists, from the mouse or the keyboard,
// and passes the choice to the handler's OnSysCommand. FALSE leaves the message to Windows.
INT_PTR Win32DialogHost::OnContextMenu(HWND control, LPARAM screenPoint) {
    for (const auto& [listId, items] : listMenus_) {
        if (control != Control(listId) || items.empty()) {
            continue;
        }
        // The casts to short keep the sign: on a monitor left of the primary one x can be
        // negative, and 0xFFF6 has to become -10, not 65526.
        POINT point{static_cast<short>(LOWORD(screenPoint)),
                    static_cast<short>(HIWORD(screenPoint))};
        int row = -1;
        if (screenPoint == -1) {  // from the keyboard
            row = static_cast<int>(Send(listId, LVM_GETNEXTITEM, static_cast<WPARAM>(-1),
                                        MAKELPARAM(LVNI_FOCUSED, 0)));
            RECT cell{};
            // LVM_GETITEMRECT reads from this field which rectangle is wanted, before it
            // overwrites the structure with the answer.
            cell.left = LVIR_BOUNDS;
            if (row >= 0 && Send(listId, LVM_GETITEMRECT, static_cast<WPARAM>(row),
                                 reinterpret_cast<LPARAM>(&cell)) != 0) {
                // Just inside the row's left edge and at half its height: top 40 and bottom 60
                // give y = 50. The values are client coordinates, hence the conversion that
                // follows.
                point = {cell.left + 8, (cell.top + cell.bottom) / 2};
                ClientToScreen(control, &point);
            }
        } else {
            LVHITTESTINFO hit{};
            hit.pt = point;
            ScreenToClient(control, &hit.pt);
            row = static_cast<int>(Send(listId, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
        }
        if (row < 0) {
            return FALSE;  // not on a row
        }
        LVITEMW state{};
        state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        state.state = 0;
        // Row -1 addresses all rows. Clearing them first leaves the clicked row as the only
        // selected one, so that the command applies to the row the menu was opened on.
        Send(listId, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&state));
        state.state = LVIS_SELECTED | LVIS_FOCUSED;
        Send(listId, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
        const HMENU menu = CreatePopupMenu();
        if (menu == nullptr) {
            return TRUE;
        }
        for (const ListMenuItem& item : items) {
            AppendMenuW(menu, MF_STRING | (item.enabled ? 0u : MF_GRAYED), item.command,
                        Wide(item.text));
        }
        // TPM_RETURNCMD makes the call return the chosen command instead of posting it as
        // WM_COMMAND; 0 means that the menu was dismissed.
        const UINT chosen = static_cast<UINT>(TrackPopupMenu(
            menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, point.x, point.y, 0, window_, nullptr));
        // The menu belongs to no window, so it has to be destroyed here.
        DestroyMenu(menu);
        if (chosen != 0 && handler_ != nullptr) {
            handler_->OnSysCommand(chosen);
        }
        return TRUE;
    }
    return FALSE;
}

// Runs a second host modally over this window, with the handler attached to it for that time. An
// unknown template gives -1, the same value as a dialog that could not be created.
int Win32DialogHost::RunChildDialog(int templateId, ChildDialogHandler* handler) {
    if (DialogTemplateById(templateId) == nullptr) {
        return -1;
    }
    Win32DialogHost child(instance_, templateId);
    handler->SetHost(&child);
    const INT_PTR result = child.RunModal(handler, window_);
    // The child lives on this stack frame, so the handler must not keep its address after the
    // return.
    handler->SetHost(nullptr);
    return static_cast<int>(result);
}

bool Win32DialogHost::GetCheck(int controlId) {
    // The third, indeterminate state of a check box counts as not checked.
    return Send(controlId, BM_GETCHECK) == BST_CHECKED;
}

void Win32DialogHost::SetCheck(int controlId, bool checked) {
    Send(controlId, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED);
}

void Win32DialogHost::EndDialog(int result) {
    if (window_ != nullptr) {
        ::EndDialog(window_, result);
    }
}

bool Win32DialogHost::HideWindow() {
    if (window_ == nullptr) {
        return false;
    }
    ::ShowWindow(window_, SW_HIDE);
    return true;
}

void Win32DialogHost::ShowWindow() {
    if (window_ == nullptr) {
        return;
    }
    ::ShowWindow(window_, IsIconic(window_) ? SW_RESTORE : SW_SHOW);
    // Showing alone does not bring the window in front of other programs' windows.
    SetForegroundWindow(window_);
}

// ---- Any control ----

std::u16string Win32DialogHost::GetText(int controlId) {
    return WindowText(Control(controlId));
}

void Win32DialogHost::SetText(int controlId, std::u16string_view text) {
    if (const HWND control = Control(controlId)) {
        SetWindowTextW(control, Wide(std::u16string(text)));
    }
}

void Win32DialogHost::Enable(int controlId, bool enabled) {
    if (const HWND control = Control(controlId)) {
        EnableWindow(control, enabled ? TRUE : FALSE);
    }
}

bool Win32DialogHost::IsEnabled(int controlId) {
    const HWND control = Control(controlId);
    return control != nullptr && IsWindowEnabled(control);
}

void Win32DialogHost::Show(int controlId, bool visible) {
    if (const HWND control = Control(controlId)) {
        ::ShowWindow(control, visible ? SW_SHOW : SW_HIDE);
    }
}

bool Win32DialogHost::IsVisible(int controlId) {
    const HWND control = Control(controlId);
    // Reads the control's own style bit. IsWindowVisible would also say no while the dialog itself
    // is hidden.
    return control != nullptr && (GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE) != 0;
}

void Win32DialogHost::SetFocus(int controlId) {
    if (const HWND control = Control(controlId)) {
        // The dialog manager's way: it also moves the default button.
        SendMessageW(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
    }
}

int Win32DialogHost::GetFocus() {
    HWND focus = ::GetFocus();
    // Climbs until it reaches a direct child of the dialog: with the focus in a combo box's inner
    // edit field, the combo box's id is returned. A focus outside the dialog ends at null and
    // gives 0.
    while (focus != nullptr && GetParent(focus) != window_) {
        focus = GetParent(focus);  // an inner part of a control: its control counts
    }
    return focus != nullptr ? GetDlgCtrlID(focus) : 0;
}

void Win32DialogHost::Invalidate(int controlId) {
    if (const HWND control = Control(controlId)) {
        InvalidateRect(control, nullptr, TRUE);
    }
}

void Win32DialogHost::SetButtonIcon(int controlId, int iconResource, int sizePx) {
    // LR_SHARED leaves the image's ownership to Windows, so nobody destroys the handle after
    // giving it to the button.
    const HANDLE image = LoadImageW(instance_, MAKEINTRESOURCEW(iconResource), IMAGE_ICON, sizePx,
                                    sizePx, LR_SHARED);
    if (image != nullptr) {
        Send(controlId, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(image));
    }
}

// ---- Edit boxes ----

void Win32DialogHost::LimitText(int controlId, int maxChars) {
    // The limit holds for what the user types or pastes; text set by SetText may be longer.
    Send(controlId, EM_SETLIMITTEXT, static_cast<WPARAM>(maxChars));
}

char16_t Win32DialogHost::GetPasswordChar(int controlId) {
    // 0 means that the box shows its text plainly.
    return static_cast<char16_t>(Send(controlId, EM_GETPASSWORDCHAR));
}

void Win32DialogHost::SetPasswordChar(int controlId, char16_t ch) {
    Send(controlId, EM_SETPASSWORDCHAR, static_cast<WPARAM>(ch));
}

bool Win32DialogHost::HasPasswordStyle(int controlId) {
    const HWND control = Control(controlId);
    return control != nullptr && (GetWindowLongW(control, GWL_STYLE) & ES_PASSWORD) != 0;
}

// ---- Combo box ----

int Win32DialogHost::ComboCount(int controlId) {
    const LRESULT count = Send(controlId, CB_GETCOUNT);
    // CB_ERR is -1 and must not pass for a count.
    return count == CB_ERR ? 0 : static_cast<int>(count);
}

int Win32DialogHost::ComboAddString(int controlId, std::u16string_view text) {
    const std::u16string item(text);
    const LRESULT index = Send(controlId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(item)));
    // In a sorted box this is where the item ended up, not necessarily the last place. Both error
    // codes are negative and become -1.
    return index < 0 ? -1 : static_cast<int>(index);
}

void Win32DialogHost::ComboDeleteString(int controlId, int index) {
    Send(controlId, CB_DELETESTRING, static_cast<WPARAM>(index));
}

void Win32DialogHost::ComboReset(int controlId) {
    Send(controlId, CB_RESETCONTENT);
}

int Win32DialogHost::ComboGetCurSel(int controlId) {
    const LRESULT index = Send(controlId, CB_GETCURSEL);
    return index < 0 ? -1 : static_cast<int>(index);
}

void Win32DialogHost::ComboSetCurSel(int controlId, int index) {
    // An index of -1 clears the selection.
    Send(controlId, CB_SETCURSEL, static_cast<WPARAM>(index));
}

std::u16string Win32DialogHost::ComboGetItemText(int controlId, int index) {
    // The length excludes the terminator, so the buffer below is one longer. An error is negative
    // and gives an empty text, as an empty item does.
    const LRESULT length = Send(controlId, CB_GETLBTEXTLEN, static_cast<WPARAM>(index));
    if (length <= 0) {
        return {};
    }
    std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT copied = Send(controlId, CB_GETLBTEXT, static_cast<WPARAM>(index),
                                reinterpret_cast<LPARAM>(buffer.data()));
    return copied > 0 ? FromWide(buffer.data(), static_cast<std::size_t>(copied))
                      : std::u16string();
}

void Win32DialogHost::ComboSetItemData(int controlId, int index, void* data) {
    // The box stores only the pointer; the caller keeps ownership of what it points to.
    Send(controlId, CB_SETITEMDATA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(data));
}

void* Win32DialogHost::ComboGetItemData(int controlId, int index) {
    // Checked beforehand because CB_GETITEMDATA reports an error as -1, which would look like a
    // pointer that is not null.
    if (index < 0 || index >= ComboCount(controlId)) {
        return nullptr;
    }
    return reinterpret_cast<void*>(Send(controlId, CB_GETITEMDATA, static_cast<WPARAM>(index)));
}

// ---- List view ----

int Win32DialogHost::ListClientWidth(int controlId) {
    RECT client{};
    const HWND control = Control(controlId);
    if (control == nullptr || !GetClientRect(control, &client)) {
        return 0;
    }
    // The client area excludes a visible vertical scroll bar, so this is the room that the columns
    // really have.
    return client.right - client.left;
}

void Win32DialogHost::ListInsertColumn(int controlId, int column, std::u16string_view heading,
                                       int width, int format) {
    // A copy of its own, because a view need not end in NUL and pszText wants a writable pointer.
    // The list view copies the text during the call.
    std::u16string text(heading);
    LVCOLUMNW item{};
    item.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    item.fmt = format;
    item.cx = width;
    item.pszText = reinterpret_cast<wchar_t*>(text.data());
    item.iSubItem = column;
    Send(controlId, LVM_INSERTCOLUMNW, static_cast<WPARAM>(column),
         reinterpret_cast<LPARAM>(&item));
}

int Win32DialogHost::ListColumnCount(int controlId) {
    // The columns are counted in the list view's header control, as the list view has no message
    // of its own for it.
    const auto header = reinterpret_cast<HWND>(Send(controlId, LVM_GETHEADER));
    if (header == nullptr) {
        return 0;
    }
    const LRESULT count = SendMessageW(header, HDM_GETITEMCOUNT, 0, 0);
    return count < 0 ? 0 : static_cast<int>(count);
}

void Win32DialogHost::ListSetExtendedStyle(int controlId, std::uint32_t mask, std::uint32_t style) {
    // Only the bits in mask change; the others keep their present state.
    Send(controlId, LVM_SETEXTENDEDLISTVIEWSTYLE, mask, style);
}

std::uint32_t Win32DialogHost::ListGetExtendedStyle(int controlId) {
    return static_cast<std::uint32_t>(Send(controlId, LVM_GETEXTENDEDLISTVIEWSTYLE));
}

int Win32DialogHost::ListItemCount(int controlId) {
    return static_cast<int>(Send(controlId, LVM_GETITEMCOUNT));
}

int Win32DialogHost::ListInsertItem(int controlId, int index, std::u16string_view text) {
    std::u16string copy(text);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = index;
    item.pszText = reinterpret_cast<wchar_t*>(copy.data());
    const LRESULT row = Send(controlId, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    // The row may differ from the index asked for, in a sorted list for example, so callers should
    // go on with the returned one.
    return row < 0 ? -1 : static_cast<int>(row);
}

void Win32DialogHost::ListSetItemText(int controlId, int index, int column,
                                      std::u16string_view text) {
    std::u16string copy(text);
    LVITEMW item{};
    // Column 0 is the row's own text; higher numbers are its subitems.
    item.iSubItem = column;
    item.pszText = reinterpret_cast<wchar_t*>(copy.data());
    Send(controlId, LVM_SETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
}

// The message does not tell how long the full text is, so the buffer grows until the answer
// clearly fits.
std::u16string Win32DialogHost::ListGetItemText(int controlId, int index, int column) {
    std::wstring buffer(64, L'\0');
    for (;;) {
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = buffer.data();
        item.cchTextMax = static_cast<int>(buffer.size());
        const LRESULT length = Send(controlId, LVM_GETITEMTEXTW, static_cast<WPARAM>(index),
                                    reinterpret_cast<LPARAM>(&item));
        // A buffer of 64 holds 63 characters and the NUL: 62 or fewer are complete, but 63 may be
        // a cut text and are read again with 128. The search stops at 65536, where the text is
        // returned as it is.
        if (length < static_cast<LRESULT>(buffer.size()) - 1 || buffer.size() >= 65536) {
            return FromWide(buffer.data(), static_cast<std::size_t>(length > 0 ? length : 0));
        }
        buffer.assign(buffer.size() * 2, L'\0');  // it may have been cut: ask again
    }
}

void Win32DialogHost::ListSetItemData(int controlId, int index, void* data) {
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = index;
    item.lParam = reinterpret_cast<LPARAM>(data);
    Send(controlId, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

void* Win32DialogHost::ListGetItemData(int controlId, int index) {
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = index;
    // A row that does not exist gives null, the same as a row without data.
    if (!Send(controlId, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) {
        return nullptr;
    }
    return reinterpret_cast<void*>(item.lParam);
}

void Win32DialogHost::ListDeleteItem(int controlId, int index) {
    // Has to come before the deletion: afterwards the index would name the next row, and the wrong
    // tip would be removed.
    rowTips_.erase({controlId, ListGetItemData(controlId, index)});
    Send(controlId, LVM_DELETEITEM, static_cast<WPARAM>(index));
}

void Win32DialogHost::ListSetItemToolTip(int controlId, int index, std::u16string_view text) {
    // Kept by the row's data, which stays with the row as rows above it come and go.
    if (rowTips_.empty()) {
        Send(controlId, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_INFOTIP, LVS_EX_INFOTIP);
    }
    // The data is part of the key, so it must be set before the tip and be distinct for each row
    // that has its own tip. A second call for the row replaces the text.
    rowTips_[{controlId, ListGetItemData(controlId, index)}] = std::u16string(text);
}

INT_PTR Win32DialogHost::OnListInfoTip(NMHDR* header) {
    auto* tip = reinterpret_cast<NMLVGETINFOTIPW*>(header);
    const int controlId = static_cast<int>(tip->hdr.idFrom);
    const auto it = rowTips_.find({controlId, ListGetItemData(controlId, tip->iItem)});
    // FALSE leaves the tip to the list view's default.
    if (it == rowTips_.end() || tip->pszText == nullptr || tip->cchTextMax <= 0) {
        return FALSE;
    }
    const std::u16string& text = it->second;
    // One place is kept for the NUL: with cchTextMax 10 a text of 15 characters is cut to 9, and
    // the NUL goes to index 9.
    const std::size_t length = std::min(text.size(), static_cast<std::size_t>(tip->cchTextMax - 1));
    std::copy_n(Wide(text), length, tip->pszText);
    tip->pszText[length] = L'\0';
    return TRUE;
}

// The search begins after start, which is itself left out; -1 starts from the first row. The list
// view answers -1 when no row matches the flags.
int Win32DialogHost::ListNextItem(int controlId, int start, unsigned flags) {
    return static_cast<int>(
        Send(controlId, LVM_GETNEXTITEM, static_cast<WPARAM>(start), MAKELPARAM(flags, 0)));
}

// ---- Up-down control ----

void Win32DialogHost::SpinSetRange(int controlId, int minimum, int maximum) {
    // The 32-bit messages are used for range and position because the older ones carry only 16
    // bits.
    Send(controlId, UDM_SETRANGE32, static_cast<WPARAM>(minimum), static_cast<LPARAM>(maximum));
}

void Win32DialogHost::SpinSetPos(int controlId, int position) {
    Send(controlId, UDM_SETPOS32, 0, static_cast<LPARAM>(position));
}

int Win32DialogHost::SpinGetPos(int controlId) {
    return static_cast<int>(Send(controlId, UDM_GETPOS32));
}

// ---- Feedback ----

int Win32DialogHost::ShowMessageBox(std::u16string_view text, std::u16string_view caption,
                                    unsigned type) {
    const std::u16string body(text);
    const std::u16string title(caption);
    // An empty caption becomes null, for which Windows shows its own default title.
    return MessageBoxW(window_, Wide(body), caption.empty() ? nullptr : Wide(title), type);
}

void Win32DialogHost::BeginWaitCursor() {
    // Calls may nest: after two begins and one end the depth is 1 and the wait cursor stays.
    ++waitCursorDepth_;
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
}

void Win32DialogHost::EndWaitCursor() {
    // An end without a begin leaves the depth at 0, so it cannot cancel out a later begin.
    if (waitCursorDepth_ > 0) {
        --waitCursorDepth_;
    }
    if (waitCursorDepth_ == 0) {
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    }
}

void Win32DialogHost::RestoreWaitCursor() {
    // Puts the wait cursor back if something else, such as a message box, changed it during the
    // wait; the depth stays as it is.
    if (waitCursorDepth_ > 0) {
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    }
}

// ---- Timer and cross-thread wake-up ----

bool Win32DialogHost::SetTimer(unsigned timerId, unsigned periodMs) {
    // Setting an id that is already running restarts it with the new period. The global scope is
    // needed because the member hides the API function of that name.
    return window_ != nullptr && ::SetTimer(window_, timerId, periodMs, nullptr) != 0;
}

void Win32DialogHost::KillTimer(unsigned timerId) {
    if (window_ != nullptr) {
        ::KillTimer(window_, timerId);
    }
}

bool Win32DialogHost::PostNotifyMessage() {
    // May be called from any thread. The lock is held over the check and the post, so the window
    // cannot drop out as a target between them; false means that no message was posted.
    std::lock_guard<std::mutex> guard(postLock_);
    return postTarget_ != nullptr && PostMessageW(postTarget_, kAppNotifyMessage, 0, 0) != FALSE;
}

}  // namespace win32ui
