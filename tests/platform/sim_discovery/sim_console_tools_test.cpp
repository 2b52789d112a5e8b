/*
 * Tests a simulated command runner that answers a few exact arp and netsh lines from a neighbour
 * table and passes other lines to a fallback runner. The fixture joins one table, a list of mode
 * changes and a recording fallback, so a test can see which of them a command reached. Further
 * tests cover forced failures, the command hook and use from several threads.
 */
#include "platform/sim/discovery/sim_console_tools.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Stands in for the real runner: it keeps the lines it is given in order and writes a fixed text,
// so output of "real" proves that a line came through here.
class RecordingRunner : public CommandRunner {
public:
    bool RunCommand(std::u16string_view line, std::string* output) override {
        lines.emplace_back(line);
        if (output != nullptr) {
            *output = "real";
        }
        return answer;
    }
    std::vector<std::u16string> lines;
    bool answer = true;
};

class SimConsoleToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        table_.AddInterface(0xb, {192, 168, 137, 1});
        table_.AddEntry(0xb, {192, 168, 137, 23}, {0x0a, 0xbb, 0x0d, 0xee, 0x0f, 0xf1});
    }
    SimNeighbourTable table_;
    std::vector<bool> modes_;
    RecordingRunner real_;
    // Declared last because it holds pointers to the table and the fallback and its callback
    // writes to modes_; members are destroyed in reverse order, so it goes first.
    SimConsoleTools tools_{&table_, [this](bool allowed) { modes_.push_back(allowed); }, &real_};
};

TEST_F(SimConsoleToolsTest, ArpListsAndNetshFlushesTheTable) {
    std::string output = "old";
    ASSERT_TRUE(tools_.RunCommand(u"arp -a", &output));
    EXPECT_EQ(output, table_.RenderArpListing());
    EXPECT_NE(output.find("0a-bb-0d-ee-0f-f1"), std::string::npos);

    ASSERT_TRUE(tools_.RunCommand(u"netsh interface ip delete arpcache", nullptr));
    EXPECT_EQ(table_.EntryCount(), 0u);
    ASSERT_TRUE(tools_.RunCommand(u"arp -a", &output));
    EXPECT_EQ(output, "No ARP Entries Found.\r\n");
    EXPECT_TRUE(real_.lines.empty());
    // Runs are counted per line, so the flush between the two listings does not add to this count.
    EXPECT_EQ(tools_.RunCount(u"arp -a"), 2);
}

TEST_F(SimConsoleToolsTest, NetshSetsTheHostedNetworkMode) {
    std::string output;
    ASSERT_TRUE(tools_.RunCommand(u"netsh wlan set hostednetwork mode=allow", &output));
    EXPECT_NE(output.find("allow"), std::string::npos);
    ASSERT_TRUE(tools_.RunCommand(u"netsh wlan set hostednetwork mode=disallow", nullptr));
    EXPECT_EQ(modes_, (std::vector<bool>{true, false}));
    EXPECT_TRUE(real_.lines.empty());

    // With neither a mode callback nor a fallback the line still succeeds, since the simulation
    // recognises it.
    SimConsoleTools noMode(&table_, nullptr, nullptr);
    EXPECT_TRUE(noMode.RunCommand(u"netsh wlan set hostednetwork mode=allow", nullptr));
}

TEST_F(SimConsoleToolsTest, OtherLinesGoToTheFallback) {
    // Only exact matches are simulated: a trailing space, capitals or an unknown mode is enough to
    // send a line to the fallback.
    const std::u16string others[] = {u"ping 127.0.0.1", u"arp -a ", u"ARP -A",
                                     u"netsh wlan set hostednetwork mode=maybe", u""};
    for (const auto& line : others) {
        std::string output;
        EXPECT_TRUE(tools_.RunCommand(line, &output));
        EXPECT_EQ(output, "real");
    }
    EXPECT_EQ(real_.lines, std::vector<std::u16string>(std::begin(others), std::end(others)));
    real_.answer = false;
    EXPECT_FALSE(tools_.RunCommand(u"ping", nullptr));

    SimConsoleTools alone(&table_, nullptr, nullptr);
    std::string output = "kept";
    // Without a fallback an unknown line fails and the output stays untouched.
    EXPECT_FALSE(alone.RunCommand(u"ping 127.0.0.1", &output));
    EXPECT_EQ(output, "kept");
}

TEST_F(SimConsoleToolsTest, FailingCommandsLeaveOutputAndTableAlone) {
    tools_.SetFailing(u"netsh interface ip delete arpcache", true);
    tools_.SetFailing(u"arp -a", true);
    std::string output = "kept";
    EXPECT_FALSE(tools_.RunCommand(u"arp -a", &output));
    EXPECT_EQ(output, "kept");
    EXPECT_FALSE(tools_.RunCommand(u"netsh interface ip delete arpcache", nullptr));
    EXPECT_EQ(table_.EntryCount(), 1u);
    // A run that was made to fail is counted as well.
    EXPECT_EQ(tools_.RunCount(u"arp -a"), 1);

    // Failure is set per line and can be lifted again; the listing then shows the entry that the
    // failed flush left in place.
    tools_.SetFailing(u"arp -a", false);
    EXPECT_TRUE(tools_.RunCommand(u"arp -a", &output));
    EXPECT_EQ(output, table_.RenderArpListing());
}

TEST_F(SimConsoleToolsTest, HookSeesEachSimulatedLineBeforeItRuns) {
    std::vector<std::pair<std::u16string, std::size_t>> seen;
    tools_.SetCommandHook(
        [&](std::u16string_view line) { seen.emplace_back(line, table_.EntryCount()); });
    tools_.RunCommand(u"netsh interface ip delete arpcache", nullptr);
    tools_.RunCommand(u"ping", nullptr);
    // The count of 1 shows that the hook ran before the flush emptied the table. The ping line is
    // absent because lines for the fallback do not reach the hook.
    const std::vector<std::pair<std::u16string, std::size_t>> expected = {
        {u"netsh interface ip delete arpcache", 1u}};
    EXPECT_EQ(seen, expected);
}

TEST_F(SimConsoleToolsTest, ConcurrentListingsAndChanges) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 200; ++i) {
                std::string output;
                if (t == 0) {
                    // i stays below 200, so it fits the last byte of both addresses.
                    table_.AddEntry(0xb, {10, 0, 0, static_cast<std::uint8_t>(i)},
                                    {2, 0, 0, 0, 0, static_cast<std::uint8_t>(i)});
                } else if (t == 1 && i % 50 == 0) {
                    tools_.RunCommand(u"netsh interface ip delete arpcache", nullptr);
                } else {
                    ASSERT_TRUE(tools_.RunCommand(u"arp -a", &output));
                    // Holds even just after a flush, because an empty table still prints its "No
                    // ARP Entries Found." line.
                    ASSERT_FALSE(output.empty());
                }
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    // Only thread 1 flushes, at i = 0, 50, 100 and 150, which makes four; a lost update of the
    // counter would show here.
    EXPECT_EQ(tools_.RunCount(u"netsh interface ip delete arpcache"), 4);
}

}  // namespace
