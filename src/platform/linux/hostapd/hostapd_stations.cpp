/*
 * Reads hostapd's station list by asking for the first station and then for the one after each
 * address received. ReadStations drives the requests and ParseStationReply turns each reply into a
 * StationData. The address is required, while the figures are optional and stay empty when absent
 * or unreadable.
 */
#include "platform/linux/hostapd/hostapd_stations.h"

#include <charconv>
#include <string>

#include "platform/linux/hostapd/hostapd_event.h"

namespace qm::lnx {
namespace {

template <typename T>
std::optional<T> Number(std::string_view text) {
    // from_chars skips no blanks and reports overflow as an error. Because ptr must also reach the
    // end, "-61" gives -61 but "-61 dBm" gives nothing.
    T value{};
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

bool ParseStationReply(std::string_view reply, StationData* station) {
    const std::size_t firstEnd = reply.find('\n');
    StationData out;
    // Without a newline firstEnd is npos and the whole reply is taken as the address line.
    if (!ParseColonMac(reply.substr(0, firstEnd), &out.mac)) {
        return false;
    }
    std::string_view rest =
        firstEnd == std::string_view::npos ? std::string_view{} : reply.substr(firstEnd + 1);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            continue;
        }
        const std::string_view key = line.substr(0, eq);
        const std::string_view value = line.substr(eq + 1);
        // Unknown keys are passed over. If a key is repeated the last line decides, even when its
        // value is not a number and empties the field again.
        if (key == "signal") {
            out.signal = Number<std::int32_t>(value);
        } else if (key == "rx_bytes") {
            out.rxBytes = Number<std::uint64_t>(value);
        } else if (key == "tx_bytes") {
            out.txBytes = Number<std::uint64_t>(value);
        } else if (key == "connected_time") {
            out.connectedSeconds = Number<std::uint64_t>(value);
        }
    }
    *station = out;
    return true;
}

std::vector<StationData> ReadStations(HostapdControl& control, std::chrono::milliseconds timeout) {
    std::vector<StationData> stations;
    std::string reply;
    std::string command = "STA-FIRST";
    // hostapd's list ends with an empty reply; the bound stops a list that never would.
    for (int guard = 0; guard < 4096; ++guard) {
        if (control.Request(command, &reply, timeout) != 0) {
            break;
        }
        StationData station;
        if (!ParseStationReply(reply, &station)) {
            break;
        }
        for (const StationData& seen : stations) {
            if (seen.mac == station.mac) {
                return stations;  // the list went round
            }
        }
        stations.push_back(station);
        // The successful parse above proves that the reply starts with a 17-character address, so
        // it can be sent back exactly as hostapd wrote it.
        command = "STA-NEXT " + reply.substr(0, 17);
    }
    return stations;
}

}  // namespace qm::lnx
