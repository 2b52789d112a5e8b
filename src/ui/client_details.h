// The texts of one client of the client list: its row's tooltip and its "Details..." box. Only
// what is known is shown; the link's values (signal, bytes) come from the back end where it
// reports them.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

struct ClientDetails {
    std::u16string mac;
    std::u16string ip;    // "" while unknown
    std::u16string name;  // "" while unknown
    std::optional<std::chrono::seconds> connected;
    std::optional<std::int32_t> signalDbm;
    std::optional<std::uint64_t> rxBytes;  // received from the client
    std::optional<std::uint64_t> txBytes;  // sent to the client
    std::u16string hotspotAir;             // "Wi-Fi 5, 80 MHz"; "" while unknown
};

// "42 s", "3 min 07 s", "2 h 05 min", "3 d 04 h".
std::u16string DurationWords(std::chrono::seconds duration);
// "512 bytes", "1.5 KiB", "12.3 MiB", ...
std::u16string ByteWords(std::uint64_t bytes);
// One "Label: value" line per known value, MAC address first.
std::u16string ClientDetailsText(const ClientDetails& details);
