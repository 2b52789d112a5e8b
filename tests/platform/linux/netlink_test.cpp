/*
 * Runs the netlink helpers against the kernel's own state: links, addresses, neighbours and the
 * nftables generation are changed, mostly with the ip and nft tools, and read back through the
 * code under test. The fixture gives its tests two fresh veth pairs and removes them afterwards,
 * so each test starts from the same interfaces. The wireless test does without the fixture and
 * takes whatever interfaces the machine has.
 */
#include "platform/linux/netlink/netlink.h"

#include <gtest/gtest.h>
#include <linux/if_arp.h>
#include <linux/neighbour.h>
#include <poll.h>

#include <algorithm>

#include "platform/linux/netlink/wireless.h"
#include "private_netns.h"

namespace qm::lnx {
namespace {

using testing::Ip;

// Initialising this constant registers the environment before the tests run; googletest takes
// ownership of the object, so nothing here deletes it.
const ::testing::Environment* const kNetns =
    ::testing::AddGlobalTestEnvironment(new testing::PrivateNetnsEnvironment);

constexpr Ipv4Bytes kPrivate = {192, 168, 137, 1};

class NetlinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        QM_REQUIRE_PRIVATE_NETNS();
        // veth pairs: this kernel may have no dummy driver.
        Ip({"link", "add", "qmt0", "type", "veth", "peer", "name", "qmt0p"});
        Ip({"link", "add", "qmt1", "type", "veth", "peer", "name", "qmt1p"});
        for (const char* dev : {"qmt0", "qmt0p", "qmt1", "qmt1p"})
            Ip({"link", "set", dev, "up"});
    }
    void TearDown() override {
        // TearDown runs even when SetUp failed or skipped, so the check keeps the deletions out of
        // any other network namespace.
        if (testing::InPrivateNetns()) {
            // Deleting one end of a veth pair removes its peer too, so qmt0p and qmt1p need no
            // command.
            RunTool({FindSystemTool("ip"), "link", "del", "qmt0"});
            RunTool({FindSystemTool("ip"), "link", "del", "qmt1"});
        }
    }
    // Index, address and prefix length must all match. A failed listing is recorded as a test
    // failure here, as well as giving false when the list stays empty.
    static bool HasAddress(int index, const Ipv4Bytes& address, int prefix) {
        std::vector<AddressInfo> addresses;
        EXPECT_EQ(ListIpv4Addresses(&addresses), 0);
        return std::any_of(addresses.begin(), addresses.end(), [&](const AddressInfo& a) {
            return a.index == index && a.address == address && a.prefixLength == prefix;
        });
    }
};

TEST_F(NetlinkTest, ListsLinksWithTheirKindStateAndAddress) {
    std::vector<LinkInfo> links;
    ASSERT_EQ(ListLinks(&links), 0);
    // The pointer returned points into links, so it holds only while that vector is unchanged.
    auto find = [&](const std::string& name) {
        auto it = std::find_if(links.begin(), links.end(),
                               [&](const LinkInfo& l) { return l.name == name; });
        return it == links.end() ? nullptr : &*it;
    };
    const LinkInfo* lo = find("lo");
    const LinkInfo* dummy = find("qmt0");
    ASSERT_NE(lo, nullptr);
    ASSERT_NE(dummy, nullptr);
    EXPECT_EQ(lo->arpType, unsigned{ARPHRD_LOOPBACK});
    EXPECT_EQ(dummy->arpType, unsigned{ARPHRD_ETHER});
    EXPECT_EQ(dummy->kind, "veth");
    EXPECT_TRUE(dummy->hasMac);
    EXPECT_TRUE(dummy->flags & IFF_UP);
    EXPECT_EQ(LinkIndexOf("qmt0"), dummy->index);
    // Zero stands for no such interface; the kernel numbers real ones from 1.
    EXPECT_EQ(LinkIndexOf("absent0"), 0);
}

TEST_F(NetlinkTest, AddressesAreAddedOnceAndRemovedIdempotently) {
    const int index = LinkIndexOf("qmt0");
    ASSERT_EQ(AddIpv4Address(index, kPrivate, 24), 0);
    // Adding an address that is already there must also report success.
    ASSERT_EQ(AddIpv4Address(index, kPrivate, 24), 0);
    EXPECT_TRUE(HasAddress(index, kPrivate, 24));
    const ToolResult shown = RunTool({FindSystemTool("ip"), "-4", "addr", "show", "qmt0"});
    EXPECT_NE(shown.output.find("inet 192.168.137.1/24 brd 192.168.137.255"), std::string::npos)
        << shown.output;
    ASSERT_EQ(DeleteIpv4Address(index, kPrivate, 24), 0);
    EXPECT_FALSE(HasAddress(index, kPrivate, 24));
    // The address is already gone, and deleting it again still counts as success.
    EXPECT_EQ(DeleteIpv4Address(index, kPrivate, 24), 0);
    // Both bad inputs must be refused: index 0 names no interface, and a prefix of 33 exceeds
    // IPv4's 32 bits.
    EXPECT_NE(AddIpv4Address(0, kPrivate, 24), 0);
    EXPECT_NE(AddIpv4Address(index, kPrivate, 33), 0);
}

