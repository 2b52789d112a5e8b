// The main window's menu button: named for assistive tools, in the Tab order beside the Help
// link, never blank, and opening the context menu's entries from the mouse, the keyboard and
// a tool's press.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "qt_test_support.h"
#include "ui/qt/menu_button.h"
#include "ui/qt/qt_dialog_host.h"
#include "ui/templates.h"

namespace {

// Checks that the window's menu button offers the same menu as the context menu, and that its
// icon, place, focus and accessible press work. The fixture fills the host's menus before showing
// the dialog, then finds the button by its object name. Open arms a timer before it opens a menu,
// and the timer notes the popup as a SeenMenu and acts on it while it is up. The notes are then
// compared as plain strings, and the RecordingHandler's calls show what was chosen.
bool HasInk(const QIcon& icon) {
    // An icon without a picture gives an empty image of height 0, so the loops do not run and the
    // answer is false.
    const QImage image = icon.pixmap(16, 16).toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Only the alpha value counts: one pixel that is not fully transparent is enough,
            // whatever its colour.
            if (qAlpha(image.pixel(x, y)) != 0) {
                return true;
            }
        }
    }
    return false;
}

// Holds copies of the strings, so it stays usable after the menu itself has closed or been
// deleted.
struct SeenMenu {
    QString name;
    QStringList entries;  // text, object name and enabled state of each entry
};

SeenMenu Describe(QMenu* menu) {
    SeenMenu seen{menu->objectName(), {}};
    for (QAction* action : menu->actions()) {
        // An enabled entry reads as text, object name and a plus sign joined by bars, a disabled
        // one ends in a minus sign, and a separator is a lone minus sign. Two menus can so be
        // compared with one list comparison.
        seen.entries << (action->isSeparator() ? QStringLiteral("-")
                                               : action->text() + u'|' + action->objectName() +
                                                     u'|' + (action->isEnabled() ? u'+' : u'-'));
    }
    return seen;
}

class WindowMenuButton : public ::testing::Test {
protected:
    void SetUp() override {
        handler.host = &host;
        ASSERT_TRUE(host.Create(&handler));
        host.AppendSystemMenuItem(IDM_ABOUTBOX, kAboutMenuText);
        host.AppendMenuItem(IDM_JOINCODE, kJoinCodeMenuText);
        host.AppendMenuItem(IDM_SETTINGS, kSettingsMenuText);
        host.AppendDisabledMenuItem(IDM_BLOCKED_DEVICES, kBlockedDevicesMenuText, u"Not here");
        host.SetEventLogSource([] { return std::vector<std::u16string>{}; });
        host.Show();
        // Key input goes to the active window, and showing a window does not by itself promise
        // that it is active.
        host.DialogWidget()->activateWindow();
        button = host.DialogWidget()->findChild<QToolButton*>(QStringLiteral("menuButton"));
        ASSERT_NE(button, nullptr);
    }

    // What the menu that `open` shows holds; then `act` is done on it.
    SeenMenu Open(const std::function<void()>& open, const std::function<void(QMenu*)>& act) {
        SeenMenu seen;
        // Armed before the menu opens, because the open call is expected to return only once the
        // menu has closed. That also keeps the references captured here valid when the timer
        // fires, and it means that act has to close the menu.
        QTimer::singleShot(50, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // Leaves only this lambda, not Open, so when no popup is found the caller gets an
            // empty SeenMenu and its comparisons fail.
            ASSERT_NE(menu, nullptr);
            seen = Describe(menu);
            act(menu);
        });
        open();
        return seen;
    }

    QtDialogHost host;
    RecordingHandler handler;
    QToolButton* button = nullptr;
};

