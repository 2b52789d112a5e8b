// The event log box (template 111): the window's event lines, read-only, and Close.
#include <array>

#include "ui/event_log_follower.h"
#include "ui/template_control.h"
#include "ui/templates.h"

namespace {

using namespace dlgstyle;
using namespace dlgtemplate;

// Both controls end at x = 353 (7 + 346 and 303 + 50), which leaves 7 units to the right edge at
// 360; the button ends at 193 + 14 = 207, again 7 short of the height of 214. Esc in a Windows
// dialog also sends IDCANCEL, so it arrives as the same command as Close.
constexpr std::array kEventLogControls = {
    Control(IDC_EVENT_LOG_TEXT, ControlKind::Edit, u"Edit", u"", 7, 7, 346, 180,
            kShown | kBorder | kEsLeft | kEsMultiline | kEsReadOnly | kEsAutoVScroll |
                kEsAutoHScroll | kVScroll | kHScroll | kTabStop),
    Control(IDCANCEL, ControlKind::DefPushButton, u"Button", u"Close", 303, 193, 50, 14,
            kShown | kBsDefPushButton | kGroup | kTabStop),
};

constexpr DialogTemplate kEventLog{IDD_EVENT_LOG,
                                   kEventLogCaption,
                                   360,
                                   214,
                                   u"MS Shell Dlg",
                                   8,
                                   kPopup | kCaption | kSysMenu | kDsModalFrame | kDsShellFont,
                                   0,
                                   kEventLogControls};

}  // namespace

const DialogTemplate& EventLogDialogTemplate() {
    // The template has static storage, so the reference stays valid after the call.
    return kEventLog;
}
