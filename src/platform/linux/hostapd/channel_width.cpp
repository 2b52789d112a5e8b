/*
 * Plans how a radio is to be used on a channel, words a refusal when a wanted width cannot be had,
 * and reads the outcome back from hostapd. PlanAir settles the standard first, then tries 80 MHz,
 * then 40 MHz, and otherwise stays at 20; the capability lists come last because they depend on
 * the width found. CheckWidth runs the same planning with the wanted width as its limit, so
 * refusal and plan cannot disagree. No state is kept: the results follow from the arguments.
 */
#include "platform/linux/hostapd/channel_width.h"

#include <algorithm>
#include <array>

namespace qm::lnx {
namespace {

// HT capability bits (the HT Capabilities element's info field).
constexpr std::uint16_t kHtLdpc = 0x0001;
constexpr std::uint16_t kHtWidth40 = 0x0002;
constexpr std::uint16_t kHtShortGi20 = 0x0020;
constexpr std::uint16_t kHtShortGi40 = 0x0040;
constexpr std::uint16_t kHtTxStbc = 0x0080;
constexpr std::uint16_t kHtMaxAmsdu7935 = 0x0800;
constexpr std::uint16_t kHtDsssCck40 = 0x1000;

// VHT capability bits.
constexpr std::uint32_t kVhtRxLdpc = 0x00000010;
constexpr std::uint32_t kVhtShortGi80 = 0x00000020;
constexpr std::uint32_t kVhtTxStbc = 0x00000080;
constexpr std::uint32_t kVhtSuBeamformer = 0x00000800;
constexpr std::uint32_t kVhtSuBeamformee = 0x00001000;

// The centre channels of the 5 GHz band's 80 MHz blocks.
constexpr std::array<int, 7> k80MhzCentres = {42, 58, 106, 122, 138, 155, 171};

// The result points into `radio.channels`, so it lives no longer than `radio` does. A channel the
// radio does not list gives nullptr.
const RadioChannel* Find(const RadioAbilities& radio, WifiBand band, int number) {
    for (const RadioChannel& c : radio.channels) {
        const bool inBand =
            band == WifiBand::k5GHz ? c.frequencyMhz >= 5000 : c.frequencyMhz < 5000;
        if (inBand && ChannelOfFrequency(c.frequencyMhz) == number) {
            return &c;
        }
    }
    return nullptr;
}

// A channel the radio does not list counts as unusable, just like a disabled one.
bool Usable(const RadioAbilities& radio, WifiBand band, int number) {
    const RadioChannel* c = Find(radio, band, number);
    return c != nullptr && !c->disabled && !c->noIr && !c->radar;
}

// The widest the radio itself does on the band.
int RadioWidest(const BandAbilities& b, WifiBand band) {
    // The 40 MHz bit gates everything wider: a radio without it gets 20 even when it reports VHT.
    if (!b.ht || (b.htCapabilities & kHtWidth40) == 0) {
        return 20;
    }
    return band == WifiBand::k5GHz && b.vht ? 80 : 40;
}

// The other half of a 40 MHz pair the domain allows for `channel`: +1, -1, or 0 for none.
int Secondary40(const RadioAbilities& radio, WifiBand band, int channel) {
    const RadioChannel* primary = Find(radio, band, channel);
    if (primary == nullptr) {
        return 0;
    }
    // Channel numbers step by 5 MHz, so the neighbouring 20 MHz channel is 4 numbers away. The
    // primary's flag must permit that direction, and the neighbour must itself be usable.
    auto fits = [&](int sign) {
        const bool flag = sign > 0 ? primary->noHt40Plus : primary->noHt40Minus;
        const int other = channel + 4 * sign;
        return !flag && other >= 1 && (band == WifiBand::k5GHz || other <= 13) &&
               Usable(radio, band, other);
    };
    if (band == WifiBand::k24GHz) {
        if (channel > 13) {
            return 0;
        }
        // Above is tried before below. Channel 6 pairs with 10 if it can, else with 2; channel 11
        // would need 15, which is past 13, so it can only take 7.
        return fits(+1) ? +1 : fits(-1) ? -1 : 0;
    }
    // On 5 GHz the pairs are fixed: 36+40, 44+48, ... and 149+153, 157+161, ...
    const int base = channel >= 149 ? 149 : 36;
    // The upper channels need their own base because they are off the lower grid: 149 - 36 = 113
    // is not a multiple of 4.
    if (channel < 36 || (channel - base) % 4 != 0) {
        return 0;
    }
    // Even positions pair upwards, odd ones downwards: 36 is position 0 and takes 40, while 40 is
    // position 1 and takes 36.
    const int sign = ((channel - base) / 4) % 2 == 0 ? +1 : -1;
    return fits(sign) ? sign : 0;
}

// The centre of the 80 MHz block around `channel` when the domain allows all of it; else 0.
int Centre80(const RadioAbilities& radio, int channel) {
    for (const int centre : k80MhzCentres) {
        // A block reaches 6 numbers either side of its centre, so 42 covers 36 to 48. The blocks
        // do not overlap, so at most one can match.
        if (channel < centre - 6 || channel > centre + 6) {
            continue;
        }
        for (int number = centre - 6; number <= centre + 6; number += 4) {
            const RadioChannel* c = Find(radio, WifiBand::k5GHz, number);
            // One bad channel spoils the whole block. For centre 42 the loop checks 36, 40, 44 and
            // 48.
            if (c == nullptr || c->no80Mhz || !Usable(radio, WifiBand::k5GHz, number)) {
                return 0;
            }
        }
        return centre;
    }
    return 0;
}

// `secondary` is read only from 40 MHz up. The 40 MHz entries are left out of a 20 MHz plan even
// if the radio has those abilities.
std::string HtCapab(std::uint16_t caps, WifiBand band, int widthMhz, int secondary) {
    std::string out;
    if (widthMhz >= 40) {
        out += secondary > 0 ? "[HT40+]" : "[HT40-]";
    }
    if (caps & kHtLdpc) {
        out += "[LDPC]";
    }
    if (caps & kHtShortGi20) {
        out += "[SHORT-GI-20]";
    }
    if (widthMhz >= 40 && (caps & kHtShortGi40)) {
        out += "[SHORT-GI-40]";
    }
    if (caps & kHtTxStbc) {
        out += "[TX-STBC]";
    }
    // Bits 8 and 9 hold the number of receive STBC streams, 0 to 3: 0x0200 gives index 2,
    // "[RX-STBC12]".
    static const char* const kRxStbc[] = {"", "[RX-STBC1]", "[RX-STBC12]", "[RX-STBC123]"};
    out += kRxStbc[(caps >> 8) & 3];
    if (caps & kHtMaxAmsdu7935) {
        out += "[MAX-AMSDU-7935]";
    }
    // DSSS/CCK rates exist only on 2.4 GHz, so the entry has no place in a 5 GHz list.
    if (band == WifiBand::k24GHz && widthMhz >= 40 && (caps & kHtDsssCck40)) {
        out += "[DSSS_CCK-40]";
    }
    return out;
}

std::string VhtCapab(std::uint32_t caps, int widthMhz) {
    std::string out;
    // The lowest two bits pick the maximum MPDU length. 0 is the default and needs no entry; 3
    // adds none either.
    static const char* const kMpdu[] = {"", "[MAX-MPDU-7991]", "[MAX-MPDU-11454]", ""};
    out += kMpdu[caps & 3];
    if (caps & kVhtRxLdpc) {
        out += "[RXLDPC]";
    }
    if (widthMhz >= 80 && (caps & kVhtShortGi80)) {
        out += "[SHORT-GI-80]";
    }
    if (caps & kVhtTxStbc) {
        out += "[TX-STBC-2BY1]";
    }
    // A three-bit field of which only 1 to 4 yield an entry: 0x0300 gives "[RX-STBC-3]", while 0
    // and 5 to 7 give nothing.
    if (const std::uint32_t rx = (caps >> 8) & 7; rx >= 1 && rx <= 4) {
        out += "[RX-STBC-" + std::to_string(rx) + "]";
    }
    if (caps & kVhtSuBeamformer) {
        out += "[SU-BEAMFORMER]";
    }
    if (caps & kVhtSuBeamformee) {
        out += "[SU-BEAMFORMEE]";
    }
    // The exponent sits in bits 23 to 25 and is written even when it is 0, so this list is never
    // empty. 0x03800000 gives 7.
    out += "[MAX-A-MPDU-LEN-EXP" + std::to_string((caps >> 23) & 7) + "]";
    return out;
}

// Changes only an ASCII lower-case first letter; CheckWidth needs it because the domain's wording
// opens a sentence there.
std::string Capitalised(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') {
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    }
    return text;
}

// The value of `key=` on a line of hostapd's reply, or "".
std::string ValueOf(std::string_view reply, std::string_view key) {
    std::size_t at = 0;
    while (at < reply.size()) {
        std::size_t end = reply.find('\n', at);
        if (end == std::string_view::npos) {
            end = reply.size();
        }
        const std::string_view line = reply.substr(at, end - at);
        // The key must begin the line and be followed at once by '=', so "channel" does not match
        // "secondary_channel=1". The size test comes first to keep `line[key.size()]` in range.
        if (line.size() > key.size() && line.substr(0, key.size()) == key &&
            line[key.size()] == '=') {
            return std::string(line.substr(key.size() + 1));
        }
        at = end + 1;
    }
    return {};
}

}  // namespace

