// The Win32 host of the main window: a modal dialog built at run time from the shared template
// data, whose messages go to the window's logic (a DialogHandler) and whose controls the logic
// works on through DialogHost. No framework: the dialog manager of Windows does the rest.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ui/dialog_host.h"
#include "ui/event_log_follower.h"
#include "ui/templates.h"

namespace win32ui {

class Win32DialogHost final : public DialogHost {
public:
    // `instance` holds the icons, the string table and the manifest. `templateId` names the
    // dialog: the main window (with its colours) or a box it runs (IDD_SETTINGS).
    explicit Win32DialogHost(HINSTANCE instance, int templateId = IDD_QUILLMOOR_DIALOG);
    ~Win32DialogHost() override;
    Win32DialogHost(const Win32DialogHost&) = delete;
    Win32DialogHost& operator=(const Win32DialogHost&) = delete;

    // Runs the dialog modally with `handler`, owned by `owner` (may be null). Returns the EndDialog
    // result, or -1 when the dialog could not be created.
    INT_PTR RunModal(DialogHandler* handler, HWND owner = nullptr);

    // True from the end of the window's initialisation until the dialog is gone.
    bool Initialised() const { return initialised_; }

    // A timer of the host's own: its ticks go to `tick` rather than to the handler. Started
    // when the dialog window exists, before the window's initialisation; ends with it.
    using TimerHook = std::function<void(HWND dialog)>;
    void AddTimerHook(unsigned timerId, unsigned periodMs, TimerHook tick);

    // The lines the system menu's "Event log..." entry shows; without a source there is no
    // entry. Set before RunModal: the entry follows the window's own.
    void SetEventLogSource(EventLogFollower::Source source) { eventLogSource_ = std::move(source); }
    // Runs the "Event log" box over the window.
    void RunEventLog();

    // ---- DialogHost ----
    NativeWindow Handle() override;
    std::u16string GetCaption() override;
    void SetCaption(std::u16string_view text) override;
    void SetWindowIcon(int iconResource) override;
    void AppendSystemMenuItem(unsigned command, std::u16string_view text) override;
    void RunAboutBox() override;
    void AppendMenuItem(unsigned command, std::u16string_view text) override;
    void AppendDisabledMenuItem(unsigned command, std::u16string_view text,
                                std::u16string_view reason) override;
    void AppendListMenuItem(int listId, unsigned command, std::u16string_view text,
                            std::u16string_view disabledReason) override;
    // The box runs in a Win32DialogHost of its own, owned by this window.
    int RunChildDialog(int templateId, ChildDialogHandler* handler) override;
    // No QR library is built for Windows: the menu has no join code there.
    bool CanShowJoinCode() override { return false; }
    void RunJoinCodeBox(std::string_view, std::u16string_view, std::u16string_view) override {}
    bool GetCheck(int controlId) override;
    void SetCheck(int controlId, bool checked) override;
    void EndDialog(int result) override;
    // The dialog hidden while its modal run goes on (its icon in the notification area
    // brings it back); false before it exists and after it has gone.
    bool HideWindow() override;
    void ShowWindow() override;

    std::u16string GetText(int controlId) override;
    void SetText(int controlId, std::u16string_view text) override;
    void Enable(int controlId, bool enabled) override;
    bool IsEnabled(int controlId) override;
    void Show(int controlId, bool visible) override;
    bool IsVisible(int controlId) override;
    void SetFocus(int controlId) override;
    int GetFocus() override;
    void Invalidate(int controlId) override;
    void SetButtonIcon(int controlId, int iconResource, int sizePx) override;

    void LimitText(int controlId, int maxChars) override;
    char16_t GetPasswordChar(int controlId) override;
    void SetPasswordChar(int controlId, char16_t ch) override;
    bool HasPasswordStyle(int controlId) override;

