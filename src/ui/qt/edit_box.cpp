#include "ui/qt/edit_box.h"

#include <QApplication>
#include <QProxyStyle>
#include <QValidator>
#include <algorithm>

// Draws the masked text of one edit box with its own character.
class PasswordCharStyle : public QProxyStyle {
public:
    explicit PasswordCharStyle(char16_t ch) : ch_(ch) {}
    void SetChar(char16_t ch) { ch_ = ch; }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == QStyle::SH_LineEdit_PasswordCharacter) {
            return ch_;
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

private:
    char16_t ch_;
};

// Cuts an insertion that would pass the limit, the way an edit box refuses the excess of a
// typed or pasted text. A text that is already longer (set by the program) may still shrink.
class EditBox::LimitValidator : public QValidator {
public:
    explicit LimitValidator(EditBox* box) : QValidator(box), box_(box) {}

    State validate(QString& input, int& pos) const override {
        if (box_->fromProgram_ || box_->limit_ <= 0) {
            return Acceptable;
        }
        const int allowed = std::max(box_->limit_, box_->acceptedLength_);
        const int excess = static_cast<int>(input.size()) - allowed;
        if (excess > 0) {
            if (pos >= excess) {
                // The insertion ends at the caret: drop its last characters.
                input.remove(pos - excess, excess);
                pos -= excess;
            } else {
                // A whole new text (the caret not after it): keep its beginning.
                input.truncate(allowed);
                pos = std::min(pos, allowed);
            }
        }
        return Acceptable;
    }

private:
    EditBox* box_;
};

EditBox::EditBox(QWidget* parent) : QLineEdit(parent) {
    validator_ = new LimitValidator(this);
    setValidator(validator_);
    connect(this, &QLineEdit::textChanged, this,
            [this](const QString& text) { acceptedLength_ = static_cast<int>(text.size()); });
}

EditBox::~EditBox() {
    if (passwordStyle_ != nullptr) {
        setStyle(nullptr);
        delete passwordStyle_;
    }
}

void EditBox::SetLimit(int maxChars) {
    limit_ = std::max(0, maxChars);
}

void EditBox::SetTextFromProgram(const QString& text) {
    fromProgram_ = true;
    setText(text);
    fromProgram_ = false;
    acceptedLength_ = static_cast<int>(this->text().size());
}

char16_t EditBox::DefaultPasswordChar() {
    return static_cast<char16_t>(
        QApplication::style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter));
}

char16_t EditBox::PasswordChar() const {
    return echoMode() == QLineEdit::Password ? passwordChar_ : 0;
}

void EditBox::SetPasswordChar(char16_t ch) {
    if (ch == 0) {
        setEchoMode(QLineEdit::Normal);
        return;
    }
    passwordChar_ = ch;
    if (ch != DefaultPasswordChar() || passwordStyle_ != nullptr) {
        if (passwordStyle_ == nullptr) {
            passwordStyle_ = new PasswordCharStyle(ch);
            setStyle(passwordStyle_);
        } else {
            passwordStyle_->SetChar(ch);
        }
    }
    setEchoMode(QLineEdit::Password);
    update();
}
