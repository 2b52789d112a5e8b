// Whether a radio can run the hotspot with the chosen security and band under its regulatory
// domain, and on which channel. The radio's abilities come from nl80211 (ReadRadioAbilities);
// the decision is kept apart so that it can be checked against any radio.
#pragma once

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
};

struct RadioAbilities {
    bool sae = false;                        // WPA3's key exchange
    bool managementFrameProtection = false;  // BIP (AES-CMAC), which SAE requires
    std::vector<RadioChannel> channels;
};

// The channel number of a 2.4 or 5 GHz frequency; 0 for others.
int ChannelOfFrequency(int frequencyMhz);

// Checks security and band against the radio and picks the channel: `wanted` (a channel of
// the band, or 0 for the first usable one of 6, 1, 11 on 2.4 GHz and 36, 40, 44, 48 on 5 GHz,
// then any). Empty with `channel` set when the hotspot can run; otherwise the reason, a
// sentence that names the way out. `country` only words the reason ("" : the system's domain).
std::string ChooseRadioChannel(const RadioAbilities& radio, WifiSecurity security, WifiBand band,
                               int wanted, std::string_view country, int* channel);

}  // namespace qm::lnx