AirPlan PlanAir(const RadioAbilities& radio, WifiBand band, int channel, ChannelWidth limit) {
    const BandAbilities& b = radio.Band(band);
    AirPlan plan;
    if (!b.ht) {
        // Must be set explicitly, because a fresh AirPlan says 802.11n. The width stays 20 and
        // both lists stay empty.
        plan.standard = WifiStandard::kLegacy;
        return plan;
    }
    const RadioChannel* primary = Find(radio, band, channel);
    const bool vht = band == WifiBand::k5GHz && b.vht;
    // On 5 GHz, 802.11ax is taken only together with VHT; on 2.4 GHz it needs no VHT. The standard
    // does not depend on the width, so an ax plan may still end up at 20 MHz.
    if (b.he && (band == WifiBand::k24GHz || vht) && (primary == nullptr || !primary->noHe)) {
        plan.standard = WifiStandard::kAx;
    } else if (vht) {
        plan.standard = WifiStandard::kAc;
    }
    // kWidest sets no limit of its own, so the radio's width stands alone; a numeric limit can
    // only lower it.
    const int most = limit == ChannelWidth::kWidest
                         ? RadioWidest(b, band)
                         : std::min(RadioWidest(b, band), WidthMhz(limit));
    if (most >= 80) {
        if (const int centre = Centre80(radio, channel); centre != 0) {
            // Gives the same pairs as Secondary40: around centre 42, channel 44 is position 2 and
            // pairs upwards with 48. Centre80 has found every channel of the block, so a primary
            // on its grid is not null here.
            const int sign = ((channel - (centre - 6)) / 4) % 2 == 0 ? +1 : -1;
            const bool flag = sign > 0 ? primary->noHt40Plus : primary->noHt40Minus;
            if (!flag) {
                plan.widthMhz = 80;
                plan.secondary = sign;
                plan.centerChannel = centre;
            }
        }
    }
    // Reached with the width still at 20 when 80 MHz was not asked for or failed. If 44 needs
    // radar detection, channel 36 loses the 80 MHz block but may still pair with 40.
    if (plan.widthMhz < 40 && most >= 40) {
        if (const int sign = Secondary40(radio, band, channel); sign != 0) {
            plan.widthMhz = 40;
            plan.secondary = sign;
        }
    }
    plan.htCapab = HtCapab(b.htCapabilities, band, plan.widthMhz, plan.secondary);
    if (vht) {
        plan.vhtCapab = VhtCapab(b.vhtCapabilities, plan.widthMhz);
    }
    return plan;
}

