// An access point beside the user's Wi-Fi connection. Where the radio can run a station and an
// access point at once (nl80211's interface combinations) and its station is connected, the
// hotspot gets an interface of its own on the station's channel, so the user's connection
// stays up; otherwise the hotspot takes the interface itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/linux/netlink/netlink.h"

struct nlattr;

namespace qm::lnx {

// One limit of a combination: at most `max` interfaces whose types are among `types` (bits
// 1 << NL80211_IFTYPE_*).
struct InterfaceLimit {
    std::uint32_t max = 0;
    std::uint32_t types = 0;
};

// One way the radio can run several interfaces at once.
struct InterfaceCombination {
    std::vector<InterfaceLimit> limits;
    std::uint32_t maxInterfaces = 0;  // in all
    std::uint32_t channels = 0;       // different channels at once
};

// Reads NL80211_ATTR_INTERFACE_COMBINATIONS. Malformed entries are skipped.
std::vector<InterfaceCombination> ParseInterfaceCombinations(const nlattr* combinations);

// Some combination holds one station and one access point at once (on one channel).
bool AllowsApBesideStation(const std::vector<InterfaceCombination>& combinations);

// The radio below one wireless interface, as nl80211 reports it.
struct StationRadio {
    std::uint32_t wiphy = 0;
    bool station = false;            // the interface is in station (managed) mode
    std::uint32_t frequencyMhz = 0;  // its channel's frequency while connected, else 0
    MacBytes mac{};
    std::vector<InterfaceCombination> combinations;
};

// Where the hotspot's access point goes.
struct ApPlacement {
    bool beside = false;  // an interface of its own beside the connected station
    int channel = 0;      // then: the station's channel
};

// Beside the station when the radio allows both at once and the station is connected on a
// channel the hotspot can use (2.4 GHz); else on the interface itself.
ApPlacement ChooseApPlacement(const StationRadio& radio);

// Reads the radio below `interfaceName`. Returns 0 or errno (ENODEV: not a wireless
// interface, or no wireless stack).
int ReadStationRadio(const std::string& interfaceName, StationRadio* radio);

// The name of the hotspot's own interface on radio `wiphy`.
std::string BesideInterfaceName(std::uint32_t wiphy);

// Adds an access-point interface `name` on radio `wiphy` with address `mac`. Returns 0 or errno.
int AddApInterface(std::uint32_t wiphy, const std::string& name, const MacBytes& mac);
// Removes interface `name` through nl80211. Returns 0 (also when it is not there) or errno.
int DeleteWirelessInterface(const std::string& name);

}  // namespace qm::lnx
