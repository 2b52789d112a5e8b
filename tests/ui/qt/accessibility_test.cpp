// What an assistive tool finds in the main window: names through the labels, the client
// table, links and buttons named by their texts, the router status, alerts, only the shown
// controls, and the max clients spin button.
#include <gtest/gtest.h>

#include <vector>

#include <QAccessible>
#include <QLabel>
#include <QMessageBox>
#include <QTableWidget>
#include <QTest>

#include "qt_test_support.h"
#include "ui/qt/qt_dialog_host.h"
#include "ui/templates.h"

namespace {

// Opens a real dialog host for each test and reads it back as an assistive tool would. SetUp
// creates and shows the dialog. The tests then change controls through the host by id, and read
// names, roles, states, relations and actions from the interfaces that Of and Window return. Those
// interfaces sit in Qt's own cache, so a test neither deletes them nor needs to fetch them again
// after changing a control.
class HostAccessibility : public ::testing::Test {
protected:
    void SetUp() override {
        handler.host = &host;
        // The handler gets its host first, so anything Create calls on it already finds one. A
        // failed ASSERT here makes gtest skip the test body, so no test goes on without a dialog.
        ASSERT_TRUE(host.Create(&handler));
        // Qt counts child widgets as visible only once their window is shown, and the tests expect
        // the exposed controls to be visible.
        host.Show();
    }
    // Returns null when Qt has no interface for the widget. The cache owns the result, unlike the
    // header cells in the table test, which that test has to release itself.
    QAccessibleInterface* Of(int id) {
        return QAccessible::queryAccessibleInterface(host.ControlWidget(id));
    }
    QAccessibleInterface* Window() {
        return QAccessible::queryAccessibleInterface(host.DialogWidget());
    }
    static QString Name(QAccessibleInterface* iface) { return iface->text(QAccessible::Name); }

