// The controls of the Qt host, driven as a user and as the window's logic drive them.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include "qt_test_support.h"
#include "ui/qt/edit_box.h"
#include "ui/qt/qt_dialog_host.h"
#include "ui/qt/sys_link.h"
#include "ui/qt/up_down.h"
#include "ui/templates.h"

namespace {

// Drives the dialog's controls from two sides, through the Qt widgets with keys, clicks and pastes
// and through the host's calls by control id, and checks that both sides agree. Each fixture test
// gets its own dialog, created and shown in SetUp with a RecordingHandler attached. Control turns
// an id into the typed widget behind it, so that a test can act on the widget and read the result
// back through the host. The calls the handler has recorded tell a user's change, which is
// reported, from the program's own. The markup test needs no dialog and calls the parser directly.
class HostControls : public ::testing::Test {
protected:
    void SetUp() override {
        // The handler has its host pointer before Create receives the handler, so a call made
        // during creation would already find it set.
        handler.host = &host;
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a
        // dialog that was not created.
        ASSERT_TRUE(host.Create(&handler));
        host.Show();
    }
    template <typename T>
    T* Control(int id) {
        // The cast gives null when the id has no widget or one of another class, so T must match
        // the control behind the id.
        return qobject_cast<T*>(host.ControlWidget(id));
    }

