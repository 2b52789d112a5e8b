/*
 * Builds a map of control state from a dialog template; the text, combo and list calls reach it
 * through At, so an id the template lacks throws instead of passing unnoticed. Events go the other
 * way: Click, Tick, Close and PumpPosted call the handler directly on the caller's thread, so
 * SetHandler must come first. Posting only raises counters, and the handler learns of a post when
 * PumpPosted runs. Combo entries and list rows live in parallel vectors that each insertion and
 * deletion must keep in step, along with the selected index.
 */
#include "recording_host.h"

#include <stdexcept>

RecordingHost::RecordingHost(const DialogTemplate& dialog) : caption_(dialog.caption) {
    for (const ControlTemplate& t : dialog.controls) {
        // Labels share this id, so a map keyed by id could not tell them apart.
        if (t.id == IDC_STATIC) {
            continue;
        }
        Control c;
        c.text = t.text;
        c.enabled = t.enabled;
        c.visible = t.visible;
        // The style bit decides both fields: a password edit starts with kDefaultPasswordChar,
        // another control reports 0.
        c.passwordStyle = (t.style & dlgstyle::kEsPassword) != 0;
        c.passwordChar = c.passwordStyle ? kDefaultPasswordChar : 0;
        c.checkBox = t.kind == ControlKind::CheckBox;
        if (t.kind == ControlKind::ListView) {
            c.clientWidth = 340;  // 227 dialog units at 96 DPI, minus the border
        }
        // If an id occurred twice, emplace would keep the first control and drop the later one.
        controls_.emplace(t.id, std::move(c));
    }
}

bool RecordingHost::InitDialog() {
    return handler_->OnInitDialog();
}

// The check box flips before OnCommand, so the handler already reads the new state through
// GetCheck. An id without a control still reaches the handler, which lets a test send IDCANCEL.
// Enabled and visible are not consulted.
void RecordingHost::Click(int controlId) {
    const auto control = controls_.find(controlId);
    if (control != controls_.end() && control->second.checkBox) {
        control->second.checked = !control->second.checked;
    }
    handler_->OnCommand(controlId, BN_CLICKED);
}

void RecordingHost::ClickLink(int controlId) {
    handler_->OnLinkClick(controlId);
}

void RecordingHost::Tick(unsigned timerId) {
    handler_->OnTimer(timerId);
}

void RecordingHost::Close() {
    handler_->OnClose();
}

int RecordingHost::PumpPosted() {
    int delivered = 0;
    while (pending_.load() > 0) {
        // The count drops before the handler runs and is read again each round, so a post made
        // inside OnAppMessage is delivered by this same call: with 2 pending and a handler that
        // posts once more, 3 are delivered. Other threads may post meanwhile, but only one may
        // pump, because the test and the decrement are separate steps.
        pending_.fetch_sub(1);
        handler_->OnAppMessage();
        ++delivered;
    }
    return delivered;
}

int RecordingHost::RunChildDialog(int templateId, ChildDialogHandler* handler) {
    // Recorded first, so the callback already finds its own id in ChildDialogs.
    childDialogs_.push_back(templateId);
    return childDialog_ ? childDialog_(templateId, handler) : IDCANCEL;
}

// The reference stays valid for the host's lifetime, since controls are added only in the
// constructor and a map does not move its elements.
RecordingHost::Control& RecordingHost::At(int controlId) {
    auto it = controls_.find(controlId);
    if (it == controls_.end()) {
        throw std::out_of_range("no control with id " + std::to_string(controlId));
    }
    return it->second;
}

std::vector<std::u16string> RecordingHost::MessageTexts() const {
    std::vector<std::u16string> texts;
    for (const MessageBoxCall& call : messageBoxes_) {
        texts.push_back(call.text);
    }
    return texts;
}

std::vector<std::vector<std::u16string>> RecordingHost::Rows(int controlId) {
    return At(controlId).rows;
}

std::vector<std::u16string> RecordingHost::ComboItems(int controlId) {
    return At(controlId).items;
}

void RecordingHost::SetText(int controlId, std::u16string_view text) {
    At(controlId).text = text;
}

void RecordingHost::SetButtonIcon(int controlId, int iconResource, int sizePx) {
    if (sizePx != 16) {
        throw std::invalid_argument("unexpected icon size");
    }
    At(controlId).buttonIcon = iconResource;
}

// Zero means plain text and also clears the style; another character sets it, even on a control
// that began without it.
void RecordingHost::SetPasswordChar(int controlId, char16_t ch) {
    Control& c = At(controlId);
    c.passwordChar = ch;
    c.passwordStyle = ch != 0;
}

int RecordingHost::ComboCount(int controlId) {
    return static_cast<int>(At(controlId).items.size());
}

