/*
 * Fills a simulated neighbour table through its controls, then checks the ARP listing it renders
 * as well as its counts and return values. Entries belong to an interface index, so an interface
 * has to exist before an entry can be added to it. The listing is compared as one exact string, so
 * order, padding and CR LF line ends all count.
 */
#include "platform/sim/discovery/sim_neighbour_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SimNeighbourTable, PrintsTheLayoutOfTheWindowsTool) {
    SimNeighbourTable table;
    // Insertion order differs from the expected listing on purpose: 0x1c is added before 0xb, and
    // host 255 before host 23, yet the lower one is printed first in both cases.
    table.AddInterface(0x1c, {192, 168, 137, 1});
    table.AddInterface(0xb, {10, 0, 0, 5});
    table.AddInterface(0x4, {172, 16, 0, 9});  // no entries: not printed
    ASSERT_TRUE(table.AddEntry(0x1c, {192, 168, 137, 255}, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
                               NeighbourType::kStatic));
    ASSERT_TRUE(table.AddEntry(0x1c, {192, 168, 137, 23}, {0x0A, 0xBB, 0x0D, 0xEE, 0x0F, 0xF1}));
    ASSERT_TRUE(table.AddEntry(0xb, {10, 0, 0, 1}, {0x00, 0x15, 0x5d, 0x01, 0x02, 0x03}));

    const std::string expected =
        "\r\n"
        "Interface: 10.0.0.5 --- 0xb\r\n"
        "  Internet Address      Physical Address      Type\r\n"
        "  10.0.0.1              00-15-5d-01-02-03     dynamic   \r\n"
        "\r\n"
        "Interface: 192.168.137.1 --- 0x1c\r\n"
        "  Internet Address      Physical Address      Type\r\n"
        "  192.168.137.23        0a-bb-0d-ee-0f-f1     dynamic   \r\n"
        "  192.168.137.255       ff-ff-ff-ff-ff-ff     static    \r\n";
    EXPECT_EQ(table.RenderArpListing(), expected);

    // Columns start at 2, 24 and 46 on every entry line.
    const std::string line = "  192.168.137.23        0a-bb-0d-ee-0f-f1     dynamic   ";
    EXPECT_EQ(line.find("192"), 2u);
    EXPECT_EQ(line.find("0a-"), 24u);
    EXPECT_EQ(line.find("dyn"), 46u);
}

TEST(SimNeighbourTable, ControlsChangeWhatIsListed) {
    SimNeighbourTable table;
    const MacBytes a = {2, 0, 0, 0, 0, 1};
    const MacBytes b = {2, 0, 0, 0, 0, 2};
    EXPECT_FALSE(table.AddEntry(7, {10, 0, 0, 2}, a));  // no such interface
    EXPECT_EQ(table.RenderArpListing(), "No ARP Entries Found.\r\n");

    table.AddInterface(7, {10, 0, 0, 1});
    table.AddInterface(8, {10, 1, 0, 1});
    EXPECT_TRUE(table.AddEntry(7, {10, 0, 0, 2}, a));
    EXPECT_TRUE(table.AddEntry(7, {10, 0, 0, 2}, b));  // replaces the entry of that address
    EXPECT_TRUE(table.AddEntry(8, {10, 1, 0, 2}, b));
    EXPECT_EQ(table.EntryCount(), 2u);
    ASSERT_EQ(table.Entries(7).size(), 1u);
    EXPECT_EQ(table.Entries(7)[0].mac, b);

    // The MAC is matched across interfaces: b sits on 7, where it replaced a, and on 8, so two
    // entries go.
    EXPECT_EQ(table.RemoveMac(b), 2u);
    EXPECT_EQ(table.EntryCount(), 0u);
    EXPECT_TRUE(table.AddEntry(7, {10, 0, 0, 3}, a));
    EXPECT_TRUE(table.RemoveEntry(7, {10, 0, 0, 3}));
    EXPECT_FALSE(table.RemoveEntry(7, {10, 0, 0, 3}));

    EXPECT_TRUE(table.AddEntry(8, {10, 1, 0, 9}, a));
    table.Flush();
    EXPECT_EQ(table.EntryCount(), 0u);
    EXPECT_TRUE(table.AddEntry(8, {10, 1, 0, 9}, a));  // interfaces survive a flush

    // Removing the interface takes the entry just added to it along, so the count falls from 1 to
    // 0.
    EXPECT_TRUE(table.RemoveInterface(8));
    EXPECT_FALSE(table.RemoveInterface(8));
    EXPECT_EQ(table.EntryCount(), 0u);
}

TEST(SimNeighbourTable, FormatsAddresses) {
    EXPECT_EQ(FormatIpv4({0, 0, 0, 0}), "0.0.0.0");
    EXPECT_EQ(FormatIpv4({255, 255, 255, 255}), "255.255.255.255");
    EXPECT_EQ(FormatArpMac({0x00, 0x1A, 0x2B, 0x3D, 0x4E, 0x5F}), "00-1a-2b-3d-4e-5f");
}

}  // namespace
