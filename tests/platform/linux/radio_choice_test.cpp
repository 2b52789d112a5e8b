/*
 * Checks how a radio's abilities, a security mode, a band and a wanted channel become either a
 * channel number or a sentence telling why there is none. ChooseRadioChannel returns the reason,
 * empty on success, and writes the channel through its last argument. The tables start from the
 * radio that DualBand builds, with copies changed where a case needs it. A wanted channel of 0
 * leaves the choice to the function.
 */
#include "platform/linux/hostapd/radio_choice.h"

#include <gtest/gtest.h>

namespace qm::lnx {
namespace {

// The defaults describe a channel open to an access point, so the lists below spell out only what
// closes one.
RadioChannel Ch(int mhz, bool disabled = false, bool noIr = false, bool radar = false) {
    return RadioChannel{mhz, disabled, noIr, radar};
}

// A dual-band radio with WPA3, as many laptops have, under a domain that keeps 5 GHz DFS
// channels for radar detection and forbids channel 13.
RadioAbilities DualBand() {
    RadioAbilities r;
    r.sae = true;
    r.managementFrameProtection = true;
    // The order matters: other tests reach 2437 MHz as index 1 and keep the 2.4 GHz part by
    // cutting the list after four entries.
    r.channels = {Ch(2412),
                  Ch(2437),
                  Ch(2462),
                  Ch(2472, true),
                  Ch(5180),
                  Ch(5200),
                  Ch(5260, false, true, true),
                  Ch(5745, false, true)};
    return r;
}

TEST(RadioChoiceTest, ChannelOfFrequency) {
    // On 5 GHz the number is (MHz - 5000) / 5, so 5180 gives 36. On 2.4 GHz it is (MHz - 2407) /
    // 5, so 2472 gives 13, but channel 14 lies off that grid at 2484. Frequencies outside both
    // bands give 0.
    const std::pair<int, int> cases[] = {{2412, 1},  {2437, 6},   {2472, 13},  {2484, 14},
                                         {5180, 36}, {5745, 149}, {5825, 165}, {2400, 0},
                                         {60480, 0}, {0, 0}};
    for (const auto& [mhz, channel] : cases) {
        EXPECT_EQ(ChannelOfFrequency(mhz), channel) << mhz;
    }
}

TEST(RadioChoiceTest, PicksAChannelTheDomainAllows) {
    struct Case {
        const char* what;
        RadioAbilities radio;
        WifiSecurity security;
        WifiBand band;
        int wanted;
        int channel;
    };
    RadioAbilities no6 = DualBand();
    no6.channels[1].noIr = true;  // 2437 MHz
    RadioAbilities only40 = DualBand();
    // Channel 36 is there but closed to access points, so the automatic choice must pass over it
    // to 5200 MHz, which is channel 40.
    only40.channels = {Ch(5180, false, true), Ch(5200)};
    const Case cases[] = {
        {"2.4 GHz automatic", DualBand(), WifiSecurity::kWpa2, WifiBand::k24GHz, 0, 6},
        {"5 GHz automatic", DualBand(), WifiSecurity::kWpa2Wpa3, WifiBand::k5GHz, 0, 36},
        {"channel 6 closed", no6, WifiSecurity::kWpa2, WifiBand::k24GHz, 0, 1},
        {"first allowed of the preferred", only40, WifiSecurity::kWpa2, WifiBand::k5GHz, 0, 40},
        {"configured 11", DualBand(), WifiSecurity::kWpa2, WifiBand::k24GHz, 11, 11},
        {"configured 40", DualBand(), WifiSecurity::kWpa2Wpa3, WifiBand::k5GHz, 40, 40},
    };
    for (const Case& c : cases) {
        // -1 is no channel, so a call that reports success without writing one fails the second
        // check.
        int channel = -1;
        EXPECT_EQ(ChooseRadioChannel(c.radio, c.security, c.band, c.wanted, "DE", &channel), "")
            << c.what;
        EXPECT_EQ(channel, c.channel) << c.what;
    }
}

TEST(RadioChoiceTest, RefusesWhatTheRadioOrTheDomainCannotDoWithTheReason) {
    struct Case {
        const char* what;
        RadioAbilities radio;
        WifiSecurity security;
        WifiBand band;
        int wanted;
        // Shapes the wording of the reason: a country code is named, "00" is called the world
        // domain, and an empty string leaves the country out.
        const char* country;
        const char* reason;
    };
    RadioAbilities noSae = DualBand();
    noSae.sae = false;
    RadioAbilities noPmf = DualBand();
    noPmf.managementFrameProtection = false;
    RadioAbilities only24 = DualBand();
    // Keeps 2412 to 2472 MHz and drops every 5 GHz channel.
    only24.channels.resize(4);
    RadioAbilities all5Closed = DualBand();
    // The open 2412 MHz channel must not rescue a request for 5 GHz.
    all5Closed.channels = {Ch(2412), Ch(5180, false, true), Ch(5260, false, true, true)};
    // In the "radar 52" row the channel, 5260 MHz, is marked both no-IR and radar; the reason
    // expected is the radar one, so radar has to be told ahead of no-IR.
    const Case cases[] = {
        {"no SAE", noSae, WifiSecurity::kWpa2Wpa3, WifiBand::k24GHz, 0, "",
         "The radio cannot do WPA3 (SAE): choose WPA2."},
        {"no PMF", noPmf, WifiSecurity::kWpa2Wpa3, WifiBand::k5GHz, 0, "",
         "The radio cannot protect management frames, which WPA3 needs: choose WPA2."},
        {"no 5 GHz", only24, WifiSecurity::kWpa2, WifiBand::k5GHz, 0, "DE",
         "The radio has no 5 GHz band: choose the other band."},
        {"5 GHz all closed", all5Closed, WifiSecurity::kWpa2, WifiBand::k5GHz, 0, "00",
         "The world regulatory domain (00) lets no access point start on any 5 GHz channel of "
         "this radio: choose the other band."},
        {"forbidden 13", DualBand(), WifiSecurity::kWpa2, WifiBand::k24GHz, 13, "US",
         "The regulatory domain of US forbids channel 13. Change the channel in the service's "
         "configuration."},
        {"radar 52", DualBand(), WifiSecurity::kWpa2, WifiBand::k5GHz, 52, "",
         "The regulatory domain asks for radar detection on channel 52, which the hotspot does "
         "not do. Change the channel in the service's configuration."},
        {"no-IR 149", DualBand(), WifiSecurity::kWpa2, WifiBand::k5GHz, 149, "DE",
         "The regulatory domain of DE lets no access point start on channel 149. Change the "
         "channel in the service's configuration."},
        {"missing 44", DualBand(), WifiSecurity::kWpa2, WifiBand::k5GHz, 44, "",
         "The radio has no channel 44 on 5 GHz: change the channel in the service's "
         "configuration."},
    };
    for (const Case& c : cases) {
        int channel = -1;
        EXPECT_EQ(ChooseRadioChannel(c.radio, c.security, c.band, c.wanted, c.country, &channel),
                  c.reason)
            << c.what;
        // A refusal leaves the caller's variable as it was.
        EXPECT_EQ(channel, -1) << c.what;
    }
    int channel = -1;
    // The radio without SAE still serves plain WPA2: the ability counts only when the security
    // mode includes WPA3.
    EXPECT_EQ(ChooseRadioChannel(noSae, WifiSecurity::kWpa2, WifiBand::k24GHz, 0, "", &channel),
              "");
    EXPECT_EQ(channel, 6);
}

}  // namespace
}  // namespace qm::lnx
