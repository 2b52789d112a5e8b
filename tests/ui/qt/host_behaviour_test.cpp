// The dialog's behaviour through the host: keys, closing, message boxes, the wait cursor,
// timer 100, WM_APP+1 from other threads, the context menu, the About box and the event log.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <thread>

#include "qt_test_support.h"
#include "ui/qt/qt_dialog_host.h"
#include "ui/templates.h"

namespace {

// Checks how the host turns keys, close requests, timers and posts into handler calls, and how its
// boxes, menus and wait cursor behave. The host reports events and the handler decides; the window
// stays until EndDialog is called. Tests that open something blocking schedule a callback first
// and let it close the popup or box. Commands and posts arrive through the event loop, so the
// tests wait for them instead of reading the count at once. The HostRun tests make their own host,
// because they exercise RunModal instead of the fixture's Create and Show.
class HostBehaviour : public ::testing::Test {
protected:
    void SetUp() override {
        handler.host = &host;
        ASSERT_TRUE(host.Create(&handler));
        host.Show();
    }
    QWidget* Control(int id) { return host.ControlWidget(id); }

    QtDialogHost host;
    RecordingHandler handler;
};

TEST_F(HostBehaviour, EnterIsTheDefaultCommandAndEscapeCancels) {
    Control(IDC_NAME_EDIT)->setFocus();
    QTest::keyClick(Control(IDC_NAME_EDIT), Qt::Key_Return);
    // The keypad key has its own code, Key_Enter, so it is tried apart from Key_Return.
    QTest::keyClick(Control(IDC_NAME_EDIT), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(handler.Count("command", IDOK), 2);
    EXPECT_FALSE(host.Ended());
    EXPECT_TRUE(host.DialogWidget()->isVisible());

    // No push button is a default button, but a focused one is pressed by Enter, as the
    // dialog manager makes it the default while it has the focus.
    EXPECT_FALSE(qobject_cast<QPushButton*>(Control(IDC_START_BUTTON))->isDefault());
    Control(IDC_START_BUTTON)->setFocus();
    QTest::keyClick(Control(IDC_START_BUTTON), Qt::Key_Return);
    EXPECT_EQ(handler.Count("command", IDC_START_BUTTON), 1);
    // Still two: Enter on the focused button sent that button's command and no IDOK beside it.
    EXPECT_EQ(handler.Count("command", IDOK), 2);

    QTest::keyClick(Control(IDC_NAME_EDIT), Qt::Key_Escape);
    // EndDialog hides the window but keeps the widget, so it can still be asked below.
    EXPECT_EQ(handler.calls.back(), (HandlerCall{"command", IDCANCEL, BN_CLICKED}));
    EXPECT_TRUE(host.Ended());
    EXPECT_EQ(host.Result(), IDCANCEL);
    EXPECT_FALSE(host.DialogWidget()->isVisible());
}

TEST_F(HostBehaviour, EscapeDoesNothingByItselfWhenTheHandlerKeepsTheWindow) {
    // The handler records the cancel command but does not end the dialog, which shows that the
    // host does not close by itself.
    handler.endOnCancel = false;
    QTest::keyClick(Control(IDC_NAME_EDIT), Qt::Key_Escape);
    EXPECT_EQ(handler.Count("command", IDCANCEL), 1);
    EXPECT_FALSE(host.Ended());
    EXPECT_TRUE(host.DialogWidget()->isVisible());
}

TEST_F(HostBehaviour, CloseRequestsGoToTheHandlerWhichDecides) {
    // close() returns false because the request is passed to the handler and the widget refuses to
    // close.
    EXPECT_FALSE(host.DialogWidget()->close());
    EXPECT_EQ(handler.Count("close"), 1);
    EXPECT_TRUE(host.DialogWidget()->isVisible());
    host.EndDialog(IDCANCEL);
    EXPECT_TRUE(host.Ended());
    EXPECT_FALSE(host.DialogWidget()->isVisible());
    // Ending the dialog hides the window without a second close request, so the handler is not
    // asked again.
    EXPECT_EQ(handler.Count("close"), 1);
}

TEST(HostRun, RunModalReturnsTheEndDialogResultAndDropsLaterPosts) {
    QtDialogHost host;
    RecordingHandler handler;
    handler.host = &host;
    // Runs during creation, before the modal loop, so both the post and the timer must be kept
    // until that loop delivers them.
    handler.onInit = [&] {
        host.PostNotifyMessage();
        host.SetTimer(kRefreshTimerId, 10);
    };
    int ticks = 0;
    // Waiting here runs events inside the handler's own call, so timer ticks keep coming while the
    // app message is still being handled. The 7 passed to EndDialog becomes RunModal's result.
    handler.onApp = [&] {
        // The posted message arrives inside the modal loop; end after two ticks.
        WaitUntil([&] { return handler.Count("timer", kRefreshTimerId) >= 2; });
        ticks = handler.Count("timer", kRefreshTimerId);
        host.EndDialog(7);
    };
    EXPECT_EQ(host.RunModal(&handler), 7);
    EXPECT_EQ(handler.calls.front().what, "init");
    EXPECT_EQ(handler.Count("app"), 1);
    EXPECT_GE(ticks, 2);
    EXPECT_TRUE(host.Ended());
    EXPECT_EQ(host.DialogWidget(), nullptr);  // destroyed with the modal loop's end
    // After the end there is no window to deliver to, so posts and timers are refused with false.
    EXPECT_FALSE(host.PostNotifyMessage());
    EXPECT_FALSE(host.SetTimer(kRefreshTimerId, 10));
}

TEST(HostRun, UnknownTemplateIsRefused) {
    QtDialogHost host;
    RecordingHandler handler;
    // The id is refused before the handler is called, so not even "init" is recorded.
    EXPECT_EQ(host.RunModal(&handler, 4242), -1);
    EXPECT_TRUE(handler.calls.empty());
}

TEST_F(HostBehaviour, HandlerThatPlacesTheFocusKeepsIt) {
    QtDialogHost other;
    RecordingHandler placing;
    placing.host = &other;
    // A false result from init means the handler has placed the focus itself, as with
    // WM_INITDIALOG. The host then leaves it alone instead of moving it to the first tab stop.
    placing.initResult = false;
    placing.onInit = [&] { other.SetFocus(IDC_KEY_EDIT); };
    ASSERT_TRUE(other.Create(&placing));
    other.Show();
    EXPECT_EQ(other.GetFocus(), IDC_KEY_EDIT);
}

TEST_F(HostBehaviour, MessageBoxIsAnErrorOwnedByTheWindowWithTheSystemCaption) {
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget* owner = nullptr;
    int buttons = 0;
    WhenModalShows(
        [&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            caption = box->windowTitle();
            text = box->text();
            icon = box->icon();
            owner = box->parentWidget();
            buttons = static_cast<int>(box->buttons().size());
            QTest::keyClick(box, Qt::Key_Return);
        },
        host.DialogWidget());
    // An empty caption is replaced by "Error", the caption Windows uses when none is given.
    const int answer =
        host.ShowMessageBox(u"Hosted network key should contain 8 ~ 63 case-sensitive characters.",
                            u"", MB_OK | MB_ICONERROR);
    EXPECT_EQ(answer, IDOK);
    EXPECT_EQ(caption, QStringLiteral("Error"));
    EXPECT_EQ(text, QStringLiteral(
                        "Hosted network key should contain 8 ~ 63 case-sensitive characters."));
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(owner, host.DialogWidget());
    EXPECT_EQ(buttons, 1);
}

TEST_F(HostBehaviour, MessageBoxAnswersMapToMessageBoxResults) {
    struct Case {
        unsigned type;
        Qt::Key key;
        int answer;
    };
    const unsigned kYesNo = 4, kOkCancel = 1;
    // Escape on a box with just OK answers IDOK, as there is no cancel button to take it, while
    // with a cancel button it answers IDCANCEL. Return presses the first button.
    for (const Case& c :
         {Case{MB_OK, Qt::Key_Escape, IDOK}, Case{kOkCancel, Qt::Key_Escape, IDCANCEL},
          Case{kOkCancel, Qt::Key_Return, IDOK}, Case{kYesNo, Qt::Key_Return, 6}}) {
        WhenModalShows([&](QWidget* box) { QTest::keyClick(box, c.key); }, host.DialogWidget());
        EXPECT_EQ(host.ShowMessageBox(u"Question", u"Quillmoor", c.type), c.answer)
            << "type " << c.type;
    }
}

TEST_F(HostBehaviour, WaitCursorCoversTheWindowButNotAMessageBox) {
    // The override cursor belongs to the whole application, so one left over from another test
    // would spoil the checks below.
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    host.BeginWaitCursor();
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // Starts as the wait cursor, so the arrow can come only from the callback.
    Qt::CursorShape duringBox = Qt::WaitCursor;
    WhenModalShows(
        [&](QWidget* box) {
            duringBox = QApplication::overrideCursor()->shape();
            QTest::keyClick(box, Qt::Key_Return);
        },
        host.DialogWidget());
    host.ShowMessageBox(u"Failed to start the hosted network. Error code 8007139f.", u"",
                        MB_OK | MB_ICONERROR);
    EXPECT_EQ(duringBox, Qt::ArrowCursor);
    // The wait is still on after the box, and this puts its cursor back without counting as a new
    // Begin.
    host.RestoreWaitCursor();
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // Begin and End are counted. The count goes from 1 to 2 here, the Ends take it to 1 and then
    // 0, and the cursor is removed at 0. The extra End must leave it at 0, not go below.
    host.BeginWaitCursor();
    host.EndWaitCursor();
    EXPECT_NE(QApplication::overrideCursor(), nullptr);  // nested: still waiting
    host.EndWaitCursor();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    host.EndWaitCursor();  // one End too many changes nothing
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(HostBehaviour, TimerTicksUntilKilled) {
    ASSERT_TRUE(host.SetTimer(kRefreshTimerId, 5));
    ASSERT_TRUE(WaitUntil([&] { return handler.Count("timer", kRefreshTimerId) >= 3; }));
    host.KillTimer(kRefreshTimerId);
    // Read after the timer was killed; 50 ms is ten of its 5 ms periods, so a timer still running
    // would show.
    const int ticks = handler.Count("timer");
    QTest::qWait(50);
    EXPECT_EQ(handler.Count("timer"), ticks);
    EXPECT_EQ(handler.Count("timer", kRefreshTimerId), ticks);
}

TEST_F(HostBehaviour, PostsFromManyThreadsEachArriveOnTheWindowThread) {
    constexpr int kThreads = 4;
    constexpr int kPosts = 250;
    // Atomic because the four threads may add to it at the same time.
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kPosts; ++i) {
                if (!host.PostNotifyMessage()) {
                    ++failed;
                }
            }
        });
    }
    // Joining blocks the window's thread without running its events, so the posts pile up and the
    // count is still 0 below.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(handler.Count("app"), 0);  // nothing is delivered outside the event loop
    // 4 * 250 = 1000 posts must give 1000 calls. Merging equal posts would keep the count below
    // that and let the wait run out.
    ASSERT_TRUE(WaitUntil([&] { return handler.Count("app") == kThreads * kPosts; }));
}

