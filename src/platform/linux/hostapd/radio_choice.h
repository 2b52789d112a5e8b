// Whether a radio can run the hotspot with the chosen security and band under its regulatory
// domain, and on which channel. The radio's abilities come from nl80211 (ReadRadioAbilities);
// the decision is kept apart so that it can be checked against any radio.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hotspot_options.h"

namespace qm::lnx {

// One channel as the radio reports it under the regulatory domain in force.
struct RadioChannel {
    int frequencyMhz = 0;
    bool disabled = false;  // the domain forbids it
    bool noIr = false;      // the domain lets the radio answer only, never start a network
    bool radar = false;     // the domain asks for radar detection (DFS)
    // The widths the domain or the radio rule out around this channel as the primary one.
    bool noHt40Minus = false;  // no 40 MHz pair with the channel below
    bool noHt40Plus = false;   // no 40 MHz pair with the channel above
    bool no80Mhz = false;      // no 80 MHz block that holds it
    bool noHe = false;         // no 802.11ax on it
};

// What the radio does on one band, as nl80211 reports it (the standard's capability fields).
struct BandAbilities {
    bool ht = false;  // 802.11n
    std::uint16_t htCapabilities = 0;
    bool vht = false;  // 802.11ac
    std::uint32_t vhtCapabilities = 0;
    bool he = false;                 // 802.11ax as an access point
    std::uint8_t hePhyWidthSet = 0;  // byte 0 of its HE PHY capabilities: the widths
};

struct RadioAbilities {
    bool sae = false;                        // WPA3's key exchange
    bool managementFrameProtection = false;  // BIP (AES-CMAC), which SAE requires
    std::vector<RadioChannel> channels;
    BandAbilities band24;
    BandAbilities band5;

    const BandAbilities& Band(WifiBand band) const {
        return band == WifiBand::k5GHz ? band5 : band24;
    }
};

// The domain in words: "the regulatory domain of DE", "the world regulatory domain (00)", or
// "the regulatory domain" for "" (the system's).
std::string DomainText(std::string_view country);

// The channel number of a 2.4 or 5 GHz frequency; 0 for others.
int ChannelOfFrequency(int frequencyMhz);

// Checks security and band against the radio and picks the channel: `wanted` (a channel of
// the band, or 0 for the first usable one of 6, 1, 11 on 2.4 GHz and 36, 40, 44, 48 on 5 GHz,
// then any). Empty with `channel` set when the hotspot can run; otherwise the reason, a
// sentence that names the way out. `country` only words the reason ("" : the system's domain).
std::string ChooseRadioChannel(const RadioAbilities& radio, WifiSecurity security, WifiBand band,
                               int wanted, std::string_view country, int* channel);

}  // namespace qm::lnx
