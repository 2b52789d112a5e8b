// A list view in report view: rows of text cells under column headings, each row carrying one
// pointer of item data, as SysListView32 with LVS_REPORT works. No sorting, no editing.
#pragma once

#include <QTableWidget>
#include <cstdint>

class ReportList : public QTableWidget {
    Q_OBJECT

public:
    explicit ReportList(QWidget* parent = nullptr);

    // The width of the client area in pixels (inside the border).
    int ClientWidth() const;
    void InsertColumn(int column, const QString& heading, int width, int format);
    // Extended style bits; a mask of 0 takes every bit of `style` as given.
    void SetExtendedStyle(std::uint32_t mask, std::uint32_t style);
    std::uint32_t ExtendedStyle() const { return extendedStyle_; }

    int InsertItem(int index, const QString& text);
    void SetItemText(int index, int column, const QString& text);
    QString ItemText(int index, int column) const;
    void SetItemData(int index, void* itemData);
    void* ItemData(int index) const;
    bool DeleteItem(int index);
    // The tooltip of every cell of the row.
    void SetItemToolTip(int index, const QString& text);
    // The next row after `start` (-1: the first) matching the LVNI flags, or -1.
    int NextItem(int start, unsigned flags) const;

private:
    std::uint32_t extendedStyle_ = 0;
};
