// The client side's WLAN handles and their notification registrations, and the thread that
// calls the registered callbacks: one notification at a time, in the order they were queued,
// each with its own copy of the payload. Closing a handle (or unregistering it) drops what is
// still queued for it and waits for a callback in progress for it, unless the caller is that
// callback.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/wlan_api.h"

namespace qm::remote {

class NotificationDispatcher {
public:
    NotificationDispatcher();
    // Ends the thread; what is still queued is dropped.
    ~NotificationDispatcher();
    NotificationDispatcher(const NotificationDispatcher&) = delete;
    NotificationDispatcher& operator=(const NotificationDispatcher&) = delete;

    wlan::HANDLE Open();
    bool Known(wlan::HANDLE handle) const;
    // False for a handle that is not open.
    bool Close(wlan::HANDLE handle);
    // WlanRegisterNotification's rules: source NONE unregisters; otherwise a callback is needed.
    Win32Error Register(wlan::HANDLE handle, std::uint32_t source,
                        wlan::WLAN_NOTIFICATION_CALLBACK callback, void* context);

    // Queues a hosted-network notification for every handle registered for that source.
    void Queue(std::uint32_t code, const void* payload, std::uint32_t size,
               const qm::Guid& interfaceGuid);

    // Returns once everything queued so far has been delivered (at once on the thread itself).
    void WaitIdle();

private:
    struct Registration {
        std::uint32_t source = WLAN_NOTIFICATION_SOURCE_NONE;
        wlan::WLAN_NOTIFICATION_CALLBACK callback = nullptr;
        void* context = nullptr;
    };
    struct Pending {
        std::uintptr_t handle = 0;
        std::uint32_t code = 0;
        qm::Guid interfaceGuid;
        std::vector<std::uint8_t> payload;
    };
    using Lock = std::unique_lock<std::mutex>;

    void Forget(Lock& lock, std::uintptr_t id);
    void Run();

    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::map<std::uintptr_t, Registration> handles_;
    std::uintptr_t nextHandle_ = 1;
    std::deque<Pending> queue_;
    std::uintptr_t delivering_ = 0;
    bool stopping_ = false;
    std::thread thread_;  // last: starts once everything above exists
};

}  // namespace qm::remote
