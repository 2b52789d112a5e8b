// The window's boxes beyond the dialog on real widgets: the menu's new entries, the settings
// box run from its template (by keyboard), the join code box, and the per-user store.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "joincode/qr_code.h"
#include "qt_test_support.h"
#include "ui/qt/join_code_box.h"
#include "ui/qt/qt_dialog_host.h"
#include "ui/qt/qt_settings_store.h"
#include "ui/settings_dlg.h"
#include "ui/templates.h"

namespace {

// Drives the window's menus, settings box and join code box with synthetic keys and mouse events,
// and checks what reaches the recording handler or comes back as a result. Menus and boxes block
// the code that opens them, so each test first schedules a callback that inspects the open popup
// or box and then closes it, and the assertions on the copied values follow. The client list tests
// work on a real table widget through the host's list calls. The last test needs no window: it
// writes a settings file in a temporary folder and reads it back through new store objects.
class ExtraBoxes : public ::testing::Test {
protected:
    // The handler is given its host before Create, since callbacks can come from then on. If
    // Create fails, gtest skips the test body.
    void SetUp() override {
        handler.host = &host;
        ASSERT_TRUE(host.Create(&handler));
        host.Show();
    }

    QtDialogHost host;
    RecordingHandler handler;
};

TEST_F(ExtraBoxes, MenuEntriesFollowAboutWithoutSeparatorsAndReachTheWindow) {
    // The order of these three calls is the order expected in the menu below.
    host.AppendSystemMenuItem(IDM_ABOUTBOX, kAboutMenuText);
    host.AppendMenuItem(IDM_JOINCODE, kJoinCodeMenuText);
    host.AppendMenuItem(IDM_SETTINGS, kSettingsMenuText);
    const struct {
        Qt::Key mnemonic;
        unsigned command;
    } cases[] = {{Qt::Key_J, IDM_JOINCODE}, {Qt::Key_S, IDM_SETTINGS}};
    for (const auto& c : cases) {
        // The calls are cleared on each pass, so the wait for exactly one "syscommand" counts this
        // pass alone.
        handler.calls.clear();
        QStringList entries;
        QStringList names;
        // Scheduled before the menu opens, because OpenContextMenu keeps control while the popup
        // is up and the timer fires inside the popup's own event loop. The captured lists belong
        // to this pass and must outlive the menu.
        QTimer::singleShot(50, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // Inside a lambda a failed ASSERT leaves the lambda, not the test. The test then goes
            // on and fails at the wait below.
            ASSERT_NE(menu, nullptr);
            for (QAction* action : menu->actions()) {
                entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
                names << action->objectName();
            }
            QTest::keyClick(menu, c.mnemonic);
        });
        host.OpenContextMenu();
        // The command is delivered through the event loop after the entry was triggered, so it
        // need not be there yet when OpenContextMenu returns.
        ASSERT_TRUE(WaitUntil([&] { return handler.Count("syscommand") == 1; }));
        EXPECT_EQ(handler.calls.back(), (HandlerCall{"syscommand", static_cast<int>(c.command)}));
        // After whatever the focused control offers: the window's own entries.
        EXPECT_EQ(entries.mid(entries.size() - 4).join(u'|').toStdString(),
                  "-|&About...|&Join code...|&Settings...");
        EXPECT_TRUE(names.contains(QStringLiteral("joinCodeAction")));
        EXPECT_TRUE(names.contains(QStringLiteral("settingsAction")));
    }
    EXPECT_TRUE(host.CanShowJoinCode());
}

