/*
 * Steps a number held in an edit box from two arrow buttons or the Up and Down keys. Button clicks
 * and filtered key presses both end in Step, which reads the box through BuddyNumber, falls back
 * to pos_, and hands the result to SetPos to clamp, store, write back and announce. The box's text
 * takes precedence over pos_ as long as it parses to a number within the range.
 */
#include "ui/qt/up_down.h"

#include <QAccessible>
#include <QEvent>
#include <QKeyEvent>
#include <QToolButton>
#include <algorithm>

#include "ui/qt/edit_box.h"

UpDownControl::UpDownControl(QWidget* parent) : QWidget(parent) {
    up_ = new QToolButton(this);
    down_ = new QToolButton(this);
    up_->setObjectName(QStringLiteral("upArrow"));
    down_->setObjectName(QStringLiteral("downArrow"));
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    for (QToolButton* button : {up_, down_}) {
        button->setFocusPolicy(Qt::NoFocus);
        // Holding an arrow down emits clicked repeatedly, so the number keeps stepping.
        button->setAutoRepeat(true);
    }
    connect(up_, &QToolButton::clicked, this, [this] { Step(+1); });
    connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
    setFocusPolicy(Qt::NoFocus);
}

void UpDownControl::AttachBuddy(EditBox* buddy) {
    buddy_ = buddy;
    if (buddy_ == nullptr) {
        return;
    }
    buddy_->installEventFilter(this);
    // UDS_ALIGNRIGHT: sit at the buddy's right edge, the buddy giving up the room.
    QRect area = buddy_->geometry();
    const int ownWidth = std::min(width(), area.width());
    area.setWidth(area.width() - ownWidth);
    buddy_->setGeometry(area);
    // QRect::right() is x + width - 1, hence the + 1. A buddy at x 10, 100 wide, with a 16 wide
    // control shrinks to 84; its right() is 93 and the control starts at 94.
    setGeometry(area.right() + 1, area.top(), ownWidth, area.height());
}

void UpDownControl::SetRange(int minimum, int maximum) {
    minimum_ = minimum;
    maximum_ = maximum;
    // The bounds may come in either order, so they are sorted for the clamp. The buddy's text is
    // left alone here.
    pos_ = std::clamp(pos_, std::min(minimum_, maximum_), std::max(minimum_, maximum_));
}

bool UpDownControl::BuddyNumber(int* value) const {
    if (buddy_ == nullptr) {
        return false;
    }
    bool ok = false;
    const int number = buddy_->text().trimmed().toInt(&ok, 10);
    // On failure *value stays untouched, which Step relies on.
    if (!ok || number < std::min(minimum_, maximum_) || number > std::max(minimum_, maximum_)) {
        return false;
    }
    *value = number;
    return true;
}

void UpDownControl::WriteBuddy(int value) {
    if (buddy_ != nullptr) {
        buddy_->SetTextFromProgram(QString::number(value));
    }
}

void UpDownControl::SetPos(int position) {
    pos_ = std::clamp(position, std::min(minimum_, maximum_), std::max(minimum_, maximum_));
    WriteBuddy(pos_);
    QAccessibleValueChangeEvent changed(this, pos_);
    QAccessible::updateAccessibility(&changed);
}

int UpDownControl::Pos() const {
    int number = 0;
    return BuddyNumber(&number) ? number : pos_;
}

void UpDownControl::Step(int delta) {
    if (!isEnabled()) {
        return;
    }
    int current = pos_;
    // The result is ignored on purpose: without a usable number, current keeps pos_.
    BuddyNumber(&current);
    // The arrows go towards the maximum, also when the range is given the other way round.
    const int direction = maximum_ >= minimum_ ? delta : -delta;
    // With minimum 10 and maximum 1, an up step from 5 gives 4; from 1 it gives 0, which SetPos
    // clamps back to 1.
    SetPos(current + direction);
}

bool UpDownControl::eventFilter(QObject* watched, QEvent* event) {
    if (watched == buddy_ && event->type() == QEvent::KeyPress && isEnabled()) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Arrows on the numeric keypad carry KeypadModifier. Combinations with Shift, Ctrl or Alt
        // pass through to the buddy.
        if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
            if (key->key() == Qt::Key_Up) {
                Step(+1);
                return true;
            }
            if (key->key() == Qt::Key_Down) {
                Step(-1);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void UpDownControl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int half = height() / 2;
    up_->setGeometry(0, 0, width(), half);
    // The lower arrow takes the odd pixel: a height of 21 splits into 10 and 11.
    down_->setGeometry(0, half, width(), height() - half);
}
