/*
 * Checks the console commands that are answered in the wording of Windows: the ARP table, flushing
 * it, and the hosted network mode. RenderArpTable makes the text from lists of links, addresses
 * and neighbours, and AddKnownAddresses first adds DHCP addresses to the neighbours.
 * LinuxCommandRunner recognises a few exact command lines, answers them through the functions in
 * its Services, and passes the rest to a process runner if there is one. The first tests use
 * made-up data; the last two work on real kernel entries in a private network namespace.
 */
#include "platform/linux/console/arp_table.h"

#include <gtest/gtest.h>
#include <linux/if_arp.h>
#include <linux/neighbour.h>

#include "platform/linux/console/linux_command_runner.h"
#include "platform/linux/netlink/netlink.h"
#include "private_netns.h"

namespace qm::lnx {
namespace {

using testing::Ip;

const ::testing::Environment* const kNetns =
    ::testing::AddGlobalTestEnvironment(new testing::PrivateNetnsEnvironment);

// Ethernet unless told otherwise; the loopback link below overrides it.
LinkInfo Link(int index, const char* name, unsigned type = ARPHRD_ETHER) {
    LinkInfo l;
    l.index = index;
    l.name = name;
    l.arpType = type;
    return l;
}

// `hasMac` is separate from `mac` so that a test can describe an entry that claims an address
// while its state says it is unusable.
NeighbourInfo Neigh(int index, Ipv4Bytes ip, MacBytes mac, std::uint16_t state,
                    bool hasMac = true) {
    NeighbourInfo n;
    n.index = index;
    n.address = ip;
    n.mac = mac;
    n.hasMac = hasMac;
    n.state = state;
    return n;
}

TEST(ArpTableTest, WindowsLayoutPerInterface) {
    // Deliberately out of order: index 11 comes before 2 here, while the table lists interface 2
    // first.
    const std::vector<LinkInfo> links = {Link(1, "lo", ARPHRD_LOOPBACK), Link(11, "wlan0"),
                                         Link(2, "eth0"), Link(3, "eth1")};
    const std::vector<AddressInfo> addresses = {{1, {127, 0, 0, 1}, 8},
                                                {11, {192, 168, 137, 1}, 24},
                                                {2, {10, 0, 0, 5}, 24},
                                                {3, {10, 9, 0, 5}, 24}};
    // Stale and reachable entries are shown as dynamic and permanent ones as static. The
    // incomplete, loopback and failed ones are left out. The failed one claims a MAC address, so
    // its state must be what excludes it, and with nothing else on eth1 that interface gets no
    // heading either.
    const std::vector<NeighbourInfo> neighbours = {
        Neigh(11, {192, 168, 137, 77}, {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}, NUD_STALE),
        Neigh(11, {192, 168, 137, 5}, {2, 0, 0, 0, 0, 5}, NUD_PERMANENT),
        Neigh(11, {192, 168, 137, 6}, {}, NUD_INCOMPLETE, false),
        Neigh(2, {10, 0, 0, 1}, {0xfe, 0, 0, 0, 0, 1}, NUD_REACHABLE),
        Neigh(1, {127, 0, 0, 2}, {}, NUD_NOARP, false),
        Neigh(3, {10, 9, 0, 1}, {}, NUD_FAILED, true),
    };
    // The index is in hexadecimal, so 11 becomes 0xb. The two address columns are padded to 22
    // characters and the type to 10, which leaves spaces at the line ends. Within an interface the
    // rows are sorted by address, so .5 precedes .77.
    const std::string expected =
        "\r\n"
        "Interface: 10.0.0.5 --- 0x2\r\n"
        "  Internet Address      Physical Address      Type\r\n"
        "  10.0.0.1              fe-00-00-00-00-01     dynamic   \r\n"
        "\r\n"
        "Interface: 192.168.137.1 --- 0xb\r\n"
        "  Internet Address      Physical Address      Type\r\n"
        "  192.168.137.5         02-00-00-00-00-05     static    \r\n"
        "  192.168.137.77        0a-1b-2c-3d-4e-5f     dynamic   \r\n";
    EXPECT_EQ(RenderArpTable(links, addresses, neighbours), expected);
    EXPECT_EQ(RenderArpTable(links, addresses, {}), "No ARP Entries Found.\r\n");
    // A heading needs the interface's own address. Without one its neighbours are not shown, and
    // the result is the same as for an empty table.
    EXPECT_EQ(RenderArpTable(links, {}, neighbours), "No ARP Entries Found.\r\n");
}

// Addresses known from the DHCP server join the kernel's entries of one interface; the kernel's
// usable entry for the same MAC address wins, an unusable one or another interface's does not.
TEST(ArpTableTest, KnownAddressesJoinTheKernelsEntries) {
    const MacBytes kernelOwn = {2, 0, 0, 0, 0, 1};
    const MacBytes failed = {2, 0, 0, 0, 0, 2};
    const MacBytes elsewhere = {2, 0, 0, 0, 0, 3};
    const MacBytes fresh = {2, 0, 0, 0, 0, 4};
    std::vector<NeighbourInfo> neighbours = {
        Neigh(11, {192, 168, 137, 10}, kernelOwn, NUD_STALE),
        Neigh(11, {192, 168, 137, 20}, failed, NUD_FAILED),
        Neigh(2, {10, 0, 0, 30}, elsewhere, NUD_REACHABLE),
    };
    // Index 11 is the interface the addresses join. The first is dropped because the kernel has a
    // stale but usable entry for that MAC address. The second is added since the kernel's has
    // failed, and the third since the kernel's is on interface 2. The last two share a MAC address
    // and are both added: new addresses do not displace each other.
    AddKnownAddresses(&neighbours, 11,
                      {{kernelOwn, {192, 168, 137, 11}},
                       {failed, {192, 168, 137, 21}},
                       {elsewhere, {192, 168, 137, 31}},
                       {fresh, {192, 168, 137, 41}},
                       {fresh, {192, 168, 137, 42}}});
    const std::vector<LinkInfo> links = {Link(11, "wlan0"), Link(2, "eth0")};
    const std::vector<AddressInfo> addresses = {{11, {192, 168, 137, 1}, 24},
                                                {2, {10, 0, 0, 5}, 24}};
    const std::string table = RenderArpTable(links, addresses, neighbours);
    // The trailing space keeps a search from matching a longer address that begins with the same
    // digits.
    for (const char* listed : {"192.168.137.10 ", "192.168.137.21 ", "192.168.137.31 ",
                               "192.168.137.41 ", "192.168.137.42 ", "10.0.0.30 "}) {
        EXPECT_NE(table.find(listed), std::string::npos) << listed << "\n" << table;
    }
    EXPECT_EQ(table.find("192.168.137.11 "), std::string::npos) << table;
    // The failed entry stays in the list of neighbours, but the renderer leaves it out.
    EXPECT_EQ(table.find("192.168.137.20 "), std::string::npos) << table;
}

class FakeRunner : public CommandRunner {
public:
    bool RunCommand(std::u16string_view commandLine, std::string* output) override {
        // Stored as a string of its own, because the view need not outlive the call.
        lines.emplace_back(commandLine);
        // Callers that do not want the text pass null, as several lines below do.
        if (output != nullptr)
            *output = "from the process runner";
        return true;
    }
    std::vector<std::u16string> lines;
};

TEST(LinuxCommandRunnerTest, ModeLinesSetTheFlagAndOtherLinesGoToTheProcessRunner) {
    std::vector<bool> modes;
    FakeRunner processes;
    LinuxCommandRunner::Services services;
    // Returning true reports that the mode was stored, which selects the success text.
    services.setModeAllowed = [&](bool allowed) {
        modes.push_back(allowed);
        return true;
    };
    services.hotspotInterface = [] { return std::string(); };
    // A plain pointer, so `processes` is declared first and outlives the runner.
    services.processRunner = &processes;
    LinuxCommandRunner runner(services);
    // Old text that must be replaced, not added to.
    std::string out = "old";
    EXPECT_TRUE(runner.RunCommand(u"netsh wlan set hostednetwork mode=allow", &out));
    EXPECT_EQ(out, "The hosted network mode has been set to allow.\r\n\r\n");
    EXPECT_TRUE(runner.RunCommand(u"netsh wlan set hostednetwork mode=disallow", nullptr));
    EXPECT_EQ(modes, (std::vector<bool>{true, false}));
    EXPECT_TRUE(runner.RunCommand(u"ipconfig /all", &out));
    EXPECT_EQ(out, "from the process runner");
    // Near misses are not ours either.
    EXPECT_TRUE(runner.RunCommand(u"netsh wlan set hostednetwork mode=allow ", nullptr));
    // Matching is exact: the trailing space above and the capitals here are enough to send a line
    // to the process runner, and neither changes the mode.
    EXPECT_TRUE(runner.RunCommand(u"ARP -A", nullptr));
    EXPECT_EQ(processes.lines,
              (std::vector<std::u16string>{
                  u"ipconfig /all", u"netsh wlan set hostednetwork mode=allow ", u"ARP -A"}));
    EXPECT_EQ(modes.size(), 2u);

    // With no services set, a line that is not recognised returns false and leaves the output
    // untouched. A mode line is still recognised, so it returns true, with a text saying that it
    // failed.
    LinuxCommandRunner alone(LinuxCommandRunner::Services{});
    out = "kept";
    EXPECT_FALSE(alone.RunCommand(u"ipconfig", &out));
    EXPECT_EQ(out, "kept");
    EXPECT_TRUE(alone.RunCommand(u"netsh wlan set hostednetwork mode=allow", &out));
    EXPECT_EQ(out, "The hosted network couldn't be configured.\r\n\r\n");
}

TEST(LinuxCommandRunnerTest, ArpFromTheKernelAndFlushOfTheHotspotInterfaceOnly) {
    QM_REQUIRE_PRIVATE_NETNS();
    Ip({"link", "add", "qmap0", "type", "veth", "peer", "name", "qmap0p"});
    Ip({"link", "add", "qmup0", "type", "veth", "peer", "name", "qmup0p"});
    // Both ends are brought up, since a veth interface has a carrier only while its peer is up
    // too.
    for (const char* dev : {"qmap0", "qmap0p", "qmup0", "qmup0p"})
        Ip({"link", "set", dev, "up"});
    Ip({"addr", "add", "192.168.137.1/24", "dev", "qmap0"});
    Ip({"addr", "add", "10.7.0.2/24", "dev", "qmup0"});
    Ip({"neigh", "add", "192.168.137.50", "lladdr", "0a:1b:2c:3d:4e:5f", "dev", "qmap0", "nud",
        "reachable"});
    Ip({"neigh", "add", "10.7.0.1", "lladdr", "02:00:00:00:07:01", "dev", "qmup0", "nud",
        "reachable"});

    LinuxCommandRunner::Services services;
    services.hotspotInterface = [] { return std::string("qmap0"); };
    LinuxCommandRunner runner(services);
    std::string out;
    ASSERT_TRUE(runner.RunCommand(u"arp -a", &out));
    char header[64];
    // The kernel chooses the index, so the heading cannot be a fixed string.
    std::snprintf(header, sizeof header, "Interface: 192.168.137.1 --- 0x%x\r\n",
                  LinkIndexOf("qmap0"));
    EXPECT_NE(out.find(header), std::string::npos) << out;
    EXPECT_NE(out.find("  192.168.137.50        0a-1b-2c-3d-4e-5f     dynamic   \r\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("  10.7.0.1              02-00-00-00-07-01     dynamic   \r\n"),
              std::string::npos)
        << out;

    // The flush covers the interface that `hotspotInterface` names. The upstream entry is there to
    // show that it goes no further.
    ASSERT_TRUE(runner.RunCommand(u"netsh interface ip delete arpcache", &out));
    EXPECT_EQ(out, "Ok.\r\n\r\n");
    ASSERT_TRUE(runner.RunCommand(u"arp -a", &out));
    EXPECT_EQ(out.find("0a-1b-2c-3d-4e-5f"), std::string::npos) << out;
    EXPECT_NE(out.find("02-00-00-00-07-01"), std::string::npos)
        << "the upstream side keeps its entries";
    // Deleting one end of a veth pair removes the other. The names must be free again because the
    // next test creates the same ones.
    Ip({"link", "del", "qmap0"});
    Ip({"link", "del", "qmup0"});
}

// As a client of the service: the flush is the service's (it needs CAP_NET_ADMIN), and the
// table shows the hotspot interface alone.
TEST(LinuxCommandRunnerTest, ServiceFlushAndTheHotspotInterfaceAlone) {
    QM_REQUIRE_PRIVATE_NETNS();
    Ip({"link", "add", "qmap0", "type", "veth", "peer", "name", "qmap0p"});
    Ip({"link", "add", "qmup0", "type", "veth", "peer", "name", "qmup0p"});
    for (const char* dev : {"qmap0", "qmap0p", "qmup0", "qmup0p"})
        Ip({"link", "set", dev, "up"});
    Ip({"addr", "add", "192.168.137.1/24", "dev", "qmap0"});
    Ip({"addr", "add", "10.7.0.2/24", "dev", "qmup0"});
    Ip({"neigh", "add", "192.168.137.50", "lladdr", "0a:1b:2c:3d:4e:5f", "dev", "qmap0", "nud",
        "reachable"});
    Ip({"neigh", "add", "10.7.0.1", "lladdr", "02:00:00:00:07:01", "dev", "qmup0", "nud",
        "reachable"});

    // One answer per flush, taken in order: the first succeeds and the second fails. A third flush
    // would index past the end, so the test runs exactly two.
    std::vector<bool> answers = {true, false};
    int flushes = 0;
    LinuxCommandRunner::Services services;
    services.hotspotInterface = [] { return std::string("qmap0"); };
    services.flushNeighbours = [&] { return answers[static_cast<std::size_t>(flushes++)]; };
    // Narrows the table to the hotspot interface. The upstream pair is set up all the same, so
    // that there is something to leave out.
    services.arpOfHotspotOnly = true;
    // What the service's DHCP server handed out: one the kernel also knows (it wins), one it
    // does not know (it is listed).
    services.knownAddresses = [] {
        // The first has the MAC address of the kernel's .50 entry, so .99 must not appear. The
        // second is new and is listed at .63.
        return std::vector<KnownAddress>{
            {{0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f}, {192, 168, 137, 99}},
            {{2, 0, 0, 0, 0, 0x63}, {192, 168, 137, 63}}};
    };
    LinuxCommandRunner runner(services);
    std::string out;
    ASSERT_TRUE(runner.RunCommand(u"arp -a", &out));
    EXPECT_NE(out.find("  192.168.137.50        0a-1b-2c-3d-4e-5f"), std::string::npos) << out;
    EXPECT_NE(out.find("  192.168.137.63        02-00-00-00-00-63"), std::string::npos) << out;
    EXPECT_EQ(out.find("192.168.137.99"), std::string::npos) << out;
    EXPECT_EQ(out.find("02-00-00-00-07-01"), std::string::npos) << out;
    // Not even the heading of the other interface may be there.
    EXPECT_EQ(out.find("10.7.0.2"), std::string::npos) << out;

    ASSERT_TRUE(runner.RunCommand(u"netsh interface ip delete arpcache", &out));
    EXPECT_EQ(out, "Ok.\r\n\r\n");
    // When the service refuses, the command still counts as handled and returns true; the text
    // alone tells the user that it failed.
    ASSERT_TRUE(runner.RunCommand(u"netsh interface ip delete arpcache", &out));
    EXPECT_EQ(out, "The requested operation requires elevation.\r\n\r\n");
    EXPECT_EQ(flushes, 2);
    // The service flushed nothing here: the kernel's entry is still there.
    ASSERT_TRUE(runner.RunCommand(u"arp -a", &out));
    EXPECT_NE(out.find("0a-1b-2c-3d-4e-5f"), std::string::npos) << out;
    Ip({"link", "del", "qmap0"});
    Ip({"link", "del", "qmup0"});
}

}  // namespace
}  // namespace qm::lnx
