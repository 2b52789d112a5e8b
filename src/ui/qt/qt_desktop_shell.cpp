/*
 * Keeps a tray icon, its menu and the notifier behind one Impl, each made when first needed.
 * UpdateTray stores the status even while there is no icon, and Make later builds the menu and
 * picture from that stored status. Choices in the menu and clicks on the icon both end in Send,
 * which passes a command to the handler set at that moment. Notifications take a separate path and
 * need no icon.
 */
#include "ui/qt/qt_desktop_shell.h"

#include <QAction>
#include <QColor>
#include <QDBusConnection>
#include <QFont>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <optional>
#include <vector>

#include "ui/desktop_texts.h"
#include "ui/qt/desktop_notifier.h"
#include "ui/qt/icons.h"
#include "ui/resource_ids.h"

namespace {

QString ToQString(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The program's icon: greyed while the hotspot is off or unavailable; while it is on, in
// colour with the number of devices in a badge at the corner.
QIcon StateIcon(const TrayStatus& status) {
    // One picture for each size lets the desktop pick without scaling. A size whose picture cannot
    // be loaded is skipped.
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap picture = IconPixmap(IDR_MAINFRAME, size);
        if (picture.isNull()) {
            continue;
        }
        if (status.state != TrayState::Active) {
            // Asking for the Disabled mode lets Qt derive the grey picture from the coloured one.
            icon.addPixmap(QIcon(picture).pixmap(size, QIcon::Disabled));
            continue;
        }
        if (status.clients > 0) {
            // The painter must end before the picture is added to the icon below; the closing
            // brace of this block does that.
            QPainter painter(&picture);
            painter.setRenderHint(QPainter::Antialiasing);
            // At size 16 the badge is 16 * 5 / 8 = 10 pixels wide and starts at 6, with digits 10
            // * 3 / 4 = 7 pixels high; at 64 it is 40 wide, with digits of 30.
            const int badge = size * 5 / 8;
            const QRectF corner(size - badge, size - badge, badge, badge);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0x1B, 0x7F, 0x3B));
            painter.drawEllipse(corner);
            QFont font = painter.font();
            font.setPixelSize(badge * 3 / 4);
            font.setBold(true);
            painter.setFont(font);
            painter.setPen(Qt::white);
            // The badge has room for one character: 9 devices show as 9, and 10 or more as a plus
            // sign.
            painter.drawText(
                corner, Qt::AlignCenter,
                status.clients > 9 ? QStringLiteral("+") : QString::number(status.clients));
        }
        icon.addPixmap(picture);
    }
    return icon;
}

QString ActionName(TrayCommand command) {
    switch (command) {
        case TrayCommand::ShowWindow:
            return QStringLiteral("trayShowAction");
        case TrayCommand::Start:
            return QStringLiteral("trayStartAction");
        case TrayCommand::Stop:
            return QStringLiteral("trayStopAction");
        case TrayCommand::Quit:
        default:
            return QStringLiteral("trayQuitAction");
    }
}

}  // namespace

struct QtDesktopShell::Impl {
    explicit Impl(std::optional<QDBusConnection> notificationBus)
        : bus(std::move(notificationBus)) {}

    // Made for the first notification, so that with the option off the bus is never used.
    DesktopNotifier& Notifier() {
        if (!notifier) {
            notifier =
                bus ? std::make_unique<DesktopNotifier>(*bus) : std::make_unique<DesktopNotifier>();
        }
        return *notifier;
    }

