// The Qt host of the main window (and of the About box): builds the dialog of a template as
// Qt widgets and drives a DialogHandler as the Win32 dialog manager would (see
// ui/dialog_host.h). Needs a QApplication (QtApplication) on the calling thread.
//
// Run a window:
//   QtDialogHost host;
//   window.SetHost(&host);
//   int result = host.RunModal(&window);   // builds, OnInitDialog, shows, runs until EndDialog
// Tests may split RunModal into Create + Show and drive the widgets themselves.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/dialog_host.h"

class QWidget;

class QtDialogHost : public DialogHost {
public:
    QtDialogHost();
    ~QtDialogHost() override;
    QtDialogHost(const QtDialogHost&) = delete;
    QtDialogHost& operator=(const QtDialogHost&) = delete;

    // Builds the dialog of `templateId` and calls the handler's OnInitDialog; false for an
    // unknown template or a host that already has a dialog.
    bool Create(DialogHandler* handler, int templateId = IDD_QUILLMOOR_DIALOG);
    // Shows the created dialog and gives it the focus (without a modal loop).
    void Show();
    // Shows the created dialog and runs its modal loop until EndDialog; returns its result.
    int Exec();
    // Create + Exec; -1 when the dialog cannot be created.
    int RunModal(DialogHandler* handler, int templateId = IDD_QUILLMOOR_DIALOG);
    bool Ended() const;
    int Result() const;

    // The lines the context menu's "Event log..." entry shows; without a source there is no
    // such entry.
    void SetEventLogSource(std::function<std::vector<std::u16string>()> source);

    // The dialog's widget and its controls' widgets (null when there is none).
    QWidget* DialogWidget() const;
    QWidget* ControlWidget(int controlId) const;
    // Opens the context menu as the context-menu key does.
    void OpenContextMenu();
    // Runs the "Event log..." window modally.
    void RunEventLog();
    // Closes every window shown over the dialog (message boxes, prompts, menus, the About
    // box), as if dismissed, so that ending the dialog is not held up by them.
    void CloseWindowsAbove();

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
    // The box runs in a QtDialogHost of its own whose dialog this window owns.
    int RunChildDialog(int templateId, ChildDialogHandler* handler) override;
    bool CanShowJoinCode() override { return true; }
    void RunJoinCodeBox(std::string_view joinText, std::u16string_view name,
                        std::u16string_view key) override;
    bool GetCheck(int controlId) override;
    void SetCheck(int controlId, bool checked) override;
    void EndDialog(int result) override;
    // The dialog is hidden, its run going on, until ShowWindow or EndDialog.
    bool HideWindow() override;
    void ShowWindow() override;
    std::u16string GetText(int controlId) override;
    void SetText(int controlId, std::u16string_view text) override;
    void Enable(int controlId, bool enabled) override;
    bool IsEnabled(int controlId) override;
    // The control's own visible flag (WS_VISIBLE), also while the dialog is not shown.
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
    int ListNextItem(int controlId, int start, unsigned flags) override;
    void ListSetItemToolTip(int controlId, int index, std::u16string_view text) override;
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
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
