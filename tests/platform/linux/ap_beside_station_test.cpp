// Whether the hotspot goes beside the user's Wi-Fi connection: radios' interface combinations
// built as nl80211 sends them, read back by the parser, and the decision taken on them.
#include "platform/linux/netlink/ap_beside_station.h"

#include <gtest/gtest.h>
#include <linux/nl80211.h>
#include <netlink/attr.h>
#include <netlink/msg.h>

#include <memory>
#include <string>
#include <vector>

namespace qm::lnx {
namespace {

struct Limit {
    // Caps the interfaces of all the listed types together, not of each type.
    std::uint32_t max;
    std::vector<int> types;  // NL80211_IFTYPE_*
};
struct Combination {
    std::vector<Limit> limits;
    // Caps the interfaces over all limits, so it can rule out what the limits would allow one by
    // one. `channels` is how many different channels they may use at the same time.
    std::uint32_t total;
    std::uint32_t channels;
};

constexpr int kSta = NL80211_IFTYPE_STATION;
constexpr int kAp = NL80211_IFTYPE_AP;
constexpr int kMesh = NL80211_IFTYPE_MESH_POINT;
constexpr int kP2pClient = NL80211_IFTYPE_P2P_CLIENT;
constexpr int kP2pGo = NL80211_IFTYPE_P2P_GO;
constexpr int kP2pDevice = NL80211_IFTYPE_P2P_DEVICE;

struct MsgDeleter {
    // nl_msg is released by libnl's own call, so a plain delete would be wrong.
    void operator()(nl_msg* m) const { nlmsg_free(m); }
};

// NL80211_ATTR_INTERFACE_COMBINATIONS as the kernel nests it, in a message of its own.
class CombinationsAttribute {
public:
    // Builds three levels: numbered combinations, in each a list of numbered limits, and in each
    // limit its maximum and its types. The two totals sit beside the list of limits.
    explicit CombinationsAttribute(const std::vector<Combination>& combinations)
        : msg_(nlmsg_alloc()) {
        nl_msg* m = msg_.get();
        attr_ = nla_nest_start(m, NL80211_ATTR_INTERFACE_COMBINATIONS);
        int i = 0;
        for (const Combination& c : combinations) {
            // Entries are numbered from 1, as are the limits inside them.
            nlattr* entry = nla_nest_start(m, ++i);
            nlattr* limits = nla_nest_start(m, NL80211_IFACE_COMB_LIMITS);
            int j = 0;
            for (const Limit& l : c.limits) {
                nlattr* limit = nla_nest_start(m, ++j);
                nla_put_u32(m, NL80211_IFACE_LIMIT_MAX, l.max);
                nlattr* types = nla_nest_start(m, NL80211_IFACE_LIMIT_TYPES);
                for (int t : l.types) {
                    // A type is a flag without a value: the attribute's number is the interface
                    // type itself, and being present is the whole message.
                    nla_put_flag(m, t);
                }
                // Nests are closed from the inside out, because closing one writes its length up
                // to the current end of the message.
                nla_nest_end(m, types);
                nla_nest_end(m, limit);
            }
            nla_nest_end(m, limits);
            nla_put_u32(m, NL80211_IFACE_COMB_MAXNUM, c.total);
            nla_put_u32(m, NL80211_IFACE_COMB_NUM_CHANNELS, c.channels);
            nla_nest_end(m, entry);
        }
        nla_nest_end(m, attr_);
    }
    // Points into the message this object owns, so it must not be used after the object is gone.
    const nlattr* Get() const { return attr_; }

private:
    std::unique_ptr<nl_msg, MsgDeleter> msg_;
    nlattr* attr_ = nullptr;
};

// The parser's form of a type list, with bit n set for type n. Station is 2 and AP is 3, so the
// pair gives 4 + 8 = 12.
std::uint32_t Bits(const std::vector<int>& types) {
    std::uint32_t bits = 0;
    for (int t : types) {
        bits |= 1u << t;
    }
    return bits;
}

// Radios' combinations as `iw list` shows them, and the answer for each.
const struct {
    const char* what;
    std::vector<Combination> combinations;
    // True if a single combination has room for a station and an AP at once: a total of at least
    // 2, and either a limit for each or a shared one of at least 2. For brcmfmac the first
    // combination has no AP, and the second decides.
    bool beside;
} kRadios[] = {
    {"iwlwifi: { managed } <= 1, { AP, P2P-client, P2P-GO } <= 1, { P2P-device } <= 1",
     {{{{1, {kSta}}, {1, {kAp, kP2pClient, kP2pGo}}, {1, {kP2pDevice}}}, 3, 2}},
     true},
    {"ath9k: { managed, P2P-client } <= 2048, { AP, mesh, P2P-GO } <= 8",
     {{{{2048, {kSta, kP2pClient}}, {8, {kAp, kMesh, kP2pGo}}}, 2048, 1}},
     true},
    {"brcmfmac: the P2P combination, then { managed } <= 1, { AP } <= 1",
     {{{{1, {kSta}}, {1, {kP2pDevice}}, {1, {kP2pClient, kP2pGo}}}, 3, 2},
      {{{1, {kSta}}, {1, {kAp}}}, 2, 1}},
     true},
    {"no combinations (rtl8xxxu, mt7601u)", {}, false},
    {"P2P only beside the station", {{{{1, {kSta}}, {1, {kP2pClient, kP2pGo}}}, 2, 1}}, false},
    {"one shared slot: { managed, AP } <= 1", {{{{1, {kSta, kAp}}}, 2, 1}}, false},
    {"one shared limit with room for two: { managed, AP } <= 2",
     {{{{2, {kSta, kAp}}}, 2, 1}},
     true},
    {"a limit for each, but one interface in all", {{{{1, {kSta}}, {1, {kAp}}}, 1, 1}}, false},
    {"APs together, no station: { AP } <= 4", {{{{4, {kAp}}}, 4, 1}}, false},
};

TEST(ApBesideStationTest, RadiosCombinationsParsedAndDecided) {
    for (const auto& radio : kRadios) {
        SCOPED_TRACE(radio.what);
        CombinationsAttribute attr(radio.combinations);
        const std::vector<InterfaceCombination> parsed = ParseInterfaceCombinations(attr.Get());
        // Sizes are asserted before the loops, which index both lists in step.
        ASSERT_EQ(parsed.size(), radio.combinations.size());
        for (std::size_t i = 0; i < parsed.size(); ++i) {
            EXPECT_EQ(parsed[i].maxInterfaces, radio.combinations[i].total);
            EXPECT_EQ(parsed[i].channels, radio.combinations[i].channels);
            ASSERT_EQ(parsed[i].limits.size(), radio.combinations[i].limits.size());
            for (std::size_t j = 0; j < parsed[i].limits.size(); ++j) {
                EXPECT_EQ(parsed[i].limits[j].max, radio.combinations[i].limits[j].max);
                EXPECT_EQ(parsed[i].limits[j].types, Bits(radio.combinations[i].limits[j].types));
            }
        }
        // Decided on the parsed form and not on the table above, so a loss in parsing would also
        // show up here.
        EXPECT_EQ(AllowsApBesideStation(parsed), radio.beside);
    }
}

// A combination without its interface count is skipped.
TEST(ApBesideStationTest, MalformedCombinationSkipped) {
    std::unique_ptr<nl_msg, MsgDeleter> msg(nlmsg_alloc());
    nl_msg* m = msg.get();
    nlattr* attr = nla_nest_start(m, NL80211_ATTR_INTERFACE_COMBINATIONS);
    nlattr* broken = nla_nest_start(m, 1);
    nlattr* limits = nla_nest_start(m, NL80211_IFACE_COMB_LIMITS);
    nlattr* limit = nla_nest_start(m, 1);
    // Two interfaces shared by station and AP would be enough for the pair. What keeps this
    // combination out is the missing totals, so it is not taken as one that allows both.
    nla_put_u32(m, NL80211_IFACE_LIMIT_MAX, 2);
    nlattr* types = nla_nest_start(m, NL80211_IFACE_LIMIT_TYPES);
    nla_put_flag(m, kSta);
    nla_put_flag(m, kAp);
    nla_nest_end(m, types);
    nla_nest_end(m, limit);
    nla_nest_end(m, limits);
    nla_nest_end(m, broken);
    nla_nest_end(m, attr);
    EXPECT_TRUE(ParseInterfaceCombinations(attr).empty());
    // A radio that sends no such attribute is treated like one with an empty list.
    EXPECT_TRUE(ParseInterfaceCombinations(nullptr).empty());
}

TEST(ApBesideStationTest, PlacementFollowsTheStationsChannel) {
    // Written in the parsed form, so types are bit masks here. Both lists allow two interfaces in
    // all on one channel; the second has a single slot that station and AP would have to share.
    const std::vector<InterfaceCombination> both = {{{{1, Bits({kSta})}, {1, Bits({kAp})}}, 2, 1}};
    const std::vector<InterfaceCombination> either = {{{{1, Bits({kSta, kAp})}}, 2, 1}};
    const struct {
        const char* what;
        bool station;
        std::uint32_t frequency;
        const std::vector<InterfaceCombination>* combinations;
        bool beside;
        // 0 when the hotspot does not go beside the station. Otherwise it is the station's own
        // channel, worked out from the frequency: (2437 - 2407) / 5 = 6. Channel 14 at 2484 MHz
        // lies off that 5 MHz grid and needs its own case.
        int channel;
    } cases[] = {
        {"connected on channel 6", true, 2437, &both, true, 6},
        {"connected on channel 1", true, 2412, &both, true, 1},
        {"connected on channel 14", true, 2484, &both, true, 14},
        {"connected at 5 GHz (channel 36)", true, 5180, &both, false, 0},
        {"station not connected", true, 0, &both, false, 0},
        {"interface not a station", false, 2437, &both, false, 0},
        {"radio cannot do both", true, 2437, &either, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StationRadio radio;
        radio.station = c.station;
        radio.frequencyMhz = c.frequency;
        radio.combinations = *c.combinations;
        const ApPlacement placement = ChooseApPlacement(radio);
        EXPECT_EQ(placement.beside, c.beside);
        EXPECT_EQ(placement.channel, c.channel);
    }
}

// Without a wireless stack (or for an interface that is not wireless) the radio cannot be
// read and nothing is created.
TEST(ApBesideStationTest, NotAWirelessInterface) {
    StationRadio radio;
    // The loopback interface exists but is not wireless, and the next name does not exist. Both
    // give the same positive errno value.
    EXPECT_EQ(ReadStationRadio("lo", &radio), ENODEV);
    EXPECT_EQ(ReadStationRadio("qm-no-such-if", &radio), ENODEV);
    // Deleting what is not there counts as done, so cleaning up can be repeated.
    EXPECT_EQ(DeleteWirelessInterface("qm-no-such-if"), 0);
}

}  // namespace
}  // namespace qm::lnx