int RecordingHost::ComboAddString(int controlId, std::u16string_view text) {
    Control& c = At(controlId);
    c.items.emplace_back(text);
    // Each text gets a data slot, so one index serves both vectors.
    c.itemData.push_back(nullptr);
    return static_cast<int>(c.items.size()) - 1;
}

void RecordingHost::ComboDeleteString(int controlId, int index) {
    Control& c = At(controlId);
    if (index < 0 || index >= static_cast<int>(c.items.size())) {
        return;
    }
    c.items.erase(c.items.begin() + index);
    c.itemData.erase(c.itemData.begin() + index);
    // The same entry stays selected when an earlier one goes: with curSel 3, deleting 1 gives 2,
    // deleting 3 gives -1, and deleting 5 changes nothing.
    if (c.curSel == index) {
        c.curSel = -1;
    } else if (c.curSel > index) {
        --c.curSel;
    }
}

void RecordingHost::ComboReset(int controlId) {
    Control& c = At(controlId);
    c.items.clear();
    c.itemData.clear();
    c.curSel = -1;
}

void RecordingHost::ComboSetCurSel(int controlId, int index) {
    Control& c = At(controlId);
    c.curSel = (index >= 0 && index < static_cast<int>(c.items.size())) ? index : -1;
}

std::u16string RecordingHost::ComboGetItemText(int controlId, int index) {
    Control& c = At(controlId);
    return (index >= 0 && index < static_cast<int>(c.items.size())) ? c.items[index]
                                                                    : std::u16string();
}

void RecordingHost::ComboSetItemData(int controlId, int index, void* data) {
    Control& c = At(controlId);
    if (index >= 0 && index < static_cast<int>(c.itemData.size())) {
        c.itemData[index] = data;
    }
}

void* RecordingHost::ComboGetItemData(int controlId, int index) {
    Control& c = At(controlId);
    // Null means either a bad index or an entry whose data was never set.
    return (index >= 0 && index < static_cast<int>(c.itemData.size())) ? c.itemData[index]
                                                                       : nullptr;
}

void RecordingHost::ListInsertColumn(int controlId, int column, std::u16string_view heading,
                                     int width, int format) {
    Control& c = At(controlId);
    // A negative column becomes a huge unsigned value, so the one test below refuses it along with
    // gaps: with 2 columns, 0 to 2 are accepted and 3 throws.
    const auto at = static_cast<std::size_t>(column);
    if (at > c.columns.size()) {
        throw std::invalid_argument("column out of order");
    }
    c.columns.insert(c.columns.begin() + column, std::u16string(heading));
    c.columnWidths.insert(c.columnWidths.begin() + column, width);
    c.columnFormats.insert(c.columnFormats.begin() + column, format);
}

int RecordingHost::ListColumnCount(int controlId) {
    return static_cast<int>(At(controlId).columns.size());
}

void RecordingHost::ListSetExtendedStyle(int controlId, std::uint32_t mask, std::uint32_t style) {
    Control& c = At(controlId);
    // A zero mask replaces the whole style. Otherwise only masked bits change: 0x21 with mask 0x01
    // and style 0x10 becomes 0x20, as 0x10 lies outside the mask.
    if (mask == 0) {
        c.extendedStyle = style;
    } else {
        c.extendedStyle = (c.extendedStyle & ~mask) | (style & mask);
    }
}

int RecordingHost::ListItemCount(int controlId) {
    return static_cast<int>(At(controlId).rows.size());
}

int RecordingHost::ListInsertItem(int controlId, int index, std::u16string_view text) {
    Control& c = At(controlId);
    // Counted before the index is checked, so a refused insertion counts as well.
    ++listInsertions_;
    if (index < 0) {
        return -1;
    }
    // An index past the end appends, and the caller gets the real position: 99 on a list of 3 rows
    // returns 3.
    const std::size_t at = std::min(static_cast<std::size_t>(index), c.rows.size());
    // rowTips may be shorter than rows, as it grows only when a tip is set; beyond its end there
    // is nothing to shift.
    if (at < c.rowTips.size()) {
        c.rowTips.insert(c.rowTips.begin() + static_cast<std::ptrdiff_t>(at), std::u16string());
    }
    // At least one cell, because the next line writes cell 0 even when the list has no columns.
    std::vector<std::u16string> row(std::max<std::size_t>(c.columns.size(), 1));
    row[0] = text;
    c.rows.insert(c.rows.begin() + static_cast<std::ptrdiff_t>(at), std::move(row));
    c.rowData.insert(c.rowData.begin() + static_cast<std::ptrdiff_t>(at), nullptr);
    // Comparing as int keeps -1 (no selection) below any position. With row 2 selected, inserting
    // at 2 moves it to 3, and inserting at 3 leaves it.
    if (c.selectedRow >= static_cast<int>(at)) {
        ++c.selectedRow;
    }
    return static_cast<int>(at);
}

