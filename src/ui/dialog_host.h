// The seam between the main window's logic and a widget toolkit.
//
// The window's logic (CQuillmoorDlg) never touches a toolkit. It works on its controls by the
// control ids of the dialog template (ui/resource_ids.h, ui/templates.h) through DialogHost,
// and a host (Qt, Win32, or a recording host in tests) calls the DialogHandler operations for
// the messages the window handles. The values passed through the seam are the Win32 values
// (message box styles and answers, notification codes, list view styles), on every host.
//
// Threads: every operation of both interfaces runs on the window's (user-interface) thread,
// except DialogHost::PostNotifyMessage, which any thread may call.
//
// How a host drives the window:
//   1. Build the dialog from its template (DialogTemplateById(IDD_QUILLMOOR_DIALOG)): every
//      control with its id, class, text, place, styles, visibility and enabled state; the
//      caption and the font. Then call DialogHandler::OnInitDialog once, before the window is
//      shown. A FALSE result means the window has set the focus itself.
//   2. Route the window's messages:
//        button clicked (BN_CLICKED), edit changed (EN_CHANGE)  -> OnCommand(id, code)
//        Enter key -> OnCommand(IDOK, BN_CLICKED); Escape key -> OnCommand(IDCANCEL, BN_CLICKED)
//        click on a SysLink (NM_CLICK)                         -> OnLinkClick(id)
//        timer tick (WM_TIMER)                                 -> OnTimer(timerId)
//        WM_APP+1 posted by PostNotifyMessage                     -> OnAppMessage()
//        close request (caption button, Alt+F4, system Close)  -> OnClose()
//        system menu command (WM_SYSCOMMAND)                   -> OnSysCommand(command); when it
//                                                                 returns false, default handling
//      Neither Enter, Escape nor a close request ends the dialog on its own: only EndDialog does.
//   3. Paint: the dialog's background and the background of static texts, read-only and
//      disabled edits in kDialogBackgroundColor, static text in kStaticTextColor (templates.h).
//   4. When EndDialog has been called, leave the modal loop and return its code. The host must
//      outlive the handler's last call; PostNotifyMessage after the window is gone is ignored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/resource_ids.h"

// Win32 values used through the seam. Platform code that includes <windows.h> includes it
// before this header; the definitions below then step aside.
#ifndef WM_APP
#define WM_APP 0x8000
#endif
#ifndef MB_OK
#define MB_OK 0x00000000u
#endif
#ifndef MB_ICONERROR
#define MB_ICONERROR 0x00000010u
#endif
#ifndef MB_ICONEXCLAMATION
#define MB_ICONEXCLAMATION 0x00000030u
#endif
#ifndef MB_ICONMASK
#define MB_ICONMASK 0x000000F0u
#endif
#ifndef BN_CLICKED
#define BN_CLICKED 0
#endif
#ifndef EN_CHANGE
#define EN_CHANGE 0x0300
#endif
#ifndef LVCFMT_LEFT
#define LVCFMT_LEFT 0x0000
#endif
#ifndef LVS_EX_GRIDLINES
#define LVS_EX_GRIDLINES 0x00000001u
#endif
#ifndef LVS_EX_FULLROWSELECT
#define LVS_EX_FULLROWSELECT 0x00000020u
#endif
#ifndef LVNI_ALL
#define LVNI_ALL 0x0000u
#endif
#ifndef LVNI_SELECTED
#define LVNI_SELECTED 0x0002u
#endif
#ifndef MB_ICONINFORMATION
#define MB_ICONINFORMATION 0x00000040u
#endif

// The private message that tells the window to drain its notification queue.
inline constexpr unsigned kAppNotifyMessage = WM_APP + 1;  // 0x8001
// The window's one timer: refreshes the client rows.
inline constexpr unsigned kRefreshTimerId = 100;
inline constexpr unsigned kRefreshTimerPeriodMs = 500;

// The toolkit's handle of the window, passed unchanged to the system (owner of the shell's and
// the ad prompt's windows). HWND on Windows, a QWidget* in the Qt host, anything in tests.
using NativeWindow = void*;

// What the host calls. Implemented by CQuillmoorDlg.
class DialogHandler {
public:
    virtual ~DialogHandler() = default;

