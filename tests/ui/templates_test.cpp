/*
 * Holds the main and About templates, and a few fields of the settings and blocked-devices boxes,
 * to literal values, so that a moved control, altered style or changed order fails a test.
 * Controls with an id of their own are fetched through FindControl. Labels share IDC_STATIC, so
 * the tests that need them walk the controls in template order or look at a neighbour's position.
 * Further checks compare fields within a template, such as a visible flag against its style bit.
 */
#include "ui/templates.h"

#include "qm/version.h"
#include "ui/dialog_host.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using namespace dlgstyle;

// A constant that drifts from its Windows value stops the build here. 0x8001 is WM_APP (0x8000)
// plus 1.
static_assert(kAppNotifyMessage == 0x8001);
static_assert(MB_ICONERROR == 0x10 && LVS_EX_GRIDLINES == 1 && IDOK == 1 && IDCANCEL == 2);

// Position and size are in dialog units, not pixels, so they do not depend on the DPI.
struct Placed {
    int id;
    std::u16string_view text;
    int x, y, cx, cy;
};

// The main window's named controls where they stand.
TEST(MainTemplate, NamedControlsHaveTheirTextAndPlace) {
    const Placed expected[] = {
        {IDC_NAME_EDIT, u"", 72, 17, 162, 14},
        {IDC_KEY_EDIT, u"", 72, 34, 162, 14},
        {IDC_SHOW_PASSWORD_LINK, u"<a>Show Password</a>", 72, 52, 60, 11},
        {IDC_CLEAR_FIELDS_LINK, u"<a>Clear Fields</a>", 189, 52, 45, 11},
        {IDC_SHARE_FROM_COMBO, u"", 72, 66, 162, 30},
        {IDC_REFRESH_BUTTON, u"", 220, 65, 21, 15},
        {IDC_MAX_CLIENTS_EDIT, u"", 72, 83, 32, 14},
        {IDC_MAX_CLIENTS_SPIN, u"", 104, 83, 11, 14},
        {IDC_ROUTER_STATUS, u"OFF", 213, 85, 21, 8},
        {IDC_START_BUTTON, u"Start Palvenne", 7, 103, 110, 14},
        {IDC_STOP_BUTTON, u"Stop Palvenne", 124, 102, 110, 14},
        {IDC_CLIENT_LIST, u"", 7, 138, 227, 97},
        {IDC_STATUS_LINE, u"", 82, 125, 152, 8},
        {IDC_WEB_LINK_BUTTON, kDefaultWebAddress, 0, 0, 90, 14},
        {IDC_HELP_LINK, u"<a>Help</a>", 122, 4, 24, 8},
        {IDC_WEB_LINK, kDefaultWebLinkMarkup, 151, 4, 90, 8},
    };
    const DialogTemplate& main = MainDialogTemplate();
    for (const Placed& e : expected) {
        // The loop runs the same lines for each control, so the trace is what tells which id
        // failed.
        SCOPED_TRACE(e.id);
        const ControlTemplate* c = FindControl(main, e.id);
        // Stops the test on a missing control, since the checks below dereference the pointer.
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->text, e.text);
        EXPECT_EQ(c->x, e.x);
        EXPECT_EQ(c->y, e.y);
        EXPECT_EQ(c->cx, e.cx);
        EXPECT_EQ(c->cy, e.cy);
    }
}

TEST(MainTemplate, LabelsInTemplateOrderAndAlignment) {
    struct Label {
        std::u16string_view text;
        std::uint32_t align;
    };
    const Label expected[] = {{u"Hotspot Name:", kSsRight},  {u"Password:", kSsRight},
                              {u"Share From:", kSsRight},    {u"Max Clients:", kSsRight},
                              {u"Router Status:", kSsRight}, {u"Clients:", kSsLeft}};
    std::size_t next = 0;
    for (const ControlTemplate& c : MainDialogTemplate().controls) {
        if (c.id != IDC_STATIC) {
            continue;
        }
        // Stops before reading past the array if the template gains a label; the count after the
        // loop catches one that is gone.
        ASSERT_LT(next, std::size(expected));
        EXPECT_EQ(c.text, expected[next].text);
        // The low two bits tell left (0), center (1) and right (2) apart, and the mask drops
        // unrelated bits such as kChild.
        EXPECT_EQ(c.style & 0x3u, expected[next].align);
        ++next;
    }
    EXPECT_EQ(next, std::size(expected));
}

