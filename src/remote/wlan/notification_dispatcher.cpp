/*
 * Runs one thread that delivers queued notifications to the registered callbacks, with lock_
 * guarding the client bookkeeping and the stop flag. Queue adds work and wakes the thread; Run
 * delivers, checks for the stop, then sleeps. Calls that may have to wait hand their lock on to
 * the bookkeeping.
 */
#include "remote/wlan/notification_dispatcher.h"

namespace qm::remote {

NotificationDispatcher::NotificationDispatcher() : thread_([this] { Run(); }) {}

NotificationDispatcher::~NotificationDispatcher() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Set in the same locked step that drops the queue, so Queue can add nothing afterwards.
        // The join below means that the destructor must not run inside a callback on thread_.
        stopping_ = true;
        clients_.DropQueued();
    }
    wake_.notify_all();
    thread_.join();
}

wlan::HANDLE NotificationDispatcher::Open() {
    std::lock_guard<std::mutex> guard(lock_);
    return clients_.Open();
}

bool NotificationDispatcher::Known(wlan::HANDLE handle) const {
    std::lock_guard<std::mutex> guard(lock_);
    return clients_.Find(handle) != nullptr;
}

bool NotificationDispatcher::Close(wlan::HANDLE handle) {
    std::unique_lock<std::mutex> lock(lock_);
    if (!clients_.Remove(handle)) {
        return false;
    }
    clients_.WaitForCallbacks(lock, handle);
    return true;
}

Win32Error NotificationDispatcher::Register(wlan::HANDLE handle, std::uint32_t source,
                                            wlan::WLAN_NOTIFICATION_CALLBACK callback,
                                            void* context) {
    std::unique_lock<std::mutex> lock(lock_);
    return clients_.Register(lock, handle, source, callback, context);
}

void NotificationDispatcher::Queue(std::uint32_t code, const void* payload, std::uint32_t size,
                                   const qm::Guid& interfaceGuid) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!stopping_ && clients_.Queue({WLAN_NOTIFICATION_SOURCE_HNWK, code, payload, size, false,
                                      interfaceGuid})) {
        wake_.notify_all();
    }
}

void NotificationDispatcher::WaitIdle() {
    std::unique_lock<std::mutex> lock(lock_);
    clients_.WaitIdle(lock);
}

void NotificationDispatcher::Run() {
    std::unique_lock<std::mutex> lock(lock_);
    for (;;) {
        // Delivery comes before the first wait, so work queued before the thread got here is not
        // left lying. A spurious wake-up only costs another pass.
        clients_.DeliverQueued(lock);
        if (stopping_) {
            return;
        }
        wake_.wait(lock);
    }
}

}  // namespace qm::remote