TEST_F(WindowMenuButton, IsANamedButtonBesideHelpInTheTabOrder) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Button);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Menu"));
    EXPECT_TRUE(iface->state().hasPopup);
    EXPECT_FALSE(button->toolTip().isEmpty());
    EXPECT_TRUE(button->isVisible());
    EXPECT_TRUE(HasInk(button->icon()));

    // On the Help link's line, just before it, clear of every other shown control.
    const QRect place = button->geometry();
    const QRect help = host.ControlWidget(IDC_HELP_LINK)->geometry();
    EXPECT_LT(place.right(), help.left());
    EXPECT_LE(place.top(), help.center().y());
    // Together with the line before, this asks that the button's height span the middle of the
    // link. The two need not have equal heights.
    EXPECT_GE(place.bottom(), help.center().y());
    EXPECT_TRUE(host.DialogWidget()->rect().contains(place));
    // Direct children only, because a widget's geometry is relative to its parent, and that of a
    // deeper child could not be compared with the button's.
    for (QWidget* other :
         host.DialogWidget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (other != button && !other->isHidden()) {
            EXPECT_FALSE(other->geometry().intersects(place)) << other->objectName().toStdString();
        }
    }

    // Tab: the client list, the menu button, Help; Shift+Tab back.
    host.SetFocus(IDC_CLIENT_LIST);
    QTest::keyClick(host.DialogWidget()->focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(host.DialogWidget()->focusWidget(), button);
    QTest::keyClick(button, Qt::Key_Tab);
    EXPECT_EQ(host.GetFocus(), IDC_HELP_LINK);
    QTest::keyClick(host.DialogWidget()->focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(host.DialogWidget()->focusWidget(), button);
}

TEST(MenuButtonIcon, IsDrawnWhereTheThemeHasNone) {
    const QStringList paths = QIcon::themeSearchPaths();
    const QString theme = QIcon::themeName();
    QTemporaryDir empty;
    // Fatal while nothing has been changed yet, so leaving here needs no restoring.
    ASSERT_TRUE(empty.isValid());
    // The theme settings belong to the whole process. An empty search path and an unknown theme
    // name leave no theme icon to find, and both settings are put back before the check.
    QIcon::setThemeSearchPaths({empty.path()});
    QIcon::setThemeName(QStringLiteral("no-such-theme"));
    const QIcon icon = MenuButton::Icon(Qt::black);
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(theme);
    EXPECT_TRUE(HasInk(icon));
}

// Space, Enter and the mouse open the context menu's very entries; the arrows move in it,
// Enter chooses, Escape closes it and leaves the window open.
TEST_F(WindowMenuButton, OpensTheContextMenusEntriesFromKeysAndMouse) {
    host.DialogWidget()->setFocus();
    // The context menu serves as the reference that each way of opening the button's menu is
    // measured against.
    const SeenMenu context =
        Open([&] { host.OpenContextMenu(); }, [](QMenu* menu) { menu->close(); });
    ASSERT_EQ(context.name, QStringLiteral("windowMenu"));
    ASSERT_EQ(context.entries.size(), 6) << context.entries.join(u',').toStdString();
    // A disabled entry stays in the menu, with its reason after a tab in the text.
    EXPECT_TRUE(context.entries.contains(
        QStringLiteral("&Blocked devices...\tNot here|blockedDevicesAction|-")));

    const struct {
        const char* how;
        std::function<void()> open;
    } ways[] = {
        {"Space", [&] { QTest::keyClick(button, Qt::Key_Space); }},
        {"Enter", [&] { QTest::keyClick(button, Qt::Key_Return); }},
        {"mouse", [&] { QTest::mouseClick(button, Qt::LeftButton); }},
    };
    for (const auto& way : ways) {
        // Emptied for each way, so that the count of one below belongs to this round alone.
        handler.calls.clear();
        button->setFocus();
        // Down to "Join code...", chosen with Enter.
        QString reached;
        const SeenMenu seen = Open(way.open, [&](QMenu* menu) {
            // The limit of 8 is above the six entries, enough to pass through the whole menu, and
            // it ends the loop if the entry cannot be reached.
            for (int i = 0; i < 8 && reached != QStringLiteral("joinCodeAction"); ++i) {
                QTest::keyClick(menu, Qt::Key_Down);
                reached = menu->activeAction() != nullptr ? menu->activeAction()->objectName()
                                                          : QString();
            }
            QTest::keyClick(menu, Qt::Key_Return);
        });
        EXPECT_EQ(seen.name, context.name) << way.how;
        EXPECT_EQ(seen.entries, context.entries) << way.how;
        EXPECT_EQ(reached, QStringLiteral("joinCodeAction")) << way.how;
        // The command may arrive only after the menu has closed, so the test waits for it instead
        // of looking once.
        ASSERT_TRUE(WaitUntil([&] { return handler.Count("syscommand") == 1; })) << way.how;
        EXPECT_EQ(handler.calls.back(), (HandlerCall{"syscommand", IDM_JOINCODE})) << way.how;
    }

    // Escape closes the menu alone: nothing chosen, the window not asked to end.
    handler.calls.clear();
    button->setFocus();
    bool closed = false;
    Open([&] { QTest::keyClick(button, Qt::Key_Space); },
         [&](QMenu* menu) {
             QTest::keyClick(menu, Qt::Key_Escape);
             closed = !menu->isVisible();
         });
    EXPECT_TRUE(closed);
    // Gives a late report time to arrive. Without the wait, an empty list would only show that
    // nothing had come yet.
    QTest::qWait(50);
    EXPECT_TRUE(handler.calls.empty());
    EXPECT_FALSE(host.Ended());
    EXPECT_EQ(host.DialogWidget()->focusWidget(), button);
}

TEST_F(WindowMenuButton, AToolsPressAnswersBeforeTheMenuOpensAndItsFocusWorks) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(iface, nullptr);
    QAccessibleActionInterface* actions = iface->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // A tool can still move the focus to it.
    host.SetFocus(IDC_NAME_EDIT);
    actions->doAction(QAccessibleActionInterface::setFocusAction());
    EXPECT_EQ(host.DialogWidget()->focusWidget(), button);
    QString opened;
    // Open does not fit here, because the press returns before there is a menu. A repeating timer
    // looks for the popup instead, notes its name and closes it.
    auto* poll = new QTimer(host.DialogWidget());
    QObject::connect(poll, &QTimer::timeout, poll, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            opened = menu->objectName();
            menu->close();
        }
    });
    poll->start(10);
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);  // answered, nothing open yet
    // Waiting lets events run, and only then can the menu open and the timer find it.
    ASSERT_TRUE(WaitUntil([&] { return !opened.isEmpty(); }));
    // The timer's lambda refers to the local string, so the timer is deleted while that string
    // still exists.
    delete poll;
    EXPECT_EQ(opened, QStringLiteral("windowMenu"));
}

}  // namespace