TEST(MainTemplate, WindowCaptionSizeFontAndStyles) {
    const DialogTemplate& main = MainDialogTemplate();
    EXPECT_EQ(main.id, IDD_QUILLMOOR_DIALOG);
    EXPECT_EQ(main.caption, u"Quillmoor");
    EXPECT_EQ(main.cx, 241);
    EXPECT_EQ(main.cy, 242);
    EXPECT_EQ(main.fontFace, u"MS Shell Dlg");
    EXPECT_EQ(main.fontPointSize, 8);
    // The whole value is compared, so an extra style bit fails just as a missing one does.
    EXPECT_EQ(main.style,
              kPopup | kVisible | kCaption | kSysMenu | kThickFrame | kMinimizeBox | kDsShellFont);
    EXPECT_EQ(main.exStyle, kExAppWindow);
    // Compares addresses: the lookup has to return the same object as MainDialogTemplate, not an
    // equal copy. An id without a template gives null.
    EXPECT_EQ(DialogTemplateById(IDD_QUILLMOOR_DIALOG), &main);
    EXPECT_EQ(DialogTemplateById(101), nullptr);
}

TEST(MainTemplate, TabOrderOfTheNamedControls) {
    std::vector<int> order;
    for (const ControlTemplate& c : MainDialogTemplate().controls) {
        if (c.id != IDC_STATIC) {
            order.push_back(c.id);
        }
    }
    // Windows tabs through controls in template order, not by id: 1011 comes between 1007 and
    // 1008, so sorting the template by id would change how the keyboard moves.
    const std::vector<int> expected = {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007,
                                       1011, 1008, 1009, 1010, 1012, 1013, 1014, 1015};
    EXPECT_EQ(order, expected);
}

// Windows names an edit, combo box or list view after the static text just before it in the
// template (and the Qt host labels it the same way), so each input follows its own label; the
// router status follows the label that describes it.
TEST(MainTemplate, EachInputFollowsTheLabelThatNamesIt) {
    const struct {
        int id;
        std::u16string_view label;
    } expected[] = {{IDC_NAME_EDIT, u"Hotspot Name:"},      {IDC_KEY_EDIT, u"Password:"},
                    {IDC_SHARE_FROM_COMBO, u"Share From:"}, {IDC_MAX_CLIENTS_EDIT, u"Max Clients:"},
                    {IDC_ROUTER_STATUS, u"Router Status:"}, {IDC_CLIENT_LIST, u"Clients:"}};
    const auto& controls = MainDialogTemplate().controls;
    // Collects each edit, combo box and list view in the template. The table below strikes out the
    // ones it covers, so an input added without a row there is left over and fails the last check.
    std::set<int> inputs;
    for (const ControlTemplate& c : controls) {
        if (c.kind == ControlKind::Edit || c.kind == ControlKind::ComboBox ||
            c.kind == ControlKind::ListView) {
            inputs.insert(c.id);
        }
    }
    for (const auto& e : expected) {
        SCOPED_TRACE(e.id);
        // Erasing an id that is not in the set does nothing, so the table can also hold controls
        // of other kinds.
        inputs.erase(e.id);
        std::size_t i = 0;
        while (i < controls.size() && controls[i].id != e.id) {
            ++i;
        }
        ASSERT_LT(i, controls.size());
        // The index is unsigned, so for a control in first place i - 1 would wrap around instead
        // of giving -1.
        ASSERT_GT(i, 0u);
        const ControlTemplate& label = controls[i - 1];
        EXPECT_EQ(label.id, IDC_STATIC);
        EXPECT_EQ(label.kind, ControlKind::StaticText);
        EXPECT_TRUE(label.visible);
        EXPECT_EQ(label.text, e.label);
    }
    // The message is evaluated only when the check fails, which means the set has a first element
    // to print.
    EXPECT_TRUE(inputs.empty()) << "an input without a label before it: " << *inputs.begin();
}

