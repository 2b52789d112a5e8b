/*
 * Checks a simulated system layer that gives the answers a test has set and records what was asked
 * of it. Prompt answers come from a queue, a hook or a default, while version, administrator
 * rights and policy are plain settable values.
 */
#include "platform/sim/system/sim_system.h"

#include <gtest/gtest.h>

namespace {

TEST(SimSystem, AdPromptAnswersInQueueOrderThenTheDefault) {
    SimSystem system;
    // Queued answers are used up first in, first out: 2, then 0. The third prompt finds the queue
    // empty and gets the default of 7.
    system.QueueAdPromptAnswer(2);
    system.QueueAdPromptAnswer(0);
    system.SetDefaultAdPromptAnswer(7);
    // Only the address matters, as a recognisable owner to find again in the recorded calls.
    int owner = 0;
    EXPECT_EQ(system.ShowAdPrompt(&owner, u"Quillmoor", u"https://ads.example/a"), 2);
    EXPECT_EQ(system.ShowAdPrompt(&owner, u"Quillmoor", u"https://ads.example/a"), 0);
    EXPECT_EQ(system.ShowAdPrompt(nullptr, u"T", u"P"), 7);
    const auto calls = system.AdPromptCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].owner, &owner);
    EXPECT_EQ(calls[0].title, u"Quillmoor");
    EXPECT_EQ(calls[0].pageAddress, u"https://ads.example/a");
    EXPECT_EQ(calls[2].owner, nullptr);
}

TEST(SimSystem, AdPromptHookAnswersWhenNothingIsQueued) {
    SimSystem system;
    // The hook works out the answer from the title, so "keep" gives 2 and other titles give 1.
    system.SetAdPromptHook([](void*, const std::u16string& title, const std::u16string&) {
        return title == u"keep" ? 2 : 1;
    });
    EXPECT_EQ(system.ShowAdPrompt(nullptr, u"keep", u""), 2);
    EXPECT_EQ(system.ShowAdPrompt(nullptr, u"other", u""), 1);
}

TEST(SimSystem, ValuesAreWhatWasSet) {
    SimSystem system;
    OsVersion v;
    // Read before anything is set, to pin the default major version of 10.
    ASSERT_TRUE(system.GetOsVersion(&v));
    EXPECT_EQ(v.major, 10u);
    system.SetOsVersion(6, 1, 7601);
    ASSERT_TRUE(system.GetOsVersion(&v));
    EXPECT_EQ(v.major, 6u);
    EXPECT_EQ(v.minor, 1u);
    EXPECT_EQ(v.build, 7601u);
    system.FailOsVersion(true);
    EXPECT_FALSE(system.GetOsVersion(&v));

    EXPECT_TRUE(system.IsAdministrator());
    system.SetAdministrator(false);
    EXPECT_FALSE(system.IsAdministrator());
    // Both queries count, the one before the change and the one after it.
    EXPECT_EQ(system.AdministratorChecks(), 2);

    EXPECT_EQ(system.ReadSharingPolicy().kind, PolicyValueKind::KeyAbsent);
    system.SetSharingPolicy({PolicyValueKind::Dword, 0});
    EXPECT_EQ(system.ReadSharingPolicy().kind, PolicyValueKind::Dword);
    EXPECT_EQ(system.PolicyReads(), 2);

    system.SetExecutablePath(u"/opt/quillmoor/quillmoor", u'/');
    EXPECT_EQ(system.ExecutablePath(), u"/opt/quillmoor/quillmoor");
    EXPECT_EQ(system.PathSeparator(), u'/');
}

TEST(SimSystem, ShellCallsAreRecordedAndHandedToTheHook) {
    SimSystem system;
    std::u16string seen;
    system.SetShellOpenHook([&](const std::u16string& target) { seen = target; });
    // A failing result does not skip the hook or the record, so both are checked after the call
    // returns false.
    system.SetShellOpenResult(false);
    EXPECT_FALSE(system.ShellOpen(nullptr, u"C:\\help.html"));
    EXPECT_EQ(seen, u"C:\\help.html");
    ASSERT_EQ(system.ShellCalls().size(), 1u);
    EXPECT_EQ(system.ShellCalls()[0].target, u"C:\\help.html");
}

TEST(SimSystem, SleepIsCountedNotSlept) {
    SimSystem system;
    // Returns without waiting and keeps the requested durations in call order.
    system.Sleep(1000);
    system.Sleep(600);
    EXPECT_EQ(system.Sleeps(), (std::vector<std::uint32_t>{1000, 600}));
}

}  // namespace