// The client list's own menu: on a row (mouse or keyboard) it selects that row and its entry
// reaches the window; off the rows the window's menu opens instead. An entry that cannot be
// used is disabled with the reason beside it, in both menus.
TEST_F(ExtraBoxes, TheClientListHasARowMenuAndDisabledEntriesSayWhy) {
    host.AppendSystemMenuItem(IDM_ABOUTBOX, kAboutMenuText);
    // The last argument is the reason an entry cannot be used. It ends up behind a tab in the
    // entry's text, and the entry is disabled.
    host.AppendDisabledMenuItem(IDM_BLOCKED_DEVICES, kBlockedDevicesMenuText, u"Not here");
    // An empty reason leaves the entry usable.
    host.AppendListMenuItem(IDC_CLIENT_LIST, IDM_BLOCK_CLIENT, kBlockClientMenuText, u"");
    auto* list = qobject_cast<QTableWidget*>(host.ControlWidget(IDC_CLIENT_LIST));
    ASSERT_NE(list, nullptr);
    host.ListInsertColumn(IDC_CLIENT_LIST, 0, u"MAC Address", 120, LVCFMT_LEFT);
    host.ListInsertColumn(IDC_CLIENT_LIST, 1, u"IP Address", 120, LVCFMT_LEFT);
    for (int i = 0; i < 3; ++i) {
        // u'1' + i numbers the rows, so the addresses end in 01, 02 and 03.
        host.ListInsertItem(IDC_CLIENT_LIST, i, u"02-00-00-00-00-0" + std::u16string(1, u'1' + i));
    }
    // What one opened menu looked like. entries and enabled run in parallel, so an index found in
    // one is valid in the other.
    struct Seen {
        QString menu;
        QStringList entries;
        QList<bool> enabled;
    };
    // Opens a menu through request and returns a snapshot of it. The timer fills seen by reference
    // while request() is still running, so request must not return before the menu has closed.
    // With choose set, the row menu's entry is picked by its mnemonic; otherwise the menu is
    // closed without a command.
    const auto openOn = [&](std::function<void()> request, bool choose) {
        Seen seen;
        QTimer::singleShot(50, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            seen.menu = menu->objectName();
            for (QAction* action : menu->actions()) {
                if (!action->isSeparator()) {
                    seen.entries << action->text();
                    seen.enabled << action->isEnabled();
                }
            }
            // The name is checked before a key is sent, so if the wrong menu opens it is closed
            // and no entry of it is triggered by accident. The comparison of the names then
            // reports it.
            if (choose && seen.menu == QStringLiteral("listMenu")) {
                QTest::keyClick(menu, Qt::Key_B);
            } else {
                menu->close();
            }
        });
        request();
        return seen;
    };

    // The right mouse button on the third row.
    handler.calls.clear();
    // visualRect gives viewport coordinates, so the event below goes to the viewport and not to
    // the table, whose origin also covers the headers and frame.
    const QRect third = list->visualRect(list->model()->index(2, 0));
    Seen mouse = openOn(
        [&] {
            QContextMenuEvent click(QContextMenuEvent::Mouse, third.center(),
                                    list->viewport()->mapToGlobal(third.center()));
            QApplication::sendEvent(list->viewport(), &click);
        },
        true);
    EXPECT_EQ(mouse.menu, QStringLiteral("listMenu"));
    EXPECT_EQ(mouse.entries, QStringList{QStringLiteral("&Block")});
    ASSERT_TRUE(WaitUntil([&] { return handler.Count("syscommand") == 1; }));
    EXPECT_EQ(handler.calls.back(), (HandlerCall{"syscommand", IDM_BLOCK_CLIENT}));
    // The search starts after the given row, and -1 means from the top. Row 2 is found first, and
    // searching on from 2 finds nothing, so the click selected one row.
    EXPECT_EQ(host.ListNextItem(IDC_CLIENT_LIST, -1, LVNI_SELECTED), 2);
    EXPECT_EQ(host.ListNextItem(IDC_CLIENT_LIST, 2, LVNI_SELECTED), -1) << "that row alone";

    // The context-menu key on the current row.
    handler.calls.clear();
    // Keyboard focus needs an active window, and the closed popup may have left it elsewhere. The
    // wait makes sure the list has the focus, because OpenContextMenu picks the menu by the
    // focused control.
    host.DialogWidget()->activateWindow();
    list->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return list->hasFocus(); }));
    // Moves the current row away from row 2, so that the result 0 below cannot be left over from
    // the mouse part.
    list->setCurrentCell(0, 0);
    Seen keyboard = openOn([&] { host.OpenContextMenu(); }, true);
    EXPECT_EQ(keyboard.menu, QStringLiteral("listMenu"));
    ASSERT_TRUE(WaitUntil([&] { return handler.Count("syscommand") == 1; }));
    EXPECT_EQ(host.ListNextItem(IDC_CLIENT_LIST, -1, LVNI_SELECTED), 0);

    // Below the rows: the window's menu, with the disabled entry and its reason.
    const QPoint below(5, list->viewport()->height() - 2);
    // Guards the chosen point: if three rows ever filled the viewport, the click would land on a
    // row and test the wrong case.
    ASSERT_EQ(list->rowAt(below.y()), -1);
    Seen empty = openOn(
        [&] {
            QContextMenuEvent click(QContextMenuEvent::Mouse, below,
                                    list->viewport()->mapToGlobal(below));
            QApplication::sendEvent(list->viewport(), &click);
        },
        false);
    EXPECT_EQ(empty.menu, QStringLiteral("windowMenu"));
    // The reason follows a tab, which QMenu draws in the column where shortcuts stand.
    const qsizetype at = empty.entries.indexOf(QStringLiteral("&Blocked devices...\tNot here"));
    // indexOf gives -1 when the text is missing, so this must hold before the index is used.
    ASSERT_GE(at, 0) << empty.entries.join(u'|').toStdString();
    EXPECT_FALSE(empty.enabled[at]);

    // A row entry that cannot be used shows why and does nothing.
    host.AppendListMenuItem(IDC_CLIENT_LIST, IDM_BLOCK_CLIENT + 0x10, u"&Other", u"Not here");
    handler.calls.clear();
    Seen both = openOn([&] { host.OpenContextMenu(); }, false);
    EXPECT_EQ(both.entries,
              (QStringList{QStringLiteral("&Block"), QStringLiteral("&Other\tNot here")}));
    // The second entry has the same kind of menu but a reason, so it alone is disabled.
    EXPECT_EQ(both.enabled, (QList<bool>{true, false}));
    EXPECT_EQ(handler.Count("syscommand"), 0);
}

