/*
 * Checks the text that goes to and comes from nft for the metering table, without running nft. A
 * JSON listing is parsed into a MeterListing; the planner compares that with the devices present
 * (wishes) and the limits on record (book) and writes the commands that close the gap. The one
 * sample listing feeds both the parser test and the planner test, so a changed number in it
 * changes what both expect. Objects are named after a device's MAC: d_ for its download limit, u_
 * for upload, q_ for its quota.
 */
#include "platform/linux/metering/meter_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "metering_devices.h"

namespace qm::lnx {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using testing::kLaptop;
using testing::kPhone;
// Must match the table name written out in kListing and in the expected commands below; it is also
// what MeterTableName gives for "quillmoor".
constexpr char kServiceTable[] = "quillmoor_meter";

// nft 1.0.6's listing of a table with one limited, capped device that has sent and received.
constexpr char kListing[] = R"({"nftables": [{"metainfo": {"version": "1.0.6",
 "release_name": "Lester Gooch #5", "json_schema_version": 1}},
 {"table": {"family": "inet", "name": "quillmoor_meter", "handle": 2}},
 {"counter": {"family": "inet", "name": "sent_total", "table": "quillmoor_meter", "handle": 2,
   "packets": 9, "bytes": 4000}},
 {"counter": {"family": "inet", "name": "received_total", "table": "quillmoor_meter",
   "handle": 3, "packets": 12, "bytes": 90000}},
 {"limit": {"family": "inet", "name": "d_021122334455", "table": "quillmoor_meter",
   "handle": 17, "rate": 1000000, "per": "second", "inv": true, "rate_unit": "bytes"}},
 {"quota": {"family": "inet", "name": "q_021122334455", "table": "quillmoor_meter",
   "handle": 18, "bytes": 5000000, "used": 1234, "inv": true}},
 {"set": {"family": "inet", "name": "sent", "table": "quillmoor_meter", "type": "ipv4_addr",
   "handle": 4, "size": 1024, "elem": [{"elem": {"val": "192.168.137.5", "counter":
   {"packets": 2, "bytes": 168}}}, "192.168.137.9"]}},
 {"set": {"family": "inet", "name": "received", "table": "quillmoor_meter",
   "type": "ipv4_addr", "handle": 5, "size": 1024, "elem": [{"elem": {"val": "192.168.137.5",
   "counter": {"packets": 3, "bytes": 252}}}, {"elem": {"val": "1.2.3.4; flush ruleset",
   "counter": {"packets": 1, "bytes": 1}}}]}},
 {"map": {"family": "inet", "name": "up_limits", "table": "quillmoor_meter",
   "type": "ipv4_addr", "handle": 6, "map": "limit"}},
 {"map": {"family": "inet", "name": "down_limits", "table": "quillmoor_meter",
   "type": "ipv4_addr", "handle": 7, "map": "limit",
   "elem": [["192.168.137.5", "d_021122334455"]]}},
 {"map": {"family": "inet", "name": "caps", "table": "quillmoor_meter", "type": "ipv4_addr",
   "handle": 8, "map": "quota", "elem": [["192.168.137.5", "q_021122334455"]]}},
 {"chain": {"family": "inet", "table": "quillmoor_meter", "name": "forward", "handle": 1,
   "type": "filter", "hook": "forward", "prio": 5, "policy": "accept"}}]})";

// The starting state for the planner as well. A failed parse is reported here, but the listing is
// still returned, so later checks may fail along with it.
MeterListing Listed() {
    MeterListing l;
    EXPECT_TRUE(ParseMeterListing(kListing, &l));
    return l;
}

TEST(MeterTableTest, ReadsCountsObjectsAndMapsFromNftsListing) {
    const MeterListing l = Listed();
    // The totals come from the two named counters, not from adding up the sets: the sent set holds
    // only 168 bytes, the total says 4000.
    EXPECT_EQ(l.sentTotal, 4000u);
    EXPECT_EQ(l.receivedTotal, 90000u);
    EXPECT_EQ(l.sent,
              (std::map<std::string, std::uint64_t>{{"192.168.137.5", 168}, {"192.168.137.9", 0}}));
    EXPECT_EQ(l.received, (std::map<std::string, std::uint64_t>{{"192.168.137.5", 252}}))
        << "an element that is not an address is left out";
    EXPECT_EQ(l.limits, (std::map<std::string, std::uint64_t>{{"d_021122334455", 1'000'000}}));
    EXPECT_EQ(l.quotas,
              (std::map<std::string, MeterListing::Quota>{{"q_021122334455", {5'000'000, 1234}}}));
    // This map has no "elem" key in the listing, which means empty, not malformed.
    EXPECT_TRUE(l.upLimits.empty());
    EXPECT_EQ(l.downLimits.at("192.168.137.5"), "d_021122334455");
    EXPECT_EQ(l.caps.at("192.168.137.5"), "q_021122334455");

    MeterListing none;
    // Both nft's plain error text and valid JSON of the wrong shape make the parser return false.
    EXPECT_FALSE(ParseMeterListing("Error: No such file or directory", &none));
    EXPECT_FALSE(ParseMeterListing(R"({"nftables": 3})", &none));
}

