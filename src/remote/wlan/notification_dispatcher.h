// The client side's WLAN handles and their notification registrations, and the thread that
// calls the registered callbacks: one notification at a time, in the order they were queued,
// each with its own copy of the payload. Closing a handle (or unregistering it) drops what is
// still queued for it and waits for a callback in progress for it, unless the caller is that
// callback. The bookkeeping is the one the in-process services use (qm::hosted::ServiceClients);
// this class adds the lock and the thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/hosted/service_clients.h"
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
    void Run();

    mutable std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    qm::hosted::ServiceClients clients_;
    std::thread thread_;  // last: starts once everything above exists
};

}  // namespace qm::remote
