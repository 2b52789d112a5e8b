/*
 * Encodes the joining text as a QR image and shows it above the network's name and masked key. The
 * constructor does nearly all the work: image or error text, read-only boxes, form, Close button,
 * then tab order and focus. After that ToggleKey switches the key between masked and clear, with
 * the box's echo mode as the only record of which it is.
 */
#include "ui/qt/join_code_box.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>
#include <string>

#include "joincode/qr_code.h"

namespace {

// Black modules on white with the quiet zone around them.
QImage DrawCode(const joincode::QrMatrix& matrix, int modulePixels) {
    // The quiet zone counts on both sides: 21 modules with a zone of 4 would make 29, or 174
    // pixels at 6 per module.
    const int modules = matrix.Size() + 2 * joincode::kQuietZoneModules;
    QImage image(modules * modulePixels, modules * modulePixels, QImage::Format_RGB32);
    // A new QImage has undefined pixels; the fill supplies the light modules and the quiet zone,
    // so the loop paints just the dark ones.
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < matrix.Size(); ++y) {
        for (int x = 0; x < matrix.Size(); ++x) {
            if (matrix.Dark(x, y)) {
                painter.fillRect((x + joincode::kQuietZoneModules) * modulePixels,
                                 (y + joincode::kQuietZoneModules) * modulePixels, modulePixels,
                                 modulePixels, Qt::black);
            }
        }
    }
    return image;
}

QLineEdit* ReadOnlyBox(const QString& text, const QString& objectName, QWidget* parent) {
    auto* box = new QLineEdit(text, parent);
    box->setObjectName(objectName);
    box->setReadOnly(true);
    // Shows the beginning of a text too long for the box, instead of its end.
    box->setCursorPosition(0);
    return box;
}

}  // namespace

JoinCodeBox::JoinCodeBox(std::string_view joinText, const QString& name, const QString& key,
                         QWidget* owner)
    : QDialog(owner) {
    setObjectName(QStringLiteral("joinCodeDialog"));
    setWindowTitle(QStringLiteral("Join code"));

    auto* code = new QLabel(this);
    code->setObjectName(QStringLiteral("joinCodeImage"));
    code->setAlignment(Qt::AlignCenter);
    std::string error;
    const std::optional<joincode::QrMatrix> matrix = joincode::EncodeQr(joinText, &error);
    // When encoding fails the label carries the reason, and the name and key below can still be
    // typed in by hand.
    if (matrix) {
        code->setPixmap(QPixmap::fromImage(DrawCode(*matrix, kModulePixels)));
        code->setAccessibleName(QStringLiteral("Join code"));
        code->setAccessibleDescription(
            QStringLiteral("QR code that joins the network %1").arg(name));
    } else {
        code->setText(
            QStringLiteral("The code cannot be drawn: %1").arg(QString::fromStdString(error)));
    }
    auto* hint = new QLabel(QStringLiteral("Point a phone's camera at the code to join."), this);
    hint->setObjectName(QStringLiteral("joinCodeHint"));
    hint->setAlignment(Qt::AlignCenter);

    auto* nameBox = ReadOnlyBox(name, QStringLiteral("joinCodeName"), this);
    key_ = ReadOnlyBox(key, QStringLiteral("joinCodeKey"), this);
    key_->setEchoMode(QLineEdit::Password);
    showKey_ = new QPushButton(QStringLiteral("S&how password"), this);
    showKey_->setObjectName(QStringLiteral("joinCodeShowKey"));
    showKey_->setAutoDefault(true);  // Enter on it shows the key rather than closing the box
    connect(showKey_, &QPushButton::clicked, this, &JoinCodeBox::ToggleKey);

    auto* form = new QFormLayout;
    auto* nameLabel = new QLabel(QStringLiteral("Network &name:"), this);
    // The buddy lets the label's mnemonic, Alt+N here, move the focus to the box.
    nameLabel->setBuddy(nameBox);
    nameBox->setAccessibleName(QStringLiteral("Network name"));
    form->addRow(nameLabel, nameBox);
    auto* keyLabel = new QLabel(QStringLiteral("&Password:"), this);
    keyLabel->setBuddy(key_);
    key_->setAccessibleName(QStringLiteral("Password"));
    auto* keyRow = new QHBoxLayout;
    // The stretch of 1 gives spare width to the key's box, while the button keeps its own.
    keyRow->addWidget(key_, 1);
    keyRow->addWidget(showKey_);
    form->addRow(keyLabel, keyRow);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton* close = buttons->button(QDialogButtonBox::Close);
    close->setObjectName(QStringLiteral("joinCodeClose"));
    close->setDefault(true);
    // Close has the reject role, so its click arrives as rejected and ends the box the way Escape
    // does.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(code);
    layout->addWidget(hint);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // Each pair starts with the widget that ended the one before, which chains name, key, show
    // button and Close in that order.
    setTabOrder(nameBox, key_);
    setTabOrder(key_, showKey_);
    setTabOrder(showKey_, close);
    // Starts on Close instead of the first box in the tab order, so Enter dismisses the dialog at
    // once.
    close->setFocus(Qt::OtherFocusReason);
}

void JoinCodeBox::ToggleKey() {
    // Read before the mode changes, since both lines below depend on it; the button's text names
    // what the next press will do.
    const bool masked = key_->echoMode() == QLineEdit::Password;
    key_->setEchoMode(masked ? QLineEdit::Normal : QLineEdit::Password);
    showKey_->setText(masked ? QStringLiteral("&Hide password") : QStringLiteral("S&how password"));
}