TEST(MeterTableTest, TheTableCountsAfterItsDropsOnTheHotspotInterfaceOnly) {
    const std::string script = BuildMeterTable(kServiceTable, "wlan0");
    // Deleting the table takes its counts and quotas with it, so this script is for a fresh start;
    // changes to a live table come from PlanMeterChanges.
    EXPECT_THAT(script, HasSubstr("delete table inet quillmoor_meter\n"));
    // Drops before counts: what is counted was forwarded.
    const auto limit = script.find("limit name ip daddr map @down_limits drop");
    const auto quota = script.find("quota name ip daddr map @caps drop");
    const auto count = script.find("oifname \"wlan0\" update @received { ip daddr counter }");
    // A missing count rule has to be caught here: npos is the largest value, so quota < count
    // would pass without it. A missing quota rule needs no such check, as npos < count fails by
    // itself.
    ASSERT_NE(limit, std::string::npos);
    ASSERT_NE(count, std::string::npos);
    EXPECT_LT(limit, quota);
    EXPECT_LT(quota, count);
    // Traffic coming in from the hotspot interface is sent by a device and counted by source
    // address; traffic going out to it is received and counted by destination.
    EXPECT_THAT(script, HasSubstr("iifname \"wlan0\" update @sent { ip saddr counter }"));
    EXPECT_THAT(script, HasSubstr("priority filter + 5"));
    // The interface name is placed between quotes in the script, so one that could end the quotes
    // gives no script at all. The last name has 20 characters, more than the 15 Linux allows.
    for (const char* bad : {"", "wlan0\"; flush ruleset", "a b", "waytoolonginterface0"}) {
        EXPECT_EQ(BuildMeterTable(kServiceTable, bad), "") << bad;
    }
    // The table name is held to a rule too: a space in it gives an empty script.
    EXPECT_EQ(BuildMeterTable("bad name", "wlan0"), "");
    EXPECT_EQ(MeterTableName("quillmoor"), "quillmoor_meter");
}

