// The two dialog templates as data.
#include "ui/templates.h"
#include "ui/template_control.h"

#include <array>

#include "qm/version.h"

namespace {

using namespace dlgstyle;
using namespace dlgtemplate;

// Right-aligned, so that the labels of the main window end next to their fields at 7 + 60 = 67,
// with the fields starting at 72. kGroup starts a new arrow key group at each label.
constexpr std::uint32_t kLabel = kShown | kSsRight | kGroup;

// The up-down, list view and link classes come from the common controls library, which must be
// loaded before a dialog with them can be created. "MfcLink" is registered by MFC, not by Windows.
constexpr std::u16string_view kStatic = u"Static";
constexpr std::u16string_view kEdit = u"Edit";
constexpr std::u16string_view kButton = u"Button";
constexpr std::u16string_view kComboBox = u"ComboBox";
constexpr std::u16string_view kUpDown = u"msctls_updown32";
constexpr std::u16string_view kListView = u"SysListView32";
constexpr std::u16string_view kSysLink = u"SysLink";
constexpr std::u16string_view kMfcLink = u"MfcLink";

// QM_VERSION_SHORT must be a string literal, since it is joined to the text at compile time.
// kSsNoPrefix makes an ampersand in that text show as itself instead of underlining the next
// letter.
constexpr std::array kAboutControls = {
    Control(IDC_STATIC, ControlKind::StaticIcon, kStatic, u"", 14, 14, 20, 20, kShown | kSsIcon,
            IDR_MAINFRAME),
    Control(IDC_STATIC, ControlKind::StaticText, kStatic, u"Quillmoor, Version " QM_VERSION_SHORT,
            42, 14, 121, 8, kShown | kSsLeft | kSsNoPrefix | kGroup),
    Control(IDC_STATIC, ControlKind::StaticText, kStatic, u"Copyright (C) Brakenfield", 42, 26, 114,
            8, kShown | kSsLeft | kGroup),
    Control(IDOK, ControlKind::DefPushButton, kButton, u"OK", 113, 41, 50, 14,
            kShown | kBsDefPushButton | kGroup | kTabStop),
};

// Controls with kChild in place of kShown start hidden: the Clear Fields link, the refresh button,
// the status line and the web link button. They still take their place in the order, which
// InspectControls() relies on when it pairs windows with entries by position. The client limit's
// up-down control must directly follow its edit box, because kUdsAutoBuddy takes the control
// before it. The name and password boxes carry text limits of 32 and 63 UTF-16 units; the client
// limit box has none.
constexpr std::array kMainControls = {
    Control(IDC_STATIC, ControlKind::StaticText, kStatic, u"Hotspot Name:", 7, 20, 60, 8, kLabel),
    Control(IDC_NAME_EDIT, ControlKind::Edit, kEdit, u"", 72, 17, 162, 14,
            kShown | kBorder | kEsLeft | kEsAutoHScroll | kTabStop, 0, 0, 32),
    Control(IDC_STATIC, ControlKind::StaticText, kStatic, u"Password:", 7, 36, 60, 8, kLabel),
    Control(IDC_KEY_EDIT, ControlKind::Edit, kEdit, u"", 72, 34, 162, 14,
            kShown | kBorder | kEsLeft | kEsPassword | kEsAutoHScroll | kTabStop, 0, 0, 63),
    Control(IDC_SHOW_PASSWORD_LINK, ControlKind::SysLink, kSysLink, kShowPasswordMarkup, 72, 52, 60,
            11, kShown | kTabStop),
    Control(IDC_CLEAR_FIELDS_LINK, ControlKind::SysLink, kSysLink, u"<a>Clear Fields</a>", 189, 52,
            45, 11, kChild),
    Control(IDC_STATIC, ControlKind::StaticText, kStatic, u"Share From:", 7, 68, 60, 8, kLabel),
    Control(IDC_SHARE_FROM_COMBO, ControlKind::ComboBox, kComboBox, u"", 72, 66, 162, 30,
            kShown | kCbsDropDownList | kVScroll | kTabStop),
    Control(IDC_REFRESH_BUTTON, ControlKind::PushButton, kButton, u"", 220, 65, 21, 15,
            kChild | kBsPushButton | kBsIcon, IDI_REFRESH),
    Control(IDC_STATIC, ControlKind::StaticText, kStatic, u"Max Clients:", 7, 85, 60, 8, kLabel),
    Control(IDC_MAX_CLIENTS_EDIT, ControlKind::Edit, kEdit, u"", 72, 83, 32, 14,
            kShown | kBorder | kEsLeft | kEsAutoHScroll | kTabStop),
    Control(IDC_MAX_CLIENTS_SPIN, ControlKind::UpDown, kUpDown, u"", 104, 83, 11, 14,
            kShown | kUdsSetBuddyInt | kUdsAlignRight | kUdsAutoBuddy | kUdsArrowKeys, 0,
            IDC_MAX_CLIENTS_EDIT),
    Control(IDC_STATIC, ControlKind::StaticText, kStatic, u"Router Status:", 130, 85, 78, 8,
            kLabel),
    Control(IDC_ROUTER_STATUS, ControlKind::StaticText, kStatic, u"OFF", 213, 85, 21, 8,
            kShown | kSsCenter | kGroup),
    Control(IDC_START_BUTTON, ControlKind::PushButton, kButton, u"Start Palvenne", 7, 103, 110, 14,
            kShown | kBsPushButton | kTabStop),
    Control(IDC_STOP_BUTTON, ControlKind::PushButton, kButton, u"Stop Palvenne", 124, 102, 110, 14,
            kShown | kBsPushButton | kTabStop),
    Control(IDC_STATIC, ControlKind::StaticText, kStatic, u"Clients:", 7, 125, 25, 8,
            kShown | kSsLeft | kGroup),
    Control(IDC_CLIENT_LIST, ControlKind::ListView, kListView, u"", 7, 138, 227, 97,
            kShown | kLvsReport | kLvsAlignLeft | kBorder | kTabStop),
    Control(IDC_STATUS_LINE, ControlKind::StaticText, kStatic, u"", 82, 125, 152, 8,
            kChild | kSsRight | kGroup),
    Control(IDC_WEB_LINK_BUTTON, ControlKind::MfcLink, kMfcLink, kDefaultWebAddress, 0, 0, 90, 14,
            kChild | kBsPushButton),
    Control(IDC_HELP_LINK, ControlKind::SysLink, kSysLink, u"<a>Help</a>", 122, 4, 24, 8,
            kShown | kTabStop),
    Control(IDC_WEB_LINK, ControlKind::SysLink, kSysLink, kDefaultWebLinkMarkup, 151, 4, 90, 8,
            kShown | kTabStop),
};

// The OK button ends at 113 + 50 = 163 and 41 + 14 = 55, which leaves 7 units to the right and
// below.
constexpr DialogTemplate kAbout{IDD_ABOUTBOX,
                                u"About",
                                170,
                                62,
                                u"MS Shell Dlg",
                                8,
                                kPopup | kCaption | kSysMenu | kDsModalFrame | kDsShellFont,
                                0,
                                kAboutControls};

// Unlike the two boxes, this one has kVisible, so it shows as soon as it is created, and a sizing
// frame instead of a modal one. kExAppWindow belongs in the extended style: its value equals
// kThickFrame, so the compiler would not notice the two fields being swapped.
constexpr DialogTemplate kMain{
    IDD_QUILLMOOR_DIALOG,
    kProductName,
    241,
    242,
    u"MS Shell Dlg",
    8,
    kPopup | kVisible | kCaption | kSysMenu | kThickFrame | kMinimizeBox | kDsShellFont,
    kExAppWindow,
    kMainControls};

}  // namespace

