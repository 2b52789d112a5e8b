/*
 * Runs queued jobs on one thread, with lock_ guarding both the queue and the finishing flag.
 * Finishing closes the queue to new jobs, but the loop returns only once it is empty, so jobs
 * already accepted still run.
 */
#include "service/daemon/worker.h"

namespace qm::service {

Worker::Worker() : thread_([this] { Run(); }) {}

Worker::~Worker() {
    Finish(nullptr);
}

void Worker::Post(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (finishing_) {
            return;
        }
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void Worker::Finish(std::function<void()> last) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Only the first call's `last` is queued; a later call just waits.
        if (!finishing_ && last) {
            jobs_.push_back(std::move(last));
        }
        finishing_ = true;
    }
    wake_.notify_one();
    // A job must not call this, as the thread would join itself.
    if (thread_.joinable()) {
        thread_.join();
    }
}

void Worker::Run() {
    std::unique_lock<std::mutex> lock(lock_);
    for (;;) {
        wake_.wait(lock, [this] { return finishing_ || !jobs_.empty(); });
        if (jobs_.empty()) {
            return;  // finishing, and nothing left
        }
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        // Unlocked while the job runs, so that it can post further jobs without deadlock.
        lock.unlock();
        job();
        job = nullptr;  // what the job held goes here, on this thread, before the next one
        lock.lock();
    }
}

}  // namespace qm::service
