/*
 * Shows one line of text with links in it as a button that the mouse can press just on the link
 * parts. SetMarkup splits the markup into segments, and the size hint, the hit test and the
 * painting each walk these with the same font metrics. Painting and hit test both start at x = 1,
 * so a change to the layout in one has to be made in the other. A click arrives as the button's
 * ordinary signal, which does not tell which link was hit.
 */
#include "ui/qt/sys_link.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <algorithm>

SysLinkWidget::SysLinkWidget(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

// Cuts the markup at its link tags, dropping the tags with their attributes: "See ", a linked
// "log" and a final "." become three segments flagged false, true, false. A link left open runs to
// the end of the text.
std::vector<SysLinkWidget::Segment> SysLinkWidget::ParseMarkup(const QString& markup) {
    std::vector<Segment> segments;
    bool inLink = false;
    QString current;
    auto flush = [&] {
        // Empty runs are dropped, so adjacent tags leave no segment of zero width.
        if (!current.isEmpty()) {
            segments.push_back(Segment{current, inLink});
            current.clear();
        }
    };
    qsizetype i = 0;
    while (i < markup.size()) {
        const QStringView rest = QStringView(markup).mid(i);
        if (!inLink && (rest.startsWith(u"<a>", Qt::CaseInsensitive) ||
                        rest.startsWith(u"<a ", Qt::CaseInsensitive))) {
            const qsizetype close = markup.indexOf(u'>', i);
            // An opening tag that never ends with its bracket is kept as ordinary text.
            if (close >= 0) {
                flush();
                inLink = true;
                i = close + 1;
                continue;
            }
        }
        if (inLink && rest.startsWith(u"</a>", Qt::CaseInsensitive)) {
            flush();
            inLink = false;
            i += 4;
            continue;
        }
        current.append(markup.at(i));
        ++i;
    }
    flush();
    return segments;
}

void SysLinkWidget::SetMarkup(const QString& markup) {
    if (markup == markup_) {
        return;
    }
    markup_ = markup;
    segments_ = ParseMarkup(markup);
    // The size hint follows the text, so the layout has to ask for it again.
    updateGeometry();
    update();
    QAccessibleEvent changed(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

QString SysLinkWidget::DisplayText() const {
    QString text;
    for (const Segment& segment : segments_) {
        text += segment.text;
    }
    return text;
}

QSize SysLinkWidget::sizeHint() const {
    const QFontMetrics metrics(font());
    // The 2 extra pixels are a margin of one on each side, matching the start at 1 in painting.
    return QSize(metrics.horizontalAdvance(DisplayText()) + 2, metrics.height() + 2);
}

bool SysLinkWidget::hitButton(const QPoint& pos) const {
    // Only the link parts answer a click.
    const QFontMetrics metrics(font());
    int x = 1;
    for (const Segment& segment : segments_) {
        const int width = metrics.horizontalAdvance(segment.text);
        // After 30 pixels of plain text, a link 20 wide answers x from 31 to 50, at any height
        // within the widget.
        if (segment.link && pos.x() >= x && pos.x() < x + width) {
            return rect().contains(pos);
        }
        x += width;
    }
    return false;
}

void SysLinkWidget::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const QFontMetrics metrics(font());
    QFont linkFont = font();
    // Widths are still measured with the plain font, as an underline does not widen the text.
    linkFont.setUnderline(true);
    const int baseline = 1 + metrics.ascent();
    int x = 1;
    for (const Segment& segment : segments_) {
        const bool enabled = isEnabled();
        if (segment.link) {
            painter.setFont(linkFont);
            painter.setPen(enabled ? palette().color(QPalette::Link)
                                   : palette().color(QPalette::Disabled, QPalette::WindowText));
        } else {
            painter.setFont(font());
            painter.setPen(palette().color(enabled ? QPalette::Active : QPalette::Disabled,
                                           QPalette::WindowText));
        }
        // A text longer than the control ends in an ellipsis rather than being cut off.
        const int room = width() - 1 - x;
        const int needed = metrics.horizontalAdvance(segment.text);
        if (needed > room) {
            painter.drawText(x, baseline, metrics.elidedText(segment.text, Qt::ElideRight, room));
            // Nothing after the shortened segment is drawn, and x at the right edge lets the focus
            // frame span the whole width. In a widget 100 wide, a segment of 50 starting at 61 is
            // shortened to 38.
            x = width() - 1;
            break;
        }
        painter.drawText(x, baseline, segment.text);
        x += needed;
    }
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        // Set after initFrom, which fills in the whole widget's rectangle; this one hugs the drawn
        // text.
        option.rect =
            QRect(0, 0, std::min(x + 1, width()), std::min(metrics.height() + 2, height()));
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

void SysLinkWidget::keyPressEvent(QKeyEvent* event) {
    // Handled here without reaching the base class; other keys, and these with a modifier, keep
    // the button's usual behaviour.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}
