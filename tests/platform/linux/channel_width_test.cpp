/*
 * Checks how a planned radio channel gets its standard, width, second channel and capability
 * lists, and how that plan is refused, written out and read back. Hand-built radio records, each a
 * set of band abilities plus flagged channels, go into PlanAir, and the resulting AirPlan is
 * compared field by field or passed on to BuildHostapdConfig, whose text is parsed again.
 * CheckWidth gets the same records but must answer with a sentence where a width is impossible,
 * while PlanAir settles for a narrower one. AirOfHostapdStatus and AirWords cover the way back,
 * from a status reply to words for display. The tests share no state, since each builds its radios
 * afresh.
 */
#include "platform/linux/hostapd/channel_width.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <vector>

#include "platform/linux/hostapd/hostapd_config.h"

namespace qm::lnx {
namespace {

// --- recorded radios, as nl80211 reports them under a domain -----------------------------------

std::vector<RadioChannel> Channels(const std::vector<int>& numbers, WifiBand band,
                                   bool disabled = false, bool noIr = false, bool radar = false) {
    // The three flags apply to the whole list, so a domain with mixed rules is built from several
    // calls joined by Append. Frequencies follow from the channel number: 36 on 5 GHz gives 5000 +
    // 180 = 5180, and 6 on 2.4 GHz gives 2407 + 30 = 2437.
    std::vector<RadioChannel> out;
    for (const int n : numbers) {
        RadioChannel c;
        c.frequencyMhz = band == WifiBand::k5GHz ? 5000 + 5 * n : 2407 + 5 * n;
        c.disabled = disabled;
        c.noIr = noIr;
        c.radar = radar;
        out.push_back(c);
    }
    return out;
}

void Append(std::vector<RadioChannel>* to, const std::vector<RadioChannel>& more) {
    to->insert(to->end(), more.begin(), more.end());
}

// Finds a channel by frequency so that a record can be altered in place. The pointer leads into
// the vector and is lost when an Append makes it grow, so flags are set after the list is
// complete. Callers use the result without a check: the frequency must be one the radio lists, or
// they dereference null.
RadioChannel* At(RadioAbilities* radio, int frequencyMhz) {
    for (RadioChannel& c : radio->channels) {
        if (c.frequencyMhz == frequencyMhz) {
            return &c;
        }
    }
    return nullptr;
}

// An Intel AX200-like card (iw phy: HT 0x9ff on both bands, VHT 0x339071f6, HE for AP with
// HE40/2.4GHz and HE40/HE80/5GHz) under a European domain: 1 to 13, 36 to 48 free, 52 to 140
// for radar detection, 149 and up closed to access points.
RadioAbilities Ax200() {
    RadioAbilities r;
    // The values are positional: HT and its capability word, VHT and its word, then HE and its
    // width bits. VHT is off here and on in the 5 GHz band, so the two bands of this card must
    // lead to different hostapd settings.
    r.band24 = {true, 0x09ff, false, 0, true, 0x02};
    r.band5 = {true, 0x09ff, true, 0x339071f6, true, 0x04};
    r.channels = Channels({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, WifiBand::k24GHz);
    Append(&r.channels, Channels({36, 40, 44, 48}, WifiBand::k5GHz));
    Append(&r.channels,
           Channels({52, 56, 60, 64, 100, 104, 108, 112, 116, 120, 124, 128, 132, 136, 140},
                    WifiBand::k5GHz, false, true, true));
    Append(&r.channels, Channels({149, 153, 157, 161, 165}, WifiBand::k5GHz, false, true));
    // The kernel's own width flags at the edges of the band.
    At(&r, 2412)->noHt40Minus = true;
    At(&r, 2472)->noHt40Plus = true;
    return r;
}

// An older 2.4 GHz-only card without 40 MHz (HT 0x016c: SM power save, short GI, RX STBC),
// under a domain of channels 1 to 11.
RadioAbilities OldHt20() {
    RadioAbilities r;
    r.band24 = {true, 0x016c, false, 0, false, 0};
    r.channels = Channels({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, WifiBand::k24GHz);
    // The closed channels stay in the list with their flag set, so a planner has to read the flags
    // and cannot take a listed channel for a usable one.
    Append(&r.channels, Channels({12, 13}, WifiBand::k24GHz, true));
    return r;
}

// mac80211_hwsim (HT 0x1052, VHT 0x038007fe on both bands, HE for AP) under a US-like domain.
RadioAbilities Hwsim() {
    RadioAbilities r;
    // VHT is reported on 2.4 GHz too, which the capability test needs: it proves that the VHT list
    // is left out because of the band and not because the radio lacks it.
    r.band24 = {true, 0x1052, true, 0x038007fe, true, 0x02};
    r.band5 = {true, 0x1052, true, 0x038007fe, true, 0x1c};
    r.channels = Channels({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, WifiBand::k24GHz);
    // Channels 12 and 13 are listed but no access point may start there. That closes the upper
    // partner of channel 9, which is 13, and makes the plan pair with 5 instead.
    Append(&r.channels, Channels({12, 13}, WifiBand::k24GHz, false, true));
    Append(&r.channels, Channels({36, 40, 44, 48}, WifiBand::k5GHz));
    Append(&r.channels,
           Channels({52, 56, 60, 64, 100, 104, 108, 112, 116, 120, 124, 128, 132, 136, 140, 144},
                    WifiBand::k5GHz, false, true, true));
    // Of the three radios, this one alone has the upper block open, so the cases for 149 and 165
    // depend on it.
    Append(&r.channels, Channels({149, 153, 157, 161, 165}, WifiBand::k5GHz));
    return r;
}

// Takes the radio by value, so the change touches a copy and each table row can bend one detail
// without affecting the others.
RadioAbilities With(RadioAbilities r, const std::function<void(RadioAbilities*)>& change) {
    change(&r);
    return r;
}

TEST(ChannelWidthTest, WidestTheRadioAndTheDomainAllow) {
    // The secondary is +1 or -1 for a partner above or below and 0 at 20 MHz. The centre is a
    // channel number that is set at 80 MHz and stays 0 at the narrower widths.
    struct Case {
        const char* what;
        RadioAbilities radio;
        WifiBand band;
        int channel;
        ChannelWidth limit;
        WifiStandard standard;
        int width;
        int secondary;
        int centre;
    };
    const auto k5 = WifiBand::k5GHz;
    const auto k24 = WifiBand::k24GHz;
    const auto widest = ChannelWidth::kWidest;
    // On 5 GHz the pairs and blocks are fixed: 36 to 48 share centre 42, so 36 pairs up and 40
    // pairs down. Radar on 44 spoils the block but leaves the pair 36 and 40, hence 40 MHz.
    // Forbidding HT40+ on 36 leaves 20 MHz, as 36 has no other partner. On 2.4 GHz either side
    // will do: channel 6 without HT40+ turns from 10 to 2. Losing HE lowers the standard to
    // 802.11ac but keeps 80 MHz.
    const Case cases[] = {
        {"AX200 36", Ax200(), k5, 36, widest, WifiStandard::kAx, 80, +1, 42},
        {"AX200 40", Ax200(), k5, 40, widest, WifiStandard::kAx, 80, -1, 42},
        {"AX200 44", Ax200(), k5, 44, widest, WifiStandard::kAx, 80, +1, 42},
        {"AX200 48", Ax200(), k5, 48, widest, WifiStandard::kAx, 80, -1, 42},
        {"AX200 held at 40", Ax200(), k5, 36, ChannelWidth::k40MHz, WifiStandard::kAx, 40, +1, 0},
        {"AX200 held at 20", Ax200(), k5, 44, ChannelWidth::k20MHz, WifiStandard::kAx, 20, 0, 0},
        {"AX200 2.4 GHz 6", Ax200(), k24, 6, widest, WifiStandard::kAx, 40, +1, 0},
        {"AX200 2.4 GHz 11 pairs below", Ax200(), k24, 11, widest, WifiStandard::kAx, 40, -1, 0},
        {"AX200 2.4 GHz 1 pairs above", Ax200(), k24, 1, widest, WifiStandard::kAx, 40, +1, 0},
        {"AX200 2.4 GHz 80 is 40", Ax200(), k24, 6, ChannelWidth::k80MHz, WifiStandard::kAx, 40, +1,
         0},
        {"old card", OldHt20(), k24, 6, widest, WifiStandard::kN, 20, 0, 0},
        {"hwsim 149", Hwsim(), k5, 149, widest, WifiStandard::kAx, 80, +1, 155},
        {"hwsim 165 has no block", Hwsim(), k5, 165, widest, WifiStandard::kAx, 20, 0, 0},
        {"hwsim 2.4 GHz 11 (15 absent, 7 free)", Hwsim(), k24, 11, widest, WifiStandard::kAx, 40,
         -1, 0},
        {"hwsim 2.4 GHz 9 (13 no-IR)", Hwsim(), k24, 9, widest, WifiStandard::kAx, 40, -1, 0},
        // The domain: a radar channel inside the block, the primary's own flags.
        {"radar on 44", With(Ax200(), [](auto* r) { At(r, 5220)->radar = true; }), k5, 36, widest,
         WifiStandard::kAx, 40, +1, 0},
        {"no 80 MHz on 48", With(Ax200(), [](auto* r) { At(r, 5240)->no80Mhz = true; }), k5, 36,
         widest, WifiStandard::kAx, 40, +1, 0},
        {"no HT40+ on 36", With(Ax200(), [](auto* r) { At(r, 5180)->noHt40Plus = true; }), k5, 36,
         widest, WifiStandard::kAx, 20, 0, 0},
        {"no HT40+ on 6", With(Ax200(), [](auto* r) { At(r, 2437)->noHt40Plus = true; }), k24, 6,
         widest, WifiStandard::kAx, 40, -1, 0},
        {"no-IR on 40", With(Ax200(), [](auto* r) { At(r, 5200)->noIr = true; }), k5, 36, widest,
         WifiStandard::kAx, 20, 0, 0},
        {"no HE on 36", With(Ax200(), [](auto* r) { At(r, 5180)->noHe = true; }), k5, 36, widest,
         WifiStandard::kAc, 80, +1, 42},
        {"no HE at all", With(Ax200(), [](auto* r) { r->band5.he = false; }), k5, 36, widest,
         WifiStandard::kAc, 80, +1, 42},
        {"no HT at all", With(OldHt20(), [](auto* r) { r->band24.ht = false; }), k24, 6, widest,
         WifiStandard::kLegacy, 20, 0, 0},
    };
    for (const Case& c : cases) {
        const AirPlan plan = PlanAir(c.radio, c.band, c.channel, c.limit);
        EXPECT_EQ(plan.standard, c.standard) << c.what;
        EXPECT_EQ(plan.widthMhz, c.width) << c.what;
        EXPECT_EQ(plan.secondary, c.secondary) << c.what;
        EXPECT_EQ(plan.centerChannel, c.centre) << c.what;
    }
}

// Every channel of every recorded radio, at every limit: the channels a plan takes are all
// ones the domain lets an access point start on, and the width never passes the limit.
TEST(ChannelWidthTest, NeverTakesAChannelTheDomainKeepsClosed) {
    for (const RadioAbilities& radio : {Ax200(), OldHt20(), Hwsim()}) {
        for (const RadioChannel& primary : radio.channels) {
            // A plan always occupies its own primary, so starting from a closed one would fail the
            // check below whatever width was chosen.
            if (primary.disabled || primary.noIr || primary.radar) {
                continue;
            }
            const WifiBand band = primary.frequencyMhz >= 5000 ? WifiBand::k5GHz : WifiBand::k24GHz;
            const int channel = ChannelOfFrequency(primary.frequencyMhz);
            for (const ChannelWidth limit : {ChannelWidth::kWidest, ChannelWidth::k20MHz,
                                             ChannelWidth::k40MHz, ChannelWidth::k80MHz}) {
                const AirPlan plan = PlanAir(radio, band, channel, limit);
                // The widest setting names no number of MHz, so there is no bound to compare with.
                if (limit != ChannelWidth::kWidest) {
                    EXPECT_LE(plan.widthMhz, WidthMhz(limit));
                }
                std::vector<int> taken = {channel};
                if (plan.widthMhz == 40) {
                    // Partners lie four channel numbers apart: 36 with +1 takes 40, and 11 with -1
                    // takes 7.
                    taken.push_back(channel + 4 * plan.secondary);
                } else if (plan.widthMhz == 80) {
                    // The block is counted from its centre because the primary can be any of its
                    // four channels: centre 42 gives 36, 40, 44 and 48.
                    taken = {plan.centerChannel - 6, plan.centerChannel - 2, plan.centerChannel + 2,
                             plan.centerChannel + 6};
                }
                for (const int n : taken) {
                    const int mhz = band == WifiBand::k5GHz ? 5000 + 5 * n : 2407 + 5 * n;
                    // Stays false for a channel the radio does not list at all, so a plan that
                    // reached for channel 15 would fail just like one that took a forbidden
                    // channel.
                    bool open = false;
                    for (const RadioChannel& c : radio.channels) {
                        open =
                            open || (c.frequencyMhz == mhz && !c.disabled && !c.noIr && !c.radar);
                    }
                    EXPECT_TRUE(open) << "channel " << channel << " at " << plan.widthMhz
                                      << " MHz takes channel " << n;
                }
            }
        }
    }
}

TEST(ChannelWidthTest, CapabilityListsCarryOnlyWhatTheRadioDoes) {
    const AirPlan ax = PlanAir(Ax200(), WifiBand::k5GHz, 36, ChannelWidth::kWidest);
    EXPECT_EQ(ax.htCapab,
              "[HT40+][LDPC][SHORT-GI-20][SHORT-GI-40][TX-STBC][RX-STBC1][MAX-AMSDU-7935]");
    EXPECT_EQ(ax.vhtCapab,
              "[MAX-MPDU-11454][RXLDPC][SHORT-GI-80][TX-STBC-2BY1][RX-STBC-1][SU-BEAMFORMEE]"
              "[MAX-A-MPDU-LEN-EXP7]");
    // Held at 20 MHz: nothing of 40 or 80 MHz is claimed.
    const AirPlan narrow = PlanAir(Ax200(), WifiBand::k5GHz, 36, ChannelWidth::k20MHz);
    // Compared with the full list above, HT40+ and SHORT-GI-40 are gone, while the abilities that
    // do not depend on the width remain.
    EXPECT_EQ(narrow.htCapab, "[LDPC][SHORT-GI-20][TX-STBC][RX-STBC1][MAX-AMSDU-7935]");
    EXPECT_EQ(narrow.vhtCapab.find("SHORT-GI-80"), std::string::npos);
    // hwsim's 2.4 GHz band: DSSS/CCK in 40 MHz, no VHT list there although it reports VHT.
    const AirPlan sim = PlanAir(Hwsim(), WifiBand::k24GHz, 1, ChannelWidth::kWidest);
    EXPECT_EQ(sim.htCapab, "[HT40+][SHORT-GI-40][DSSS_CCK-40]");
    EXPECT_EQ(sim.vhtCapab, "");
    EXPECT_EQ(PlanAir(OldHt20(), WifiBand::k24GHz, 6, ChannelWidth::kWidest).htCapab,
              "[SHORT-GI-20][RX-STBC1]");
}

// hostapd's lines for each recorded radio: the standard and width settings, "-" where absent.
TEST(ChannelWidthTest, RecordedRadiosToHostapdLines) {
    struct Case {
        const char* what;
        RadioAbilities radio;
        WifiBand band;
        int channel;
        std::map<std::string, std::string> lines;
    };
    // Each row names just the settings it cares about; others in the written file go unchecked. At
    // 80 MHz the width setting is 1 and comes with a centre, 42 for channel 36 and 155 for 149. At
    // 40 MHz it is 0 and the centre is absent. The obss_interval line is expected for 40 MHz on
    // 2.4 GHz, but neither on 5 GHz nor for the old card at 20 MHz.
    const Case cases[] = {
        {"AX200 on 36",
         Ax200(),
         WifiBand::k5GHz,
         36,
         {{"hw_mode", "a"},
          {"ieee80211n", "1"},
          {"ht_capab",
           "[HT40+][LDPC][SHORT-GI-20][SHORT-GI-40][TX-STBC][RX-STBC1][MAX-AMSDU-7935]"},
          {"ieee80211ac", "1"},
          {"vht_oper_chwidth", "1"},
          {"vht_oper_centr_freq_seg0_idx", "42"},
          {"ieee80211ax", "1"},
          {"he_oper_chwidth", "1"},
          {"he_oper_centr_freq_seg0_idx", "42"},
          {"obss_interval", "-"}}},
        {"AX200 on 6",
         Ax200(),
         WifiBand::k24GHz,
         6,
         {{"hw_mode", "g"},
          {"ht_capab",
           "[HT40+][LDPC][SHORT-GI-20][SHORT-GI-40][TX-STBC][RX-STBC1][MAX-AMSDU-7935]"},
          {"obss_interval", "300"},
          {"ieee80211ac", "-"},
          {"vht_capab", "-"},
          {"ieee80211ax", "1"},
          {"he_oper_chwidth", "0"},
          {"he_oper_centr_freq_seg0_idx", "-"}}},
        {"old card on 6",
         OldHt20(),
         WifiBand::k24GHz,
         6,
         {{"ieee80211n", "1"},
          {"ht_capab", "[SHORT-GI-20][RX-STBC1]"},
          {"obss_interval", "-"},
          {"ieee80211ac", "-"},
          {"ieee80211ax", "-"}}},
        {"hwsim on 149",
         Hwsim(),
         WifiBand::k5GHz,
         149,
         {{"ht_capab", "[HT40+][SHORT-GI-40]"},
          {"vht_capab", "[MAX-MPDU-11454][RXLDPC][SHORT-GI-80][TX-STBC-2BY1][MAX-A-MPDU-LEN-EXP7]"},
          {"vht_oper_chwidth", "1"},
          {"vht_oper_centr_freq_seg0_idx", "155"},
          {"he_oper_centr_freq_seg0_idx", "155"}}},
    };
    for (const Case& c : cases) {
        HostapdConfig config;
        config.interfaceName = "wlan0";
        config.controlDir = "/run/quillmoor/hostapd";
        config.ssid = "Cafe";
        config.passphrase = "correct horse";
        config.band = c.band;
        config.channel = c.channel;
        config.air = PlanAir(c.radio, c.band, c.channel, ChannelWidth::kWidest);
        std::string text;
        // A refused configuration ends the test here, since there would be no text worth parsing.
        ASSERT_EQ(BuildHostapdConfig(config, &text), ERROR_SUCCESS) << c.what;
        std::map<std::string, std::string> written;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line[0] != '#') {
                // Splits at the first equals sign, so a value may contain more of them. If a name
                // is written twice, the later line replaces the earlier one in the map.
                written[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
            }
        }
        for (const auto& [name, value] : c.lines) {
            const auto it = written.find(name);
            // A missing setting is read as "-", so one comparison covers both an expected value
            // and an expected absence.
            EXPECT_EQ(it == written.end() ? std::string("-") : it->second, value)
                << c.what << ": " << name;
        }
    }
}

TEST(ChannelWidthTest, RefusesAWidthItCannotHaveWithTheReason) {
    struct Case {
        const char* what;
        RadioAbilities radio;
        WifiBand band;
        int channel;
        ChannelWidth wanted;
        const char* reason;  // "" : allowed
    };
    // Here the width is a demand, not a limit: 80 MHz on 2.4 GHz is refused, although PlanAir
    // given the same limit settles for 40. The reasons tell apart what the band, the radio and the
    // domain rule out, and each ends with a width that is left to choose. For channel 165 that is
    // 20 MHz, as it has no partner.
    const Case cases[] = {
        {"widest always", OldHt20(), WifiBand::k24GHz, 6, ChannelWidth::kWidest, ""},
        {"20 always", OldHt20(), WifiBand::k24GHz, 6, ChannelWidth::k20MHz, ""},
        {"80 on AX200", Ax200(), WifiBand::k5GHz, 36, ChannelWidth::k80MHz, ""},
        {"40 on hwsim 2.4", Hwsim(), WifiBand::k24GHz, 6, ChannelWidth::k40MHz, ""},
        {"old card 40", OldHt20(), WifiBand::k24GHz, 6, ChannelWidth::k40MHz,
         "The radio cannot use 40 MHz channels on 2.4 GHz: choose 20 MHz."},
        {"80 on 2.4", Ax200(), WifiBand::k24GHz, 6, ChannelWidth::k80MHz,
         "80 MHz channels exist only on 5 GHz: choose the 5 GHz band, or 40 MHz or less."},
        {"80 without VHT", With(Ax200(), [](auto* r) { r->band5.vht = false; }), WifiBand::k5GHz,
         36, ChannelWidth::k80MHz,
         "The radio cannot use 80 MHz channels on 5 GHz: choose 40 MHz or less."},
        {"radar in the block", With(Ax200(), [](auto* r) { At(r, 5220)->radar = true; }),
         WifiBand::k5GHz, 36, ChannelWidth::k80MHz,
         "The regulatory domain of DE does not allow 80 MHz around channel 36 (a channel it "
         "takes is forbidden, needs radar detection or lets no access point start there): "
         "choose 40 MHz or less."},
        {"hwsim 165", Hwsim(), WifiBand::k5GHz, 165, ChannelWidth::k40MHz,
         "The regulatory domain of DE does not allow 40 MHz around channel 165 (a channel it "
         "takes is forbidden, needs radar detection or lets no access point start there): "
         "choose 20 MHz."},
    };
    for (const Case& c : cases) {
        // The country code serves the wording of the message. The channel rules come from the
        // flags in the radio record, which is why the hwsim row also speaks of DE.
        EXPECT_EQ(CheckWidth(c.radio, c.band, c.channel, c.wanted, "DE"), c.reason) << c.what;
    }
}

TEST(ChannelWidthTest, ReadsTheStandardAndWidthHostapdRunsWith) {
    struct Case {
        const char* what;
        const char* reply;
        WifiBand band;
        HotspotAir air;
    };
    // The newest standard marked 1 gives the name. An operating width of 1 means 80 MHz; otherwise
    // a secondary channel of 1 or -1 means 40 MHz and 0 means 20. With 802.11n off on 2.4 GHz, the
    // name falls back to 802.11g. The last two rows expect an empty result: in "x=channel=6" the
    // word channel is part of a value, and a key counts only at the start of its line.
    const Case cases[] = {
        {"802.11ax at 80 MHz",
         "state=ENABLED\nphy=phy0\nfreq=5180\nchannel=36\nsecondary_channel=1\nieee80211n=1\n"
         "ieee80211ac=1\nieee80211ax=1\nbeacon_int=100\nhe_oper_chwidth=1\n"
         "he_oper_centr_freq_seg0_idx=42\nvht_oper_chwidth=1\nvht_oper_centr_freq_seg0_idx=42\n",
         WifiBand::k5GHz,
         {"802.11ax", 80}},
        {"802.11ac at 40 MHz",
         "state=ENABLED\nchannel=36\nsecondary_channel=1\nieee80211n=1\nieee80211ac=1\n"
         "ieee80211ax=0\nvht_oper_chwidth=0\n",
         WifiBand::k5GHz,
         {"802.11ac", 40}},
        {"2.4 GHz after the coexistence scan kept 20 MHz",
         "state=ENABLED\nchannel=6\nsecondary_channel=0\nieee80211n=1\nieee80211ac=0\n"
         "ieee80211ax=0\n",
         WifiBand::k24GHz,
         {"802.11n", 20}},
        {"2.4 GHz paired below",
         "state=ENABLED\nchannel=11\nsecondary_channel=-1\nieee80211n=1\nieee80211ac=0\n"
         "ieee80211ax=1\nhe_oper_chwidth=0\n",
         WifiBand::k24GHz,
         {"802.11ax", 40}},
        {"no 802.11n",
         "state=ENABLED\nchannel=6\nsecondary_channel=0\nieee80211n=0\n",
         WifiBand::k24GHz,
         {"802.11g", 20}},
        {"not a status", "FAIL\n", WifiBand::k5GHz, {}},
        {"keys only inside values", "x=channel=6\nieee80211ax=1\n", WifiBand::k5GHz, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AirOfHostapdStatus(c.reply, c.band), c.air) << c.what;
    }
}

TEST(ChannelWidthTest, WordsForPeople) {
    EXPECT_EQ(AirWords({"802.11ac", 80}), "Wi-Fi 5, 80 MHz");
    EXPECT_EQ(AirWords({"802.11ax", 40}), "Wi-Fi 6, 40 MHz");
    EXPECT_EQ(AirWords({"802.11n", 20}), "Wi-Fi 4, 20 MHz");
    // 802.11g has no Wi-Fi generation number in these words, so the standard's own name is shown.
    EXPECT_EQ(AirWords({"802.11g", 20}), "802.11g, 20 MHz");
    // An unknown state, as an unreadable status reply yields, gives no words at all and not a
    // width of 0 MHz.
    EXPECT_EQ(AirWords({}), "");
}

}  // namespace
}  // namespace qm::lnx
