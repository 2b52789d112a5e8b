/*
 * Builds the modal prompt that asks whether the program should close, and ends with the choice as
 * the dialog's result code. The address is checked once, during construction; one that fails
 * leaves plain text with nothing to click.
 */
#include "ads_prompt.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "libads.h"

AdsPrompt::AdsPrompt(QWidget* owner, const QString& title, const QString& pageAddress)
    : QDialog(owner) {
    setObjectName(QStringLiteral("libadsPrompt"));
    setWindowTitle(title);
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(tr("Thank you for using %1.").arg(title.toHtmlEscaped()), this);
    heading->setObjectName(QStringLiteral("libadsHeading"));
    layout->addWidget(heading);

    auto* link = new QLabel(this);
    link->setObjectName(QStringLiteral("libadsLink"));
    link->setTextFormat(Qt::RichText);
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    link->setOpenExternalLinks(false);
    if (IsOpenableAddress(pageAddress)) {
        const QString escaped = pageAddress.toHtmlEscaped();
        link->setText(tr("News from the maker: <a href=\"%1\">%2</a>").arg(escaped, escaped));
        connect(link, &QLabel::linkActivated, this, [pageAddress](const QString&) {
            QDesktopServices::openUrl(QUrl(pageAddress, QUrl::StrictMode));
        });
    } else {
        link->setText(tr("News from the maker are not available."));
    }
    layout->addWidget(link);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    keepOpenButton_ = new QPushButton(tr("&Keep %1 Open").arg(title), this);
    keepOpenButton_->setObjectName(QStringLiteral("libadsKeepOpen"));
    closeButton_ = new QPushButton(tr("&Close %1").arg(title), this);
    closeButton_->setObjectName(QStringLiteral("libadsClose"));
    closeButton_->setDefault(true);
    buttons->addWidget(keepOpenButton_);
    buttons->addWidget(closeButton_);
    layout->addLayout(buttons);

    // done() makes exec() return 2 or 1, while Escape gives QDialog's own 0, so the caller can
    // tell a cancelled prompt from the close button.
    connect(keepOpenButton_, &QPushButton::clicked, this, [this] { done(LIBADS_KEEP_OPEN); });
    connect(closeButton_, &QPushButton::clicked, this, [this] { done(LIBADS_CLOSE); });
}

bool AdsPrompt::IsOpenableAddress(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}