TEST_F(HostBehaviour, ContextMenuKeysOfferAboutAndTheEventLog) {
    host.AppendSystemMenuItem(IDM_ABOUTBOX, kAboutMenuText);
    host.SetEventLogSource(
        [] { return std::vector<std::u16string>{u"[11/23/2015:18: 4:09] one"}; });
    struct Case {
        int focus;
        QKeySequence keys;
        // True where the focused control adds editing entries of its own before the window's
        // entries.
        bool editEntries;
    };
    for (const Case& c : {Case{IDC_START_BUTTON, QKeySequence(Qt::SHIFT | Qt::Key_F10), false},
                          Case{IDC_CLIENT_LIST, QKeySequence(Qt::Key_Menu), false},
                          Case{IDC_NAME_EDIT, QKeySequence(Qt::SHIFT | Qt::Key_F10), true}}) {
        handler.calls.clear();
        Control(c.focus)->setFocus();
        QStringList entries;
        QTimer::singleShot(50, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            for (QAction* action : menu->actions()) {
                if (!action->isSeparator()) {
                    entries << action->text();
                }
            }
            // Choose the About entry with the keyboard: its mnemonic.
            QTest::keyClick(menu, Qt::Key_A);
        });
        // The command needs no action here, since the recorded call is what is checked.
        handler.onSysCommand = [](unsigned) {};
        // The keys go to the native window and not straight to a widget, so they take the route of
        // real key presses to the focused control.
        QTest::keySequence(host.DialogWidget()->windowHandle(), c.keys);
        ASSERT_TRUE(WaitUntil([&] { return handler.Count("syscommand") == 1; })) << c.focus;
        EXPECT_EQ(handler.calls.back(), (HandlerCall{"syscommand", IDM_ABOUTBOX}));
        EXPECT_TRUE(entries.contains(QStringLiteral("&About...")));
        EXPECT_TRUE(entries.contains(QStringLiteral("&Event log...")));
        // About and Event log make two entries; more than two means the edit box added its own.
        EXPECT_EQ(entries.size() > 2, c.editEntries) << entries.join(u',').toStdString();
    }
}