    QtDialogHost host;
    RecordingHandler handler;
};

TEST_F(HostControls, TypingStopsAtTheLimitButTheProgramsTextIsTakenWhole) {
    auto* name = Control<QLineEdit>(IDC_NAME_EDIT);
    host.LimitText(IDC_NAME_EDIT, 5);
    name->setFocus();
    QTest::keyClicks(name, QStringLiteral("abcdefgh"));
    EXPECT_EQ(host.GetText(IDC_NAME_EDIT), u"abcde");

    // A paste in the middle keeps what fits, at the caret.
    host.SetText(IDC_NAME_EDIT, u"ab");
    // The caret stands between a and b. Two characters of the five are in use, so the three pasted
    // ones just fit and b moves behind them.
    name->setCursorPosition(1);
    QApplication::clipboard()->setText(QStringLiteral("XYZ"));
    name->paste();
    EXPECT_EQ(host.GetText(IDC_NAME_EDIT), u"aXYZb");

    // WM_SETTEXT is not limited; the user can still delete from such a text.
    host.SetText(IDC_NAME_EDIT, u"0123456789");
    EXPECT_EQ(host.GetText(IDC_NAME_EDIT), u"0123456789");
    // The false moves the caret without selecting. With the text selected, Backspace would remove
    // all of it instead of the last digit.
    name->end(false);
    QTest::keyClick(name, Qt::Key_Backspace);
    EXPECT_EQ(host.GetText(IDC_NAME_EDIT), u"012345678");
    // Nine characters are still above the limit of five, so a typed letter is refused although the
    // deletion before it went through.
    QTest::keyClick(name, Qt::Key_A);
    EXPECT_EQ(host.GetText(IDC_NAME_EDIT), u"012345678");
}

TEST_F(HostControls, TextSetByAnAssistiveToolCountsAsTyping) {
    auto* key = Control<QLineEdit>(IDC_KEY_EDIT);
    host.LimitText(IDC_KEY_EDIT, 8);
    // Taken as a baseline, because the check below asks for new reports and not for an exact
    // total.
    const int changesBefore = handler.Count("command", IDC_KEY_EDIT);
    QAccessibleInterface* edit = QAccessible::queryAccessibleInterface(key);
    ASSERT_NE(edit, nullptr);
    // The limit of 8 applies on this route too, unlike with the host's SetText: only the first
    // eight characters, passphra, stay.
    edit->setText(QAccessible::Value, QStringLiteral("passphrase-too-long"));
    EXPECT_EQ(host.GetText(IDC_KEY_EDIT), u"passphra");
    EXPECT_GT(handler.Count("command", IDC_KEY_EDIT), changesBefore);  // EN_CHANGE, as typed

    QAccessibleEditableTextInterface* editable = edit->editableTextInterface();
    ASSERT_NE(editable, nullptr);
    // The end offset is exclusive, so 0 to 8 covers the whole text. The emptied box then has room
    // for eight of the ten digits inserted next.
    editable->deleteText(0, 8);
    EXPECT_EQ(host.GetText(IDC_KEY_EDIT), u"");
    editable->insertText(0, QStringLiteral("0123456789"));
    EXPECT_EQ(host.GetText(IDC_KEY_EDIT), u"01234567");
    // Looks at the newest call only: the insertion must end with a change report from this very
    // box.
    EXPECT_EQ(handler.calls.back(), (HandlerCall{"command", IDC_KEY_EDIT, EN_CHANGE}));
}

TEST_F(HostControls, KeyBoxStartsMaskedAndSwitchesToClearAndBack) {
    auto* key = Control<QLineEdit>(IDC_KEY_EDIT);
    EXPECT_TRUE(host.HasPasswordStyle(IDC_KEY_EDIT));
    EXPECT_FALSE(host.HasPasswordStyle(IDC_NAME_EDIT));
    const char16_t masking = host.GetPasswordChar(IDC_KEY_EDIT);
    EXPECT_EQ(masking, EditBox::DefaultPasswordChar());
    EXPECT_NE(masking, 0);
    EXPECT_EQ(host.GetPasswordChar(IDC_NAME_EDIT), 0);

    host.SetText(IDC_KEY_EDIT, u"secret12");
    // displayText is what the widget paints, one mask character for each of the eight in secret12,
    // while the host's GetText still returns the real text.
    EXPECT_EQ(key->displayText(), QString(8, QChar(masking)));
    // Zero stands for no masking. It clears the password style along with the character, and a
    // nonzero character later brings both back.
    host.SetPasswordChar(IDC_KEY_EDIT, 0);
    EXPECT_FALSE(host.HasPasswordStyle(IDC_KEY_EDIT));
    EXPECT_EQ(host.GetPasswordChar(IDC_KEY_EDIT), 0);
    EXPECT_EQ(key->displayText(), QStringLiteral("secret12"));
    host.SetPasswordChar(IDC_KEY_EDIT, u'*');
    EXPECT_TRUE(host.HasPasswordStyle(IDC_KEY_EDIT));
    EXPECT_EQ(host.GetPasswordChar(IDC_KEY_EDIT), u'*');
    EXPECT_EQ(host.GetText(IDC_KEY_EDIT), u"secret12");  // the text itself never changes
}

TEST_F(HostControls, UpDownStepsTheBuddyWithinItsRange) {
    auto* edit = Control<QLineEdit>(IDC_MAX_CLIENTS_EDIT);
    auto* spin = Control<UpDownControl>(IDC_MAX_CLIENTS_SPIN);
    host.SpinSetRange(IDC_MAX_CLIENTS_SPIN, 1, 10);
    host.SetText(IDC_MAX_CLIENTS_EDIT, u"5");

    struct Step {
        const char* how;
        std::u16string before;
        std::u16string after;
    };
    // The rows depend on their order, because the last two have no usable number in the box and
    // step from where the row before ended. The sixth row ends on 1, so abc gives 1 + 1 = 2, and
    // 50 then gives 2 + 1 = 3. The rows that start on 10 and 1 show that a step past either end
    // stays there and does not wrap.
    const Step steps[] = {
        {"up arrow", u"5", u"6"},   {"down arrow", u"5", u"4"}, {"up key", u"9", u"10"},
        {"up key", u"10", u"10"},   {"down key", u"1", u"1"},   {"down arrow", u"2", u"1"},
        {"up arrow", u"abc", u"2"},  // no number: from the last position (1)
        {"up arrow", u"50", u"3"},   // out of range: likewise (2)
    };
    for (const Step& step : steps) {
        // A step starts from the number in the box when that is within the range: the second row
        // goes from 5 to 4 although the first one left the position at 6.
        host.SetText(IDC_MAX_CLIENTS_EDIT, step.before);
        // Held as a std::string so that the comparisons below go by content and not by pointer.
        const std::string how = step.how;
        if (how == "up arrow") {
            spin->UpButton()->click();
        } else if (how == "down arrow") {
            spin->DownButton()->click();
        } else {
            edit->setFocus();
            QTest::keyClick(edit, how == "up key" ? Qt::Key_Up : Qt::Key_Down);
        }
        EXPECT_EQ(host.GetText(IDC_MAX_CLIENTS_EDIT), step.after)
            << how << " from " << QString::fromStdU16String(step.before).toStdString();
    }
    EXPECT_EQ(host.SpinGetPos(IDC_MAX_CLIENTS_SPIN), 3);

    // Any characters may be typed into the box itself.
    host.SetText(IDC_MAX_CLIENTS_EDIT, u"");
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("1x!"));
    EXPECT_EQ(host.GetText(IDC_MAX_CLIENTS_EDIT), u"1x!");

