// How wide a channel the access point uses and which standard it speaks, drawn from the radio's
// capabilities and the regulatory domain's channel flags: 802.11n with 40 MHz where a
// neighbouring channel may join, 802.11ac with 80 MHz on 5 GHz, 802.11ax where the radio has it.
// Every 20 MHz channel a width takes must be one the domain lets an access point start on
// (never a disabled, no-IR or radar channel), and the primary channel's own flags must allow
// the width.
#pragma once

#include <string>
#include <string_view>

#include "platform/hotspot_options.h"
#include "platform/linux/hostapd/radio_choice.h"

namespace qm::lnx {

enum class WifiStandard { kLegacy, kN, kAc, kAx };

struct AirPlan {
    WifiStandard standard = WifiStandard::kN;
    int widthMhz = 20;
    int secondary = 0;      // the 40 MHz pair's other half: +1 above, -1 below, 0 none
    int centerChannel = 0;  // the 80 MHz block's centre channel; 0 for narrower ones
    std::string htCapab;    // hostapd's ht_capab list ("[HT40+][SHORT-GI-20]"), "" for none
    std::string vhtCapab;   // hostapd's vht_capab list, for 802.11ac

    bool operator==(const AirPlan&) const = default;
};

// The widest the radio, the domain and `limit` allow with `channel` of `band` as the primary
// channel (a channel the caller has checked to be usable).
AirPlan PlanAir(const RadioAbilities& radio, WifiBand band, int channel, ChannelWidth limit);

// Whether `wanted` (20, 40 or 80 MHz; kWidest always is) can be had on `channel` of `band`:
// empty, or the reason in words with the way out. `country` words the domain as
// ChooseRadioChannel does.
std::string CheckWidth(const RadioAbilities& radio, WifiBand band, int channel, ChannelWidth wanted,
                       std::string_view country);

// The standard's name as the service reports it ("802.11ac").
std::string StandardName(WifiStandard standard, WifiBand band);

// The standard and width a running hostapd reports in its STATUS reply (after its 20/40
// coexistence scan it may have fallen back to 20 MHz); empty when the reply tells neither.
HotspotAir AirOfHostapdStatus(std::string_view reply, WifiBand band);

}  // namespace qm::lnx
