#include "ui/notification_area.h"

namespace {

// The callback messages as Windows numbers them (winuser.h, shellapi.h).
constexpr unsigned long kContextMenuMessage = 0x007B;  // WM_CONTEXTMENU
constexpr unsigned long kLeftButtonUp = 0x0202;        // WM_LBUTTONUP
constexpr unsigned long kRightButtonUp = 0x0205;       // WM_RBUTTONUP
constexpr unsigned long kSelect = 0x0400;              // NIN_SELECT (WM_USER)
constexpr unsigned long kKeySelect = 0x0401;           // NIN_KEYSELECT
constexpr unsigned long kBalloonHide = 0x0403;         // NIN_BALLOONHIDE
constexpr unsigned long kBalloonTimeout = 0x0404;      // NIN_BALLOONTIMEOUT
constexpr unsigned long kBalloonUserClick = 0x0405;    // NIN_BALLOONUSERCLICK

}  // namespace

NotifyIconEvent NotifyIconEventOf(unsigned long message, bool version4) {
    if (version4) {
        message &= 0xFFFFu;  // the high word names the icon
    }
    switch (message) {
        case kSelect:
        case kKeySelect:
            return NotifyIconEvent::Select;
        case kLeftButtonUp:
            // Before version 4 a click comes as the button's message alone; from version 4 on
            // it also comes as NIN_SELECT, which is the one taken.
            return version4 ? NotifyIconEvent::Other : NotifyIconEvent::Select;
        case kContextMenuMessage:
            return NotifyIconEvent::ContextMenu;
        case kRightButtonUp:
            return version4 ? NotifyIconEvent::Other : NotifyIconEvent::ContextMenu;
        case kBalloonHide:
        case kBalloonTimeout:
        case kBalloonUserClick:
            return NotifyIconEvent::BalloonEnded;
        default:
            return NotifyIconEvent::Other;
    }
}

std::u16string_view FitText(std::u16string_view text, std::size_t capacity) {
    if (capacity == 0) {
        return {};
    }
    if (text.size() < capacity) {
        return text;
    }
    std::size_t length = capacity - 1;
    // A high surrogate at the end has lost its partner.
    if (length > 0 && text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF) {
        --length;
    }
    return text.substr(0, length);
}
