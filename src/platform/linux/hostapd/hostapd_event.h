// Unsolicited event lines from hostapd's control socket: "<N>NAME args...". Only the exact
// names below are recognised; any other line, or one that is malformed, is kUnknown.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace qm::lnx {

enum class HostapdEventKind {
    kUnknown,
    kApEnabled,        // AP-ENABLED
    kApDisabled,       // AP-DISABLED
    kStaConnected,     // AP-STA-CONNECTED <mac> [more]
    kStaDisconnected,  // AP-STA-DISCONNECTED <mac> [more]
    kTerminating,      // CTRL-EVENT-TERMINATING
};

struct HostapdEvent {
    HostapdEventKind kind = HostapdEventKind::kUnknown;
    int level = 0;                      // the <N> priority
    std::array<std::uint8_t, 6> mac{};  // station events only
};

// Parses one datagram. Returns the event; kind kUnknown for everything not recognised.
HostapdEvent ParseHostapdEvent(std::string_view message);

// Parses "aa:bb:cc:dd:ee:ff" (either case) exactly; false otherwise.
bool ParseColonMac(std::string_view text, std::array<std::uint8_t, 6>* mac);

}  // namespace qm::lnx
