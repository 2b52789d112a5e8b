// Changes that threads can wait for: a waiting thread returns as soon as a change came after
// the last one it saw (on any pulse), or when its time is up. A change that came while the
// thread was busy elsewhere is not missed: it returns at once on its next wait.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace qm::remote {

class ChangePulse {
public:
    void Signal();
    // Waits up to `limit` for a change this thread has not seen yet; true when one came.
    bool WaitForUnseen(std::chrono::milliseconds limit);

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::uint64_t last_ = 0;  // the stamp of the latest change; stamps grow across all pulses
};

}  // namespace qm::remote
