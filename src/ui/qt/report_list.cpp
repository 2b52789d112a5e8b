/*
 * Makes a QTableWidget answer the calls of a Win32 report list, with rows and columns addressed by
 * index and -1 standing for no row. Columns have to be inserted before rows, because a row's text
 * and its item data both live in the cell of column 0. Cells of further columns come into being
 * when a text or tooltip is first set on them. Item data pointers are stored as plain numbers and
 * stay owned by the caller.
 */
#include "ui/qt/report_list.h"

#include <QHeaderView>
#include <QVariant>
#include <algorithm>

#include "ui/dialog_host.h"

namespace {
constexpr unsigned kNextSelected = 0x0002u;  // LVNI_SELECTED
// A role of its own keeps the pointer apart from the cell's text and tooltip.
constexpr int kItemDataRole = Qt::UserRole + 1;
constexpr int kFormatRight = 0x0001;   // LVCFMT_RIGHT
constexpr int kFormatCenter = 0x0002;  // LVCFMT_CENTER
}  // namespace

ReportList::ReportList(QWidget* parent) : QTableWidget(parent) {
    verticalHeader()->hide();
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setTabKeyNavigation(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // A font 16 pixels high gives rows of 20.
    const int rowHeight = fontMetrics().height() + 4;
    verticalHeader()->setMinimumSectionSize(rowHeight);
    verticalHeader()->setDefaultSectionSize(rowHeight);
}

int ReportList::ClientWidth() const {
    return contentsRect().width();
}

void ReportList::InsertColumn(int column, const QString& heading, int width, int format) {
    // Out-of-range positions move to the nearest end: with three columns, 7 appends and -1 inserts
    // at the front.
    column = std::clamp(column, 0, columnCount());
    insertColumn(column);
    auto* header = new QTableWidgetItem(heading);
    Qt::Alignment alignment = Qt::AlignLeft;
    // Just the low two bits choose the alignment; 0 and 3 both fall through to left.
    if ((format & 0x3) == kFormatRight) {
        alignment = Qt::AlignRight;
    } else if ((format & 0x3) == kFormatCenter) {
        alignment = Qt::AlignHCenter;
    }
    header->setTextAlignment(alignment | Qt::AlignVCenter);
    setHorizontalHeaderItem(column, header);
    setColumnWidth(column, width);
}

void ReportList::SetExtendedStyle(std::uint32_t mask, std::uint32_t style) {
    // With 0x21 stored, mask 0x01 and style 0 clear that one bit and leave 0x20.
    extendedStyle_ = mask == 0 ? style : ((extendedStyle_ & ~mask) | (style & mask));
    setShowGrid((extendedStyle_ & LVS_EX_GRIDLINES) != 0);
}

int ReportList::InsertItem(int index, const QString& text) {
    if (index < 0) {
        return -1;
    }
    // An index past the end appends, so callers need the returned row, not the one they passed,
    // for later calls.
    index = std::min(index, rowCount());
    insertRow(index);
    setItem(index, 0, new QTableWidgetItem(text));
    return index;
}

void ReportList::SetItemText(int index, int column, const QString& text) {
    if (index < 0 || index >= rowCount() || column < 0 || column >= columnCount()) {
        return;
    }
    if (QTableWidgetItem* cell = item(index, column)) {
        if (cell->text() != text) {
            cell->setText(text);
        }
    } else {
        setItem(index, column, new QTableWidgetItem(text));
    }
}

QString ReportList::ItemText(int index, int column) const {
    const QTableWidgetItem* cell = item(index, column);
    return cell != nullptr ? cell->text() : QString();
}

void ReportList::SetItemData(int index, void* itemData) {
    if (QTableWidgetItem* cell = item(index, 0)) {
        cell->setData(kItemDataRole, QVariant::fromValue(reinterpret_cast<quintptr>(itemData)));
    }
}

// Null means either that the row has no first cell or that no pointer was set on it.
void* ReportList::ItemData(int index) const {
    const QTableWidgetItem* cell = item(index, 0);
    if (cell == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<void*>(cell->data(kItemDataRole).value<quintptr>());
}

void ReportList::SetItemToolTip(int index, const QString& text) {
    if (index < 0 || index >= rowCount()) {
        return;
    }
    for (int column = 0; column < columnCount(); ++column) {
        QTableWidgetItem* cell = item(index, column);
        // A cell without text has no item yet, so an empty one is made to carry the tooltip.
        if (cell == nullptr) {
            cell = new QTableWidgetItem();
            setItem(index, column, cell);
        }
        cell->setToolTip(text);
    }
}

bool ReportList::DeleteItem(int index) {
    if (index < 0 || index >= rowCount()) {
        return false;
    }
    // Later rows move up by one, so indexes held for them go stale; the object behind the item
    // data is not freed.
    removeRow(index);
    return true;
}

int ReportList::NextItem(int start, unsigned flags) const {
    if ((flags & ~kNextSelected) != 0) {
        return -1;  // only "any row" and "selected rows" are asked for
    }
    // Passing each result back as the start walks the matches: with rows 1 and 3 selected, -1
    // gives 1, 1 gives 3, and 3 gives -1.
    for (int row = std::max(start + 1, 0); row < rowCount(); ++row) {
        if ((flags & kNextSelected) == 0) {
            return row;
        }
        if (selectionModel() != nullptr && selectionModel()->isRowSelected(row, rootIndex())) {
            return row;
        }
    }
    return -1;
}
