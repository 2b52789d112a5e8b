#include "ui/qt/menu_button.h"

#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace {

constexpr int kIconPixels = 16;

// Whether the icon draws anything at all at the button's size (a theme may name an icon in a
// format no image plugin here reads).
bool DrawsNothing(const QIcon& icon) {
    if (icon.isNull()) {
        return true;
    }
    const QImage image = icon.pixmap(kIconPixels, kIconPixels).toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 0) {
                return false;
            }
        }
    }
    return true;
}

// Three bars, the usual sign of a menu, in `ink`.
QPixmap DrawnMenuIcon(int size, const QColor& ink) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal bar = size / 8.0;
    const qreal inset = size / 8.0;
    for (int i = 0; i < 3; ++i) {
        const qreal top = size * (0.25 + 0.25 * i) - bar / 2;
        painter.fillRect(QRectF(inset, top, size - 2 * inset, bar), ink);
    }
    return pixmap;
}

}  // namespace

MenuButton::MenuButton(std::function<void(QMenu* menu)> fill, QWidget* parent)
    : QToolButton(parent), fill_(std::move(fill)), menu_(new QMenu(this)) {
    setObjectName(QStringLiteral("menuButton"));
    setAccessibleName(QStringLiteral("Menu"));
    setToolTip(QStringLiteral("Menu (Shift+F10)"));
    setFocusPolicy(Qt::StrongFocus);
    setAutoRaise(true);
    setIcon(Icon(palette().color(QPalette::ButtonText)));
    setIconSize(QSize(kIconPixels, kIconPixels));
    menu_->setObjectName(QStringLiteral("windowMenu"));
    menu_->setToolTipsVisible(true);  // a disabled entry's reason
    connect(menu_, &QMenu::aboutToShow, this, [this] {
        menu_->clear();
        if (fill_) {
            fill_(menu_);
        }
    });
    setMenu(menu_);
    setPopupMode(QToolButton::InstantPopup);
    resize(sizeHint());
}

QIcon MenuButton::Icon(const QColor& ink) {
    for (const QString& name : {QStringLiteral("open-menu"), QStringLiteral("open-menu-symbolic"),
                                QStringLiteral("application-menu")}) {
        const QIcon themed = QIcon::fromTheme(name);
        if (!DrawsNothing(themed)) {
            return themed;
        }
    }
    QIcon drawn;
    for (int size : {kIconPixels, 24, 32, 48}) {
        drawn.addPixmap(DrawnMenuIcon(size, ink));
    }
    return drawn;
}

void MenuButton::PlaceBefore(QWidget* next) {
    const QRect place = next->geometry();
    const int gap = fontMetrics().averageCharWidth();  // four dialog units
    move(place.left() - gap - width(), place.center().y() - height() / 2);
    // After the control that comes before `next` (a list's own parts are passed over).
    QWidget* before = next->previousInFocusChain();
    while (before != nullptr && before != next && before->parentWidget() != next->parentWidget()) {
        before = before->previousInFocusChain();
    }
    if (before != nullptr && before != next && before != this) {
        QWidget::setTabOrder(before, this);
    }
    QWidget::setTabOrder(this, next);
}

void MenuButton::keyPressEvent(QKeyEvent* event) {
    // Enter opens the menu as Space does; the window would otherwise take it as its default
    // command.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        modifiers == Qt::NoModifier) {
        showMenu();
        return;
    }
    QToolButton::keyPressEvent(event);
}

void MenuButton::paintEvent(QPaintEvent*) {
    // The three bars already say "menu": no drop-down arrow in the corner.
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    option.features &= ~QStyleOptionToolButton::HasMenu;
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
}
