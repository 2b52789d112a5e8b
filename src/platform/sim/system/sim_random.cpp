/*
 * Fills buffers with bytes drawn from a seeded generator, under a lock.
 */
#include "platform/sim/system/sim_random.h"

void SimRandomSource::SetFailing(bool failing) {
    std::lock_guard<std::mutex> guard(lock_);
    failing_ = failing;
}

int SimRandomSource::Fills() const {
    std::lock_guard<std::mutex> guard(lock_);
    return fills_;
}

bool SimRandomSource::Fill(std::uint8_t* bytes, std::size_t count) {
    std::lock_guard<std::mutex> guard(lock_);
    // Failed calls count too, but draw nothing from the generator.
    ++fills_;
    if (failing_) {
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        // Keeps the top 8 of 64 bits, one draw per byte.
        bytes[i] = static_cast<std::uint8_t>(engine_() >> 56);
    }
    return true;
}
