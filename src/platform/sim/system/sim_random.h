// A random source for tests: the same seed gives the same bytes, and it can be made to fail.
// Thread-safe.
#pragma once

#include <cstdint>
#include <mutex>
#include <random>

#include "platform/random_source.h"

class SimRandomSource final : public RandomSource {
public:
    explicit SimRandomSource(std::uint64_t seed) : engine_(seed) {}

    // While set, Fill gives nothing and returns false.
    void SetFailing(bool failing);
    int Fills() const;

    bool Fill(std::uint8_t* bytes, std::size_t count) override;

private:
    mutable std::mutex lock_;
    std::mt19937_64 engine_;
    bool failing_ = false;
    int fills_ = 0;
};
