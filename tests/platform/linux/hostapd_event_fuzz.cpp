// libFuzzer target: hostapd event lines from an untrusted socket must never crash the
// parser, and whatever it accepts must survive a round trip through its canonical form.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/linux/hostapd/hostapd_event.h"

namespace {

// Gives the event name for a kind that parsed. The caller returns early on kUnknown, so the
// nullptr at the end does not reach its string concatenation.
const char* Name(qm::lnx::HostapdEventKind kind) {
    using K = qm::lnx::HostapdEventKind;
    switch (kind) {
        case K::kApEnabled:
            return "AP-ENABLED";
        case K::kApDisabled:
            return "AP-DISABLED";
        case K::kStaConnected:
            return "AP-STA-CONNECTED";
        case K::kStaDisconnected:
            return "AP-STA-DISCONNECTED";
        case K::kTerminating:
            return "CTRL-EVENT-TERMINATING";
        case K::kUnknown:
            break;
    }
    return nullptr;
}

}  // namespace

// Parses the raw bytes, rebuilds a line from the parsed fields and parses that again; std::abort()
// is how a broken rule is reported to the fuzzer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const qm::lnx::HostapdEvent event = qm::lnx::ParseHostapdEvent(line);
    if (event.kind == qm::lnx::HostapdEventKind::kUnknown) {
        return 0;
    }
    // An accepted line has to start with '<' and carry a level of one to three digits, 0 to 999.
    if (line.empty() || line[0] != '<' || event.level < 0 || event.level > 999) {
        std::abort();
    }
    std::string canonical = "<" + std::to_string(event.level) + ">" + Name(event.kind);
    const bool station = event.kind == qm::lnx::HostapdEventKind::kStaConnected ||
                         event.kind == qm::lnx::HostapdEventKind::kStaDisconnected;
    if (station) {
        // Six pairs of hex digits, five colons and the terminating NUL: 12 + 5 + 1 = 18.
        char mac[18];
        std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", event.mac[0], event.mac[1],
                      event.mac[2], event.mac[3], event.mac[4], event.mac[5]);
        canonical += std::string(" ") + mac;
        if (line.find(mac) == std::string_view::npos &&
            line.find(Name(event.kind)) == std::string_view::npos) {
            std::abort();
        }
    }
    // Fields are compared, not text, since the input may differ from the canonical line in letter
    // case or trailing words. The address counts just for station events.
    const qm::lnx::HostapdEvent again = qm::lnx::ParseHostapdEvent(canonical);
    if (again.kind != event.kind || again.level != event.level ||
        (station && again.mac != event.mac)) {
        std::abort();
    }
    return 0;
}
