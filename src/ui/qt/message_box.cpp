/*
 * Translates between the number MessageBoxW takes as its type and a QMessageBox. The low four bits
 * choose the buttons and the next four the icon; CreateMessageBox puts both on a new box, and
 * RunMessageBox shows it and turns the pressed button back into a number. The two functions share
 * no state, so the answer rests on the standard button alone.
 */
#include "ui/qt/message_box.h"

#include <QMessageBox>

namespace {

// MessageBoxW's button sets, answers and icons.
constexpr unsigned kTypeMask = 0x0000000Fu;
constexpr unsigned kOk = 0, kOkCancel = 1, kAbortRetryIgnore = 2, kYesNoCancel = 3, kYesNo = 4,
                   kRetryCancel = 5;
constexpr unsigned kIconMask = 0x000000F0u;
constexpr unsigned kIconHand = 0x10, kIconQuestion = 0x20, kIconExclamation = 0x30,
                   kIconAsterisk = 0x40;
constexpr int kIdOk = 1, kIdCancel = 2, kIdAbort = 3, kIdRetry = 4, kIdIgnore = 5, kIdYes = 6,
              kIdNo = 7;

// Pairs a Qt button with the number returned for it.
struct ButtonAnswer {
    QMessageBox::StandardButton button;
    int answer;
};

// The order matters: the first entry becomes the default button. A set with no case here, such as
// 7, gets OK alone.
QList<ButtonAnswer> ButtonsOf(unsigned type) {
    switch (type & kTypeMask) {
        case kOkCancel:
            return {{QMessageBox::Ok, kIdOk}, {QMessageBox::Cancel, kIdCancel}};
        case kAbortRetryIgnore:
            return {{QMessageBox::Abort, kIdAbort},
                    {QMessageBox::Retry, kIdRetry},
                    {QMessageBox::Ignore, kIdIgnore}};
        case kYesNoCancel:
            return {{QMessageBox::Yes, kIdYes},
                    {QMessageBox::No, kIdNo},
                    {QMessageBox::Cancel, kIdCancel}};
        case kYesNo:
            return {{QMessageBox::Yes, kIdYes}, {QMessageBox::No, kIdNo}};
        case kRetryCancel:
            return {{QMessageBox::Retry, kIdRetry}, {QMessageBox::Cancel, kIdCancel}};
        case kOk:
        default:
            return {{QMessageBox::Ok, kIdOk}};
    }
}

// The whole four-bit field is compared, not single bits: type 0x34 masks to 0x30 and gives
// Warning, while its low part, 4, separately gives Yes and No.
QMessageBox::Icon IconOf(unsigned type) {
    switch (type & kIconMask) {
        case kIconHand:
            return QMessageBox::Critical;
        case kIconQuestion:
            return QMessageBox::Question;
        case kIconExclamation:
            return QMessageBox::Warning;
        case kIconAsterisk:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

}  // namespace

QMessageBox* CreateMessageBox(QWidget* owner, const QString& text, const QString& caption,
                              unsigned type) {
    // The owner is the Qt parent, so the box goes with it unless the caller deletes the box first.
    auto* box = new QMessageBox(owner);
    box->setObjectName(QStringLiteral("messageBox"));
    box->setIcon(IconOf(type));
    box->setWindowTitle(caption.isEmpty() ? kDefaultMessageBoxCaption : caption);
    // Without this Qt would guess the format, and a text that looks like markup would lose its
    // tags.
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    box->setAccessibleDescription(text);
    box->setWindowModality(Qt::ApplicationModal);
    QMessageBox::StandardButtons buttons;
    for (const ButtonAnswer& entry : ButtonsOf(type)) {
        buttons |= entry.button;
    }
    box->setStandardButtons(buttons);
    const QList<ButtonAnswer> answers = ButtonsOf(type);
    box->setDefaultButton(answers.front().button);
    // Escape answers Cancel where there is one, and OK in a box with OK alone.
    for (const ButtonAnswer& entry : answers) {
        if (entry.answer == kIdCancel) {
            box->setEscapeButton(entry.button);
        }
    }
    // Sets with neither Cancel nor OK alone name no Escape button here and leave the choice to Qt.
    if ((type & kTypeMask) == kOk) {
        box->setEscapeButton(QMessageBox::Ok);
    }
    return box;
}

int RunMessageBox(QMessageBox* box) {
    box->exec();
    // With no clicked button this is NoButton, which matches no entry below and so ends in the
    // Cancel answer.
    const QMessageBox::StandardButton pressed = box->standardButton(box->clickedButton());
    static const ButtonAnswer kAnswers[] = {
        {QMessageBox::Ok, kIdOk},         {QMessageBox::Cancel, kIdCancel},
        {QMessageBox::Abort, kIdAbort},   {QMessageBox::Retry, kIdRetry},
        {QMessageBox::Ignore, kIdIgnore}, {QMessageBox::Yes, kIdYes},
        {QMessageBox::No, kIdNo}};
    for (const ButtonAnswer& entry : kAnswers) {
        if (entry.button == pressed) {
            return entry.answer;
        }
    }
    return kIdCancel;  // closed without any button
}
