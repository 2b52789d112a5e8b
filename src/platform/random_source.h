// Random bytes for secrets (the hosted network's first key). The program takes them from the
// operating system's cryptographic source; tests may put a seeded source in its place.
#pragma once

#include <cstddef>
#include <cstdint>

class RandomSource {
public:
    virtual ~RandomSource() = default;
    // Fills `bytes` with `count` random bytes; false when the source cannot give them.
    virtual bool Fill(std::uint8_t* bytes, std::size_t count) = 0;
};

// The operating system's cryptographic source: getrandom on Linux, BCryptGenRandom with the
// system's preferred generator on Windows (library qm_system_random). Safe on any thread.
class SystemRandomSource final : public RandomSource {
public:
    bool Fill(std::uint8_t* bytes, std::size_t count) override;
};