    QtDialogHost host;
    RecordingHandler handler;
};

TEST_F(HostAccessibility, InputsAreNamedByTheirLabelsThroughARelation) {
    struct Case {
        int id;
        QAccessible::Role role;
        const char* label;
    };
    for (const Case& c : {Case{IDC_NAME_EDIT, QAccessible::EditableText, "Hotspot Name:"},
                          Case{IDC_KEY_EDIT, QAccessible::EditableText, "Password:"},
                          Case{IDC_SHARE_FROM_COMBO, QAccessible::ComboBox, "Share From:"},
                          Case{IDC_MAX_CLIENTS_EDIT, QAccessible::EditableText, "Max Clients:"},
                          Case{IDC_CLIENT_LIST, QAccessible::Table, "Clients:"}}) {
        QAccessibleInterface* control = Of(c.id);
        ASSERT_NE(control, nullptr) << c.label;
        EXPECT_EQ(control->role(), c.role) << c.label;
        EXPECT_EQ(Name(control), QString::fromUtf8(c.label));
        // The label names the control it labels...
        QAccessibleInterface* label = nullptr;
        for (int i = 0; i < Window()->childCount(); ++i) {
            // The control carries the same name as its label, so the name alone could pick the
            // edit box itself. The StaticText role singles out the label.
            if (Name(Window()->child(i)) == QString::fromUtf8(c.label) &&
                Window()->child(i)->role() == QAccessible::StaticText) {
                label = Window()->child(i);
            }
        }
        ASSERT_NE(label, nullptr) << c.label;
        // Each relation is a pair whose first part is the interface at the other end. The
        // underlying widgets are compared through object(), and a size of exactly 1 rules out a
        // second or stale target.
        const auto labelled = label->relations(QAccessible::Labelled);
        ASSERT_EQ(labelled.size(), 1) << c.label;
        EXPECT_EQ(labelled.front().first->object(), control->object()) << c.label;
        // ...and the edit boxes and the drop-down name their label (Qt's table does not).
        if (c.role != QAccessible::Table) {
            const auto labels = control->relations(QAccessible::Label);
            ASSERT_EQ(labels.size(), 1) << c.label;
            EXPECT_EQ(labels.front().first->object(), label->object()) << c.label;
        }
    }
    // The drop-down keeps its label as name while an item is chosen.
    host.ComboAddString(IDC_SHARE_FROM_COMBO, u"Ethernet");
    // Choosing an item may change only the value: "Ethernet" is read as Value while Name stays
    // "Share From:". If the item took over the name, a user would no longer hear what the field is
    // for.
    host.ComboSetCurSel(IDC_SHARE_FROM_COMBO, 0);
    EXPECT_EQ(Name(Of(IDC_SHARE_FROM_COMBO)), QStringLiteral("Share From:"));
    EXPECT_EQ(Of(IDC_SHARE_FROM_COMBO)->text(QAccessible::Value), QStringLiteral("Ethernet"));
}

TEST_F(HostAccessibility, ClientTableHasItsThreeColumnHeaders) {
    // Integer division rounds down, so the three columns never exceed the client width: 400 gives
    // 133 each, 399 in all.
    const int width = host.ListClientWidth(IDC_CLIENT_LIST) / 3;
    host.ListInsertColumn(IDC_CLIENT_LIST, 0, u"MAC Address", width, LVCFMT_LEFT);
    host.ListInsertColumn(IDC_CLIENT_LIST, 1, u"IP Address", width, LVCFMT_LEFT);
    host.ListInsertColumn(IDC_CLIENT_LIST, 2, u"Host Name", width, LVCFMT_LEFT);
    // Inserting the item makes the row and fills column 0; the next call fills column 1 of that
    // row. Column 2 gets no text, yet the loop below still expects a cell with a header there.
    host.ListInsertItem(IDC_CLIENT_LIST, 0, u"AA-00-00-00-00-01");
    host.ListSetItemText(IDC_CLIENT_LIST, 0, 1, u"192.168.137.20");

    QAccessibleInterface* table = Of(IDC_CLIENT_LIST);
    QAccessibleTableInterface* cells = table->tableInterface();
    ASSERT_NE(cells, nullptr);
    EXPECT_EQ(cells->columnCount(), 3);
    EXPECT_EQ(cells->rowCount(), 1);
    const char* headings[] = {"MAC Address", "IP Address", "Host Name"};
    for (int column = 0; column < 3; ++column) {
        QAccessibleInterface* cell = cells->cellAt(0, column);
        ASSERT_NE(cell, nullptr);
        const QList<QAccessibleInterface*> headers =
            cell->tableCellInterface()->columnHeaderCells();
        // Qt makes these anew on each call and leaves them to the caller: hand them to its
        // cache, and take them out again (which deletes them) once they have been read.
        std::vector<QAccessible::Id> made;
        for (QAccessibleInterface* header : headers) {
            made.push_back(QAccessible::registerAccessibleInterface(header));
        }
        // This is an EXPECT so that a wrong count does not leave the test before the interfaces
        // registered above are deleted.
        EXPECT_EQ(headers.size(), 1) << column;
        // The check above does not stop the test, and front() on an empty list is undefined.
        if (!headers.isEmpty()) {
            EXPECT_EQ(Name(headers.front()), QString::fromUtf8(headings[column]));
        }
        for (QAccessible::Id id : made) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }
    EXPECT_EQ(Name(cells->cellAt(0, 0)), QStringLiteral("AA-00-00-00-00-01"));
    EXPECT_EQ(Name(cells->cellAt(0, 1)), QStringLiteral("192.168.137.20"));
}

TEST_F(HostAccessibility, ButtonsAndLinksAreNamedByTheirTexts) {
    struct Case {
        int id;
        QAccessible::Role role;
        const char* name;
    };
    for (const Case& c :
         {Case{IDC_START_BUTTON, QAccessible::Button, "Start Palvenne"},
          Case{IDC_STOP_BUTTON, QAccessible::Button, "Stop Palvenne"},
          Case{IDC_SHOW_PASSWORD_LINK, QAccessible::Link, "Show Password"},
          Case{IDC_HELP_LINK, QAccessible::Link, "Help"},
          Case{IDC_WEB_LINK, QAccessible::Link, "https://www.brakenfield.example/"}}) {
        QAccessibleInterface* control = Of(c.id);
        EXPECT_EQ(control->role(), c.role) << c.name;
        EXPECT_EQ(Name(control), QString::fromUtf8(c.name));
        EXPECT_TRUE(control->state().focusable) << c.name;
        ASSERT_NE(control->actionInterface(), nullptr);
        // The press action lets an assistive tool operate the control without mouse or key events,
        // so links must offer it just as buttons do.
        EXPECT_TRUE(control->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::pressAction()))
            << c.name;
    }
    // The link's name has to follow its text: after this call the same control reads "Hide
    // Password" instead of "Show Password", with only the visible words in the name.
    host.SetText(IDC_SHOW_PASSWORD_LINK, kHidePasswordMarkup);
    EXPECT_EQ(Name(Of(IDC_SHOW_PASSWORD_LINK)), QStringLiteral("Hide Password"));
    // The template has no default button: neither push button says it is one.
    EXPECT_FALSE(Of(IDC_START_BUTTON)->state().defaultButton);
    EXPECT_FALSE(Of(IDC_STOP_BUTTON)->state().defaultButton);
}

