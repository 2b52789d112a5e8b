// The clients of a hosted-network service: their handles, each handle's notification
// registration and StartUsing count, and the delivery of notifications to them. Every call is
// made under the service's own lock (passed in where a call waits or releases it); the service
// runs one delivery thread that calls DeliverQueued. Callbacks run on that thread, one at a
// time, in the order the notifications were queued, with the lock released.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/wlan_api.h"

namespace qm::hosted {

struct Registration {
    std::uint32_t source = WLAN_NOTIFICATION_SOURCE_NONE;
    wlan::WLAN_NOTIFICATION_CALLBACK callback = nullptr;
    void* context = nullptr;
    int useCount = 0;  // StartUsing calls not yet undone
};

// One notification as the service produced it.
struct Notification {
    std::uint32_t source = WLAN_NOTIFICATION_SOURCE_HNWK;
    std::uint32_t code = 0;
    const void* data = nullptr;  // null: delivered with a null pData and `dataSize` reported
    std::uint32_t dataSize = 0;
    bool anySource = false;    // to every registered client, whatever it registered for
    qm::Guid interfaceGuid{};  // the interface it names
};

class ServiceClients {
public:
    using Lock = std::unique_lock<std::mutex>;

    // --- Handles ---
    wlan::HANDLE Open();
    // Forgets a handle and what is queued for it. False when it is not open. `uses` receives
    // its StartUsing count.
    bool Remove(wlan::HANDLE handle, int* uses = nullptr);
    // Waits (releasing `lock`) until no callback for the handle runs; at once on the delivery
    // thread, where the caller is that callback.
    void WaitForCallbacks(Lock& lock, wlan::HANDLE handle);
    Registration* Find(wlan::HANDLE handle);
    const Registration* Find(wlan::HANDLE handle) const;
    int Count() const;
    // StartUsing calls not yet undone, over every handle.
    int Users() const;
    void EndAllUses();

    // RegisterNotification: WLAN_NOTIFICATION_SOURCE_NONE unregisters (dropping what is queued
    // for the handle and waiting for a callback in flight); any other source needs a callback.
    Win32Error Register(Lock& lock, wlan::HANDLE handle, std::uint32_t source,
                        wlan::WLAN_NOTIFICATION_CALLBACK callback, void* context);

    // --- Notifications ---
    // Queues a copy for every client registered for it. True when anything was queued (the
    // service then wakes its delivery thread).
    bool Queue(const Notification& notification);
    // Delivers everything queued. Called on the delivery thread only; returns with the lock
    // held and the queue empty.
    void DeliverQueued(Lock& lock);
    // Waits until every notification queued so far has been delivered and no callback runs;
    // at once on the delivery thread.
    void WaitIdle(Lock& lock);
    // Drops everything queued (the service is ending).
    void DropQueued();
    bool QueueEmpty() const { return queue_.empty(); }
    std::uint64_t Delivered() const { return delivered_; }

private:
    struct Pending {
        std::uintptr_t handle = 0;
        std::uint32_t source = 0;
        std::uint32_t code = 0;
        bool nullData = false;
        bool anySource = false;
        std::uint32_t dataSize = 0;
        qm::Guid interfaceGuid;
        std::vector<std::uint8_t> payload;
    };

    static bool Wants(const Registration& reg, std::uint32_t source, bool anySource);
    bool OnDeliveryThread() const;
    void Drop(std::uintptr_t handle);

    std::map<std::uintptr_t, Registration> handles_;
    std::uintptr_t nextHandle_ = 1;

    std::deque<Pending> queue_;
    std::uintptr_t delivering_ = 0;  // the handle whose callback runs, 0 for none
    std::uint64_t delivered_ = 0;
    std::thread::id deliveryThread_;
    std::condition_variable idle_;
};

}  // namespace qm::hosted