TEST(MeterTableTest, PlansOnlyWhatChanges) {
    const MeterListing now = Listed();
    // The device at .5 as the table has it; .9 is nobody's any more.
    MeterWish phone{kPhone, "192.168.137.5", false, {kPhone, 8'000'000, 0, 5'000'000}};
    // Wishes are in bits, nft's rates in bytes: 8'000'000 bits / 8 is the 1000000 bytes per second
    // already listed, so this phone needs no change. An upload limit of 0 means none. The book
    // decides whether a quota outlives its device's stay.
    const std::vector<ClientLimit> book = {phone.limit};
    struct Case {
        const char* name;
        std::vector<MeterWish> wishes;
        std::vector<ClientLimit> book;
        std::vector<std::string> lines;  // exactly these, in this order
    };
    // 16'000'000 bits / 8 gives the 2000000 bytes per second expected below; the upload limit of
    // 800'000 bits gives 100000.
    MeterWish faster = phone;
    faster.limit.downBits = 16'000'000;
    MeterWish upToo = phone;
    upToo.limit.upBits = 800'000;
    MeterWish newCap = phone;
    newCap.limit.capBytes = 9'000'000;
    MeterWish rejoined = phone;
    rejoined.restart = true;
    // Takes the address whose sent element is listed with 0 bytes. That element is then no longer
    // stale and is not deleted, and the laptop's new quota starts at 0 used.
    MeterWish laptop{kLaptop, "192.168.137.9", false, {kLaptop, 0, 0, 2'000'000}};
    const std::string t = "inet quillmoor_meter ";
    // The order inside each plan matters. A map element goes before the limit or quota it names,
    // since nft refuses to delete an object still in use, and a new object is added before the
    // element that points to it. Replacing a quota carries its 1234 used bytes over, so a new cap
    // does not start the count again.
    const Case cases[] = {
        {"unchanged", {phone}, book, {"delete element " + t + "sent { 192.168.137.9 }"}},
        {"a faster download replaces its limit object",
         {faster},
         book,
         {"delete element " + t + "down_limits { 192.168.137.5 }",
          "delete limit " + t + "d_021122334455",
          "add limit " + t + "d_021122334455 { rate over 2000000 bytes/second }",
          "add element " + t + "down_limits { 192.168.137.5 : \"d_021122334455\" }",
          "delete element " + t + "sent { 192.168.137.9 }"}},
        {"an upload limit is added beside",
         {upToo},
         book,
         {"add limit " + t + "u_021122334455 { rate over 100000 bytes/second }",
          "add element " + t + "up_limits { 192.168.137.5 : \"u_021122334455\" }",
          "delete element " + t + "sent { 192.168.137.9 }"}},
        {"a new cap keeps what was counted",
         {newCap},
         book,
         {"delete element " + t + "caps { 192.168.137.5 }", "delete quota " + t + "q_021122334455",
          "add quota " + t + "q_021122334455 { over 9000000 bytes used 1234 bytes }",
          "add element " + t + "caps { 192.168.137.5 : \"q_021122334455\" }",
          "delete element " + t + "sent { 192.168.137.9 }"}},
        {"joined again: counts anew, the cap's count stays",
         {rejoined},
         book,
         {"delete element " + t + "sent { 192.168.137.5 }",
          "delete element " + t + "sent { 192.168.137.9 }",
          "delete element " + t + "received { 192.168.137.5 }"}},
        {"gone with its cap kept: the limit goes, the quota stays",
         {},
         book,
         {"delete element " + t + "down_limits { 192.168.137.5 }",
          "delete element " + t + "caps { 192.168.137.5 }", "delete limit " + t + "d_021122334455",
          "delete element " + t + "sent { 192.168.137.5 }",
          "delete element " + t + "sent { 192.168.137.9 }",
          "delete element " + t + "received { 192.168.137.5 }"}},
        {"gone and its cap removed",
         {},
         {},
         {"delete element " + t + "down_limits { 192.168.137.5 }",
          "delete element " + t + "caps { 192.168.137.5 }", "delete limit " + t + "d_021122334455",
          "delete quota " + t + "q_021122334455", "delete element " + t + "sent { 192.168.137.5 }",
          "delete element " + t + "sent { 192.168.137.9 }",
          "delete element " + t + "received { 192.168.137.5 }"}},
        {"a capped device's new quota starts from what it was counted since it joined",
         {phone, laptop},
         book,
         {"add quota " + t + "q_a45e60010203 { over 2000000 bytes used 0 bytes }",
          "add element " + t + "caps { 192.168.137.9 : \"q_a45e60010203\" }"}},
    };
    // The whole text is compared, so an extra command or a changed order fails as well as a
    // missing one.
    for (const Case& c : cases) {
        std::string expected;
        for (const std::string& line : c.lines) {
            expected += line + "\n";
        }
        EXPECT_EQ(PlanMeterChanges(kServiceTable, now, c.wishes, c.book), expected) << c.name;
    }
    // The phone counted 168 + 252 bytes before its cap came.
    MeterListing uncapped = now;
    // Quota and map element are both taken out, as for a device that never had a cap. The new
    // quota must then start at 420 bytes used instead of 0.
    uncapped.quotas.clear();
    uncapped.caps.clear();
    EXPECT_THAT(
        PlanMeterChanges(kServiceTable, uncapped, {phone}, book),
        HasSubstr("add quota " + t + "q_021122334455 { over 5000000 bytes used 420 bytes }"));
    // Nothing to do is nothing.
    MeterListing settled = now;
    // The unused address would otherwise still give one delete command, as in the "unchanged"
    // case.
    settled.sent.erase("192.168.137.9");
    EXPECT_EQ(PlanMeterChanges(kServiceTable, settled, {phone}, book), "");
    // An address that is not one is never written.
    MeterWish odd = phone;
    // Copied into an element, this text would close the braces and begin a command of its own, so
    // the address must be checked before it is written.
    odd.address = "192.168.137.5 }; flush ruleset; {";
    EXPECT_THAT(PlanMeterChanges(kServiceTable, settled, {odd}, book), Not(HasSubstr("flush")));
}

}  // namespace
}  // namespace qm::lnx