TEST_F(HostAccessibility, TheShareFromListIsNamedWhenItDropsDown) {
    host.ComboAddString(IDC_SHARE_FROM_COMBO, u"Ethernet");
    QAccessibleInterface* combo = Of(IDC_SHARE_FROM_COMBO);
    // The list is an accessible object of its own below the drop-down. Focus can move into it when
    // it opens, so it needs the field's name too, and child(0) and indexOfChild must agree on its
    // place.
    ASSERT_EQ(combo->childCount(), 1);
    QAccessibleInterface* list = combo->child(0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Name(list), QStringLiteral("Share From:"));
    EXPECT_EQ(combo->indexOfChild(list), 0);
    EXPECT_TRUE(combo->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::showMenuAction()));
}

TEST_F(HostAccessibility, RouterStatusIsNamedByItsLiveTextAndDescribed) {
    // The interface is fetched once and read again after SetText, so the name must be worked out
    // on each call and not kept from the first.
    QAccessibleInterface* status = Of(IDC_ROUTER_STATUS);
    EXPECT_EQ(Name(status), QStringLiteral("OFF"));
    // The name is taken up by the changing ON or OFF, so the description says what that value
    // belongs to. It has no colon, while the label found through the relation below keeps its own.
    EXPECT_EQ(status->text(QAccessible::Description), QStringLiteral("Router Status"));
    host.SetText(IDC_ROUTER_STATUS, u"ON");
    EXPECT_EQ(Name(status), QStringLiteral("ON"));
    const auto labels = status->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(Name(labels.front().first), QStringLiteral("Router Status:"));
}

TEST_F(HostAccessibility, HiddenControlsAreNotExposedAndNoFocusableControlIsUnnamed) {
    QAccessibleInterface* window = Window();
    EXPECT_EQ(window->role(), QAccessible::Dialog);
    EXPECT_EQ(Name(window), QStringLiteral("Quillmoor"));
    QStringList names;
    for (int i = 0; i < window->childCount(); ++i) {
        QAccessibleInterface* child = window->child(i);
        ASSERT_NE(child, nullptr);
        // child and indexOfChild must be inverses over the visible controls only. If one of them
        // counted hidden controls, a tool walking the tree would land on the wrong element.
        EXPECT_EQ(window->indexOfChild(child), i);
        EXPECT_FALSE(child->state().invisible) << child->object()->objectName().toStdString();
        // Only controls that can take the focus must have a name; other children may go without
        // one.
        if (child->state().focusable) {
            EXPECT_FALSE(Name(child).isEmpty()) << child->object()->objectName().toStdString();
        }
        names << child->object()->objectName();
    }
    for (const char* hidden : {"statusLine", "refreshButton", "clearFieldsLink", "webLinkButton"}) {
        EXPECT_FALSE(names.contains(QString::fromLatin1(hidden))) << hidden;
    }
    EXPECT_TRUE(names.contains(QStringLiteral("startButton")));
    // The control exists and can be looked up by id, but while hidden it has no place among the
    // window's children, hence -1.
    EXPECT_EQ(window->indexOfChild(Of(IDC_STATUS_LINE)), -1);

    // Shown later, a control appears.
    host.Show(IDC_STATUS_LINE, true);
    bool found = false;
    for (int i = 0; i < window->childCount(); ++i) {
        // The window's interface was fetched before the control was shown, so its child list must
        // be made from the current visibility on each call.
        found = found || window->child(i)->object() == host.ControlWidget(IDC_STATUS_LINE);
    }
    EXPECT_TRUE(found);
}

