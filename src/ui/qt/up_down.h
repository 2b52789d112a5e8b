// An up-down control bound to an edit box (its buddy), as msctls_updown32 with
// UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS works: two arrows beside the
// buddy's right edge, and the Up and Down keys in the buddy, step the number by one within the
// range and write it into the buddy. The buddy itself takes any text; when its text is no
// number within the range, a step starts from the control's last position.
#pragma once

#include <QWidget>

class EditBox;
class QToolButton;

class UpDownControl : public QWidget {
    Q_OBJECT

public:
    explicit UpDownControl(QWidget* parent = nullptr);

    // Binds the buddy: takes the buddy's right part (the buddy narrows by this control's
    // width) and listens to its arrow keys.
    void AttachBuddy(EditBox* buddy);
    EditBox* Buddy() const { return buddy_; }

    void SetRange(int minimum, int maximum);
    int Minimum() const { return minimum_; }
    int Maximum() const { return maximum_; }
    // Sets the position (kept within the range) and writes it into the buddy.
    void SetPos(int position);
    // The buddy's number when it is one within the range, else the last position.
    int Pos() const;
    // One step up (+1) or down (-1) from the current position, as an arrow click does.
    void Step(int delta);

    QToolButton* UpButton() const { return up_; }
    QToolButton* DownButton() const { return down_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The buddy's text as a number within the range.
    bool BuddyNumber(int* value) const;
    void WriteBuddy(int value);

    EditBox* buddy_ = nullptr;
    QToolButton* up_ = nullptr;
    QToolButton* down_ = nullptr;
    int minimum_ = 0;
    int maximum_ = 100;
    int pos_ = 0;
};
