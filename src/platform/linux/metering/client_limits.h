// Speed limits and data caps per device, kept by MAC address whether or not the device is
// connected, in a root-only file of the state directory ("client-limits.conf", one line per
// device), replaced atomically on every change.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "clients/mac_address.h"

namespace qm::lnx {

inline constexpr std::string_view kClientLimitsFile = "client-limits.conf";
// The most devices the list holds: it is read and written whole.
inline constexpr std::size_t kMaxLimitedDevices = 1024;

struct ClientLimit {
    MacAddress mac{};
    std::uint64_t downBits = 0;  // per second, forwarded to the device; 0: no limit
    std::uint64_t upBits = 0;    // per second, forwarded from the device; 0: no limit
    std::uint64_t capBytes = 0;  // sent and received together; 0: no cap

    bool None() const { return downBits == 0 && upBits == 0 && capBytes == 0; }
    friend bool operator==(const ClientLimit&, const ClientLimit&) = default;
};

// "aa:bb:cc:dd:ee:ff down=8000000 up=0 cap=5000000" lines after a comment line.
std::string FormatClientLimits(const std::vector<ClientLimit>& limits);
// Every line that reads goes to `limits` (a device twice: the later line); the numbers of those
// that do not read go to `badLines`. Blank and "#" lines are skipped.
void ParseClientLimits(std::string_view text, std::vector<ClientLimit>* limits,
                       std::vector<int>* badLines);

class ClientLimitBook {
public:
    // `dir`: the state directory (made when first written); empty keeps the list in memory.
    explicit ClientLimitBook(std::string dir);

    // Reads the file; a missing one is an empty list. Lines that do not read are reported to
    // the back-end log and the file is copied aside to "client-limits.conf.bad" before the
    // next write drops them. False when the file cannot be read at all (then the list is
    // empty and the log says why).
    bool Load();

    // Sets the device's rates (bits per second; 0: no limit), keeping its cap. Empty, or the
    // reason it was refused (nothing changed then).
    std::string SetLimit(const MacAddress& mac, std::uint64_t downBits, std::uint64_t upBits);
    // Sets the device's cap (bytes; 0: no cap), keeping its rates. Empty, or the reason.
    std::string SetCap(const MacAddress& mac, std::uint64_t capBytes);
    // The devices with a limit or a cap, in the order they were first given one.
    std::vector<ClientLimit> List() const;

private:
    std::string Store(const ClientLimit& entry);

    std::string dir_;
    mutable std::mutex lock_;
    std::vector<ClientLimit> limits_;
};

}  // namespace qm::lnx
