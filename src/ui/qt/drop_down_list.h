// A drop-down list combo box (CBS_DROPDOWNLIST). Its own class so that assistive tools get its
// label as its name on every platform (Qt names a combo box by its current item on Linux);
// the chosen item is its value.
#pragma once

#include <QComboBox>

class DropDownList : public QComboBox {
    Q_OBJECT

public:
    explicit DropDownList(QWidget* parent = nullptr) : QComboBox(parent) { setEditable(false); }
};
