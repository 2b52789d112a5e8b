/*
 * Words the hotspot's state and its devices' comings and goings for the tray icon, its menu and
 * the notifications. The tooltip and the notifications take their device count from one helper, so
 * both phrase it alike.
 */
#include "ui/desktop_texts.h"

#include "ui/data_exchange.h"
#include "ui/templates.h"

namespace {

// Zero and negative counts both read as no device; only exactly 1 takes the singular.
std::u16string Devices(int count) {
    if (count <= 0) {
        return u"no device connected";
    }
    return FormatExchangedInt(count) + (count == 1 ? u" device connected" : u" devices connected");
}

}  // namespace

std::u16string TrayToolTip(const TrayStatus& status) {
    std::u16string text(kProductName);
    switch (status.state) {
        case TrayState::Active:
            return text + u": the hotspot is on, " + Devices(status.clients);
        case TrayState::Unavailable:
            return text + u": the hotspot is unavailable";
        case TrayState::Idle:
        // A value outside the enumeration reads as off.
        default:
            return text + u": the hotspot is off";
    }
}

DeviceNotice DeviceNotification(bool joined, std::u16string_view macText,
                                std::u16string_view hostName, int connectedNow) {
    DeviceNotice notice;
    notice.summary = joined ? u"A device joined the hotspot" : u"A device left the hotspot";
    if (hostName.empty()) {
        notice.body = std::u16string(macText);
    } else {
        notice.body = std::u16string(hostName) + u" (" + std::u16string(macText) + u")";
    }
    // With the host name "phone" and one device now connected, the body ends "phone (MAC) joined;
    // 1 device connected."
    notice.body += (joined ? u" joined; " : u" left; ") + Devices(connectedNow) + u".";
    return notice;
}

// While the hotspot is unavailable, Start and Stop are both disabled. The entries' texts are views
// of literals, so they outlive the returned vector.
std::vector<TrayMenuEntry> TrayMenu(const TrayStatus& status) {
    return {
        {TrayCommand::ShowWindow, u"&Show window", true, false},
        {TrayCommand::Start, u"S&tart the hotspot", status.state == TrayState::Idle, true},
        {TrayCommand::Stop, u"St&op the hotspot", status.state == TrayState::Active, false},
        {TrayCommand::Quit, u"&Quit", true, true},
    };
}
