// The service's dictionaries as typed records: what the contract promises is taken, keys this
// client does not know are ignored, and a value of another type or an unknown word refuses
// the record instead of showing something wrong.
#include "client/service_records.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace qm::client {
namespace {

// Wraps plain key and value pairs as the Dictionary the parsers take. The C++ type of each value
// matters, since it selects the alternative held in Value.
Dictionary Of(std::map<std::string, Value> values) {
    return Dictionary{std::move(values)};
}

// One dictionary and what must become of it. The check runs only for entries that are taken, so
// refused cases leave it empty; calling an empty std::function would throw.
struct ClientCase {
    const char* what;
    Dictionary entry;
    bool taken;
    std::function<void(const ClientInfo&)> check;
};

class ClientEntries : public ::testing::TestWithParam<ClientCase> {};

TEST_P(ClientEntries, AreTakenAsTheContractSays) {
    ClientInfo info;
    info.ip = "left alone on refusal";
    EXPECT_EQ(ParseClient(GetParam().entry, &info), GetParam().taken);
    if (GetParam().taken) {
        GetParam().check(info);
    } else {
        EXPECT_EQ(info.ip, "left alone on refusal");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ClientEntries,
    ::testing::Values(
        ClientCase{"everything",
                   Of({{"mac", std::string("02:11:22:33:44:06")},
                       {"ip", std::string("192.168.137.20")},
                       {"name", std::string("phone\xFF")},
                       {"joined", std::uint64_t{1700000000000000}},
                       {"signal", std::int32_t{-47}},
                       {"rx_bytes", std::uint64_t{1536}},
                       {"tx_bytes", std::uint64_t{5} << 30},
                       {"connected_seconds", std::uint64_t{12}},
                       {"vendor", std::string("a key added later")}}),
                   true,
                   [](const ClientInfo& c) {
                       EXPECT_EQ(c.mac, "02:11:22:33:44:06");
                       EXPECT_EQ(c.ip, "192.168.137.20");
                       EXPECT_EQ(c.name, "phone\xFF");  // bytes as they came
                       // The join time must arrive as a 64-bit value. The case with a 32-bit 7 is
                       // refused although the number itself would fit.
                       EXPECT_EQ(c.joinedMicroseconds, 1700000000000000u);
                       EXPECT_EQ(c.signalDbm, -47);
                       EXPECT_EQ(c.rxBytes, 1536u);
                       // 5 << 30 is 5368709120, more than 32 bits can hold, so a counter narrowed
                       // on the way would be caught.
                       EXPECT_EQ(c.txBytes, std::uint64_t{5} << 30);
                   }},
        ClientCase{"a radio that reports no link",
                   Of({{"mac", std::string("02:11:22:33:44:07")},
                       {"ip", std::string("")},
                       {"name", std::string("")},
                       {"joined", std::uint64_t{0}}}),
                   true,
                   [](const ClientInfo& c) {
                       // A missing key leaves the optional empty instead of zero, which keeps "not
                       // reported" apart from a counter that really stands at 0.
                       EXPECT_FALSE(c.signalDbm.has_value());
                       EXPECT_FALSE(c.rxBytes.has_value());
                       EXPECT_FALSE(c.txBytes.has_value());
                       EXPECT_EQ(c.joinedMicroseconds, 0u);
                   }},
        ClientCase{"no MAC", Of({{"ip", std::string("192.168.137.5")}}), false, {}},
        ClientCase{"a MAC as bytes", Of({{"mac", Bytes{"\x02\x11\x22\x33\x44\x06"}}}), false, {}},
        ClientCase{"the signal as a word",
                   Of({{"mac", std::string("02:11:22:33:44:06")}, {"signal", std::string("-40")}}),
                   false,
                   {}},
        ClientCase{"the join time as 32 bits",
                   Of({{"mac", std::string("02:11:22:33:44:06")}, {"joined", std::uint32_t{7}}}),
                   false,
                   {}}),
    [](const ::testing::TestParamInfo<ClientCase>& param) {
        // GoogleTest allows no spaces or punctuation in test names, so the words in the case
        // cannot serve. The number is the position in the table and shifts when a case is inserted
        // earlier.
        return "Case" + std::to_string(param.index);
    });

TEST(HotspotPropertyRecords, AllOfGetAllThenWhatAChangeSays) {
    // One record is carried through the whole test: first a full set of properties, then a partial
    // change, then refusals that must leave it as it was.
    HotspotProperties p;
    ASSERT_TRUE(ApplyHotspotProperties(
        Of({{"State", std::string("active")},
            {"StateReason", std::string("requested")},
            {"Name", Bytes{std::string("Caf\xE9\0x", 6)}},
            {"MaxClients", std::uint32_t{8}},
            {"Allowed", true},
            {"Interface", std::string("wlan0")},
            {"Standard", std::string("802.11ac")},
            {"ChannelWidth", std::uint32_t{80}},
            {"ClientCount", std::uint32_t{2}},
            {"HardwareRadioOn", false},
            {"BlockedDevices", std::vector<std::string>{"02:00:00:00:00:07"}},
            {"SomethingNew", std::int32_t{3}}}),
        &p));
    EXPECT_EQ(p.state, HotspotState::kActive);
    // The length 6 is spelled out because the name holds a zero byte: C, a, f, 0xE9, 0, x. Without
    // it the literal would end after four bytes, in the input and in this comparison alike.
    EXPECT_EQ(p.name, std::string("Caf\xE9\0x", 6));
    EXPECT_EQ(p.maxClients, 8u);
    EXPECT_TRUE(p.allowed);
    EXPECT_EQ(p.interfaceName, "wlan0");
    EXPECT_EQ(p.channelWidthMhz, 80u);
    EXPECT_EQ(p.clientCount, 2u);
    EXPECT_TRUE(p.softwareRadioOn);  // not said: as it was
    EXPECT_FALSE(p.hardwareRadioOn);
    EXPECT_EQ(p.blockedDevices, std::vector<std::string>{"02:00:00:00:00:07"});

    // A change names only what changed; the rest stays.
    ASSERT_TRUE(ApplyHotspotProperties(
        Of({{"State", std::string("idle")}, {"StateReason", std::string("settings-changed")}}),
        &p));
    EXPECT_EQ(p.state, HotspotState::kIdle);
    EXPECT_EQ(p.stateReason, "settings-changed");
    // The second dictionary holds no Interface key, so "wlan0" from the first must still stand.
    EXPECT_EQ(p.interfaceName, "wlan0");

    // An unknown state or a value of another type changes nothing at all.
    const HotspotProperties before = p;
    // MaxClients is valid here and sorts before State in the map, but "starting" is no known
    // state. The whole dictionary must be checked before anything is stored, otherwise maxClients
    // would turn from 8 into 3.
    EXPECT_FALSE(ApplyHotspotProperties(
        Of({{"MaxClients", std::uint32_t{3}}, {"State", std::string("starting")}}), &p));
    EXPECT_FALSE(ApplyHotspotProperties(Of({{"Name", std::string("text, not bytes")}}), &p));
    // The number 3 is fine but its type is signed where the property is unsigned. Types are
    // compared exactly and not converted.
    EXPECT_FALSE(ApplyHotspotProperties(Of({{"MaxClients", std::int32_t{3}}}), &p));
    EXPECT_EQ(p.maxClients, before.maxClients);
    EXPECT_EQ(p.name, before.name);
}

TEST(SharingPropertyRecords, TheConnectionListWithItsRoles) {
    // Builds an entry with all its keys, so that a test varies only id and role. The name is
    // derived from the id: "wlan0" gives "wlan0 name".
    const auto connection = [](const char* id, const char* role) {
        return Of({{"id", std::string(id)},
                   {"name", std::string(id) + " name"},
                   {"device", std::string("Intel")},
                   {"type", std::string("ethernet")},
                   {"state", std::string("connected")},
                   {"role", std::string(role)}});
    };
    SharingProperties s;
    ASSERT_TRUE(ApplySharingProperties(
        Of({{"Installed", true},
            {"Connections",
             DictionaryList{connection("eth0", "public"), connection("wlan0", "private"),
                            Of({{"id", std::string("tun0")}})}},
            {"LastShared", std::string("eth0")},
            {"Sharing", std::string("shared")}}),
        &s));
    // Stops the test on a wrong size, since the lines below index into the list. The order must be
    // that of the message.
    ASSERT_EQ(s.connections.size(), 3u);
    EXPECT_EQ(s.connections[0].role, "public");
    EXPECT_EQ(s.connections[1].name, "wlan0 name");
    // Keys left out: its id for a name, no role, type "other".
    EXPECT_EQ(s.connections[2].name, "tun0");
    EXPECT_EQ(s.connections[2].role, "none");
    EXPECT_EQ(s.connections[2].type, "other");
    // LastShared is a property of its own beside the list and refers to a connection by id.
    EXPECT_EQ(s.lastShared, "eth0");

    // A change of LastShared alone keeps the list; a role the contract lacks refuses the list.
    ASSERT_TRUE(ApplySharingProperties(Of({{"LastShared", std::string("wlan1")}}), &s));
    EXPECT_EQ(s.connections.size(), 3u);
    // One unknown role is enough to refuse the property. "upstream" is such a word, while
    // "public", "private" and a missing role were taken above.
    EXPECT_FALSE(ApplySharingProperties(
        Of({{"Connections", DictionaryList{connection("eth0", "upstream")}}}), &s));
    EXPECT_FALSE(ApplySharingProperties(
        Of({{"Connections", DictionaryList{Of({{"name", std::string("no id")}})}}}), &s));
    // Both refused lists held a single entry, so a size still at 3 shows that neither took the
    // place of the old list.
    EXPECT_EQ(s.connections.size(), 3u);
}

TEST(HotspotChangeRecords, OnlyWhatIsSetIsSent) {
    HotspotChanges changes;
    EXPECT_TRUE(changes.Empty());
    // An untouched record gives an empty dictionary, not one filled with default values that would
    // overwrite the service's settings.
    EXPECT_TRUE(changes.ToDictionary().values.empty());
    changes.name = std::string("Caf\xE9", 4);
    // Setting a field to false is still a change. Empty() and ToDictionary() must go by whether a
    // field was set and not by its value, or switching this off could never be sent.
    changes.allowed = false;
    changes.maxChannelWidth = "40";
    const Dictionary d = changes.ToDictionary();
    EXPECT_FALSE(changes.Empty());
    ASSERT_EQ(d.values.size(), 3u);
    // The name travels as bytes because a lone 0xE9 is not valid UTF-8, which a D-Bus string has
    // to be. std::get throws if the value holds another type, so these lines check the types as
    // well.
    EXPECT_EQ(std::get<Bytes>(d.values.at("name")).bytes, std::string("Caf\xE9", 4));
    EXPECT_EQ(std::get<bool>(d.values.at("allowed")), false);
    // The width limit is sent as a word, unlike the ChannelWidth property above, which is read as
    // an unsigned number.
    EXPECT_EQ(std::get<std::string>(d.values.at("max_channel_width")), "40");
}

}  // namespace
}  // namespace qm::client