TEST_F(NetlinkTest, NeighboursAreListedAndFlushedPerInterface) {
    Ip({"addr", "add", "192.168.137.1/24", "dev", "qmt0"});
    Ip({"addr", "add", "10.0.0.1/24", "dev", "qmt1"});
    Ip({"neigh", "add", "192.168.137.20", "lladdr", "02:00:00:00:00:14", "dev", "qmt0", "nud",
        "reachable"});
    Ip({"neigh", "add", "192.168.137.21", "lladdr", "02:00:00:00:00:15", "dev", "qmt0", "nud",
        "permanent"});
    Ip({"neigh", "add", "10.0.0.9", "lladdr", "02:00:00:00:00:09", "dev", "qmt1", "nud", "stale"});
    std::vector<NeighbourInfo> neighbours;
    ASSERT_EQ(ListIpv4Neighbours(&neighbours), 0);
    // Captures the vector by reference, so after the second listing it searches the new contents.
    auto has = [&](const Ipv4Bytes& ip) {
        return std::any_of(neighbours.begin(), neighbours.end(),
                           [&](const NeighbourInfo& n) { return n.address == ip; });
    };
    ASSERT_EQ(neighbours.size(), 3u);
    for (const NeighbourInfo& n : neighbours) {
        EXPECT_TRUE(n.hasMac);
        // The last MAC byte was chosen to equal the host number, 20 being 0x14 and 21 being 0x15,
        // so an address paired with another entry's MAC shows up.
        EXPECT_EQ(n.mac[5], n.address[3] == 9 ? 0x09 : n.address[3]);
    }
    ASSERT_EQ(FlushIpv4Neighbours(LinkIndexOf("qmt0")), 0);
    // The same vector is reused, so the listing has to replace the old entries; otherwise the
    // flushed one would still be found.
    ASSERT_EQ(ListIpv4Neighbours(&neighbours), 0);
    EXPECT_FALSE(has({192, 168, 137, 20})) << "learnt entry of the hotspot interface is flushed";
    EXPECT_TRUE(has({192, 168, 137, 21})) << "permanent entries stay";
    EXPECT_TRUE(has({10, 0, 0, 9})) << "other interfaces are left alone";
}

TEST_F(NetlinkTest, MonitorSeesInterfacesComeAndGo) {
    LinkMonitor monitor;
    // The monitor must be open before the link is created, since netlink notifications reach only
    // sockets already subscribed.
    ASSERT_EQ(monitor.Open(), 0);
    Ip({"link", "add", "qmt9", "type", "veth", "peer", "name", "qmt9p"});
    // Read while the link still exists; after the deletion the name has no index to compare with
    // the event.
    const int index = LinkIndexOf("qmt9");
    Ip({"link", "del", "qmt9"});
    std::vector<LinkEvent> events;
    // Waits at most 50 rounds of 100 ms, about 5 seconds, and ends early once the removal is seen.
    // Events from earlier rounds must stay in the vector, because the creation is looked up after
    // the loop.
    for (int tries = 0; tries < 50 && std::none_of(events.begin(), events.end(),
                                                   [](const LinkEvent& e) {
                                                       return e.removed && e.name == "qmt9";
                                                   });
         ++tries) {
        pollfd p{monitor.Fd(), POLLIN, 0};
        ::poll(&p, 1, 100);
        // The result of poll is not looked at, so Read also runs after a timeout and must return 0
        // with nothing waiting.
        ASSERT_EQ(monitor.Read(&events), 0);
    }
    auto added = std::find_if(events.begin(), events.end(),
                              [](const LinkEvent& e) { return !e.removed && e.name == "qmt9"; });
    auto removed = std::find_if(events.begin(), events.end(),
                                [](const LinkEvent& e) { return e.removed && e.name == "qmt9"; });
    // Both iterators are checked with ASSERT, because removed is dereferenced below.
    ASSERT_NE(added, events.end());
    ASSERT_NE(removed, events.end());
    EXPECT_EQ(removed->index, index);
}

TEST(WirelessTest, ListsOnlyExistingInterfaces) {
    // The seeded entry shows that the call clears old contents. An empty result passes too, as on
    // a machine without a suitable wireless interface.
    std::vector<std::string> names = {"stale"};
    ASSERT_EQ(ListApCapableInterfaces(&names), 0);
    for (const std::string& name : names) {
        EXPECT_NE(LinkIndexOf(name), 0) << name;
    }
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(std::count(names.begin(), names.end(), "stale"), 0);
}

// The nftables generation moves with every change of the ruleset, and only then.
TEST_F(NetlinkTest, RulesetGenerationChangesWithTheRuleset) {
    const std::string nft = FindSystemTool("nft");
    std::uint32_t before = 0;
    ASSERT_EQ(NftRulesetGeneration(&before), 0);
    std::uint32_t again = 0;
    ASSERT_EQ(NftRulesetGeneration(&again), 0);
    // Checked before any change, so the later differences cannot come from the act of reading.
    EXPECT_EQ(again, before) << "no change, same generation";
    ASSERT_EQ(RunTool({nft, "add table ip qmgen"}).exitCode, 0);
    std::uint32_t added = 0;
    ASSERT_EQ(NftRulesetGeneration(&added), 0);
    EXPECT_NE(added, before);
    ASSERT_EQ(RunTool({nft, "delete table ip qmgen"}).exitCode, 0);
    std::uint32_t removed = 0;
    ASSERT_EQ(NftRulesetGeneration(&removed), 0);
    // Deleting the table is a change of its own: if adding moved the generation from 5 to 6, the
    // deletion must move it off 6.
    EXPECT_NE(removed, added);
}

}  // namespace
}  // namespace qm::lnx
