/*
 * Tests random byte sources through their shared Fill call. A table of factories puts the system's
 * generator and a seeded one through the same checks, while separate tests cover a large request
 * and the seeded source's repeatability and failure switch. Sources are created inside the tests,
 * so no generator state passes from one to another.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/random_source.h"
#include "platform/sim/system/sim_random.h"

namespace {

struct SourceCase {
    const char* what;
    std::function<std::unique_ptr<RandomSource>()> make;
};

const SourceCase kSources[] = {
    {"the system's source", [] { return std::make_unique<SystemRandomSource>(); }},
    {"the seeded source", [] { return std::make_unique<SimRandomSource>(7); }},
};

TEST(RandomSource, FillsEveryByteAndNeverRepeatsItself) {
    for (const SourceCase& c : kSources) {
        SCOPED_TRACE(c.what);
        const std::unique_ptr<RandomSource> source = c.make();
        // An empty request succeeds even with a null pointer.
        EXPECT_TRUE(source->Fill(nullptr, 0));

        // 64 KiB: every byte value turns up (a value missing by chance: about e^-256).
        std::vector<std::uint8_t> first(65536, 0);
        ASSERT_TRUE(source->Fill(first.data(), first.size()));
        std::array<bool, 256> seen{};
        for (std::uint8_t b : first) {
            seen[b] = true;
        }
        for (int value = 0; value < 256; ++value) {
            EXPECT_TRUE(seen[static_cast<std::size_t>(value)]) << value;
        }
        std::vector<std::uint8_t> second(first.size(), 0);
        ASSERT_TRUE(source->Fill(second.data(), second.size()));
        EXPECT_NE(first, second);
    }
}

TEST(RandomSource, ALargeFillReachesItsLastByte) {
    // More than one request of the system's generator: the last KiB is filled too.
    std::vector<std::uint8_t> bytes(3u << 20, 0);
    SystemRandomSource source;
    ASSERT_TRUE(source.Fill(bytes.data(), bytes.size()));
    int nonZero = 0;
    for (std::size_t i = bytes.size() - 1024; i < bytes.size(); ++i) {
        nonZero += bytes[i] != 0 ? 1 : 0;
    }
    // About 1020 of 1024 random bytes are nonzero (255 in 256), so 900 leaves ample room for
    // chance, while an unfilled tail would count 0.
    EXPECT_GT(nonZero, 900);
}

TEST(SimRandomSource, SameSeedSameBytesAndItCanBeMadeToFail) {
    SimRandomSource a(99), b(99), c(100);
    std::array<std::uint8_t, 32> x{}, y{}, z{};
    ASSERT_TRUE(a.Fill(x.data(), x.size()));
    ASSERT_TRUE(b.Fill(y.data(), y.size()));
    ASSERT_TRUE(c.Fill(z.data(), z.size()));
    EXPECT_EQ(x, y);
    EXPECT_NE(x, z);

    a.SetFailing(true);
    std::array<std::uint8_t, 4> untouched{1, 2, 3, 4};
    EXPECT_FALSE(a.Fill(untouched.data(), untouched.size()));
    // A failed fill must leave the caller's buffer as it was.
    EXPECT_EQ(untouched, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
    // The failed call counts too: one success and one failure make two.
    EXPECT_EQ(a.Fills(), 2);
}

}  // namespace