std::string CheckWidth(const RadioAbilities& radio, WifiBand band, int channel, ChannelWidth wanted,
                       std::string_view country) {
    if (wanted == ChannelWidth::kWidest) {
        return {};
    }
    const int want = WidthMhz(wanted);
    const AirPlan plan = PlanAir(radio, band, channel, wanted);
    // A plan is at least 20 MHz wide, so a wish for 20 is never refused.
    if (plan.widthMhz >= want) {
        return {};
    }
    const std::string mhz = std::to_string(want) + " MHz";
    const std::string bandText = band == WifiBand::k5GHz ? "5 GHz" : "2.4 GHz";
    // Tested before the radio's own limit: RadioWidest never exceeds 40 on 2.4 GHz, so the next
    // check would put the blame on the radio.
    if (want == 80 && band == WifiBand::k24GHz) {
        return "80 MHz channels exist only on 5 GHz: choose the 5 GHz band, or 40 MHz or less.";
    }
    // Once the radio is known to manage the width, only the channel flags can have narrowed the
    // plan, which is what lets the last message name the domain.
    const int radioWidest = RadioWidest(radio.Band(band), band);
    if (radioWidest < want) {
        return "The radio cannot use " + mhz + " channels on " + bandText + ": choose " +
               std::to_string(radioWidest) + " MHz" + (radioWidest > 20 ? " or less." : ".");
    }
    return Capitalised(DomainText(country)) + " does not allow " + mhz + " around channel " +
           std::to_string(channel) +
           " (a channel it takes is forbidden, needs radar detection or lets no access point "
           "start there): choose " +
           std::to_string(plan.widthMhz) + " MHz" + (plan.widthMhz > 20 ? " or less." : ".");
}

