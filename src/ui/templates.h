// The dialog templates of the About box (IDD_ABOUTBOX), the main window (IDD_QUILLMOOR_DIALOG)
// and the settings box (IDD_SETTINGS) as data: the one source from which every host builds
// them.
//
// Positions and sizes are in dialog units of the template's font (8 point "MS Shell Dlg").
// Styles are the Win32 values (constants below, same numbers as the Windows headers). Every
// child control has WS_CHILD; a control starts visible exactly when WS_VISIBLE is set and
// enabled exactly when WS_DISABLED is not (`visible` and `enabled` say the same for hosts that
// do not read styles). Controls are listed in template order, which is also the tab order.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "ui/resource_ids.h"

namespace dlgstyle {
// Window styles.
inline constexpr std::uint32_t kPopup = 0x80000000u;
inline constexpr std::uint32_t kChild = 0x40000000u;
inline constexpr std::uint32_t kVisible = 0x10000000u;
inline constexpr std::uint32_t kDisabled = 0x08000000u;
inline constexpr std::uint32_t kCaption = 0x00C00000u;
inline constexpr std::uint32_t kBorder = 0x00800000u;
inline constexpr std::uint32_t kVScroll = 0x00200000u;
inline constexpr std::uint32_t kHScroll = 0x00100000u;
inline constexpr std::uint32_t kSysMenu = 0x00080000u;
inline constexpr std::uint32_t kThickFrame = 0x00040000u;
inline constexpr std::uint32_t kGroup = 0x00020000u;
inline constexpr std::uint32_t kMinimizeBox = 0x00020000u;
inline constexpr std::uint32_t kTabStop = 0x00010000u;
// Extended window style.
inline constexpr std::uint32_t kExAppWindow = 0x00040000u;
// Dialog styles.
inline constexpr std::uint32_t kDsSetFont = 0x00000040u;
inline constexpr std::uint32_t kDsModalFrame = 0x00000080u;
inline constexpr std::uint32_t kDsFixedSys = 0x00000008u;
inline constexpr std::uint32_t kDsShellFont = kDsSetFont | kDsFixedSys;
// Static controls.
inline constexpr std::uint32_t kSsLeft = 0x00000000u;
inline constexpr std::uint32_t kSsCenter = 0x00000001u;
inline constexpr std::uint32_t kSsRight = 0x00000002u;
inline constexpr std::uint32_t kSsIcon = 0x00000003u;
inline constexpr std::uint32_t kSsNoPrefix = 0x00000080u;
// Edit controls.
inline constexpr std::uint32_t kEsLeft = 0x00000000u;
inline constexpr std::uint32_t kEsMultiline = 0x00000004u;
inline constexpr std::uint32_t kEsPassword = 0x00000020u;
inline constexpr std::uint32_t kEsAutoVScroll = 0x00000040u;
inline constexpr std::uint32_t kEsAutoHScroll = 0x00000080u;
inline constexpr std::uint32_t kEsReadOnly = 0x00000800u;
// Buttons.
inline constexpr std::uint32_t kBsPushButton = 0x00000000u;
inline constexpr std::uint32_t kBsDefPushButton = 0x00000001u;
inline constexpr std::uint32_t kBsAutoCheckBox = 0x00000003u;
inline constexpr std::uint32_t kBsIcon = 0x00000040u;
// Combo boxes.
inline constexpr std::uint32_t kCbsDropDownList = 0x00000003u;
// Up-down controls.
inline constexpr std::uint32_t kUdsSetBuddyInt = 0x00000002u;
inline constexpr std::uint32_t kUdsAlignRight = 0x00000004u;
inline constexpr std::uint32_t kUdsAutoBuddy = 0x00000010u;
inline constexpr std::uint32_t kUdsArrowKeys = 0x00000020u;
// List views.
inline constexpr std::uint32_t kLvsReport = 0x00000001u;
inline constexpr std::uint32_t kLvsAlignLeft = 0x00000800u;
}  // namespace dlgstyle