    // Builds the menu and the icon once; later calls return at once. The actions made here are
    // kept for good, and Apply changes just their enabled state, so the entries must keep their
    // order and texts whatever the status.
    void Make() {
        if (icon) {
            return;
        }
        menu = std::make_unique<QMenu>();
        menu->setObjectName(QStringLiteral("trayMenu"));
        // The leading colons choose the free function; inside this nested struct the plain name
        // would find the shell's own TrayMenu method.
        for (const TrayMenuEntry& entry : ::TrayMenu(status)) {
            if (entry.separatorBefore) {
                menu->addSeparator();
            }
            actions.push_back(Add(ToQString(entry.text), ActionName(entry.command), entry.command));
        }
        icon = std::make_unique<QSystemTrayIcon>();
        icon->setObjectName(QStringLiteral("trayIcon"));
        // The icon does not take ownership of the menu, so the menu is declared before it and
        // outlives it.
        icon->setContextMenu(menu.get());
        // A click on the icon itself shows the window.
        QObject::connect(
            icon.get(), &QSystemTrayIcon::activated, icon.get(),
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
                    Send(TrayCommand::ShowWindow);
                }
            });
        Apply();
    }

    QAction* Add(const QString& text, const QString& name, TrayCommand command) {
        QAction* action = menu->addAction(text);
        action->setObjectName(name);
        // The menu is the context of both the connection and the queued call, so a command still
        // waiting when the menu is destroyed is dropped.
        QObject::connect(action, &QAction::triggered, menu.get(), [this, command] {
            // From the event loop, once the menu is gone: the command may open modal boxes.
            QMetaObject::invokeMethod(
                menu.get(), [this, command] { Send(command); }, Qt::QueuedConnection);
        });
        return action;
    }

    // Reads the handler at the time of the call, so one set after the menu was made still gets the
    // commands. With none set, the command is dropped.
    void Send(TrayCommand command) {
        if (handler) {
            handler(command);
        }
    }

    // Needs the icon to exist: Make calls it last, and UpdateTray checks first.
    void Apply() {
        icon->setIcon(StateIcon(status));
        icon->setToolTip(ToQString(TrayToolTip(status)));
        const std::vector<TrayMenuEntry> entries = ::TrayMenu(status);
        for (std::size_t i = 0; i < entries.size() && i < actions.size(); ++i) {
            actions[i]->setEnabled(entries[i].enabled);
        }
    }

    std::optional<QDBusConnection> bus;  // none: the session bus
    std::unique_ptr<DesktopNotifier> notifier;
    std::function<void(TrayCommand)> handler;
    TrayStatus status;
    std::unique_ptr<QMenu> menu;
    std::unique_ptr<QSystemTrayIcon> icon;
    std::vector<QAction*> actions;  // in the order of TrayMenu's entries
};

QtDesktopShell::QtDesktopShell() : impl_(std::make_unique<Impl>(std::nullopt)) {}

QtDesktopShell::QtDesktopShell(const QDBusConnection& bus) : impl_(std::make_unique<Impl>(bus)) {}

// Takes the icon off the desktop before its menu and the rest of the Impl are destroyed.
QtDesktopShell::~QtDesktopShell() {
    if (impl_->icon) {
        impl_->icon->hide();
    }
}

void QtDesktopShell::ShowTrayIcon(bool shown) {
    if (!shown && !impl_->icon) {
        return;  // never made: nothing to take away
    }
    // Hiding keeps the icon and its menu, so showing it again reuses the same objects.
    impl_->Make();
    impl_->icon->setVisible(shown);
}

bool QtDesktopShell::TrayIconShown() {
    // The icon counts as visible once asked to show, even on a desktop without a tray, hence the
    // separate question about the tray itself.
    return impl_->icon && impl_->icon->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

void QtDesktopShell::UpdateTray(const TrayStatus& status) {
    impl_->status = status;
    if (impl_->icon) {
        impl_->Apply();
    }
}

void QtDesktopShell::SetCommandHandler(std::function<void(TrayCommand)> handler) {
    impl_->handler = std::move(handler);
}

void QtDesktopShell::Notify(std::u16string_view summary, std::u16string_view body) {
    impl_->Notifier().Notify(ToQString(summary), ToQString(body));
}

QSystemTrayIcon* QtDesktopShell::TrayIcon() {
    impl_->Make();
    return impl_->icon.get();
}

QMenu* QtDesktopShell::TrayMenu() {
    impl_->Make();
    return impl_->menu.get();
}