void RecordingHost::ListSetItemText(int controlId, int index, int column,
                                    std::u16string_view text) {
    Control& c = At(controlId);
    ++listCellWrites_;
    if (index < 0 || index >= static_cast<int>(c.rows.size()) || column < 0) {
        return;
    }
    auto& row = c.rows[index];
    // A column beyond the row's end widens that row alone, with empty cells between.
    if (static_cast<std::size_t>(column) >= row.size()) {
        row.resize(column + 1);
    }
    row[column] = text;
}

std::u16string RecordingHost::ListGetItemText(int controlId, int index, int column) {
    Control& c = At(controlId);
    if (index < 0 || index >= static_cast<int>(c.rows.size()) || column < 0 ||
        static_cast<std::size_t>(column) >= c.rows[index].size()) {
        return {};
    }
    return c.rows[index][column];
}

void RecordingHost::ListSetItemData(int controlId, int index, void* data) {
    Control& c = At(controlId);
    if (index >= 0 && index < static_cast<int>(c.rowData.size())) {
        c.rowData[index] = data;
    }
}

void* RecordingHost::ListGetItemData(int controlId, int index) {
    Control& c = At(controlId);
    return (index >= 0 && index < static_cast<int>(c.rowData.size())) ? c.rowData[index] : nullptr;
}

void RecordingHost::ListDeleteItem(int controlId, int index) {
    Control& c = At(controlId);
    if (index >= 0 && index < static_cast<int>(c.rows.size())) {
        c.rows.erase(c.rows.begin() + index);
        c.rowData.erase(c.rowData.begin() + index);
        if (index < static_cast<int>(c.rowTips.size())) {
            c.rowTips.erase(c.rowTips.begin() + index);
        }
        if (c.selectedRow == index) {
            c.selectedRow = -1;
        } else if (c.selectedRow > index) {
            --c.selectedRow;
        }
    }
}

bool RecordingHost::ChooseListMenuItem(int controlId, int row, unsigned command) {
    Control& c = At(controlId);
    bool usable = false;
    for (const MenuEntry& entry : listMenuItems_[controlId]) {
        usable = usable || (entry.command == command && entry.disabledReason.empty());
    }
    // All conditions are tested before anything changes, so a refused choice leaves the selection
    // alone.
    if (!usable || row < 0 || row >= static_cast<int>(c.rows.size()) || handler_ == nullptr) {
        return false;
    }
    // Selected before the command is delivered, so a handler asking ListNextItem for the selected
    // row gets this one.
    c.selectedRow = row;
    handler_->OnSysCommand(command);
    return true;
}

void RecordingHost::ListSetItemToolTip(int controlId, int index, std::u16string_view text) {
    Control& c = At(controlId);
    if (index < 0 || index >= static_cast<int>(c.rows.size())) {
        return;
    }
    // Brings the tips up to one per row; rows that had none get an empty one.
    c.rowTips.resize(c.rows.size());
    c.rowTips[static_cast<std::size_t>(index)] = text;
}

int RecordingHost::ListNextItem(int controlId, int start, unsigned flags) {
    // The search begins after start: with row 2 selected, -1 finds 2 and 2 finds nothing. The
    // count check covers a row that SelectRow set beyond the end.
    if (flags == LVNI_SELECTED) {
        const int selected = At(controlId).selectedRow;
        return selected > start && selected < ListItemCount(controlId) ? selected : -1;
    }
    if (flags != LVNI_ALL) {
        throw std::invalid_argument("only LVNI_ALL and LVNI_SELECTED are modelled");
    }
    const int next = start < 0 ? 0 : start + 1;
    return next < ListItemCount(controlId) ? next : -1;
}

void RecordingHost::SpinSetRange(int controlId, int minimum, int maximum) {
    Control& c = At(controlId);
    c.spinMin = minimum;
    c.spinMax = maximum;
}

int RecordingHost::ShowMessageBox(std::u16string_view text, std::u16string_view caption,
                                  unsigned type) {
    // Stored before the callback runs, so MessageBoxes already includes the open box.
    messageBoxes_.push_back(MessageBoxCall{std::u16string(text), std::u16string(caption), type});
    if (duringMessageBox_) {
        duringMessageBox_(messageBoxes_.back());
    }
    return IDOK;
}

bool RecordingHost::SetTimer(unsigned timerId, unsigned periodMs) {
    // Only the period is kept, and a second call replaces it. No time passes here; Tick delivers
    // whether or not the timer is set.
    timers_[timerId] = periodMs;
    return true;
}

bool RecordingHost::PostNotifyMessage() {
    // posted_ is a running total, while PumpPosted lowers pending_.
    posted_.fetch_add(1);
    pending_.fetch_add(1);
    return true;
}
