/*
 * Looks up the loopback address through the Linux resolver, once and then from six threads sharing
 * one resolver. The threaded test takes its expected name from a first single lookup, because the
 * name can differ between systems.
 */
#include "platform/linux/resolver/linux_resolver.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// The loopback address has a name on every Linux system (/etc/hosts), without any network.
constexpr Ipv4Address kLoopback = {127, 0, 0, 1};

TEST(LinuxResolver, FindsTheNameOfTheLoopbackAddress) {
    LinuxResolver resolver;
    const std::optional<std::string> name = resolver.GetHostByAddr(kLoopback);
    ASSERT_TRUE(name.has_value());
    EXPECT_FALSE(name->empty());
    EXPECT_NE(*name, "127.0.0.1");  // a name, not the address as text
}

TEST(LinuxResolver, ThreadsLookUpAtOnce) {
    LinuxResolver resolver;
    const std::optional<std::string> expected = resolver.GetHostByAddr(kLoopback);
    ASSERT_TRUE(expected.has_value());
    std::vector<std::thread> threads;
    std::vector<std::optional<std::string>> results(6);
    for (std::size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&, i] {
            for (int k = 0; k < 20; ++k) {
                // Each thread writes only its own slot of a vector that keeps its size, so no lock
                // is needed; the last of 20 answers remains for the comparison.
                results[i] = resolver.GetHostByAddr(kLoopback);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (const auto& r : results) {
        EXPECT_EQ(r, expected);
    }
}

}  // namespace
