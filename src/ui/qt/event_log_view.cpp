#include "ui/qt/event_log_view.h"

#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/dialog_host.h"

EventLogView::EventLogView(Source source, QWidget* owner)
    : QDialog(owner), source_(std::move(source)) {
    setObjectName(QStringLiteral("eventLogDialog"));
    setWindowTitle(QStringLiteral("Event log"));
    text_ = new QPlainTextEdit(this);
    text_->setObjectName(QStringLiteral("eventLogText"));
    text_->setAccessibleName(QStringLiteral("Event log"));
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
    Refresh();
}

void EventLogView::Refresh() {
    std::vector<std::u16string> lines = source_ ? source_() : std::vector<std::u16string>{};
    if (lines == shown_) {
        return;
    }
    QScrollBar* bar = text_->verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    QString all;
    for (const std::u16string& line : lines) {
        all += QString::fromUtf16(line.data(), static_cast<qsizetype>(line.size()));
        all += QLatin1Char('\n');
    }
    text_->setPlainText(all);
    if (atEnd) {
        bar->setValue(bar->maximum());
    }
    shown_ = std::move(lines);
}
