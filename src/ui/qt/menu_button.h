// The window's menu button: an icon button beside the Help link that drops down the window's
// own entries (the ones its context menu carries) from the mouse, Space, Enter or an
// assistive tool's press. The entries are filled afresh each time the menu opens.
#pragma once

#include <QToolButton>
#include <functional>

class QMenu;

class MenuButton : public QToolButton {
    Q_OBJECT

public:
    // `fill` adds the entries to the menu before each opening.
    MenuButton(std::function<void(QMenu* menu)> fill, QWidget* parent);

    // Puts the button just before `next` on its line, centred on it, and just before it in
    // the Tab order.
    void PlaceBefore(QWidget* next);

    // The icon the button shows: the theme's "open menu" icon, or a drawn one where the theme
    // has none that draws.
    static QIcon Icon(const QColor& ink);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void(QMenu* menu)> fill_;
    QMenu* menu_ = nullptr;
};
