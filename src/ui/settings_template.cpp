// The settings box (template 103): the idle stop and its minutes, the security and the band,
// a line on when they apply, the notification area and desktop notification options, and the
// two buttons.
#include <array>

#include "ui/template_control.h"
#include "ui/templates.h"

namespace {

using namespace dlgstyle;
using namespace dlgtemplate;

// The order matters beyond tabbing. The up-down control has no fixed partner in Win32:
// kUdsAutoBuddy makes it take the control just before it, so the minutes box must stay directly in
// front of it. On creation it also moves to that box's right edge and narrows the box, here from
// 113 + 30 = 143. The text limit of 3 matches the LimitText call in CSettingsDlg::OnInitDialog().
// The combo boxes' height of 40 includes the dropped list, and their entries, like the empty radio
// note's text, are filled in at run time.
constexpr std::array kSettingsControls = {
    Control(IDC_IDLE_STOP_CHECK, ControlKind::CheckBox, u"Button",
            u"&Stop the hotspot when no device has been connected", 7, 7, 206, 10,
            kShown | kBsAutoCheckBox | kGroup | kTabStop),
    Control(IDC_STATIC, ControlKind::StaticText, u"Static", u"Minutes without a device:", 19, 24,
            92, 8, kShown | kSsLeft | kGroup),
    Control(IDC_IDLE_STOP_EDIT, ControlKind::Edit, u"Edit", u"", 113, 22, 30, 14,
            kShown | kBorder | kEsLeft | kEsAutoHScroll | kTabStop, 0, 0, 3),
    Control(IDC_IDLE_STOP_SPIN, ControlKind::UpDown, u"msctls_updown32", u"", 143, 22, 11, 14,
            kShown | kUdsSetBuddyInt | kUdsAlignRight | kUdsAutoBuddy | kUdsArrowKeys, 0,
            IDC_IDLE_STOP_EDIT),
    Control(IDC_STATIC, ControlKind::StaticText, u"Static", u"(1 to 120)", 158, 24, 55, 8,
            kShown | kSsLeft | kGroup),
    Control(IDC_STATIC, ControlKind::StaticText, u"Static", u"Security:", 7, 45, 50, 8,
            kShown | kSsLeft | kGroup),
    Control(IDC_SECURITY_COMBO, ControlKind::ComboBox, u"ComboBox", u"", 60, 43, 153, 40,
            kShown | kCbsDropDownList | kVScroll | kTabStop),
    Control(IDC_STATIC, ControlKind::StaticText, u"Static", u"Band:", 7, 63, 50, 8,
            kShown | kSsLeft | kGroup),
    Control(IDC_BAND_COMBO, ControlKind::ComboBox, u"ComboBox", u"", 60, 61, 153, 40,
            kShown | kCbsDropDownList | kVScroll | kTabStop),
    Control(IDC_RADIO_NOTE, ControlKind::StaticText, u"Static", u"", 7, 80, 206, 16,
            kShown | kSsLeft | kGroup),
    Control(IDC_TRAY_ICON_CHECK, ControlKind::CheckBox, u"Button",
            u"Show an &icon in the notification area", 7, 102, 206, 10,
            kShown | kBsAutoCheckBox | kGroup | kTabStop),
    Control(IDC_CLOSE_TO_TRAY_CHECK, ControlKind::CheckBox, u"Button",
            u"&Close to the notification area", 19, 116, 194, 10,
            kShown | kBsAutoCheckBox | kTabStop),
    Control(IDC_NOTIFY_DEVICES_CHECK, ControlKind::CheckBox, u"Button",
            u"&Notify when a device joins or leaves", 7, 130, 206, 10,
            kShown | kBsAutoCheckBox | kTabStop),
    Control(IDOK, ControlKind::DefPushButton, u"Button", u"OK", 109, 148, 50, 14,
            kShown | kBsDefPushButton | kGroup | kTabStop),
    Control(IDCANCEL, ControlKind::PushButton, u"Button", u"Cancel", 163, 148, 50, 14,
            kShown | kBsPushButton | kTabStop),
};

// The size leaves a margin of 7 units around the controls: Cancel ends at 163 + 50 = 213 across
// and 148 + 14 = 162 down, against 220 by 169. Adding a row means moving the buttons and raising
// the height by the same amount. The controls are held as a span, so the array must have static
// storage, as it does here.
constexpr DialogTemplate kSettings{IDD_SETTINGS,
                                   u"Settings",
                                   220,
                                   169,
                                   u"MS Shell Dlg",
                                   8,
                                   kPopup | kCaption | kSysMenu | kDsModalFrame | kDsShellFont,
                                   0,
                                   kSettingsControls};

}  // namespace

// Gives other source files access to the constant, which is local to this one. The reference stays
// valid for the whole run, so callers may keep it.
const DialogTemplate& SettingsDialogTemplate() {
    return kSettings;
}
