// The hotspot's own options that a service keeps for every user (on Linux, quillmoord): the idle
// stop, the security, the band and the widest channel. The window reaches them through
// HotspotOptionsApi. Where the service does not carry out the idle stop (the simulation) the window
// does it itself, as it does on Windows, which has no such service at all and offers no security or
// band choice.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "util/hresult.h"

namespace qm {

enum class WifiSecurity {
    kWpa2,      // WPA2-PSK
    kWpa2Wpa3,  // WPA2/WPA3 transition: PSK and SAE, management frames protected where possible
};

enum class WifiBand {
    k24GHz,
    k5GHz,
};

// The widest channel the hotspot may use: as wide as the radio and the regulatory domain allow,
// or held at 20, 40 or 80 MHz at most.
enum class ChannelWidth {
    kWidest,
    k20MHz,
    k40MHz,
    k80MHz,
};

struct HotspotOptions {
    // Stop the hotspot when no device has been connected for this many minutes (1 to 120);
    // 0: never.
    std::uint32_t idleStopMinutes = 0;
    WifiSecurity security = WifiSecurity::kWpa2;
    WifiBand band = WifiBand::k24GHz;
    ChannelWidth maxWidth = ChannelWidth::kWidest;

    bool operator==(const HotspotOptions&) const = default;
};

inline constexpr std::uint32_t kIdleStopMinMinutes = 1;
inline constexpr std::uint32_t kIdleStopMaxMinutes = 120;

inline bool IsValidIdleStopMinutes(std::uint32_t minutes) {
    return minutes == 0 || (minutes >= kIdleStopMinMinutes && minutes <= kIdleStopMaxMinutes);
}

// The names the service's configuration and its bus use.
inline std::string_view SecurityName(WifiSecurity security) {
    return security == WifiSecurity::kWpa2Wpa3 ? "wpa2-wpa3" : "wpa2";
}
inline std::string_view BandName(WifiBand band) {
    return band == WifiBand::k5GHz ? "5" : "2.4";
}
inline bool ParseSecurityName(std::string_view name, WifiSecurity* security) {
    if (name == "wpa2") {
        *security = WifiSecurity::kWpa2;
    } else if (name == "wpa2-wpa3") {
        *security = WifiSecurity::kWpa2Wpa3;
    } else {
        return false;
    }
    return true;
}
inline bool ParseBandName(std::string_view name, WifiBand* band) {
    if (name == "2.4") {
        *band = WifiBand::k24GHz;
    } else if (name == "5") {
        *band = WifiBand::k5GHz;
    } else {
        return false;
    }
    return true;
}

inline std::string_view WidthName(ChannelWidth width) {
    switch (width) {
        case ChannelWidth::k20MHz:
            return "20";
        case ChannelWidth::k40MHz:
            return "40";
        case ChannelWidth::k80MHz:
            return "80";
        case ChannelWidth::kWidest:
            break;
    }
    return "widest";
}
inline bool ParseWidthName(std::string_view name, ChannelWidth* width) {
    for (const ChannelWidth w : {ChannelWidth::kWidest, ChannelWidth::k20MHz, ChannelWidth::k40MHz,
                                 ChannelWidth::k80MHz}) {
        if (name == WidthName(w)) {
            *width = w;
            return true;
        }
    }
    return false;
}
// The limit in MHz (kWidest: 0, no limit).
inline int WidthMhz(ChannelWidth width) {
    return width == ChannelWidth::k20MHz   ? 20
           : width == ChannelWidth::k40MHz ? 40
           : width == ChannelWidth::k80MHz ? 80
                                           : 0;
}

// The standard and the channel width an access point runs with, as the service reports them:
// "802.11ax", "802.11ac", "802.11n", "802.11g" or "802.11a", and 20, 40 or 80 (MHz). Empty and
// 0 while nothing runs or where the back end cannot tell.
struct HotspotAir {
    std::string standard;
    std::uint32_t widthMhz = 0;

    bool operator==(const HotspotAir&) const = default;
};

// In words for people: "Wi-Fi 5, 80 MHz"; the standard's own name where it has no Wi-Fi
// number ("802.11g, 20 MHz"); "" when the standard is unknown.
inline std::string AirWords(const HotspotAir& air) {
    if (air.standard.empty()) {
        return {};
    }
    std::string words = air.standard == "802.11ax"   ? "Wi-Fi 6"
                        : air.standard == "802.11ac" ? "Wi-Fi 5"
                        : air.standard == "802.11n"  ? "Wi-Fi 4"
                                                     : air.standard;
    if (air.widthMhz != 0) {
        words += ", " + std::to_string(air.widthMhz) + " MHz";
    }
    return words;
}

// The options as a service keeps them, from the window's side.
class HotspotOptionsApi {
public:
    virtual ~HotspotOptionsApi() = default;
    // The service stops the hotspot when it has been idle long enough (idleStopMinutes is
    // its); otherwise the window does, and the service keeps only the security and band.
    virtual bool CarriesOutIdleStop() const = 0;
    // The stored options; false when the service cannot be asked (then `options` is unchanged).
    virtual bool Read(HotspotOptions* options) = 0;
    // Stores them. On failure the service's reason in words goes to `reason` (for example a
    // band the radio lacks), and nothing changes.
    virtual HRESULT Write(const HotspotOptions& options, std::u16string* reason) = 0;
};

// The options kept in memory for as long as the program runs, with the idle stop left to the
// window (the simulated PC's radio does every security on both bands).
class MemoryHotspotOptions final : public HotspotOptionsApi {
public:
    bool CarriesOutIdleStop() const override { return false; }
    bool Read(HotspotOptions* options) override {
        *options = options_;
        return true;
    }
    HRESULT Write(const HotspotOptions& options, std::u16string* /*reason*/) override {
        options_ = options;
        options_.idleStopMinutes = 0;
        return S_OK;
    }

private:
    HotspotOptions options_;
};

}  // namespace qm