TEST(MainTemplate, OnlyTheFourHiddenControlsStartHidden) {
    std::set<int> hidden;
    for (const ControlTemplate& c : MainDialogTemplate().controls) {
        if (!c.visible) {
            // A hidden label would put IDC_STATIC in the set and fail the comparison too, so a
            // label cannot be hidden unnoticed.
            hidden.insert(c.id);
        }
        EXPECT_TRUE(c.enabled) << c.id;
    }
    EXPECT_EQ(hidden, (std::set<int>{IDC_CLEAR_FIELDS_LINK, IDC_REFRESH_BUTTON, IDC_STATUS_LINE,
                                     IDC_WEB_LINK_BUTTON}));
}

TEST(MainTemplate, ControlStylesAndHelpers) {
    const DialogTemplate& main = MainDialogTemplate();
    const ControlTemplate* key = FindControl(main, IDC_KEY_EDIT);
    EXPECT_NE(key->style & kEsPassword, 0u);
    EXPECT_EQ(key->textLimit, 63);
    EXPECT_EQ(FindControl(main, IDC_NAME_EDIT)->textLimit, 32);
    EXPECT_EQ(FindControl(main, IDC_NAME_EDIT)->style & kEsPassword, 0u);
    const ControlTemplate* spin = FindControl(main, IDC_MAX_CLIENTS_SPIN);
    EXPECT_EQ(spin->className, u"msctls_updown32");
    EXPECT_EQ(spin->buddyId, IDC_MAX_CLIENTS_EDIT);
    // All eight low bits are compared, so a missing or added up-down style fails, while general
    // window bits above them are ignored.
    EXPECT_EQ(spin->style & 0xFFu,
              kUdsSetBuddyInt | kUdsAlignRight | kUdsAutoBuddy | kUdsArrowKeys);
    const ControlTemplate* list = FindControl(main, IDC_CLIENT_LIST);
    EXPECT_EQ(list->className, u"SysListView32");
    // Masking with the expected bits asks only that these are present; others may be set as well.
    EXPECT_EQ(list->style & (kLvsReport | kLvsAlignLeft | kBorder | kTabStop),
              kLvsReport | kLvsAlignLeft | kBorder | kTabStop);
    const ControlTemplate* combo = FindControl(main, IDC_SHARE_FROM_COMBO);
    // The combo box type is a number in the low two bits, not a set of flags: a plain drop-down is
    // 2 and a drop-down list is 3. Testing for a common bit would confuse them, so the field is
    // compared whole.
    EXPECT_EQ(combo->style & (0x3u | kVScroll | kTabStop), kCbsDropDownList | kVScroll | kTabStop);
    const ControlTemplate* refresh = FindControl(main, IDC_REFRESH_BUTTON);
    EXPECT_NE(refresh->style & kBsIcon, 0u);
    EXPECT_EQ(refresh->iconResource, IDI_REFRESH);
    EXPECT_EQ(FindControl(main, IDC_ROUTER_STATUS)->style & 0x3u, kSsCenter);
}

