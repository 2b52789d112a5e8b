/*
 * Shows the event lines in a read-only text box and polls for new ones: the constructor builds the
 * widgets, starts a timer whose ticks call Refresh, and calls it once itself. Refresh asks the
 * follower whether anything changed and only then replaces the whole text.
 */
#include "ui/qt/event_log_view.h"

#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/dialog_host.h"

EventLogView::EventLogView(Source source, QWidget* owner)
    : QDialog(owner), follower_(std::move(source)) {
    const QString caption = QString::fromUtf16(kEventLogCaption.data(),
                                               static_cast<qsizetype>(kEventLogCaption.size()));
    setObjectName(QStringLiteral("eventLogDialog"));
    setWindowTitle(caption);
    text_ = new QPlainTextEdit(this);
    text_->setObjectName(QStringLiteral("eventLogText"));
    text_->setAccessibleName(caption);
    text_->setReadOnly(true);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setObjectName(QStringLiteral("eventLogClose"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_);
    layout->addWidget(buttons);
    const QFontMetrics metrics(font());
    resize(metrics.horizontalAdvance(QLatin1Char('x')) * 90, metrics.height() * 24);

    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &EventLogView::Refresh);
    timer_->start(kRefreshTimerPeriodMs);
    // Fills the window now instead of one timer period later.
    Refresh();
}

void EventLogView::Refresh() {
    // An unchanged log leaves the text alone, so a selection survives the timer's ticks.
    if (!follower_.Refresh()) {
        return;
    }
    QScrollBar* bar = text_->verticalScrollBar();
    // Must be read before the text is replaced, because new lines move the maximum; a view at its
    // end then follows them.
    const bool atEnd = bar->value() == bar->maximum();
    const std::u16string all = follower_.Text(u"\n");
    text_->setPlainText(QString::fromUtf16(all.data(), static_cast<qsizetype>(all.size())));
    if (atEnd) {
        bar->setValue(bar->maximum());
    }
}