    // 25 is cut to the upper end of the range, and the box follows the new position, which
    // replaces the typed 1x!.
    host.SpinSetPos(IDC_MAX_CLIENTS_SPIN, 25);
    EXPECT_EQ(host.GetText(IDC_MAX_CLIENTS_EDIT), u"10");
    EXPECT_EQ(host.SpinGetPos(IDC_MAX_CLIENTS_SPIN), 10);

    // Disabled, neither the arrows nor the keys change it.
    host.Enable(IDC_MAX_CLIENTS_SPIN, false);
    spin->UpButton()->click();
    // Calls the step directly, without a button in between, so the control itself has to refuse
    // it. With the box at 10, an accepted step would show as 9.
    spin->Step(-1);
    EXPECT_EQ(host.GetText(IDC_MAX_CLIENTS_EDIT), u"10");
}

TEST_F(HostControls, LinksReportClicksFromMouseKeysAndAssistiveTools) {
    auto* help = Control<SysLinkWidget>(IDC_HELP_LINK);
    ASSERT_NE(help, nullptr);
    // The widget shows the text without its tags, while the host hands back the markup as it was
    // set.
    EXPECT_EQ(help->DisplayText(), QStringLiteral("Help"));
    EXPECT_EQ(host.GetText(IDC_HELP_LINK), u"<a>Help</a>");

    QTest::mouseClick(help, Qt::LeftButton, Qt::NoModifier, QPoint(4, help->height() / 2));
    EXPECT_EQ(handler.Count("link", IDC_HELP_LINK), 1);
    help->setFocus();
    QTest::keyClick(help, Qt::Key_Return);
    QTest::keyClick(help, Qt::Key_Space);
    // One click from the mouse and one from each of the two keys make three.
    EXPECT_EQ(handler.Count("link", IDC_HELP_LINK), 3);
    QAccessibleInterface* link = QAccessible::queryAccessibleInterface(help);
    link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(handler.Count("link", IDC_HELP_LINK), 4);
    // Past the end of the link text there is nothing to click.
    QTest::mouseClick(help, Qt::LeftButton, Qt::NoModifier,
                      QPoint(help->width() - 1, help->height() / 2));
    EXPECT_EQ(handler.Count("link", IDC_HELP_LINK), 4);
    EXPECT_EQ(handler.Count("command"), 0);  // Enter on a link is no IDOK

    host.SetText(IDC_SHOW_PASSWORD_LINK, kHidePasswordMarkup);
    EXPECT_EQ(Control<SysLinkWidget>(IDC_SHOW_PASSWORD_LINK)->DisplayText(),
              QStringLiteral("Hide Password"));
    EXPECT_EQ(host.GetText(IDC_SHOW_PASSWORD_LINK), kHidePasswordMarkup);
}

TEST(SysLinkMarkup, SplitsTextAndLinkParts) {
    // The tags and the href drop out of the parts, but the spaces around the link stay with the
    // plain text on either side.
    const auto parts =
        SysLinkWidget::ParseMarkup(QStringLiteral("See <a href=\"x\">the help</a> now"));
    // Fatal, because the lines below index the parts and would read past the end of a shorter
    // result.
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].text, QStringLiteral("See "));
    EXPECT_FALSE(parts[0].link);
    EXPECT_EQ(parts[1].text, QStringLiteral("the help"));
    EXPECT_TRUE(parts[1].link);
    EXPECT_EQ(parts[2].text, QStringLiteral(" now"));
    // A less-than sign that opens no link tag is ordinary text, so the whole string comes back as
    // one part.
    const auto plain = SysLinkWidget::ParseMarkup(QStringLiteral("a < b"));
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].text, QStringLiteral("a < b"));
}

