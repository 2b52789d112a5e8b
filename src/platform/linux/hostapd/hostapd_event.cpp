/*
 * Turns one text message from hostapd's control socket into a HostapdEvent. The priority prefix is
 * read first, the text behind it is then tried against the known names one after another, and for
 * a station event the word after the name has to be a MAC address. Kind and level are stored last,
 * so a caller gets either a complete event or a default one of kind kUnknown.
 */
#include "platform/linux/hostapd/hostapd_event.h"

namespace qm::lnx {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The event name ends at a space or at the end of the message (a trailing newline too).
bool TakeName(std::string_view* rest, std::string_view name) {
    // On a text shorter than the name, substr returns what there is, so the comparison fails
    // without reading past the end. `*rest` changes only on a match, which lets the caller try the
    // next name on the same text.
    if (rest->substr(0, name.size()) != name) {
        return false;
    }
    const std::string_view after = rest->substr(name.size());
    if (!after.empty() && after[0] != ' ' && after != "\n") {
        return false;
    }
    *rest = after.empty() || after == "\n" ? std::string_view() : after.substr(1);
    return true;
}

}  // namespace

bool ParseColonMac(std::string_view text, std::array<std::uint8_t, 6>* mac) {
    if (text.size() != 17) {
        return false;
    }
    // Filled locally so that `*mac` keeps its old value when a later pair turns out to be bad.
    std::array<std::uint8_t, 6> out{};
    for (std::size_t i = 0; i < 6; ++i) {
        const int hi = HexValue(text[i * 3]);
        const int lo = HexValue(text[i * 3 + 1]);
        if (hi < 0 || lo < 0 || (i < 5 && text[i * 3 + 2] != ':')) {
            return false;
        }
        out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    *mac = out;
    return true;
}

HostapdEvent ParseHostapdEvent(std::string_view message) {
    HostapdEvent event;
    // "<N>" with N of one to three digits.
    if (message.size() < 3 || message[0] != '<') {
        return event;
    }
    std::size_t pos = 1;
    int level = 0;
    // At most three digits are taken, so level stays below 1000. With "<1234>" the loop stops at
    // the 4, which is not '>', and the message is rejected.
    while (pos < message.size() && pos <= 3 && message[pos] >= '0' && message[pos] <= '9') {
        level = level * 10 + (message[pos] - '0');
        ++pos;
    }
    if (pos == 1 || pos >= message.size() || message[pos] != '>') {
        return event;
    }
    std::string_view rest = message.substr(pos + 1);
    HostapdEventKind kind = HostapdEventKind::kUnknown;
    bool needsMac = false;
    if (TakeName(&rest, "AP-STA-CONNECTED")) {
        kind = HostapdEventKind::kStaConnected;
        needsMac = true;
    } else if (TakeName(&rest, "AP-STA-DISCONNECTED")) {
        kind = HostapdEventKind::kStaDisconnected;
        needsMac = true;
    } else if (TakeName(&rest, "AP-ENABLED")) {
        kind = HostapdEventKind::kApEnabled;
    } else if (TakeName(&rest, "AP-DISABLED")) {
        kind = HostapdEventKind::kApDisabled;
    } else if (TakeName(&rest, "CTRL-EVENT-TERMINATING")) {
        kind = HostapdEventKind::kTerminating;
    } else {
        return event;
    }
    if (needsMac) {
        std::string_view macText = rest.substr(0, rest.find_first_of(" \n"));
        if (!ParseColonMac(macText, &event.mac)) {
            return HostapdEvent{};
        }
    }
    event.kind = kind;
    event.level = level;
    return event;
}

}  // namespace qm::lnx
