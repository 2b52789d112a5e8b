/*
 * Decides whether the hotspot can run on a radio and on which channel. ChooseRadioChannel checks
 * the security first, then the band, then the channel, and returns the first obstacle as a
 * sentence. `*channel` is written only on success, which an empty string signals. The domain's
 * flags are judged twice, by Usable for an automatic choice and by Forbidden for a requested
 * channel, so both must test the same flags.
 */
#include "platform/linux/hostapd/radio_choice.h"

#include <algorithm>
#include <array>

namespace qm::lnx {
namespace {

bool InBand(int frequencyMhz, WifiBand band) {
    return band == WifiBand::k5GHz ? frequencyMhz >= 5150 && frequencyMhz <= 5895
                                   : frequencyMhz >= 2412 && frequencyMhz <= 2484;
}

std::string BandText(WifiBand band) {
    return band == WifiBand::k5GHz ? "5 GHz" : "2.4 GHz";
}

bool Usable(const RadioChannel& c) {
    return !c.disabled && !c.noIr && !c.radar;
}

// Why the domain keeps the hotspot off this channel; empty when it does not.
std::string Forbidden(const RadioChannel& c, int number, std::string_view country) {
    const std::string which = "channel " + std::to_string(number);
    // A channel can carry several flags at once, and the order here decides which one is named:
    // with both radar and noIr set, the reason is radar detection.
    if (c.disabled) {
        return DomainText(country) + " forbids " + which + ".";
    }
    if (c.radar) {
        return DomainText(country) + " asks for radar detection on " + which +
               ", which the hotspot does not do.";
    }
    if (c.noIr) {
        return DomainText(country) + " lets no access point start on " + which + ".";
    }
    return {};
}

}  // namespace

std::string DomainText(std::string_view country) {
    if (country.empty()) {
        return "the regulatory domain";
    }
    if (country == "00") {
        return "the world regulatory domain (00)";
    }
    return "the regulatory domain of " + std::string(country);
}

int ChannelOfFrequency(int frequencyMhz) {
    // Channel 14 lies off the 5 MHz grid of the others: the formula below would give (2484 - 2407)
    // / 5 = 15. For 2437 MHz that formula gives 30 / 5 = 6, and on 5 GHz 5180 MHz gives 180 / 5 =
    // 36.
    if (frequencyMhz == 2484) {
        return 14;
    }
    if (frequencyMhz >= 2412 && frequencyMhz <= 2472) {
        return (frequencyMhz - 2407) / 5;
    }
    if (frequencyMhz >= 5000 && frequencyMhz <= 5895) {
        return (frequencyMhz - 5000) / 5;
    }
    return 0;
}

std::string ChooseRadioChannel(const RadioAbilities& radio, WifiSecurity security, WifiBand band,
                               int wanted, std::string_view country, int* channel) {
    if (security == WifiSecurity::kWpa2Wpa3) {
        if (!radio.sae) {
            return "The radio cannot do WPA3 (SAE): choose WPA2.";
        }
        if (!radio.managementFrameProtection) {
            return "The radio cannot protect management frames, which WPA3 needs: choose WPA2.";
        }
    }
    // The pointers refer to the entries of radio.channels and hold only while that vector is
    // unchanged.
    std::vector<const RadioChannel*> inBand;
    for (const RadioChannel& c : radio.channels) {
        if (InBand(c.frequencyMhz, band)) {
            inBand.push_back(&c);
        }
    }
    if (inBand.empty()) {
        return "The radio has no " + BandText(band) + " band: choose the other band.";
    }
    if (wanted != 0) {
        const auto it = std::find_if(inBand.begin(), inBand.end(), [wanted](const RadioChannel* c) {
            return ChannelOfFrequency(c->frequencyMhz) == wanted;
        });
        if (it == inBand.end()) {
            return "The radio has no channel " + std::to_string(wanted) + " on " + BandText(band) +
                   ": change the channel in the service's configuration.";
        }
        if (std::string why = Forbidden(**it, wanted, country); !why.empty()) {
            // The reason starts with DomainText, whose texts all begin with a lower-case "the".
            // This arithmetic relies on that first letter being between 'a' and 'z'.
            why[0] = static_cast<char>(why[0] - 'a' + 'A');
            return why + " Change the channel in the service's configuration.";
        }
        *channel = wanted;
        return {};
    }
    constexpr std::array<int, 3> k24Preferred = {6, 1, 11};
    constexpr std::array<int, 4> k5Preferred = {36, 40, 44, 48};
    std::vector<int> order(band == WifiBand::k5GHz ? k5Preferred.begin() : k24Preferred.begin(),
                           band == WifiBand::k5GHz ? k5Preferred.end() : k24Preferred.end());
    // The rest of the band follows in the radio's own order. Preferred numbers come up a second
    // time, which does no harm because they were already turned down once.
    for (const RadioChannel* c : inBand) {
        order.push_back(ChannelOfFrequency(c->frequencyMhz));
    }
    for (const int number : order) {
        // A preferred number that the radio lacks simply matches nothing. If channel 6 is disabled
        // and channel 1 is usable, the search ends at 1.
        for (const RadioChannel* c : inBand) {
            if (ChannelOfFrequency(c->frequencyMhz) == number && Usable(*c)) {
                *channel = number;
                return {};
            }
        }
    }
    std::string why = DomainText(country) + " lets no access point start on any " + BandText(band) +
                      " channel of this radio: choose the other band.";
    why[0] = static_cast<char>(why[0] - 'a' + 'A');
    return why;
}

}  // namespace qm::lnx