    int ComboCount(int controlId) override;
    int ComboAddString(int controlId, std::u16string_view text) override;
    void ComboDeleteString(int controlId, int index) override;
    void ComboReset(int controlId) override;
    int ComboGetCurSel(int controlId) override;
    void ComboSetCurSel(int controlId, int index) override;
    std::u16string ComboGetItemText(int controlId, int index) override;
    void ComboSetItemData(int controlId, int index, void* data) override;
    void* ComboGetItemData(int controlId, int index) override;

    int ListClientWidth(int controlId) override;
    void ListInsertColumn(int controlId, int column, std::u16string_view heading, int width,
                          int format) override;
    int ListColumnCount(int controlId) override;
    void ListSetExtendedStyle(int controlId, std::uint32_t mask, std::uint32_t style) override;
    std::uint32_t ListGetExtendedStyle(int controlId) override;
    int ListItemCount(int controlId) override;
    int ListInsertItem(int controlId, int index, std::u16string_view text) override;
    void ListSetItemText(int controlId, int index, int column, std::u16string_view text) override;
    std::u16string ListGetItemText(int controlId, int index, int column) override;
    void ListSetItemData(int controlId, int index, void* data) override;
    void* ListGetItemData(int controlId, int index) override;
    void ListDeleteItem(int controlId, int index) override;
    // Shown as the row's info tip (LVS_EX_INFOTIP).
    void ListSetItemToolTip(int controlId, int index, std::u16string_view text) override;
    int ListNextItem(int controlId, int start, unsigned flags) override;

    void SpinSetRange(int controlId, int minimum, int maximum) override;
    void SpinSetPos(int controlId, int position) override;
    int SpinGetPos(int controlId) override;

    int ShowMessageBox(std::u16string_view text, std::u16string_view caption,
                       unsigned type) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    void RestoreWaitCursor() override;

    bool SetTimer(unsigned timerId, unsigned periodMs) override;
    void KillTimer(unsigned timerId) override;
    bool PostNotifyMessage() override;

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnInitDialog();
    void AnnotateForAccessibility();
    INT_PTR OnNotify(const NMHDR* header);
    // LVN_GETINFOTIPW: the row's tooltip, when one was set.
    INT_PTR OnListInfoTip(NMHDR* header);
    // A list's own menu, on the row under the pointer or (from the keyboard) the focused row.
    INT_PTR OnContextMenu(HWND control, LPARAM screenPoint);
    INT_PTR OnPaint();
    INT_PTR OnEraseBackground(HDC dc);
    INT_PTR OnControlColorStatic(HDC dc);
    // Sets the message's result for the messages whose dialog procedure result is only a
    // "handled" flag.
    INT_PTR Result(LRESULT value);
    HWND Control(int controlId) const;
    LRESULT Send(int controlId, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

    struct Hook {
        unsigned periodMs;
        TimerHook tick;
    };

    HINSTANCE instance_;
    bool mainWindow_;  // the main window's colours and annotations
    std::vector<std::uint32_t> template_;
    DialogHandler* handler_ = nullptr;
    HWND window_ = nullptr;
    std::mutex postLock_;  // guards postTarget_ against PostNotifyMessage from other threads
    HWND postTarget_ = nullptr;
    HBRUSH backgroundBrush_ = nullptr;
    HICON icon_ = nullptr;       // the window icon, drawn when minimised
    HICON smallIcon_ = nullptr;  // shared resources: never destroyed
    int waitCursorDepth_ = 0;
    bool initialised_ = false;
    std::map<unsigned, Hook> hooks_;
    EventLogFollower::Source eventLogSource_;
    struct ListMenuItem {
        unsigned command;
        std::u16string text;  // with the reason after a tab when disabled
        bool enabled;
    };
    std::map<int, std::vector<ListMenuItem>> listMenus_;
    std::map<std::pair<int, void*>, std::u16string> rowTips_;  // by list and row data
};

// Places a dialog in the middle of its owner, or of the screen's work area without one.
void CenterWindow(HWND window);

// Runs the About box (template IDD_ABOUTBOX) modally, owned by `owner`.
void RunAboutBox(HINSTANCE instance, HWND owner);

}  // namespace win32ui