    // The controls exist; initialise them. True lets the host put the focus on the first
    // tab stop; false means the handler has placed the focus itself.
    virtual bool OnInitDialog() = 0;
    // A command from a control (BN_CLICKED, EN_CHANGE, ...) or the keyboard (IDOK, IDCANCEL).
    virtual void OnCommand(int controlId, int notifyCode) = 0;
    // NM_CLICK from a SysLink control. The host sets the notification's result to 0.
    virtual void OnLinkClick(int controlId) = 0;
    virtual void OnTimer(unsigned timerId) = 0;
    // WM_APP+1, posted through DialogHost::PostNotifyMessage.
    virtual void OnAppMessage() = 0;
    // WM_CLOSE.
    virtual void OnClose() = 0;
    // WM_SYSCOMMAND; false leaves the command to the host's default handling.
    virtual bool OnSysCommand(unsigned command) = 0;
};

class DialogHost;

// A box the window runs over itself from a template of its own (the settings box). Its host
// is made for the run and handed over before OnInitDialog.
class ChildDialogHandler : public DialogHandler {
public:
    // The box's host while it runs; null once it has ended.
    virtual void SetHost(DialogHost* host) = 0;
};

// What the window does to itself and its controls. Implemented by each toolkit host.
class DialogHost {
public:
    virtual ~DialogHost() = default;

    // ---- The window itself ----
    virtual NativeWindow Handle() = 0;
    virtual std::u16string GetCaption() = 0;
    virtual void SetCaption(std::u16string_view text) = 0;
    // Sets the icon resource as both the big and the small window icon.
    virtual void SetWindowIcon(int iconResource) = 0;
    // Appends a separator and then the item to the window's system menu.
    virtual void AppendSystemMenuItem(unsigned command, std::u16string_view text) = 0;
    // Runs the About box (template IDD_ABOUTBOX) modally, owned by this window.
    virtual void RunAboutBox() = 0;
    // Appends an item to the window's system menu after the last one, without a separator.
    virtual void AppendMenuItem(unsigned command, std::u16string_view text) = 0;
    // Appends an item that cannot be used here to the window's menu, disabled, with the reason
    // beside it.
    virtual void AppendDisabledMenuItem(unsigned command, std::u16string_view text,
                                        std::u16string_view reason) = 0;
    // Adds an item to a list view's own menu, opened on a row with the right mouse button, the
    // context-menu key or Shift+F10. Choosing it selects that row (alone) and calls
    // OnSysCommand(command). A non-empty `disabledReason`: the item is disabled, with the
    // reason beside it.
    virtual void AppendListMenuItem(int listId, unsigned command, std::u16string_view text,
                                    std::u16string_view disabledReason) = 0;
    // Runs a box of another template (IDD_SETTINGS) modally, owned by this window, in a host
    // of its own that `handler` is given for the run. Returns the box's EndDialog result, or
    // -1 when it could not be made.
    virtual int RunChildDialog(int templateId, ChildDialogHandler* handler) = 0;
    // Whether this host can draw a join code (a QR code needs a library not every build has).
    virtual bool CanShowJoinCode() = 0;
    // Runs the join code box modally, owned by this window: the QR code of `joinText` (UTF-8)
    // and under it the network's name and key.
    virtual void RunJoinCodeBox(std::string_view joinText, std::u16string_view name,
                                std::u16string_view key) = 0;
    // Ends the modal loop; the host's run returns `result`.
    virtual void EndDialog(int result) = 0;
    // Hides the window without ending its run (while an icon in the notification area stands
    // for it); false when the host cannot, and the window stays as it was.
    virtual bool HideWindow() { return false; }
    // Shows the window again (hidden or not) and brings it to the front.
    virtual void ShowWindow() {}

    // ---- Any control ----
    // The control's text: an edit's contents, a static's or button's text, a link's markup.
    virtual std::u16string GetText(int controlId) = 0;
    virtual void SetText(int controlId, std::u16string_view text) = 0;
    virtual void Enable(int controlId, bool enabled) = 0;
    virtual bool IsEnabled(int controlId) = 0;
    virtual void Show(int controlId, bool visible) = 0;
    virtual bool IsVisible(int controlId) = 0;
    virtual void SetFocus(int controlId) = 0;
    // The control with the keyboard focus, or 0 when none of the window's controls has it.
    virtual int GetFocus() = 0;
    // Redraws the whole control at once, background included.
    virtual void Invalidate(int controlId) = 0;
    // Puts an icon resource, loaded at sizePx x sizePx, on a BS_ICON button.
    virtual void SetButtonIcon(int controlId, int iconResource, int sizePx) = 0;

    // ---- Edit boxes ----
    // Limits what the user can type to maxChars UTF-16 code units (EM_LIMITTEXT).
    virtual void LimitText(int controlId, int maxChars) = 0;
    // EM_GETPASSWORDCHAR: the masking character, 0 when the text shows in clear.
    virtual char16_t GetPasswordChar(int controlId) = 0;
    // EM_SETPASSWORDCHAR: a non-zero character masks the text and sets ES_PASSWORD;
    // 0 shows the text in clear and clears ES_PASSWORD.
    virtual void SetPasswordChar(int controlId, char16_t ch) = 0;
    // Whether the edit box has the ES_PASSWORD style now.
    virtual bool HasPasswordStyle(int controlId) = 0;