// A row's tooltip covers each of its cells, also those not yet written, and moves with the row
// when a row above it goes.
TEST_F(ExtraBoxes, RowTooltipsCoverTheRowAndFollowIt) {
    host.ListInsertColumn(IDC_CLIENT_LIST, 0, u"MAC Address", 120, LVCFMT_LEFT);
    host.ListInsertColumn(IDC_CLIENT_LIST, 1, u"IP Address", 120, LVCFMT_LEFT);
    auto* list = qobject_cast<QTableWidget*>(host.ControlWidget(IDC_CLIENT_LIST));
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < 3; ++i) {
        host.ListInsertItem(IDC_CLIENT_LIST, i, u"02-00-00-00-00-0" + std::u16string(1, u'1' + i));
    }
    // Reads through the model, not through QTableWidget::item(), which is null for a cell that was
    // never written. A cell without a tooltip reads as an empty string.
    const auto tip = [list](int row, int column) {
        return list->model()->index(row, column).data(Qt::ToolTipRole).toString().toStdString();
    };
    host.ListSetItemToolTip(IDC_CLIENT_LIST, 0, u"first");
    host.ListSetItemToolTip(IDC_CLIENT_LIST, 2, u"third\nConnected for: 5 s");
    // Rows run from 0 to 2, so row 3 does not exist. The call must neither fail nor add a row,
    // which the row count below confirms.
    host.ListSetItemToolTip(IDC_CLIENT_LIST, 3, u"no such row");
    EXPECT_EQ(tip(0, 0), "first");
    EXPECT_EQ(tip(0, 1), "first");  // the empty address cell too
    EXPECT_EQ(tip(1, 0), "");
    EXPECT_EQ(tip(2, 1), "third\nConnected for: 5 s");
    EXPECT_EQ(list->rowCount(), 3);

    host.ListDeleteItem(IDC_CLIENT_LIST, 0);
    // The old row 1, which had no tooltip, is now row 0, and the old row 2 is now row 1.
    EXPECT_EQ(tip(0, 0), "");
    EXPECT_EQ(tip(1, 0), "third\nConnected for: 5 s");
    host.ListSetItemText(IDC_CLIENT_LIST, 1, 1, u"192.168.137.20");
    EXPECT_EQ(tip(1, 1), "third\nConnected for: 5 s") << "a written cell keeps the tooltip";
}

