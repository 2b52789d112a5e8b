/*
 * Looks up the loopback address through the Windows resolver, once and then from four threads
 * sharing one resolver. The fixture starts Windows Sockets before a test and ends it afterwards,
 * so threads must be joined before the test body returns.
 */
#include <winsock2.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/win/resolver/win_resolver.h"

namespace {

constexpr Ipv4Address kLoopback = {127, 0, 0, 1};

// Windows Sockets is started by the program at start-up; the test does the same.
class WinResolverTest : public ::testing::Test {
protected:
    void SetUp() override {
        WSADATA data;
        // Asks for version 2.0; a failure here is fatal, so the test body is skipped.
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 0), &data), 0);
    }
    void TearDown() override { WSACleanup(); }
};

TEST_F(WinResolverTest, FindsTheNameOfTheLoopbackAddress) {
    WinResolver resolver;
    const std::optional<std::string> name = resolver.GetHostByAddr(kLoopback);
    ASSERT_TRUE(name.has_value());
    EXPECT_FALSE(name->empty());
}

TEST_F(WinResolverTest, ThreadsLookUpAtOnce) {
    WinResolver resolver;
    const std::optional<std::string> expected = resolver.GetHostByAddr(kLoopback);
    ASSERT_TRUE(expected.has_value());
    std::vector<std::thread> threads;
    std::vector<std::optional<std::string>> results(4);
    for (std::size_t i = 0; i < results.size(); ++i) {
        // One slot per thread, so the writes need no lock.
        threads.emplace_back([&, i] { results[i] = resolver.GetHostByAddr(kLoopback); });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (const auto& r : results) {
        EXPECT_EQ(r, expected);
    }
}

}  // namespace