// What a control is, for hosts that build their own widgets.
enum class ControlKind {
    StaticText,     // "Static" with text; alignment from SS_LEFT / SS_CENTER / SS_RIGHT
    StaticIcon,     // "Static" with SS_ICON; iconResource names the image
    Edit,           // "Edit"
    PushButton,     // "Button", BS_PUSHBUTTON (with BS_ICON: iconResource names the image)
    DefPushButton,  // "Button", BS_DEFPUSHBUTTON
    CheckBox,       // "Button", BS_AUTOCHECKBOX
    ComboBox,       // "ComboBox", CBS_DROPDOWNLIST
    UpDown,         // "msctls_updown32"; buddyId names its edit box
    ListView,       // "SysListView32"
    SysLink,        // "SysLink"; text is link markup ("<a>...</a>")
    MfcLink,        // "MfcLink": a button that shows a web address and opens it
};

struct ControlTemplate {
    int id;  // IDC_STATIC (-1) for an unnamed static
    ControlKind kind;
    std::u16string_view className;  // the Win32 window class
    std::u16string_view text;
    int x, y, cx, cy;  // dialog units
    std::uint32_t style;
    std::uint32_t exStyle;
    bool visible;
    bool enabled;
    int iconResource;  // icon of SS_ICON statics and BS_ICON buttons; 0 for none
    int buddyId;       // edit box of an up-down control; 0 for none
    int textLimit;     // the limit the window sets on an edit box (UTF-16 units); 0 for none
};

struct DialogTemplate {
    int id;
    std::u16string_view caption;
    int cx, cy;  // dialog units
    std::u16string_view fontFace;
    int fontPointSize;
    std::uint32_t style;
    std::uint32_t exStyle;
    std::span<const ControlTemplate> controls;
};

// The About box (100), the main window (102) and the settings box (103).
const DialogTemplate& AboutDialogTemplate();
const DialogTemplate& MainDialogTemplate();
const DialogTemplate& SettingsDialogTemplate();
// The blocked devices box (110).
const DialogTemplate& BlockedDevicesDialogTemplate();
// The event log box (111) of hosts that draw their boxes from templates.
const DialogTemplate& EventLogDialogTemplate();
// The template with this id, or null.
const DialogTemplate* DialogTemplateById(int id);
// The control with this id in a template, or null (IDC_STATIC finds the first unnamed one).
const ControlTemplate* FindControl(const DialogTemplate& dialog, int controlId);

// Colours of the main window, as COLORREF values (0x00BBGGRR).
inline constexpr std::uint32_t kDialogBackgroundColor = 0x00FFE8B7u;  // RGB(183, 232, 255)
inline constexpr std::uint32_t kStaticTextColor = 0x00000000u;        // black

// The maker's web address shown by the main window's web link, unless the application sets
// another one, and the link markup of the template.
inline constexpr std::u16string_view kDefaultWebAddress = u"https://www.brakenfield.example/";
inline constexpr std::u16string_view kDefaultWebLinkMarkup =
    u"<a>https://www.brakenfield.example/</a>";

// Texts of the templates that the window's logic also writes.
inline constexpr std::u16string_view kShowPasswordMarkup = u"<a>Show Password</a>";
inline constexpr std::u16string_view kHidePasswordMarkup = u"<a>Hide Password</a>";
// The masking character of a password edit box with Common Controls 6 (a black circle).
inline constexpr char16_t kSystemPasswordChar = u'\u25CF';
inline constexpr std::u16string_view kProductName = u"Quillmoor";
inline constexpr std::u16string_view kAboutMenuText = u"&About...";
inline constexpr std::u16string_view kJoinCodeMenuText = u"&Join code...";
inline constexpr std::u16string_view kSettingsMenuText = u"&Settings...";
inline constexpr std::u16string_view kBlockedDevicesMenuText = u"&Blocked devices...";
inline constexpr std::u16string_view kBlockClientMenuText = u"&Block";
// Under the blocked devices list: blocking is by MAC address, which a device can change.
inline constexpr std::u16string_view kBlockedKeyNote =
    u"A blocked device that knows the key can come back with another MAC address. To keep it "
    u"out, change the key.";
