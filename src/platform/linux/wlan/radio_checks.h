// What the system says about the radio before a start, each read from a source the caller
// names (a sysfs root, a proc root, the regulatory database's bytes, nl80211's facts) so that
// tests can give their own, and the verdict drawn from them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/hostapd/radio_choice.h"
#include "platform/linux/hostapd/start_problem.h"

namespace qm::lnx {

struct RfkillState {
    bool soft = false;
    bool hard = false;
};

// The wireless phy under `interfaceName` ("phy0"), from <sysRoot>/class/net/<name>/phy80211;
// empty when the interface is not a wireless one.
std::string PhyOfInterface(const std::string& sysRoot, const std::string& interfaceName);

// The rfkill switches in <sysRoot>/class/rfkill that govern the phy `phy`: its own, and the
// machine's Wi-Fi switches that belong to no phy (a laptop's key). Empty `phy`: every Wi-Fi
// switch.
RfkillState ReadRfkill(const std::string& sysRoot, const std::string& phy);

// A hostapd other than `ours` that serves `interfaceName` in our network namespace, found
// through <procRoot>/<pid>/status, exe, cmdline and ns/net (its -i option or the interface=
// line of its configuration files); 0 when none. Only processes of uid 0 whose executable is a
// hostapd count; their configuration files are opened without blocking and without following
// a final link, and read only when they are regular files.
pid_t FindOtherHostapd(const std::string& procRoot, const std::string& interfaceName, pid_t ours);

// One frequency range of a country in the regulatory database (wireless-regdb's
// regulatory.db).
struct RegulatoryRule {
    std::uint32_t startKhz = 0;
    std::uint32_t endKhz = 0;
    bool noOfdm = false;
    bool dfs = false;
    bool noIr = false;
    std::uint32_t maxBandwidthKhz = 0;
    bool autoBandwidth = false;  // joins the neighbouring rules it touches into wider channels
};

enum class RegulatoryLookup { kFound, kNoCountry, kBadDatabase };

// The rules of `country` (two letters, or "00") in the database's bytes.
RegulatoryLookup FindCountryRules(std::string_view database, std::string_view country,
                                  std::vector<RegulatoryRule>* rules);

// Replaces the flags of `channels` (the kernel's, under the domain in force) with what the
// country's `rules` allow: a channel outside every rule is disabled, one that may not start
// sending is no-IR, one that needs radar detection is marked so, and a 40 or 80 MHz channel
// the rules' bandwidths do not hold is ruled out on it. The channel and width decisions then
// read them as they read the kernel's.
void ApplyCountryRules(const std::vector<RegulatoryRule>& rules,
                       std::vector<RadioChannel>* channels);

// Everything a start looks at besides the channel, gathered by the caller.
struct StartFacts {
    std::string interfaceName;
    bool wirelessDriver = true;  // nl80211; the wired test driver has no radio to check
    bool interfaceExists = true;
    pid_t otherHostapd = 0;
    RfkillState rfkill;     // the switches of the interface's radio, when it has one
    bool radioRead = true;  // nl80211 answered; otherwise the radio is not judged
    bool apRadio = true;    // nl80211 lists the interface as able to be an access point
};

// The first thing that would stop hostapd, or kNone.
StartProblem CheckStart(const StartFacts& facts);

}  // namespace qm::lnx
