// The Qt desktop shell and hiding: the notification area icon's tooltip, picture and menu for
// each state, its menu's commands, the notification body for services with and without markup,
// and a main window hidden while its run goes on, shown again or ended from there.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

#include "qt_test_support.h"
#include "ui/desktop_texts.h"
#include "ui/qt/desktop_notifier.h"
#include "ui/qt/qt_desktop_shell.h"
#include "ui/qt/qt_dialog_host.h"

namespace {

// Looks the action up by its object name, which ties these tests to the names the shell gives its
// actions. The result is null for an unknown name, and callers use it unchecked.
QAction* Action(QMenu* menu, const char* name) {
    return menu->findChild<QAction*>(QString::fromLatin1(name));
}

TEST(QtDesktopShellTest, IconShowsEachStateAndItsMenuOffersWhatFits) {
    QtDesktopShell shell;
    const struct {
        TrayStatus status;
        bool startEnabled;
        bool stopEnabled;
    } cases[] = {
        {{TrayState::Idle, 0}, true, false},
        {{TrayState::Active, 0}, false, true},
        {{TrayState::Active, 3}, false, true},
        {{TrayState::Unavailable, 0}, false, false},
    };
    // The icon and menu are fetched once, so UpdateTray must change these same objects; replacing
    // them would leave the pointers stale.
    QSystemTrayIcon* icon = shell.TrayIcon();
    QMenu* menu = shell.TrayMenu();
    ASSERT_NE(icon, nullptr);
    ASSERT_EQ(icon->contextMenu(), menu);
    std::vector<QImage> pictures;
    for (const auto& c : cases) {
        shell.UpdateTray(c.status);
        SCOPED_TRACE(icon->toolTip().toStdString());
        // The expected tooltip comes from TrayToolTip, so this checks that the shell passes the
        // shared text on, not how it is worded.
        EXPECT_EQ(U16(icon->toolTip()), TrayToolTip(c.status));
        EXPECT_EQ(Action(menu, "trayStartAction")->isEnabled(), c.startEnabled);
        EXPECT_EQ(Action(menu, "trayStopAction")->isEnabled(), c.stopEnabled);
        EXPECT_TRUE(Action(menu, "trayShowAction")->isEnabled());
        EXPECT_TRUE(Action(menu, "trayQuitAction")->isEnabled());
        ASSERT_FALSE(icon->icon().isNull());
        // QImage compares by pixels, which QIcon and QPixmap do not offer. The index follows the
        // cases: 0 is idle, 1 is active with no devices, 2 is active with three.
        pictures.push_back(icon->icon().pixmap(32).toImage());
    }
    // Off, on with nobody and on with three devices look different from each other.
    EXPECT_NE(pictures[0], pictures[1]);
    EXPECT_NE(pictures[1], pictures[2]);
}

TEST(QtDesktopShellTest, MenuCommandsReachTheHandlerAfterTheMenu) {
    QtDesktopShell shell;
    std::vector<TrayCommand> received;
    shell.SetCommandHandler([&received](TrayCommand command) { received.push_back(command); });
    QMenu* menu = shell.TrayMenu();
    const struct {
        const char* action;
        TrayCommand command;
    } cases[] = {{"trayShowAction", TrayCommand::ShowWindow},
                 {"trayStartAction", TrayCommand::Start},
                 {"trayStopAction", TrayCommand::Stop},
                 {"trayQuitAction", TrayCommand::Quit}};
    for (const auto& c : cases) {
        received.clear();
        // Triggering a disabled action does nothing, and the tray state enables at most one of
        // Start and Stop. Enabling each by hand lets all four commands be tried without changing
        // the state.
        Action(menu, c.action)->setEnabled(true);
        Action(menu, c.action)->trigger();
        EXPECT_TRUE(received.empty()) << "ran inside the menu's own handling";
        // WaitUntil gives the event loop time to deliver the command, which must not have arrived
        // during trigger() itself.
        ASSERT_TRUE(WaitUntil([&] { return !received.empty(); })) << c.action;
        EXPECT_EQ(received, std::vector<TrayCommand>{c.command}) << c.action;
    }
    // Without a handler the commands go nowhere.
    shell.SetCommandHandler({});
    received.clear();
    Action(menu, "trayQuitAction")->trigger();
    // A command still on its way would be delivered here, so the empty list means it was dropped
    // and not merely late.
    QCoreApplication::processEvents();
    EXPECT_TRUE(received.empty());
}

TEST(QtDesktopShellTest, HiddenIconIsNeverTakenForShown) {
    QtDesktopShell shell;
    EXPECT_FALSE(shell.TrayIconShown());
    shell.ShowTrayIcon(false);  // nothing made yet: nothing to take away
    EXPECT_FALSE(shell.TrayIconShown());
    shell.ShowTrayIcon(true);
    // The result depends on the desktop the test runs on. Without a notification area the icon
    // must count as not shown even with the option on, since a window hidden then could not be
    // brought back from it.
    EXPECT_EQ(shell.TrayIconShown(), QSystemTrayIcon::isSystemTrayAvailable());
    shell.ShowTrayIcon(false);
    EXPECT_FALSE(shell.TrayIconShown());
}

TEST(DesktopNotifierTest, BodyStaysTextForServicesThatReadMarkup) {
    const struct {
        const char* body;
        const char* withMarkup;
    } cases[] = {
        {"tablet (3C-5A-B4-10-22-7E) joined; 1 device connected.",
         "tablet (3C-5A-B4-10-22-7E) joined; 1 device connected."},
        {"<b>ann</b> & \"bob\" joined", "&lt;b&gt;ann&lt;/b&gt; &amp; &quot;bob&quot; joined"},
    };
    for (const auto& c : cases) {
        const QString body = QString::fromUtf8(c.body);
        // With markup, the characters of "<b>ann</b>" are escaped so that the service displays
        // them as typed and not as bold text. Without markup the body must pass unchanged, or the
        // user would see "&lt;" in it.
        EXPECT_EQ(DesktopNotifier::BodyText(body, true), QString::fromUtf8(c.withMarkup));
        EXPECT_EQ(DesktopNotifier::BodyText(body, false), body);
    }
}

TEST(DesktopNotifierTest, WithoutABusNothingIsSent) {
    // Naming a connection that was never opened gives a disconnected one, so Notify has to report
    // false.
    DesktopNotifier notifier(QDBusConnection(QStringLiteral("no such connection")));
    EXPECT_FALSE(notifier.Notify(QStringLiteral("A device joined the hotspot"),
                                 QStringLiteral("3C-5A-B4-10-22-7E joined")));
}

// A window hidden by its handler, with the steps that follow run from the event loop while its
// run goes on.
TEST(HiddenWindowTest, RunGoesOnHiddenUntilShownAgainOrEnded) {
    for (const bool endWhileHidden : {false, true}) {
        SCOPED_TRACE(endWhileHidden ? "ended while hidden" : "shown again, then ended");
        QtDialogHost host;
        RecordingHandler handler;
        handler.host = &host;
        ASSERT_TRUE(host.Create(&handler));
        std::vector<std::string> seen;
        // The steps are queued before Exec, which blocks until the dialog ends; the timer fires
        // once its loop runs. The lambdas capture locals by reference, which holds because Exec
        // returns only after the last step calls EndDialog.
        QTimer::singleShot(0, [&] {
            EXPECT_TRUE(host.HideWindow());
            // The pause lets the loop go on with the window hidden. Hiding a QDialog normally ends
            // its exec(), so "running" is not a given here.
            QTimer::singleShot(50, [&] {
                seen.push_back(host.DialogWidget()->isVisible() ? "visible" : "hidden");
                seen.push_back(host.Ended() ? "ended" : "running");
                if (endWhileHidden) {
                    host.EndDialog(IDOK);
                    return;
                }
                host.ShowWindow();
                QTimer::singleShot(50, [&] {
                    seen.push_back(host.DialogWidget()->isVisible() ? "visible" : "hidden");
                    host.EndDialog(IDOK);
                });
            });
        });
        // IDOK comes from EndDialog in either branch; hiding alone must not make Exec return.
        EXPECT_EQ(host.Exec(), IDOK);
        const std::vector<std::string> expected =
            endWhileHidden ? std::vector<std::string>{"hidden", "running"}
                           : std::vector<std::string>{"hidden", "running", "visible"};
        EXPECT_EQ(seen, expected);
        EXPECT_FALSE(host.HideWindow()) << "a dialog that ended cannot be hidden";
    }
}

}  // namespace
