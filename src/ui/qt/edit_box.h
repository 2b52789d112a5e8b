// An edit control: a line edit with the Win32 edit box's text limit and password character.
//
// The limit applies to what the user (or an assistive tool) puts in, as typing does: an
// insertion that would pass the limit is cut to fit. Text the program sets (WM_SETTEXT) is
// taken whole, as on Windows.
#pragma once

#include <QLineEdit>

class PasswordCharStyle;

class EditBox : public QLineEdit {
    Q_OBJECT

public:
    explicit EditBox(QWidget* parent = nullptr);
    ~EditBox() override;

    // The most UTF-16 code units the user can enter; 0 means no limit.
    void SetLimit(int maxChars);
    int Limit() const { return limit_; }

    // The program's own text change: never cut to the limit.
    void SetTextFromProgram(const QString& text);

    // The masking character, 0 when the text shows in clear.
    char16_t PasswordChar() const;
    // A non-zero character masks the text with it; 0 shows the text in clear.
    void SetPasswordChar(char16_t ch);

    // The masking character the style draws by default.
    static char16_t DefaultPasswordChar();

private:
    class LimitValidator;
    friend class LimitValidator;

    int limit_ = 0;
    bool fromProgram_ = false;
    int acceptedLength_ = 0;  // length of the text before the change being validated
    char16_t passwordChar_ = 0;
    PasswordCharStyle* passwordStyle_ = nullptr;
    LimitValidator* validator_ = nullptr;
};
