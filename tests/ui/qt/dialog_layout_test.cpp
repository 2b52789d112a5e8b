// The main window and the About box as built from their templates: font, pixel places,
// hidden controls, names, tab order and colours.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "qm/version.h"
#include "qt_test_support.h"
#include "ui/qt/dialog_font.h"
#include "ui/qt/dialog_units.h"
#include "ui/qt/qt_dialog_host.h"
#include "ui/templates.h"

namespace {

// Builds the main window through a Qt host and compares the resulting widgets with the template
// data they come from. Two plain tests first pin the rounding and the dialog unit conversion,
// because the layout tests compute their expected places with those same functions. The fixture
// creates and shows the window before each of its tests, so visibility, focus and grabbed pixels
// are real. The last test runs the About box, which blocks its caller, so a callback set up
// beforehand gathers the values and the checks follow once the box has closed.
class MainDialogLayout : public ::testing::Test {
protected:
    // The handler gets its host before Create, because it can be called back from then on. A
    // failed ASSERT here makes gtest skip the test body, so the tests need no check that the
    // window exists.
    void SetUp() override {
        handler.host = &host;
        ASSERT_TRUE(host.Create(&handler));
        host.Show();
    }
    QWidget* Control(int id) { return host.ControlWidget(id); }

    QtDialogHost host;
    RecordingHandler handler;
};

TEST(DialogUnits, MulDivRoundsHalfAwayFromZero) {
    struct Case {
        int a, b, c, expected;
    };
    for (const Case& c :
         {Case{241, 7, 4, 422}, Case{242, 13, 8, 393}, Case{1, 6, 4, 2}, Case{3, 6, 4, 5},
          Case{-3, 6, 4, -5}, Case{5, 1, 0, -1}, Case{8, 96, 72, 11}}) {
        EXPECT_EQ(MulDivRound(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
    }
}

TEST(DialogUnits, EachValueConvertsOnItsOwn) {
    const DialogBaseUnits units{6, 13};  // 8 point Tahoma at 96 pixels per inch
    EXPECT_EQ(DialogUnitsToPixels(units, 72, 17, 162, 14), QRect(108, 28, 243, 23));
    // Position and size are rounded separately, not taken from rounded edges: x 7 gives 10.5, so
    // 11, and width 227 gives 340.5, so 341. Converting the right edge 234 instead would give 351
    // and a width of 340.
    EXPECT_EQ(DialogUnitsToPixels(units, 7, 138, 227, 97), QRect(11, 224, 341, 158));
}

TEST_F(MainDialogLayout, UsesDejaVuSansAtTheSizeOfEightPoints) {
    // A missing font would fall back to another face and every place below would move.
    const QFont font = host.DialogWidget()->font();
    // QFontInfo tells which face was really matched, while QFont would just repeat the family
    // asked for.
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(font.pixelSize(), 11);
    EXPECT_EQ(QFontInfo(Control(IDC_NAME_EDIT)->font()).family(), QStringLiteral("DejaVu Sans"));
    const DialogBaseUnits units = BaseUnitsOf(font);
    EXPECT_EQ(units.x, 7);
    EXPECT_EQ(units.y, 13);
    EXPECT_EQ(host.DialogWidget()->size(), QSize(422, 393));
}

TEST_F(MainDialogLayout, EveryControlSitsAtItsTemplatePlace) {
    const DialogTemplate& dialog = MainDialogTemplate();
    const DialogBaseUnits units = BaseUnitsOf(host.DialogWidget()->font());
    // Children are listed in creation order, and the loop pairs child i with template control i. A
    // widget created directly in the dialog before or between the template's controls, or one
    // raised or lowered later, would shift the pairing.
    const QList<QWidget*> children =
        host.DialogWidget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    int checked = 0;
    for (std::size_t i = 0; i < dialog.controls.size(); ++i) {
        const ControlTemplate& control = dialog.controls[i];
        if (control.kind == ControlKind::UpDown || control.id == IDC_MAX_CLIENTS_EDIT ||
            control.kind == ControlKind::ComboBox) {
            continue;  // checked below: they share or shrink their place as on Windows
        }
        const QRect expected =
            DialogUnitsToPixels(units, control.x, control.y, control.cx, control.cy);
        // value() gives a null pointer past the end of the list, so a missing widget fails the
        // ASSERT instead of reading out of range.
        QWidget* widget = children.value(static_cast<qsizetype>(i));
        ASSERT_NE(widget, nullptr) << i;
        EXPECT_EQ(widget->geometry(), expected) << widget->objectName().toStdString();
        ++checked;
    }
    // The three skipped are the up-down control, its buddy edit and the combo box. The count keeps
    // the loop from passing when it skips more than these.
    EXPECT_EQ(checked, static_cast<int>(dialog.controls.size()) - 3);

    // The drop-down list: its place, as high as its closed box.
    const ControlTemplate* combo = FindControl(dialog, IDC_SHARE_FROM_COMBO);
    const QRect comboPlace = DialogUnitsToPixels(units, combo->x, combo->y, combo->cx, combo->cy);
    EXPECT_EQ(Control(IDC_SHARE_FROM_COMBO)->pos(), comboPlace.topLeft());
    EXPECT_EQ(Control(IDC_SHARE_FROM_COMBO)->width(), comboPlace.width());
    EXPECT_LT(Control(IDC_SHARE_FROM_COMBO)->height(), comboPlace.height());

    // The up-down control takes the right part of its buddy's place.
    const ControlTemplate* edit = FindControl(dialog, IDC_MAX_CLIENTS_EDIT);
    const QRect buddyPlace = DialogUnitsToPixels(units, edit->x, edit->y, edit->cx, edit->cy);
    const QRect buddy = Control(IDC_MAX_CLIENTS_EDIT)->geometry();
    const QRect spin = Control(IDC_MAX_CLIENTS_SPIN)->geometry();
    EXPECT_EQ(buddy.topLeft(), buddyPlace.topLeft());
    // QRect::right() is left + width - 1, the last column inside, so touching neighbours differ by
    // one. The edit is narrowed by the spin's width, and the pair together fills the template
    // place.
    EXPECT_EQ(buddy.right() + 1, spin.left());
    EXPECT_EQ(spin.right(), buddyPlace.right());
    EXPECT_EQ(spin.top(), buddy.top());
    EXPECT_EQ(spin.height(), buddy.height());
    // 11 dialog units wide: 11*7/4 = 19.25, so 19 pixels.
    EXPECT_EQ(spin.width(), MulDivRound(11, units.x, 4));
}

TEST_F(MainDialogLayout, HiddenControlsStartHiddenAndTheOthersShow) {
    for (const ControlTemplate& control : MainDialogTemplate().controls) {
        if (control.id == IDC_STATIC) {
            continue;
        }
        // isVisible() also needs the parent window to be shown, which is why the fixture calls
        // Show first.
        EXPECT_EQ(Control(control.id)->isVisible(), control.visible) << control.id;
        EXPECT_EQ(host.IsVisible(control.id), control.visible) << control.id;
    }
    // The loop compares the host with the template, so a wrong flag in the template itself would
    // pass it. Naming these four pins them as hidden.
    EXPECT_FALSE(Control(IDC_STATUS_LINE)->isVisible());
    EXPECT_FALSE(Control(IDC_REFRESH_BUTTON)->isVisible());
    EXPECT_FALSE(Control(IDC_CLEAR_FIELDS_LINK)->isVisible());
    EXPECT_FALSE(Control(IDC_WEB_LINK_BUTTON)->isVisible());
}

TEST_F(MainDialogLayout, ControlsCarryStableObjectNames) {
    const std::pair<int, const char*> named[] = {
        {IDC_NAME_EDIT, "nameEdit"},
        {IDC_KEY_EDIT, "keyEdit"},
        {IDC_SHOW_PASSWORD_LINK, "showPasswordLink"},
        {IDC_SHARE_FROM_COMBO, "shareFromCombo"},
        {IDC_MAX_CLIENTS_EDIT, "maxClientsEdit"},
        {IDC_MAX_CLIENTS_SPIN, "maxClientsSpin"},
        {IDC_START_BUTTON, "startButton"},
        {IDC_STOP_BUTTON, "stopButton"},
        {IDC_CLIENT_LIST, "clientList"},
        {IDC_ROUTER_STATUS, "routerStatus"},
        {IDC_HELP_LINK, "helpLink"},
        {IDC_WEB_LINK, "webLink"},
    };
    for (const auto& [id, name] : named) {
        EXPECT_EQ(Control(id)->objectName(), QString::fromLatin1(name));
        EXPECT_EQ(host.DialogWidget()->findChild<QWidget*>(QString::fromLatin1(name)), Control(id));
    }
    EXPECT_EQ(host.DialogWidget()->objectName(), QStringLiteral("quillmoorDialog"));
    auto* label = host.DialogWidget()->findChild<QLabel*>(QStringLiteral("hotspotNameLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Hotspot Name:"));
    EXPECT_NE(host.DialogWidget()->findChild<QLabel*>(QStringLiteral("routerStatusLabel")),
              nullptr);
}

TEST_F(MainDialogLayout, TabWalksTheTabStopsInTemplateOrder) {
    // 0: the host's own menu button, just before the Help link (no template control).
    const std::vector<int> order = {
        IDC_NAME_EDIT,        IDC_KEY_EDIT,         IDC_SHOW_PASSWORD_LINK,
        IDC_SHARE_FROM_COMBO, IDC_MAX_CLIENTS_EDIT, IDC_START_BUTTON,
        IDC_STOP_BUTTON,      IDC_CLIENT_LIST,      0,
        IDC_HELP_LINK,        IDC_WEB_LINK};
    // The host puts the focus on the first tab stop when the handler leaves it.
    EXPECT_EQ(host.GetFocus(), IDC_NAME_EDIT);
    // Focus starts at index 0, so step n lands on order[n % 11]; step 11 wraps from the web link
    // back to the name edit.
    for (std::size_t step = 1; step <= order.size(); ++step) {
        QTest::keyClick(host.DialogWidget()->focusWidget(), Qt::Key_Tab);
        const int expected = order[step % order.size()];
        EXPECT_EQ(host.GetFocus(), expected) << "after " << step << " tabs";
        // GetFocus gives 0 for a widget without a template id, so the object name has to show
        // which one it is.
        if (expected == 0) {
            EXPECT_EQ(host.DialogWidget()->focusWidget()->objectName(),
                      QStringLiteral("menuButton"));
        }
    }
    QTest::keyClick(host.DialogWidget()->focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(host.GetFocus(), IDC_WEB_LINK);

    // Disabled controls are passed over, as Windows does.
    host.Enable(IDC_KEY_EDIT, false);
    host.SetFocus(IDC_NAME_EDIT);
    QTest::keyClick(host.DialogWidget()->focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(host.GetFocus(), IDC_SHOW_PASSWORD_LINK);
}

TEST_F(MainDialogLayout, BackgroundIsLightBlueAndStaticTextBlackOnIt) {
    // Label geometry is used below as image coordinates. That needs the labels to be direct
    // children of the dialog and one image pixel to stand for one widget pixel.
    const QImage image = host.DialogWidget()->grab().toImage();
    const QColor background(183, 232, 255);
    EXPECT_EQ(image.pixelColor(2, 2), background);
    // Inside a label but past its text, the window's background shows through.
    auto* label = host.DialogWidget()->findChild<QLabel*>(QStringLiteral("clientsLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(image.pixelColor(label->geometry().right(), label->geometry().bottom()), background);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(0, 0, 0));
    EXPECT_EQ(Control(IDC_ROUTER_STATUS)->palette().color(QPalette::WindowText), QColor(0, 0, 0));
    // The label's text is drawn dark (black, smoothed at its edges).
    bool darkText = false;
    const QRect text = label->geometry();
    for (int y = text.top(); y <= text.bottom() && !darkText; ++y) {
        for (int x = text.left(); x <= text.right() && !darkText; ++x) {
            const QColor c = image.pixelColor(x, y);
            // A threshold instead of pure black, because thin smoothed strokes may hold no fully
            // black pixel.
            darkText = c.red() < 64 && c.green() < 64 && c.blue() < 64;
        }
    }
    EXPECT_TRUE(darkText);
    // A disabled edit box is drawn as a static: on the background colour, its text black.
    host.SetText(IDC_NAME_EDIT, u"WWWWWWWW");
    host.Enable(IDC_NAME_EDIT, false);
    const QImage disabled = Control(IDC_NAME_EDIT)->grab().toImage();
    // A point near the lower right corner, inside the frame and past the eight letters.
    EXPECT_EQ(disabled.pixelColor(disabled.width() - 6, disabled.height() - 4), background);
    EXPECT_EQ(Control(IDC_NAME_EDIT)->palette().color(QPalette::Disabled, QPalette::Text),
              QColor(0, 0, 0));
    bool darkPixel = false;
    for (int y = 3; y < disabled.height() - 3 && !darkPixel; ++y) {  // inside the frame
        for (int x = 3; x < disabled.width() / 3 && !darkPixel; ++x) {
            const QColor c = disabled.pixelColor(x, y);
            darkPixel = c.red() < 64 && c.green() < 64 && c.blue() < 64;
        }
    }
    EXPECT_TRUE(darkPixel);
}

TEST(AboutBoxLayout, ShowsTemplate100Modally) {
    QtDialogHost host;
    RecordingHandler handler;
    handler.host = &host;
    ASSERT_TRUE(host.Create(&handler));
    host.Show();
    QString caption, version, notice;
    QSize size;
    bool iconShown = false;
    bool okFocused = false;
    // This must be set up before RunAboutBox, which returns once the box has closed. The callback
    // copies the values out, so nothing reads the box afterwards, and its Return key is what ends
    // the box.
    WhenModalShows(
        [&](QWidget* about) {
            caption = about->windowTitle();
            size = about->size();
            version = about->findChild<QLabel*>(QStringLiteral("aboutVersionLabel"))->text();
            notice = about->findChild<QLabel*>(QStringLiteral("aboutNoticeLabel"))->text();
            auto* icon = about->findChild<QLabel*>(QStringLiteral("aboutIcon"));
            iconShown = !icon->pixmap().isNull() && icon->pixmap().width() == 32;
            okFocused = about->focusWidget() != nullptr &&
                        about->focusWidget()->objectName() == QStringLiteral("aboutOkButton");
            QTest::keyClick(about->focusWidget(), Qt::Key_Return);  // OK is the default
        },
        host.DialogWidget());
    host.RunAboutBox();
    EXPECT_EQ(caption, QStringLiteral("About"));
    EXPECT_EQ(version, QStringLiteral("Quillmoor, Version " QM_VERSION_SHORT));
    EXPECT_FALSE(notice.isEmpty());
    // 170*7/4 = 297.5 gives 298 and 62*13/8 = 100.75 gives 101, with the same base units as the
    // main window.
    EXPECT_EQ(size, QSize(MulDivRound(170, 7, 4), MulDivRound(62, 13, 8)));
    EXPECT_TRUE(iconShown);
    EXPECT_TRUE(okFocused);
    EXPECT_FALSE(host.Ended());  // the main window goes on
}

}  // namespace
