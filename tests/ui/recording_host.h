// A dialog host without a toolkit: it keeps the state of every control of the main window's
// template in memory, records message boxes, timers and posts, and lets a test deliver what a
// real host's message loop would.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ui/dialog_host.h"
#include "ui/templates.h"

class RecordingHost : public DialogHost {
public:
    struct Control {
        std::u16string text;
        bool enabled = true;
        bool visible = true;
        bool passwordStyle = false;
        char16_t passwordChar = 0;
        int textLimit = 0;
        int invalidations = 0;
        int buttonIcon = 0;
        bool checkBox = false;  // BS_AUTOCHECKBOX: a click flips `checked`
        bool checked = false;
        // Combo box.
        std::vector<std::u16string> items;
        std::vector<void*> itemData;
        int curSel = -1;
        // List view.
        std::vector<std::u16string> columns;
        std::vector<int> columnWidths;
        std::vector<int> columnFormats;
        std::vector<std::vector<std::u16string>> rows;
        std::vector<void*> rowData;
        std::uint32_t extendedStyle = 0;
        int clientWidth = 0;
        std::vector<std::u16string> rowTips;  // by row, "" for none
        int selectedRow = -1;                 // one selected row at most (LVNI_SELECTED)
        // Up-down.
        int spinMin = 0, spinMax = 100, spinPos = 0;
    };
    struct JoinCodeCall {
        std::string text;
        std::u16string name;
        std::u16string key;
    };
    struct MessageBoxCall {
        std::u16string text;
        std::u16string caption;
        unsigned type;
    };

    // The password character a fresh edit box with ES_PASSWORD has (Common Controls 6).
    static constexpr char16_t kDefaultPasswordChar = u'\u25CF';

    explicit RecordingHost(const DialogTemplate& dialog = MainDialogTemplate());

    // Connects the handler that the deliveries below call.
    void SetHandler(DialogHandler* handler) { handler_ = handler; }

    // ---- Deliveries, as a host's message loop makes them ----
    bool InitDialog();
    void Click(int controlId);  // BN_CLICKED, IDOK, IDCANCEL
    void ClickLink(int controlId);
    void Tick(unsigned timerId = kRefreshTimerId);
    // Opens the list's menu on `row` and chooses the entry `command`, as a user would: the
    // row becomes the selected one. False (nothing chosen) when the menu has no such entry or
    // it is disabled.
    bool ChooseListMenuItem(int controlId, int row, unsigned command);
    void Close();
    // Delivers every WM_APP+1 posted so far; returns how many.
    int PumpPosted();
    // Runs a child dialog (the settings box) when the window asks for one; without it the box
    // is answered with IDCANCEL at once.
    using ChildDialogRun = std::function<int(int templateId, ChildDialogHandler* handler)>;
    void OnChildDialog(ChildDialogRun run) { childDialog_ = std::move(run); }
    // Whether the host says it can draw a join code.
    void SetCanShowJoinCode(bool can) { canShowJoinCode_ = can; }
    // Runs while a message box is open (the nested modal loop).
    void OnMessageBox(std::function<void(const MessageBoxCall&)> during) {
        duringMessageBox_ = std::move(during);
    }

    // ---- What happened ----
    Control& At(int controlId);
    const std::vector<MessageBoxCall>& MessageBoxes() const { return messageBoxes_; }
    std::vector<std::u16string> MessageTexts() const;
    void ClearMessageBoxes() { messageBoxes_.clear(); }
    int Posted() const { return posted_.load(); }
    int PendingPosts() const { return pending_.load(); }
    bool TimerRunning(unsigned id) const { return timers_.count(id) != 0; }
    unsigned TimerPeriod(unsigned id) const { return timers_.at(id); }
    bool Ended() const { return ended_; }
    int EndResult() const { return endResult_; }
    int WaitCursorDepth() const { return waitDepth_; }
    int WaitCursorRestores() const { return waitRestores_; }
    int Focus() const { return focus_; }
    int AboutRuns() const { return aboutRuns_; }
    // Hidden by HideWindow (and not shown since); how often ShowWindow was called.
    bool WindowHidden() const { return windowHidden_; }
    int WindowShows() const { return windowShows_; }
    int WindowIcon() const { return windowIcon_; }
    const std::vector<std::pair<unsigned, std::u16string>>& SystemMenu() const {
        return systemMenu_;
    }
    // Items appended without a separator, after the system menu's.
    const std::vector<std::pair<unsigned, std::u16string>>& MenuItems() const { return menuItems_; }
    const std::vector<int>& ChildDialogs() const { return childDialogs_; }
    // A menu item as added, with the reason it is disabled ("" when it is enabled).
    struct MenuEntry {
        unsigned command;
        std::u16string text;
        std::u16string disabledReason;
        bool operator==(const MenuEntry&) const = default;
    };
    const std::vector<MenuEntry>& DisabledMenuItems() const { return disabledMenuItems_; }
    const std::vector<MenuEntry>& ListMenuItems(int listId = IDC_CLIENT_LIST) {
        return listMenuItems_[listId];
    }
    // Selects one row of a list view (-1: none), as a click or the arrow keys do.
    void SelectRow(int controlId, int row) { At(controlId).selectedRow = row; }
    const std::vector<JoinCodeCall>& JoinCodes() const { return joinCodes_; }
    // The cell texts of the client list.
    std::vector<std::vector<std::u16string>> Rows(int controlId = IDC_CLIENT_LIST);
    std::vector<std::u16string> ComboItems(int controlId = IDC_SHARE_FROM_COMBO);