std::string StandardName(WifiStandard standard, WifiBand band) {
    switch (standard) {
        case WifiStandard::kAx:
            return "802.11ax";
        case WifiStandard::kAc:
            return "802.11ac";
        case WifiStandard::kN:
            return "802.11n";
        case WifiStandard::kLegacy:
            break;
    }
    return band == WifiBand::k5GHz ? "802.11a" : "802.11g";
}

HotspotAir AirOfHostapdStatus(std::string_view reply, WifiBand band) {
    HotspotAir air;
    if (ValueOf(reply, "channel").empty()) {
        return air;  // not a STATUS reply of a running access point
    }
    // Tested from newest to oldest, because a network running a newer standard reports the older
    // ones as enabled too.
    const WifiStandard standard = ValueOf(reply, "ieee80211ax") == "1"   ? WifiStandard::kAx
                                  : ValueOf(reply, "ieee80211ac") == "1" ? WifiStandard::kAc
                                  : ValueOf(reply, "ieee80211n") == "1"  ? WifiStandard::kN
                                                                         : WifiStandard::kLegacy;
    air.standard = StandardName(standard, band);
    // hostapd's operating width: 0 for 20 or 40 MHz (the secondary channel tells), 1 for 80.
    const std::string vht = ValueOf(reply, "vht_oper_chwidth");
    const std::string he = ValueOf(reply, "he_oper_chwidth");
    const std::string secondary = ValueOf(reply, "secondary_channel");
    // Either line is enough, as an 802.11ax network on 2.4 GHz has no VHT width. When all three
    // values are missing the width is taken as 20.
    if (vht == "1" || he == "1") {
        air.widthMhz = 80;
    } else if (vht == "2" || he == "2") {
        air.widthMhz = 160;
    } else if (!secondary.empty() && secondary != "0") {
        air.widthMhz = 40;
    } else {
        air.widthMhz = 20;
    }
    return air;
}

}  // namespace qm::lnx