TEST_F(HostAccessibility, MaxClientsSpinButtonHasAValueAndSteps) {
    // The range comes before the position, so that 5 is set within 1 to 10. The steps below then
    // run 5, 6 by the increase action, 10 by setting 42, and 9 by the decrease action.
    host.SpinSetRange(IDC_MAX_CLIENTS_SPIN, 1, 10);
    host.SpinSetPos(IDC_MAX_CLIENTS_SPIN, 5);
    QAccessibleInterface* spin = Of(IDC_MAX_CLIENTS_SPIN);
    EXPECT_EQ(spin->role(), QAccessible::SpinBox);
    EXPECT_EQ(Name(spin), QStringLiteral("Max Clients:"));
    // The spin button has no children because the number lives in a separate edit box. The
    // Controlled relation is what leads a tool from one to the other.
    EXPECT_EQ(spin->childCount(), 0);
    const auto controlled = spin->relations(QAccessible::Controlled);
    ASSERT_EQ(controlled.size(), 1);
    EXPECT_EQ(controlled.front().first->object(), host.ControlWidget(IDC_MAX_CLIENTS_EDIT));
    QAccessibleValueInterface* value = spin->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toInt(), 5);
    EXPECT_EQ(value->minimumValue().toInt(), 1);
    EXPECT_EQ(value->maximumValue().toInt(), 10);
    spin->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(host.GetText(IDC_MAX_CLIENTS_EDIT), u"6");
    // 42 lies above the maximum and ends at 10, so a value set by a tool keeps to the same range
    // as the steps.
    value->setCurrentValue(42);
    EXPECT_EQ(host.GetText(IDC_MAX_CLIENTS_EDIT), u"10");
    spin->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_EQ(value->currentValue().toInt(), 9);
    // The box announces the new number as its text.
    EXPECT_EQ(Of(IDC_MAX_CLIENTS_EDIT)->text(QAccessible::Value), QStringLiteral("9"));
}

TEST_F(HostAccessibility, MessageBoxIsAnAlertCarryingItsText) {
    // These start with values that fail the checks at the end, so the test cannot pass if the
    // callback never runs.
    QAccessible::Role role = QAccessible::NoRole;
    QString description;
    bool textChild = false;
    // The callback is registered before the box is opened, because ShowMessageBox returns only
    // after the box is closed.
    WhenModalShows(
        [&](QWidget* box) {
            QAccessibleInterface* alert = QAccessible::queryAccessibleInterface(box);
            // The results are copied into locals, as the box and its interface need not outlive
            // the call that shows it.
            role = alert->role();
            description = alert->text(QAccessible::Description);
            for (int i = 0; i < alert->childCount(); ++i) {
                textChild =
                    textChild || Name(alert->child(i)) ==
                                     QStringLiteral("ICS is disabled by domain administrator.");
            }
            // Return closes the box; without it ShowMessageBox would keep waiting and the checks
            // below would not be reached.
            QTest::keyClick(box, Qt::Key_Return);
        },
        host.DialogWidget());
    host.ShowMessageBox(u"ICS is disabled by domain administrator.", u"", MB_OK | MB_ICONERROR);
    EXPECT_EQ(role, QAccessible::AlertMessage);
    EXPECT_EQ(description, QStringLiteral("ICS is disabled by domain administrator."));
    EXPECT_TRUE(textChild);
}

}  // namespace