TEST_F(HostBehaviour, AMenuEntryChosenByAToolAnswersBeforeItsBoxRuns) {
    host.AppendSystemMenuItem(IDM_ABOUTBOX, kAboutMenuText);
    bool answered = false;
    // The command must come after trigger() has returned. A direct call would run the box inside
    // trigger() and leave the tool waiting until the box was closed.
    handler.onSysCommand = [&](unsigned) { EXPECT_TRUE(answered); };
    host.DialogWidget()->setFocus();
    // The entries the context menu gets, chosen as an assistive tool's "press" does.
    QTimer::singleShot(0, [&] {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(popup, nullptr);
        for (QAction* action : popup->actions()) {
            if (action->objectName() == QStringLiteral("aboutAction")) {
                action->trigger();
                answered = true;  // trigger returned: the tool has its answer
            }
        }
        // trigger() on an action does not close the popup, so it is closed here to let
        // OpenContextMenu return.
        popup->close();
    });
    host.OpenContextMenu();
    ASSERT_TRUE(WaitUntil([&] { return handler.Count("syscommand", IDM_ABOUTBOX) == 1; }));
}

TEST_F(HostBehaviour, EventLogShowsTheKeptLinesAndFollowsNewOnes) {
    std::vector<std::u16string> lines = {u"[11/23/2015:18: 4:09] Started using hosted Network."};
    // The source reads lines by reference and returns a copy, so a line added while the box is
    // open appears the next time the box asks.
    host.SetEventLogSource([&] { return lines; });
    QString first, later;
    WhenModalShows(
        [&](QWidget* view) {
            auto* text = view->findChild<QPlainTextEdit*>(QStringLiteral("eventLogText"));
            first = text->toPlainText();
            lines.push_back(u"[11/23/2015:18: 4:10] Device \"AA-00-00-00-00-01\" joined");
            // The view picks up new lines on its own while events run, so the text is watched
            // until it changes or five seconds pass.
            WaitUntil([&] { return text->toPlainText() != first; }, 5000);
            later = text->toPlainText();
            view->findChild<QPushButton*>(QStringLiteral("eventLogClose"))->click();
        },
        host.DialogWidget());
    host.RunEventLog();
    EXPECT_EQ(first, QStringLiteral("[11/23/2015:18: 4:09] Started using hosted Network.\n"));
    EXPECT_TRUE(later.endsWith(QStringLiteral("joined\n")));
    // Each line ends with a newline, so two of them mean the first line was not shown twice.
    EXPECT_EQ(later.count(u'\n'), 2);
}

TEST_F(HostBehaviour, CaptionAndIcons) {
    EXPECT_EQ(host.GetCaption(), u"Quillmoor");
    host.SetCaption(u"Quillmoor (simulated)");
    EXPECT_EQ(host.DialogWidget()->windowTitle(), QStringLiteral("Quillmoor (simulated)"));
    host.SetWindowIcon(IDR_MAINFRAME);
    const QList<QSize> sizes = host.DialogWidget()->windowIcon().availableSizes();
    // Each size must come with the icon itself; availableSizes() does not list sizes that would
    // have to be scaled.
    for (int size : {16, 32, 48, 64, 128, 256}) {
        EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
    }
    EXPECT_EQ(host.Handle(), static_cast<void*>(host.DialogWidget()));
}

}  // namespace
