/*
 * Covers the event log from the formatting of one line to the text a view shows. A line gets a
 * time stamp and a length limit, the log keeps the newest lines and also sends each one to the
 * debugger, and a follower reads the kept lines through a callback and reports whether they
 * changed. A simulated system supplies the clock and records the debugger output, so the stamps
 * are predictable unless a test switches to the real clock.
 */
#include "ui/event_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/system/sim_system.h"
#include "ui/event_log_follower.h"
#include "util/text.h"

namespace {

struct StampCase {
    LocalTime time;
    const char16_t* expected;
};

// Only the minute is padded with a blank; the other fields are padded with zeros, so 18, 4, 9
// becomes "18: 4:09".
TEST(FormatEventLine, StampPadsTheMinuteWithABlank) {
    const StampCase cases[] = {
        {{2015, 11, 23, 18, 4, 9}, u"[11/23/2015:18: 4:09] Text"},
        {{2016, 1, 2, 3, 0, 0}, u"[01/02/2016:03: 0:00] Text"},
        {{2020, 12, 31, 23, 59, 59}, u"[12/31/2020:23:59:59] Text"},
        {{999, 7, 4, 0, 10, 5}, u"[07/04/0999:00:10:05] Text"},
    };
    for (const StampCase& c : cases) {
        EXPECT_EQ(FormatEventLine(&c.time, u"Text"), c.expected);
    }
}

TEST(FormatEventLine, UnknownTimeUsesZeroDateAndMinusOneClock) {
    EXPECT_EQ(FormatEventLine(nullptr, u"Started using hosted Network."),
              u"[00/00/0000:-1:-1:-1] Started using hosted Network.");
}

TEST(FormatEventLine, LongLinesAreCutTo1023Units) {
    const LocalTime t{2015, 11, 23, 18, 4, 9};
    // The stamp and its trailing blank take 22 units, so 1001 units of text just fit and 1002 lose
    // one.
    const std::size_t stamp = std::u16string(u"[11/23/2015:18: 4:09] ").size();
    const std::u16string fits(1023 - stamp, u'x');
    EXPECT_EQ(FormatEventLine(&t, fits).size(), 1023u);
    const std::u16string overflow(1024 - stamp, u'y');
    const std::u16string line = FormatEventLine(&t, overflow);
    ASSERT_EQ(line.size(), 1023u);
    EXPECT_EQ(line.back(), u'y');
    EXPECT_EQ(FormatEventLine(&t, std::u16string(5000, u'z')).size(), 1023u);
}

TEST(EventLog, KeepsTheNewestThousandLinesAndWritesEachToTheDebugger) {
    SimSystem system;
    EventLog log(&system);
    for (int i = 0; i < 1005; ++i) {
        log.Log(u"line " + qm::U16(std::to_string(i)));
    }
    ASSERT_EQ(log.Lines().size(), EventLog::kKeptLines);
    EXPECT_EQ(log.Lines().front(), u"[11/23/2015:18: 4:09] line 5");
    EXPECT_EQ(log.Lines().back(), u"[11/23/2015:18: 4:09] line 1004");
    // The debugger gets the dropped lines too, each ending in a line feed that the kept lines
    // lack.
    const auto debug = system.DebugLines();
    ASSERT_EQ(debug.size(), 1005u);
    EXPECT_EQ(debug[0], u"[11/23/2015:18: 4:09] line 0\n");
}

TEST(EventLog, ClockFailureStillLogs) {
    SimSystem system;
    // A failed clock read gives the same stamp as a null time, and the line is still kept.
    system.FailLocalTime(true);
    EventLog log(&system);
    EXPECT_EQ(log.Log(u"Hosted network is now started."),
              u"[00/00/0000:-1:-1:-1] Hosted network is now started.");
    EXPECT_EQ(log.Lines().size(), 1u);
}

TEST(EventLog, RealClockGivesAPlausibleStamp) {
    SimSystem system;
    system.UseRealClock();
    LocalTime now;
    ASSERT_TRUE(system.GetLocalTime(&now));
    // The real time differs on each run, so only ranges can be checked.
    EXPECT_GE(now.year, 2000);
    EXPECT_GE(now.month, 1);
    EXPECT_LE(now.month, 12);
    EXPECT_GE(now.minute, 0);
    EXPECT_LE(now.minute, 59);
}

}  // namespace

namespace {

TEST(EventLogFollower, ReportsOnlyChangedLinesAndJoinsThemWithTheHostsLineBreak) {
    std::vector<std::u16string> kept;
    // The lambda captures by reference, so assigning to kept changes what the next Refresh reads.
    EventLogFollower follower([&kept] { return kept; });
    EXPECT_TRUE(follower.Refresh()) << "the first read shows even an empty log";
    EXPECT_EQ(follower.Text(u"\r\n"), u"");

    kept = {u"[01/02/2016:03: 0:00] One.", u"[01/02/2016:03: 0:01] Two."};
    EXPECT_TRUE(follower.Refresh());
    EXPECT_FALSE(follower.Refresh()) << "nothing new";
    // The break follows every line, the last one included.
    EXPECT_EQ(follower.Text(u"\r\n"),
              u"[01/02/2016:03: 0:00] One.\r\n[01/02/2016:03: 0:01] Two.\r\n");
    EXPECT_EQ(follower.Text(u"\n"), u"[01/02/2016:03: 0:00] One.\n[01/02/2016:03: 0:01] Two.\n");

    // The oldest line dropped and a new one kept: same count, other lines.
    kept = {u"[01/02/2016:03: 0:01] Two.", u"[01/02/2016:03: 0:02] Three."};
    EXPECT_TRUE(follower.Refresh());
    EXPECT_EQ(follower.Lines(), kept);
}

TEST(EventLogFollower, WithoutASourceTheLogIsEmpty) {
    // An empty callback counts as an empty log, and the first Refresh still reports a change.
    EventLogFollower follower({});
    EXPECT_TRUE(follower.Refresh());
    EXPECT_FALSE(follower.Refresh());
    EXPECT_TRUE(follower.Lines().empty());
}

}  // namespace
