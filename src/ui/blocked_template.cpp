// The blocked devices box (template 110): the list, Unblock, an address to block, a note that
// a device knowing the key can come back under another address, and Close.
#include <array>

#include "ui/template_control.h"
#include "ui/templates.h"

namespace {

using namespace dlgstyle;
using namespace dlgtemplate;

// Places and sizes are in dialog units, and the order of the entries is also the tab order, so the
// list comes first. The right edges line up at 193: the list spans 7 + 186 and the buttons 143 +
// 50, which leaves a margin of 7 in a box 200 wide. The 17 that ends the edit's entry equals the
// limit the box's logic sets with LimitText.
constexpr std::array kBlockedControls = {
    Control(IDC_STATIC, ControlKind::StaticText, u"Static", u"Devices kept off the hotspot:", 7, 7,
            186, 8, kShown | kSsLeft | kGroup),
    Control(IDC_BLOCKED_LIST, ControlKind::ListView, u"SysListView32", u"", 7, 18, 186, 78,
            kShown | kLvsReport | kLvsAlignLeft | kBorder | kTabStop),
    Control(IDC_UNBLOCK_BUTTON, ControlKind::PushButton, u"Button", u"&Unblock", 143, 100, 50, 14,
            kShown | kBsPushButton | kTabStop),
    Control(IDC_STATIC, ControlKind::StaticText, u"Static", u"MAC address:", 7, 123, 48, 8,
            kShown | kSsLeft | kGroup),
    Control(IDC_BLOCK_MAC_EDIT, ControlKind::Edit, u"Edit", u"", 57, 121, 82, 14,
            kShown | kBorder | kEsLeft | kEsAutoHScroll | kTabStop, 0, 0, 17),
    Control(IDC_BLOCK_MAC_BUTTON, ControlKind::PushButton, u"Button", u"&Block", 143, 121, 50, 14,
            kShown | kBsPushButton | kTabStop),
    Control(IDC_BLOCKED_KEY_NOTE, ControlKind::StaticText, u"Static", kBlockedKeyNote, 7, 141, 186,
            24, kShown | kSsLeft | kGroup),
    Control(IDCANCEL, ControlKind::DefPushButton, u"Button", u"Close", 143, 168, 50, 14,
            kShown | kBsDefPushButton | kGroup | kTabStop),
};

// The height of 189 leaves the same margin of 7 below the Close button, which ends at 168 + 14 =
// 182. Dialog units follow the font, so another face or size rescales the whole box.
constexpr DialogTemplate kBlocked{IDD_BLOCKED_DEVICES,
                                  u"Blocked devices",
                                  200,
                                  189,
                                  u"MS Shell Dlg",
                                  8,
                                  kPopup | kCaption | kSysMenu | kDsModalFrame | kDsShellFont,
                                  0,
                                  kBlockedControls};

}  // namespace

// The reference is to a constant with static storage, so callers may keep it.
const DialogTemplate& BlockedDevicesDialogTemplate() {
    return kBlocked;
}