// Runs the settings box over the window with `keys` typed into it once it shows.
struct SettingsRun {
    int result = 0;
    WindowSettings chosen;
    // Read back from the box after it closed; RunSettingsBox starts it without a value unless the
    // test passes one.
    std::optional<qm::HotspotOptions> hotspot;
    QString title;
    bool ownedByWindow = false;
    QString focusName;
    QString minutesName;
};

// Builds the settings box from start, opens it as a child of the window and returns what was seen
// and chosen. The title, owner and first focus are recorded before keys runs, as the keys move the
// focus. keys must end with something that closes the box, or RunChildDialog does not return.
SettingsRun RunSettingsBox(QtDialogHost& host, WindowSettings start,
                           std::function<void(QWidget* box)> keys,
                           std::optional<qm::HotspotOptions> hotspot = std::nullopt) {
    SettingsRun run;
    CSettingsDlg box(start, hotspot);
    WhenModalShows(
        [&](QWidget* dialog) {
            run.title = dialog->windowTitle();
            run.ownedByWindow = dialog->parentWidget() == host.DialogWidget();
            dialog->activateWindow();
            // On a busy machine the focus may arrive a moment after the box shows.
            (void)QTest::qWaitFor([] { return QApplication::focusWidget() != nullptr; }, 10000);
            // The wait above may run out, so a missing focus is recorded as an empty name and
            // fails the comparison instead of crashing here.
            run.focusName = QApplication::focusWidget() != nullptr
                                ? QApplication::focusWidget()->objectName()
                                : QString();
            auto* minutes = dialog->findChild<QLineEdit*>(QStringLiteral("idleStopMinutesEdit"));
            run.minutesName = minutes != nullptr ? minutes->accessibleName() : QString();
            keys(dialog);
        },
        host.DialogWidget());
    run.result = host.RunChildDialog(IDD_SETTINGS, &box);
    // The dialog object outlives its widgets, so the choice can still be read after the box is
    // gone.
    run.chosen = box.Settings();
    run.hotspot = box.Hotspot();
    return run;
}

TEST_F(ExtraBoxes, SettingsBoxWorksFromTheKeyboard) {
    const SettingsRun run = RunSettingsBox(host, WindowSettings{}, [](QWidget* box) {
        QWidget* check = QApplication::focusWidget();
        QTest::keyClick(check, Qt::Key_Space);  // the stop on: the minutes open
        QTest::keyClick(check, Qt::Key_Tab);
        // Read again after Tab. The minutes can take the focus because Space has just enabled
        // them.
        QWidget* minutes = QApplication::focusWidget();
        // Selects the old number, so the typed 25 replaces it instead of being added to it.
        QTest::keyClick(minutes, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(minutes, QStringLiteral("25"));
        QTest::keyClick(minutes, Qt::Key_Return);  // OK is the default button
        (void)box;
    });
    EXPECT_EQ(run.title, QStringLiteral("Settings"));
    EXPECT_TRUE(run.ownedByWindow);
    EXPECT_EQ(run.focusName, QStringLiteral("idleStopCheck"));
    EXPECT_EQ(run.minutesName, QStringLiteral("Minutes without a device:"));
    EXPECT_EQ(run.result, IDOK);
    EXPECT_EQ(run.chosen, (WindowSettings{true, 25}));
}

TEST_F(ExtraBoxes, SettingsBoxEscapeAndTheUpDownArrows) {
    // Escape keeps what was there.
    SettingsRun run = RunSettingsBox(host, WindowSettings{true, 30}, [](QWidget*) {
        QWidget* check = QApplication::focusWidget();
        // Space changes the check box first, so Escape has a change to throw away.
        QTest::keyClick(check, Qt::Key_Space);
        QTest::keyClick(check, Qt::Key_Escape);
    });
    EXPECT_EQ(run.result, IDCANCEL);
    EXPECT_EQ(run.chosen, (WindowSettings{true, 30}));

    // The arrow keys step the minutes within 1 to 120.
    run = RunSettingsBox(host, WindowSettings{true, 119}, [](QWidget*) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* minutes = QApplication::focusWidget();
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(minutes, Qt::Key_Up);
        }
        QTest::keyClick(minutes, Qt::Key_Return);
    });
    EXPECT_EQ(run.result, IDOK);
    EXPECT_EQ(run.chosen, (WindowSettings{true, 120}));

    // The minutes are closed while the stop is off.
    bool minutesEnabled = true;
    // minutesEnabled starts as true, so the check below also fails if the callback never runs.
    run = RunSettingsBox(host, WindowSettings{false, 10}, [&](QWidget* box) {
        minutesEnabled =
            box->findChild<QLineEdit*>(QStringLiteral("idleStopMinutesEdit"))->isEnabled();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    });
    EXPECT_FALSE(minutesEnabled);
}

