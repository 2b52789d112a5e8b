// The test command runs every benchmark once, as briefly as it can, to prove that each still
// runs to its end (QM_BENCH_SMOKE set in the environment). Measuring runs leave it unset.
#pragma once

#include <cstdlib>

namespace qm::bench {

inline bool SmokeRun() {
    static const bool smoke = std::getenv("QM_BENCH_SMOKE") != nullptr;
    return smoke;
}

// A benchmark's count of iterations or repetitions: one in a smoke run.
inline int Rounds(int measured) {
    return SmokeRun() ? 1 : measured;
}

}  // namespace qm::bench
