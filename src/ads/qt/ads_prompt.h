// The closing prompt as a Qt dialog: a title, the page address as a link, and two buttons.
#pragma once

#include <QDialog>
#include <QString>

class QPushButton;

class AdsPrompt : public QDialog {
    Q_OBJECT

public:
    AdsPrompt(QWidget* owner, const QString& title, const QString& pageAddress);

    QPushButton* closeButton() const { return closeButton_; }
    QPushButton* keepOpenButton() const { return keepOpenButton_; }

    // Only web addresses are ever opened, and only when the user clicks the link.
    static bool IsOpenableAddress(const QString& address);

private:
    QPushButton* closeButton_ = nullptr;
    QPushButton* keepOpenButton_ = nullptr;
};
