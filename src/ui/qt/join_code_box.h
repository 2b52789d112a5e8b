// The "Join code" box: the QR code a phone's camera reads to join the network, and under it
// the network's name and its key (masked until "Show password" is pressed), each in a
// read-only box that the keyboard and screen readers reach. Close or Escape ends it.
#pragma once

#include <QDialog>
#include <QString>
#include <string_view>

class QLabel;
class QLineEdit;
class QPushButton;

class JoinCodeBox : public QDialog {
    Q_OBJECT

public:
    // `joinText` is the UTF-8 joining text the code carries.
    JoinCodeBox(std::string_view joinText, const QString& name, const QString& key, QWidget* owner);

    // Pixels per module of the code's image.
    static constexpr int kModulePixels = 6;

private:
    void ToggleKey();

    QLineEdit* key_ = nullptr;
    QPushButton* showKey_ = nullptr;
};