// The extra HotspotOptions argument gives the box a security and a band to edit. One Down in each
// closed combo box moves to the next entry, which is read back as kWpa2Wpa3 and k5GHz.
TEST_F(ExtraBoxes, SettingsBoxChoosesSecurityAndBandFromTheKeyboard) {
    QStringList names;
    QStringList focused;
    const SettingsRun run = RunSettingsBox(
        host, WindowSettings{},
        [&](QWidget* box) {
            for (const char* name : {"securityCombo", "bandCombo"}) {
                names << box->findChild<QWidget*>(QString::fromLatin1(name))->accessibleName();
            }
            // The minutes are closed: Tab goes from the check box to the security.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            focused << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            focused << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        },
        qm::HotspotOptions{});
    EXPECT_EQ(names, (QStringList{QStringLiteral("Security:"), QStringLiteral("Band:")}));
    EXPECT_EQ(focused, (QStringList{QStringLiteral("securityCombo"), QStringLiteral("bandCombo")}));
    EXPECT_EQ(run.result, IDOK);
    // Checked before the dereference below, which would be undefined on an empty optional.
    ASSERT_TRUE(run.hotspot.has_value());
    EXPECT_EQ(*run.hotspot,
              (qm::HotspotOptions{0, qm::WifiSecurity::kWpa2Wpa3, qm::WifiBand::k5GHz}));
}

TEST_F(ExtraBoxes, JoinCodeBoxDrawsTheCodeAndMasksTheKey) {
    // The text escapes ";" and ":" with a backslash, as the Wi-Fi join format asks, while the name
    // is shown unescaped. Its key "pa:ss" differs from the shown "pa:ss-word", which is harmless
    // here: the box gets the three strings separately.
    const std::string text = "WIFI:T:WPA;S:Caf\xc3\xa9\\;Bar;P:pa\\:ss;;";
    const QString name = QString::fromUtf8("Caf\xc3\xa9;Bar");
    const QString key = QStringLiteral("pa:ss-word");
    QImage image;
    QString shownKeyBefore, shownKeyAfter, imageName, title;
    // Both start at the opposite of the expected mode, so a callback that never ran cannot pass.
    QLineEdit::EchoMode before = QLineEdit::Normal, after = QLineEdit::Password;
    bool stillOpen = false;
    QString nameText;
    WhenModalShows(
        [&](QWidget* box) {
            title = box->windowTitle();
            auto* code = box->findChild<QLabel*>(QStringLiteral("joinCodeImage"));
            image = code->pixmap().toImage();
            imageName = code->accessibleName();
            auto* keyBox = box->findChild<QLineEdit*>(QStringLiteral("joinCodeKey"));
            before = keyBox->echoMode();
            // displayText() is what the user sees, with mask characters in password mode, whereas
            // text() would give the real key.
            shownKeyBefore = keyBox->displayText();
            // Enter on the focused button shows the key; the box stays open.
            auto* show = box->findChild<QPushButton*>(QStringLiteral("joinCodeShowKey"));
            box->activateWindow();
            show->setFocus();
            QTest::keyClick(show, Qt::Key_Return);
            stillOpen = box->isVisible();
            after = keyBox->echoMode();
            shownKeyAfter = keyBox->displayText();
            nameText = box->findChild<QLineEdit*>(QStringLiteral("joinCodeName"))->text();
            // Closes the box, which lets RunJoinCodeBox return.
            QTest::keyClick(box, Qt::Key_Escape);
        },
        host.DialogWidget());
    host.RunJoinCodeBox(text, u"Caf\u00e9;Bar", u"pa:ss-word");

    EXPECT_EQ(title, QStringLiteral("Join code"));
    EXPECT_EQ(imageName, QStringLiteral("Join code"));
    EXPECT_EQ(nameText, name);
    EXPECT_EQ(before, QLineEdit::Password);
    EXPECT_NE(shownKeyBefore, key);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(after, QLineEdit::Normal);
    EXPECT_EQ(shownKeyAfter, key);

    // The picture is the code of the text, module by module, inside a light quiet zone.
    std::string error;
    // The same text is encoded again here to have the expected modules for the comparison.
    const auto matrix = joincode::EncodeQr(text, &error);
    ASSERT_TRUE(matrix.has_value()) << error;
    const int unit = JoinCodeBox::kModulePixels;
    // The quiet zone lies on both sides, hence twice its width.
    const int modules = matrix->Size() + 2 * joincode::kQuietZoneModules;
    ASSERT_EQ(image.width(), modules * unit);
    ASSERT_EQ(image.height(), modules * unit);
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x) {
            // Picture coordinates include the quiet zone, so it is subtracted. In the margin this
            // asks for modules outside the matrix, such as -kQuietZoneModules at x = 0, and relies
            // on Dark answering false there.
            const bool dark =
                matrix->Dark(x - joincode::kQuietZoneModules, y - joincode::kQuietZoneModules);
            // The middle of each module is sampled, away from its edges.
            const QRgb pixel = image.pixel(x * unit + unit / 2, y * unit + unit / 2);
            ASSERT_EQ(qGray(pixel) < 128, dark) << x << "," << y;
        }
    }
}

