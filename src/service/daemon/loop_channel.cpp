/*
 * Pairs a mutex-guarded queue with an eventfd that the loop watches. Post() queues a task and then
 * writes to the eventfd; the loop calls OnReadable, which clears the counter and runs what has
 * gathered. Attach() must succeed before a post can wake the loop.
 */
#include "service/daemon/loop_channel.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace qm::service {

int LoopChannel::Attach(sd_event* event) {
    wake_.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake_.Valid()) {
        return -errno;
    }
    sd_event_source* source = nullptr;
    const int r = sd_event_add_io(event, &source, wake_.Get(), EPOLLIN, &OnReadable, this);
    if (r < 0) {
        return r;
    }
    source_.reset(source);
    return 0;
}

void LoopChannel::Post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (closed_) {
            return;
        }
        tasks_.push_back(std::move(task));
    }
    // The counter adds up, so three posts before a read cause one wake, and RunQueued takes all
    // three.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_.Get(), &one, sizeof one);
}

void LoopChannel::Close() {
    // Outlives the guard, so the dropped tasks are destroyed without the lock held.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> guard(lock_);
        closed_ = true;
        dropped.swap(tasks_);
    }
    source_.reset();
}

int LoopChannel::OnReadable(sd_event_source* /*source*/, int fd, std::uint32_t /*events*/,
                            void* self) {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(fd, &count, sizeof count);
    static_cast<LoopChannel*>(self)->RunQueued();
    return 0;
}

void LoopChannel::RunQueued() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Taking the batch out lets tasks run unlocked, so one may call Post itself; what it posts
        // waits for the next wake.
        batch.swap(tasks_);
    }
    for (auto& task : batch) {
        // A task may close the channel (the service ending); the rest is then dropped.
        if (source_ == nullptr) {
            return;
        }
        task();
    }
}

}  // namespace qm::service