TEST_F(HostControls, ComboBoxKeepsTheSelectionItIsGiven) {
    auto* combo = Control<QComboBox>(IDC_SHARE_FROM_COMBO);
    // Only the addresses of these three matter: they serve as distinct item data, which is
    // compared by pointer.
    int a = 1, b = 2, c = 3;
    EXPECT_EQ(host.ComboAddString(IDC_SHARE_FROM_COMBO, u"Ethernet"), 0);
    EXPECT_EQ(host.ComboAddString(IDC_SHARE_FROM_COMBO, u"Wired 2"), 1);
    // The result is the index of the new entry. Mobile gets 2 although it sorts before Wired 2, so
    // entries keep the order of adding.
    EXPECT_EQ(host.ComboAddString(IDC_SHARE_FROM_COMBO, u"Mobile"), 2);
    // A plain QComboBox makes the first entry added to an empty box current, so the host has to
    // keep the selection at -1.
    EXPECT_EQ(host.ComboGetCurSel(IDC_SHARE_FROM_COMBO), -1);  // adding selects nothing
    host.ComboSetItemData(IDC_SHARE_FROM_COMBO, 0, &a);
    host.ComboSetItemData(IDC_SHARE_FROM_COMBO, 1, &b);
    host.ComboSetItemData(IDC_SHARE_FROM_COMBO, 2, &c);
    EXPECT_EQ(host.ComboGetItemData(IDC_SHARE_FROM_COMBO, 1), &b);
    EXPECT_EQ(host.ComboGetItemData(IDC_SHARE_FROM_COMBO, 7), nullptr);

    host.ComboSetCurSel(IDC_SHARE_FROM_COMBO, 2);
    EXPECT_EQ(host.GetText(IDC_SHARE_FROM_COMBO), u"Mobile");
    // Removing an entry above the selected one moves the selection from 2 to 1, and the item data
    // moves along with its entry.
    host.ComboDeleteString(IDC_SHARE_FROM_COMBO, 0);
    EXPECT_EQ(host.ComboGetCurSel(IDC_SHARE_FROM_COMBO), 1);
    EXPECT_EQ(host.ComboGetItemData(IDC_SHARE_FROM_COMBO, 1), &c);
    host.ComboDeleteString(IDC_SHARE_FROM_COMBO, 1);
    EXPECT_EQ(host.ComboGetCurSel(IDC_SHARE_FROM_COMBO), -1);  // the selected one went
    // One entry is left, so index 5 names none and the result is no selection, not the nearest
    // entry.
    host.ComboSetCurSel(IDC_SHARE_FROM_COMBO, 5);
    EXPECT_EQ(host.ComboGetCurSel(IDC_SHARE_FROM_COMBO), -1);
    EXPECT_EQ(handler.Count("command", IDC_SHARE_FROM_COMBO), 0);  // the program's changes

    // The user's choice, made with the keyboard, is reported.
    host.ComboAddString(IDC_SHARE_FROM_COMBO, u"Ethernet 3");
    // The box now holds Wired 2 and Ethernet 3. This selection is the program's and goes
    // unreported, so the single command counted below comes from the Down key.
    host.ComboSetCurSel(IDC_SHARE_FROM_COMBO, 0);
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(host.ComboGetCurSel(IDC_SHARE_FROM_COMBO), 1);
    EXPECT_EQ(host.ComboGetItemText(IDC_SHARE_FROM_COMBO, 1), u"Ethernet 3");
    EXPECT_EQ(handler.Count("command", IDC_SHARE_FROM_COMBO), 1);
    host.ComboReset(IDC_SHARE_FROM_COMBO);
    EXPECT_EQ(host.ComboCount(IDC_SHARE_FROM_COMBO), 0);
}