const DialogTemplate& AboutDialogTemplate() {
    return kAbout;
}

const DialogTemplate& MainDialogTemplate() {
    return kMain;
}

// A new template needs a branch here, or a lookup by its id gives null. The last three are reached
// through their functions because their data is defined elsewhere; 103, for example, ends in
// SettingsDialogTemplate().
const DialogTemplate* DialogTemplateById(int id) {
    if (id == IDD_ABOUTBOX) {
        return &kAbout;
    }
    if (id == IDD_QUILLMOOR_DIALOG) {
        return &kMain;
    }
    if (id == IDD_BLOCKED_DEVICES) {
        return &BlockedDevicesDialogTemplate();
    }
    if (id == IDD_SETTINGS) {
        return &SettingsDialogTemplate();
    }
    if (id == IDD_EVENT_LOG) {
        return &EventLogDialogTemplate();
    }
    return nullptr;
}

// Returns the first match in template order, so an id used twice hides its later entries: -1 in
// the main window gives the "Hotspot Name:" label. The pointer leads into the template's own array
// and lives as long as that does.
const ControlTemplate* FindControl(const DialogTemplate& dialog, int controlId) {
    for (const ControlTemplate& control : dialog.controls) {
        if (control.id == controlId) {
            return &control;
        }
    }
    return nullptr;
}