TEST(QtSettingsStoreTest, KeepsNumbersAndRefusesWhatIsNotOne) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("settings.ini"));
    {
        QtSettingsStore store(file);
        // A number that was never written reads as no value, not as 0.
        EXPECT_FALSE(store.ReadInt("IdleStop").has_value());
        EXPECT_TRUE(store.WriteInt("IdleStop", 1));
        EXPECT_TRUE(store.WriteInt("IdleStopMinutes", 45));
    }
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray contents = written.readAll();
    EXPECT_TRUE(contents.contains("[Settings]")) << contents.toStdString();
    EXPECT_TRUE(contents.contains("IdleStopMinutes=45")) << contents.toStdString();
    written.close();
    {
        // A new object on the same path, made after the first one was destroyed, so the values
        // have to come from the file.
        QtSettingsStore again(file);
        EXPECT_EQ(again.ReadInt("IdleStop"), 1);
        EXPECT_EQ(again.ReadInt("IdleStopMinutes"), 45);
    }
    // The line is appended to the end of the file and so falls under the last section in it.
    ASSERT_TRUE(written.open(QIODevice::Append));
    written.write("Word=abc\n");
    written.close();
    // Text that is not a number also reads as no value, so a caller can tell it from a stored 0.
    EXPECT_FALSE(QtSettingsStore(file).ReadInt("Word").has_value());

    // A folder that cannot exist (a file stands in its place): the write is refused.
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    // A plain file named "blocker" is created so that "blocker/settings.ini" would need a folder
    // of the same name.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QtSettingsStore unwritable(dir.filePath(QStringLiteral("blocker/settings.ini")));
    EXPECT_FALSE(unwritable.WriteInt("IdleStop", 1));
}

}  // namespace