// Properties every control of both templates must have.
TEST(Templates, ControlsAreChildrenInsideTheDialogWithConsistentState) {
    for (const DialogTemplate* dialog : {&AboutDialogTemplate(), &MainDialogTemplate()}) {
        std::set<int> ids;
        for (const ControlTemplate& c : dialog->controls) {
            SCOPED_TRACE(::testing::Message() << dialog->id << "/" << c.id);
            EXPECT_NE(c.style & kChild, 0u);
            // Visibility and enabled state are held twice, as fields and as style bits.
            // RecordingHost copies the fields, so a mismatch would make it start with a state that
            // the style contradicts.
            EXPECT_EQ(c.visible, (c.style & kVisible) != 0);
            EXPECT_EQ(c.enabled, (c.style & kDisabled) == 0);
            EXPECT_FALSE(c.className.empty());
            EXPECT_GE(c.x, 0);
            EXPECT_GE(c.y, 0);
            // Touching the edge is allowed: the refresh button ends at 220 + 21 = 241, exactly the
            // main window's width.
            EXPECT_LE(c.x + c.cx, dialog->cx);
            EXPECT_LE(c.y + c.cy, dialog->cy);
            if (c.id != IDC_STATIC) {
                // insert reports false for an id already seen. A duplicate would make lookup by id
                // ambiguous, which is why only the shared label id is exempt.
                EXPECT_TRUE(ids.insert(c.id).second) << "duplicate id";
            }
        }
    }
}

TEST(AboutTemplate, CaptionSizeAndControls) {
    const DialogTemplate& about = AboutDialogTemplate();
    EXPECT_EQ(about.id, IDD_ABOUTBOX);
    EXPECT_EQ(about.caption, u"About");
    EXPECT_EQ(about.cx, 170);
    EXPECT_EQ(about.cy, 62);
    // Unlike the main window's style, this one has no kVisible, and the exact comparison keeps it
    // so.
    EXPECT_EQ(about.style, kPopup | kCaption | kSysMenu | kDsModalFrame | kDsShellFont);
    // The lines below index up to 3, so another count has to end the test here.
    ASSERT_EQ(about.controls.size(), 4u);
    EXPECT_EQ(about.controls[0].kind, ControlKind::StaticIcon);
    EXPECT_EQ(about.controls[0].iconResource, IDR_MAINFRAME);
    // Adjacent literals are joined at compile time, so the macro must be a string literal, and a
    // new version number needs no edit here.
    EXPECT_EQ(about.controls[1].text, u"Quillmoor, Version " QM_VERSION_SHORT);
    EXPECT_NE(about.controls[1].style & kSsNoPrefix, 0u);
    EXPECT_EQ(about.controls[3].id, IDOK);
    EXPECT_EQ(about.controls[3].kind, ControlKind::DefPushButton);
    EXPECT_EQ(about.controls[3].text, u"OK");
    EXPECT_EQ(about.controls[3].x, 113);
    EXPECT_EQ(about.controls[3].y, 41);
}

}  // namespace

// The boxes' edit limits and up-down buddies, which their templates give by position.
TEST(BoxTemplates, EditLimitsAndBuddies) {
    // All three lookups are checked for null before a field is read.
    const ControlTemplate* idleEdit = FindControl(SettingsDialogTemplate(), IDC_IDLE_STOP_EDIT);
    const ControlTemplate* idleSpin = FindControl(SettingsDialogTemplate(), IDC_IDLE_STOP_SPIN);
    const ControlTemplate* macEdit =
        FindControl(BlockedDevicesDialogTemplate(), IDC_BLOCK_MAC_EDIT);
    ASSERT_NE(idleEdit, nullptr);
    ASSERT_NE(idleSpin, nullptr);
    ASSERT_NE(macEdit, nullptr);
    EXPECT_EQ(idleEdit->textLimit, 3);
    // The zeros matter as much as the limits: a value written one place off would land in a
    // neighbouring field, and an edit has no buddy just as a spin has no text limit.
    EXPECT_EQ(idleEdit->buddyId, 0);
    EXPECT_EQ(idleSpin->buddyId, IDC_IDLE_STOP_EDIT);
    EXPECT_EQ(idleSpin->textLimit, 0);
    EXPECT_EQ(macEdit->textLimit, 17);
    EXPECT_EQ(macEdit->iconResource, 0);
}
