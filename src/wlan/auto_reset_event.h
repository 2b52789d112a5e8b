// An auto-reset event: a successful Wait consumes the signal. Set and Reset may be called from
// any thread.
#pragma once

#include <condition_variable>
#include <mutex>

class CAutoResetEvent {
public:
    explicit CAutoResetEvent(bool initiallySignalled) : signalled_(initiallySignalled) {}

    void Set() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            signalled_ = true;
        }
        changed_.notify_one();
    }

    void Reset() {
        std::lock_guard<std::mutex> guard(lock_);
        signalled_ = false;
    }

    // Waits without a time limit until signalled, then leaves the event non-signalled.
    void Wait() {
        std::unique_lock<std::mutex> lock(lock_);
        changed_.wait(lock, [this] { return signalled_; });
        signalled_ = false;
    }

    bool IsSignalled() const {
        std::lock_guard<std::mutex> guard(lock_);
        return signalled_;
    }

private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    bool signalled_;
};
