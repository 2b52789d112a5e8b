/*
 * Turns keys, close requests and a private event into callbacks, and leaves ending the run to
 * EndModal. While the dialog is visible exec runs QDialog's loop, and while it is kept hidden a
 * plain event loop. The flags ended_ and keptHidden_ tell exec what to do when either loop
 * returns, so they are set before a loop is made to leave. Context menus from the mouse and the
 * keyboard take the same route, through eventFilter for watched edit boxes and contextMenuEvent
 * otherwise.
 */
#include "ui/qt/host_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <memory>

#include "ui/dialog_host.h"

HostDialog::HostDialog(Callbacks callbacks, QWidget* parent)
    : QDialog(parent), callbacks_(std::move(callbacks)) {
    for (const QKeySequence& keys :
         {QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu)}) {
        auto* shortcut = new QShortcut(keys, this);
        // Window-wide, so the keys work whichever child has the focus.
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &HostDialog::OpenKeyboardContextMenu);
    }
}

QEvent::Type HostDialog::NotifyEventType() {
    // Registered on the first call and kept, so whoever posts the event and event() use the same
    // number.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void HostDialog::EndModal(int result) {
    // Set before done(), which makes QDialog's loop return to exec's test of this flag. When exec
    // has not started yet, its while condition fails at once and it returns result_ without
    // showing the dialog.
    ended_ = true;
    result_ = result;
    keptHidden_ = false;
    done(result);
    // done() ends only QDialog's loop; a run waiting hidden has to be released here.
    if (hiddenLoop_ != nullptr) {
        hiddenLoop_->exit();
    }
}

void HostDialog::HideKeepingRun() {
    if (ended_ || keptHidden_) {
        return;
    }
    // Set before hide(), so that exec goes on to the hidden wait instead of taking the break.
    keptHidden_ = true;
    hide();  // leaves QDialog's own loop; exec() waits in its place
}

void HostDialog::ShowAgain() {
    if (ended_) {
        return;
    }
    const bool waiting = keptHidden_ && hiddenLoop_ != nullptr;
    keptHidden_ = false;
    if (waiting) {
        hiddenLoop_->exit();  // exec() shows the dialog again
        return;
    }
    showNormal();
    raise();
    activateWindow();
}

int HostDialog::exec() {
    // Hiding a dialog ends QDialog's loop: while the dialog is kept hidden the run goes on in
    // a loop of its own, and the dialog's loop starts again once it is shown.
    while (!ended_) {
        if (keptHidden_) {
            QEventLoop loop;
            // Points at a local object, so it is cleared as soon as the loop returns; EndModal and
            // ShowAgain use it to tell whether a wait is running.
            hiddenLoop_ = &loop;
            loop.exec();
            hiddenLoop_ = nullptr;
            continue;
        }
        QDialog::exec();
        if (!ended_ && !keptHidden_) {
            break;  // ended by some other way than EndModal
        }
    }
    return result_;
}

// Does not call QDialog::reject, so the dialog stays open until the command's handler calls
// EndModal.
void HostDialog::reject() {
    // QDialog's own ways of ending (Escape in a child that passes it on) become IDCANCEL.
    if (callbacks_.command) {
        callbacks_.command(IDCANCEL, BN_CLICKED);
    }
}

void HostDialog::keyPressEvent(QKeyEvent* event) {
    // The keypad's Enter arrives with KeypadModifier; dropping it lets that key count as
    // unmodified.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_Escape && modifiers == Qt::NoModifier) {
        if (callbacks_.command) {
            callbacks_.command(IDCANCEL, BN_CLICKED);
        }
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        modifiers == Qt::NoModifier) {
        // A focused push button is the default button: Enter presses it. Elsewhere Enter is
        // the default-button command.
        auto* button = qobject_cast<QPushButton*>(focusWidget());
        // A disabled or hidden button is passed over, and Enter becomes IDOK.
        if (button != nullptr && button->isEnabled() && button->isVisible()) {
            button->click();
        } else if (callbacks_.command) {
            callbacks_.command(IDOK, BN_CLICKED);
        }
        return;
    }
    // Skips QDialog's handler, which has its own treatment of Enter and Escape.
    QWidget::keyPressEvent(event);
}

void HostDialog::closeEvent(QCloseEvent* event) {
    // Once the run has ended a close goes through; before that it is refused and the close
    // callback decides.
    if (ended_) {
        event->accept();
        return;
    }
    event->ignore();
    if (callbacks_.close) {
        callbacks_.close();
    }
}

void HostDialog::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("windowMenu"));
    if (callbacks_.fillContextMenu) {
        callbacks_.fillContextMenu(&menu);
    }
    if (!menu.isEmpty()) {
        menu.exec(event->globalPos());
    }
}

bool HostDialog::event(QEvent* event) {
    if (event->type() == NotifyEventType()) {
        if (callbacks_.appMessage) {
            callbacks_.appMessage();
        }
        return true;
    }
    return QDialog::event(event);
}

void HostDialog::WatchEditContextMenu(QWidget* edit) {
    edit->installEventFilter(this);
}

bool HostDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ContextMenu) {
        if (auto* edit = qobject_cast<QLineEdit*>(watched)) {
            auto* menuEvent = static_cast<QContextMenuEvent*>(event);
            // The caller owns the menu the edit box creates, so it is deleted when this block is
            // left.
            std::unique_ptr<QMenu> menu(edit->createStandardContextMenu());
            menu->setObjectName(QStringLiteral("windowMenu"));
            if (callbacks_.fillContextMenu) {
                menu->addSeparator();
                callbacks_.fillContextMenu(menu.get());
            }
            menu->exec(menuEvent->globalPos());
            // Consumes the event; otherwise the edit box would open its own menu after this one.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void HostDialog::OpenKeyboardContextMenu() {
    QWidget* target = focusWidget();
    if (target == nullptr || target->window() != this) {
        target = this;
    }
    const QPoint local(target->width() / 2, target->height() / 2);
    // Sent as a real context-menu event, so a watched edit box answers through eventFilter, and a
    // request that a child ignores climbs to the dialog.
    QContextMenuEvent request(QContextMenuEvent::Keyboard, local, target->mapToGlobal(local));
    QApplication::sendEvent(target, &request);
}