TEST_F(HostControls, ReportListHoldsRowsWithDataUnderThreeColumns) {
    auto* list = Control<QTableWidget>(IDC_CLIENT_LIST);
    const int width = host.ListClientWidth(IDC_CLIENT_LIST);
    EXPECT_EQ(width, list->width() - 2 * list->frameWidth());
    const char16_t* headings[] = {u"MAC Address", u"IP Address", u"Host Name"};
    for (int column = 0; column < 3; ++column) {
        // The integer division rounds down, so the three columns together are never wider than the
        // client area: a width of 400 would give 3 x 133 = 399.
        host.ListInsertColumn(IDC_CLIENT_LIST, column, headings[column], width / 3, LVCFMT_LEFT);
    }
    EXPECT_EQ(host.ListColumnCount(IDC_CLIENT_LIST), 3);
    for (int column = 0; column < 3; ++column) {
        EXPECT_EQ(list->columnWidth(column), width / 3);
        EXPECT_EQ(U16(list->horizontalHeaderItem(column)->text()), headings[column]);
    }
    EXPECT_FALSE(list->showGrid());
    // With a mask of 0 the given style is taken as a whole.
    host.ListSetExtendedStyle(IDC_CLIENT_LIST, 0, LVS_EX_GRIDLINES);
    EXPECT_TRUE(list->showGrid());
    EXPECT_EQ(host.ListGetExtendedStyle(IDC_CLIENT_LIST), LVS_EX_GRIDLINES);
    // With a nonzero mask only the masked bits change, so the grid lines set before stay on.
    host.ListSetExtendedStyle(IDC_CLIENT_LIST, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    EXPECT_EQ(host.ListGetExtendedStyle(IDC_CLIENT_LIST), LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);

    int first = 0, second = 0, third = 0;
    EXPECT_EQ(host.ListInsertItem(IDC_CLIENT_LIST, 0, u"AA-00-00-00-00-01"), 0);
    host.ListSetItemData(IDC_CLIENT_LIST, 0, &first);
    // An index past the end is not an error: with one row present, 9 becomes 1. The data must
    // therefore be set at the returned index, not at the requested one.
    EXPECT_EQ(host.ListInsertItem(IDC_CLIENT_LIST, 9, u"AA-00-00-00-00-02"), 1);  // appended
    host.ListSetItemData(IDC_CLIENT_LIST, 1, &second);
    EXPECT_EQ(host.ListInsertItem(IDC_CLIENT_LIST, 2, u"AA-00-00-00-00-03"), 2);
    host.ListSetItemData(IDC_CLIENT_LIST, 2, &third);
    host.ListSetItemText(IDC_CLIENT_LIST, 1, 1, u"192.168.137.20");
    host.ListSetItemText(IDC_CLIENT_LIST, 1, 2, u"phone");
    EXPECT_EQ(host.ListGetItemText(IDC_CLIENT_LIST, 1, 1), u"192.168.137.20");
    EXPECT_EQ(host.ListGetItemText(IDC_CLIENT_LIST, 0, 2), u"");
    EXPECT_EQ(host.ListItemCount(IDC_CLIENT_LIST), 3);

    // The search starts after the given row, so -1 begins at the top, and -1 as the result means
    // that no row follows. A loop can feed each result back in until it gets -1.
    EXPECT_EQ(host.ListNextItem(IDC_CLIENT_LIST, -1, LVNI_ALL), 0);
    EXPECT_EQ(host.ListNextItem(IDC_CLIENT_LIST, 1, LVNI_ALL), 2);
    EXPECT_EQ(host.ListNextItem(IDC_CLIENT_LIST, 2, LVNI_ALL), -1);
    // The rows below move up by one together with their texts and data, so the phone row goes from
    // 1 to 0. A row index taken before a deletion no longer fits after it.
    host.ListDeleteItem(IDC_CLIENT_LIST, 0);
    EXPECT_EQ(host.ListItemCount(IDC_CLIENT_LIST), 2);
    EXPECT_EQ(host.ListGetItemData(IDC_CLIENT_LIST, 0), &second);
    EXPECT_EQ(host.ListGetItemText(IDC_CLIENT_LIST, 0, 2), u"phone");
    EXPECT_EQ(host.ListGetItemData(IDC_CLIENT_LIST, 1), &third);
    EXPECT_EQ(host.ListGetItemData(IDC_CLIENT_LIST, 5), nullptr);
    // Cells of a QTableWidget can be edited by default, so the user could otherwise overwrite what
    // the program lists.
    EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
}

TEST_F(HostControls, TextsEnablingAndFocusByControlId) {
    host.SetText(IDC_ROUTER_STATUS, u"ON");
    EXPECT_EQ(host.GetText(IDC_ROUTER_STATUS), u"ON");
    host.SetText(IDC_STATUS_LINE, u"The hosted network is idle");  // hidden, updated all the same
    EXPECT_EQ(host.GetText(IDC_STATUS_LINE), u"The hosted network is idle");
    EXPECT_EQ(host.GetText(IDC_START_BUTTON), u"Start Palvenne");
    host.Enable(IDC_STOP_BUTTON, false);
    EXPECT_FALSE(host.IsEnabled(IDC_STOP_BUTTON));
    EXPECT_TRUE(host.IsEnabled(IDC_START_BUTTON));
    host.Show(IDC_STATUS_LINE, true);
    EXPECT_TRUE(host.IsVisible(IDC_STATUS_LINE));
    host.Show(IDC_STATUS_LINE, false);
    EXPECT_FALSE(host.IsVisible(IDC_STATUS_LINE));
    host.SetFocus(IDC_KEY_EDIT);
    EXPECT_EQ(host.GetFocus(), IDC_KEY_EDIT);
    host.SetButtonIcon(IDC_REFRESH_BUTTON, IDI_REFRESH, 16);
    EXPECT_FALSE(Control<QPushButton>(IDC_REFRESH_BUTTON)->icon().isNull());
    // Unknown ids are ignored.
    host.SetText(4242, u"x");
    // Reading through an unknown id gives a neutral answer, empty text or false, instead of
    // failing.
    EXPECT_EQ(host.GetText(4242), u"");
    EXPECT_FALSE(host.IsEnabled(4242));
}

}  // namespace
