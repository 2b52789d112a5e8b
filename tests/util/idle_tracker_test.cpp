// The idle tracker on a clock the test moves: when it says to stop, and its deadline.
#include "util/idle_tracker.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;

struct Observation {
    std::chrono::seconds at;  // since the start of the case
    bool running;
    int devices;
    bool stop;  // what Observe answers
};

TEST(IdleTracker, AnswersFromTheSituationAndTheClock) {
    // In the second case counting begins with the idle observation at 0 s, so 120 s answers stop.
    // That answer ends the count, the observation at 121 s begins a new one, and the next stop
    // comes at 241 s, not 240 s. In the device case the count likewise restarts at 301 s, the
    // first look without a device. A limit of 0 min acts as 1 min (60 s), and 500 min as 120 min
    // (7200 s).
    const struct {
        const char* what;
        bool enabled;
        std::chrono::minutes limit;
        std::vector<Observation> observations;
    } cases[] = {
        {"off", false, 1min, {{0s, true, 0, false}, {3600s, true, 0, false}}},
        {"idle for the limit",
         true,
         2min,
         {{0s, true, 0, false},
          {119s, true, 0, false},
          {120s, true, 0, true},
          {121s, true, 0, false},
          {240s, true, 0, false},
          {241s, true, 0, true}}},
        {"a device holds it off",
         true,
         1min,
         {{0s, true, 0, false},
          {30s, true, 1, false},
          {300s, true, 2, false},
          {301s, true, 0, false},
          {360s, true, 0, false},
          {361s, true, 0, true}}},
        {"not running holds it off",
         true,
         1min,
         {{0s, false, 0, false},
          {600s, false, 0, false},
          {601s, true, 0, false},
          {660s, true, 0, false},
          {661s, true, 0, true}}},
        {"the limit is kept within 1 to 120 minutes (below)",
         true,
         0min,
         {{0s, true, 0, false}, {59s, true, 0, false}, {60s, true, 0, true}}},
        {"the limit is kept within 1 to 120 minutes (above)",
         true,
         500min,
         {{0s, true, 0, false}, {7199s, true, 0, false}, {7200s, true, 0, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TimePoint now{};
        // The clock reads now by reference, so assigning to now moves the tracker's time without
        // any waiting.
        qm::IdleTracker idle([&now] { return now; });
        idle.Configure(c.enabled, c.limit);
        for (const Observation& o : c.observations) {
            now = TimePoint{} + o.at;
            EXPECT_EQ(idle.Observe(o.running, o.devices), o.stop) << "at " << o.at.count() << " s";
        }
    }
}

TEST(IdleTracker, DeadlineAndConfigureStartingOver) {
    TimePoint now{};
    qm::IdleTracker idle([&now] { return now; });
    EXPECT_FALSE(idle.Enabled());
    idle.Configure(true, 5min);
    EXPECT_TRUE(idle.Enabled());
    EXPECT_EQ(idle.Limit(), 5min);
    EXPECT_FALSE(idle.Deadline().has_value());
    // These 10 s between Configure and the first observation show where the deadline counts from:
    // it is 10 s plus 5 min, not 5 min.
    now += 10s;
    EXPECT_FALSE(idle.Observe(true, 0));
    ASSERT_TRUE(idle.Deadline().has_value());
    EXPECT_EQ(*idle.Deadline(), TimePoint{} + 10s + 5min);
    now += 4min;
    // Configuring the same settings again still drops the running count, so the next deadline is 9
    // min 10 s after the start.
    idle.Configure(true, 5min);  // counting starts over
    EXPECT_FALSE(idle.Deadline().has_value());
    EXPECT_FALSE(idle.Observe(true, 0));
    EXPECT_EQ(*idle.Deadline(), now + 5min);
    EXPECT_FALSE(idle.Observe(true, 3));
    EXPECT_FALSE(idle.Deadline().has_value());
    idle.Configure(false, 5min);
    EXPECT_FALSE(idle.Observe(true, 0));
    EXPECT_FALSE(idle.Deadline().has_value());
}

}  // namespace