    // ---- Check boxes (BS_AUTOCHECKBOX) ----
    virtual bool GetCheck(int controlId) = 0;
    virtual void SetCheck(int controlId, bool checked) = 0;

    // ---- Combo box (drop-down list, not sorted) ----
    virtual int ComboCount(int controlId) = 0;
    // Appends an item; returns its index, or -1 when it could not be added.
    virtual int ComboAddString(int controlId, std::u16string_view text) = 0;
    virtual void ComboDeleteString(int controlId, int index) = 0;
    virtual void ComboReset(int controlId) = 0;
    // The selected index, or -1 when nothing is selected.
    virtual int ComboGetCurSel(int controlId) = 0;
    // Selects an item; -1 clears the selection.
    virtual void ComboSetCurSel(int controlId, int index) = 0;
    virtual std::u16string ComboGetItemText(int controlId, int index) = 0;
    virtual void ComboSetItemData(int controlId, int index, void* data) = 0;
    // The item's data, or null for an item without data or an index out of range.
    virtual void* ComboGetItemData(int controlId, int index) = 0;

    // ---- List view (report view, not sorted) ----
    // Width of the client area in pixels (right - left of the client rectangle).
    virtual int ListClientWidth(int controlId) = 0;
    // Inserts a column with a heading, a width in pixels and a format (LVCFMT_LEFT).
    virtual void ListInsertColumn(int controlId, int column, std::u16string_view heading, int width,
                                  int format) = 0;
    virtual int ListColumnCount(int controlId) = 0;
    // LVM_SETEXTENDEDLISTVIEWSTYLE: a mask of 0 means every bit of `style` is taken as given.
    virtual void ListSetExtendedStyle(int controlId, std::uint32_t mask, std::uint32_t style) = 0;
    virtual std::uint32_t ListGetExtendedStyle(int controlId) = 0;
    virtual int ListItemCount(int controlId) = 0;
    // Inserts a row at `index` with its column-0 text; returns the row's index or -1.
    virtual int ListInsertItem(int controlId, int index, std::u16string_view text) = 0;
    virtual void ListSetItemText(int controlId, int index, int column,
                                 std::u16string_view text) = 0;
    virtual std::u16string ListGetItemText(int controlId, int index, int column) = 0;
    virtual void ListSetItemData(int controlId, int index, void* data) = 0;
    virtual void* ListGetItemData(int controlId, int index) = 0;
    virtual void ListDeleteItem(int controlId, int index) = 0;
    // LVM_GETNEXTITEM: the next row after `start` (-1: from the first) matching `flags`
    // (LVNI_ALL: any row), or -1 when there is none.
    virtual int ListNextItem(int controlId, int start, unsigned flags) = 0;
    // The text shown while the pointer rests on a row ("" for none); ignored by a host
    // without tooltips.
    virtual void ListSetItemToolTip(int /*controlId*/, int /*index*/,
                                    std::u16string_view /*text*/) {}

    // ---- Up-down control ----
    virtual void SpinSetRange(int controlId, int minimum, int maximum) = 0;
    virtual void SpinSetPos(int controlId, int position) = 0;
    virtual int SpinGetPos(int controlId) = 0;

    // ---- Feedback ----
    // A message box owned by the window. An empty caption means the system's default caption
    // (no caption of the program's own). `type` carries MB_* buttons and icon. Runs a nested
    // modal loop that goes on delivering posted messages and timer ticks to the handler.
    // Returns the button pressed (IDOK for a box with one OK button).
    virtual int ShowMessageBox(std::u16string_view text, std::u16string_view caption,
                               unsigned type) = 0;
    // The wait (hourglass) cursor over the window: Begin shows it until the matching End;
    // Restore shows it again after something (a message box) has changed the cursor.
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;
    virtual void RestoreWaitCursor() = 0;

    // ---- Timer and cross-thread wake-up ----
    // Starts (or restarts) a timer whose ticks arrive as DialogHandler::OnTimer(timerId).
    virtual bool SetTimer(unsigned timerId, unsigned periodMs) = 0;
    virtual void KillTimer(unsigned timerId) = 0;
    // Posts WM_APP+1 (both parameters 0) to the window; it arrives later on the window's
    // thread as DialogHandler::OnAppMessage. Safe from any thread; never blocks; returns false
    // when the message could not be posted (for example, the window is gone).
    virtual bool PostNotifyMessage() = 0;
};
