// Hands work from other threads (the back-end worker, the back end's notification thread, its
// log) to the thread that runs the event loop: Post() queues a task from any thread, and the
// loop runs the tasks in the order they came. Tasks must not carry sd-bus objects, which belong
// to the loop's thread alone.
#pragma once

#include <systemd/sd-event.h>

#include <deque>
#include <functional>
#include <mutex>

#include "platform/linux/common/sd_handles.h"
#include "platform/linux/common/unique_fd.h"

namespace qm::service {

class LoopChannel {
public:
    LoopChannel() = default;
    LoopChannel(const LoopChannel&) = delete;
    LoopChannel& operator=(const LoopChannel&) = delete;

    // Watches for posts on `event`. Returns 0 or a negative errno.
    int Attach(sd_event* event);
    // Queues a task for the loop; from any thread. Dropped once the channel is closed.
    void Post(std::function<void()> task);
    // Drops what is queued and everything posted later (on the loop's thread).
    void Close();

private:
    static int OnReadable(sd_event_source* source, int fd, std::uint32_t events, void* self);
    void RunQueued();

    lnx::UniqueFd wake_;
    sdbus::SourcePtr source_;
    std::mutex lock_;
    std::deque<std::function<void()>> tasks_;
    bool closed_ = false;
};

}  // namespace qm::service
