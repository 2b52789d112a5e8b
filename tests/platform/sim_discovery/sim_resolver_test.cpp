/*
 * Drives a simulated reverse-name resolver through answers set per address, and checks what
 * GetHostByAddr returns and how lookups are counted. An address without an answer and an answer
 * without a name both come back as nullopt. The last test uses a lookup hook and two flags to hold
 * one lookup open while another runs on a second thread.
 */
#include "platform/sim/discovery/sim_resolver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr Ipv4Address kA = {192, 168, 137, 23};
constexpr Ipv4Address kB = {192, 168, 137, 42};

TEST(SimResolver, AnswersFromItsTable) {
    SimResolver resolver;
    EXPECT_EQ(resolver.GetHostByAddr(kA), std::nullopt);
    resolver.SetName(kA, "pixel-7");
    resolver.SetName(kB, "caf\xe9\xff");  // bytes that are not UTF-8 come back unchanged
    EXPECT_EQ(resolver.GetHostByAddr(kA), "pixel-7");
    EXPECT_EQ(resolver.GetHostByAddr(kB), "caf\xe9\xff");

    SimResolverAnswer failing;  // an entry without a name: the lookup fails
    resolver.SetAnswer(kA, failing);
    EXPECT_EQ(resolver.GetHostByAddr(kA), std::nullopt);
    resolver.RemoveAnswer(kB);
    EXPECT_EQ(resolver.GetHostByAddr(kB), std::nullopt);
    // Failed lookups count as well: kA was asked for before it had a name, with one, and with the
    // failing answer, which makes 3; kB adds 2 more.
    EXPECT_EQ(resolver.LookupCount(kA), 3);
    EXPECT_EQ(resolver.TotalLookups(), 5);
    resolver.SetName(kB, "x");
    resolver.Clear();
    EXPECT_EQ(resolver.GetHostByAddr(kB), std::nullopt);
}

TEST(SimResolver, LateAnswersArriveAfterTheirFailures) {
    SimResolver resolver;
    SimResolverAnswer late;
    late.name = "laptop";
    // The first two lookups fail and the third and later ones give the name.
    late.failuresFirst = 2;
    resolver.SetAnswer(kA, late);
    std::vector<std::optional<std::string>> answers;
    for (int i = 0; i < 4; ++i) {
        answers.push_back(resolver.GetHostByAddr(kA));
    }
    const std::vector<std::optional<std::string>> expected = {std::nullopt, std::nullopt, "laptop",
                                                              "laptop"};
    EXPECT_EQ(answers, expected);
}

TEST(SimResolver, ASlowLookupDoesNotHoldUpOthers) {
    SimResolver resolver;
    SimResolverAnswer slow;
    slow.name = "slow";
    slow.delay = 20ms;
    resolver.SetAnswer(kA, slow);
    resolver.SetName(kB, "quick");
    std::atomic<bool> slowInside{false};
    std::atomic<bool> quickDone{false};
    // The slow lookup stays inside until a second lookup has been answered beside it.
    resolver.SetLookupHook([&](const Ipv4Address& address) {
        // The hook runs for both lookups, so it blocks for kA only; blocking for kB too would
        // leave nobody to set quickDone.
        if (address == kA) {
            slowInside.store(true);
            while (!quickDone.load()) {
                std::this_thread::yield();
            }
        }
    });
    std::optional<std::string> slowName;
    std::thread slowCaller([&] { slowName = resolver.GetHostByAddr(kA); });
    // Waiting here makes sure the slow lookup is already inside the hook before the quick one
    // starts.
    while (!slowInside.load()) {
        std::this_thread::yield();
    }
    // If the hook ran under a lock that lookups share, this call would not return and the test
    // would hang.
    EXPECT_EQ(resolver.GetHostByAddr(kB), "quick");
    quickDone.store(true);
    slowCaller.join();
    // slowName is written by the other thread, so it is read only after the join.
    EXPECT_EQ(slowName, "slow");
    EXPECT_EQ(resolver.TotalLookups(), 2);
}

}  // namespace