    // ---- DialogHost ----
    NativeWindow Handle() override { return this; }
    std::u16string GetCaption() override { return caption_; }
    void SetCaption(std::u16string_view text) override { caption_ = text; }
    void SetWindowIcon(int iconResource) override { windowIcon_ = iconResource; }
    void AppendSystemMenuItem(unsigned command, std::u16string_view text) override {
        systemMenu_.emplace_back(command, std::u16string(text));
    }
    void RunAboutBox() override { ++aboutRuns_; }
    void AppendMenuItem(unsigned command, std::u16string_view text) override {
        menuItems_.emplace_back(command, std::u16string(text));
    }
    void AppendDisabledMenuItem(unsigned command, std::u16string_view text,
                                std::u16string_view reason) override {
        disabledMenuItems_.push_back({command, std::u16string(text), std::u16string(reason)});
    }
    void AppendListMenuItem(int listId, unsigned command, std::u16string_view text,
                            std::u16string_view disabledReason) override {
        At(listId);  // the list must exist
        listMenuItems_[listId].push_back(
            {command, std::u16string(text), std::u16string(disabledReason)});
    }
    int RunChildDialog(int templateId, ChildDialogHandler* handler) override;
    bool CanShowJoinCode() override { return canShowJoinCode_; }
    void RunJoinCodeBox(std::string_view joinText, std::u16string_view name,
                        std::u16string_view key) override {
        joinCodes_.push_back({std::string(joinText), std::u16string(name), std::u16string(key)});
    }
    bool GetCheck(int controlId) override { return At(controlId).checked; }
    void SetCheck(int controlId, bool checked) override { At(controlId).checked = checked; }
    void EndDialog(int result) override {
        ended_ = true;
        endResult_ = result;
    }
    bool HideWindow() override {
        windowHidden_ = true;
        return true;
    }
    void ShowWindow() override {
        windowHidden_ = false;
        ++windowShows_;
    }
    std::u16string GetText(int controlId) override { return At(controlId).text; }
    void SetText(int controlId, std::u16string_view text) override;
    void Enable(int controlId, bool enabled) override { At(controlId).enabled = enabled; }
    bool IsEnabled(int controlId) override { return At(controlId).enabled; }
    void Show(int controlId, bool visible) override { At(controlId).visible = visible; }
    bool IsVisible(int controlId) override { return At(controlId).visible; }
    void SetFocus(int controlId) override { focus_ = controlId; }
    int GetFocus() override { return focus_; }
    void Invalidate(int controlId) override { ++At(controlId).invalidations; }
    void SetButtonIcon(int controlId, int iconResource, int sizePx) override;
    void LimitText(int controlId, int maxChars) override { At(controlId).textLimit = maxChars; }
    char16_t GetPasswordChar(int controlId) override { return At(controlId).passwordChar; }
    void SetPasswordChar(int controlId, char16_t ch) override;
    bool HasPasswordStyle(int controlId) override { return At(controlId).passwordStyle; }
    int ComboCount(int controlId) override;
    int ComboAddString(int controlId, std::u16string_view text) override;
    void ComboDeleteString(int controlId, int index) override;
    void ComboReset(int controlId) override;
    int ComboGetCurSel(int controlId) override { return At(controlId).curSel; }
    void ComboSetCurSel(int controlId, int index) override;
    std::u16string ComboGetItemText(int controlId, int index) override;
    void ComboSetItemData(int controlId, int index, void* data) override;
    void* ComboGetItemData(int controlId, int index) override;
    int ListClientWidth(int controlId) override { return At(controlId).clientWidth; }
    void ListInsertColumn(int controlId, int column, std::u16string_view heading, int width,
                          int format) override;
    int ListColumnCount(int controlId) override;
    void ListSetExtendedStyle(int controlId, std::uint32_t mask, std::uint32_t style) override;
    std::uint32_t ListGetExtendedStyle(int controlId) override {
        return At(controlId).extendedStyle;
    }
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
    void SpinSetPos(int controlId, int position) override { At(controlId).spinPos = position; }
    int SpinGetPos(int controlId) override { return At(controlId).spinPos; }
    int ShowMessageBox(std::u16string_view text, std::u16string_view caption,
                       unsigned type) override;
    void BeginWaitCursor() override { ++waitDepth_; }
    void EndWaitCursor() override { --waitDepth_; }
    void RestoreWaitCursor() override { ++waitRestores_; }
    bool SetTimer(unsigned timerId, unsigned periodMs) override;
    void KillTimer(unsigned timerId) override { timers_.erase(timerId); }
    bool PostNotifyMessage() override;

    // Counts of calls by kind, for "nothing was touched" checks.
    int ListInsertions() const { return listInsertions_; }
    int ListCellWrites() const { return listCellWrites_; }

private:
    DialogHandler* handler_ = nullptr;
    std::map<int, Control> controls_;
    std::u16string caption_;
    int windowIcon_ = 0;
    std::vector<std::pair<unsigned, std::u16string>> systemMenu_;
    int aboutRuns_ = 0;
    std::vector<std::pair<unsigned, std::u16string>> menuItems_;
    std::vector<MenuEntry> disabledMenuItems_;
    std::map<int, std::vector<MenuEntry>> listMenuItems_;
    ChildDialogRun childDialog_;
    std::vector<int> childDialogs_;
    bool canShowJoinCode_ = true;
    std::vector<JoinCodeCall> joinCodes_;
    bool ended_ = false;
    bool windowHidden_ = false;
    int windowShows_ = 0;
    int endResult_ = 0;
    int focus_ = 0;
    int waitDepth_ = 0;
    int waitRestores_ = 0;
    std::map<unsigned, unsigned> timers_;
    std::vector<MessageBoxCall> messageBoxes_;
    std::function<void(const MessageBoxCall&)> duringMessageBox_;
    std::atomic<int> posted_{0};
    std::atomic<int> pending_{0};
    int listInsertions_ = 0;
    int listCellWrites_ = 0;
};
