// A minimal service around ServiceClients: one lock, one delivery thread that sleeps until
// something is queued, and a recorder of what each client receives.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/hosted/service_clients.h"

namespace qm::hosted::testing {

struct Received {
    std::uint32_t source = 0;
    std::uint32_t code = 0;
    std::uint32_t size = 0;
    // Kept apart from size because a notification can state a size and still carry no data; size
    // then keeps the stated number while bytes stays empty.
    bool nullData = false;
    std::vector<std::uint8_t> bytes;
    qm::Guid interfaceGuid{};
};

// Copies every notification delivered to it.
class Recorder {
public:
    // The bytes are copied out during the call, so a test can look at them after the callback has
    // returned. The recorder's lock is taken only for the final append, and context must point to
    // a live Recorder for as long as the registration lasts.
    static void Callback(wlan::WLAN_NOTIFICATION_DATA* data, void* context) {
        auto* self = static_cast<Recorder*>(context);
        Received r;
        r.source = data->NotificationSource;
        r.code = data->NotificationCode;
        r.size = data->dwDataSize;
        r.nullData = data->pData == nullptr;
        r.interfaceGuid = data->InterfaceGuid;
        if (data->pData != nullptr) {
            const auto* bytes = static_cast<const std::uint8_t*>(data->pData);
            r.bytes.assign(bytes, bytes + data->dwDataSize);
        }
        std::lock_guard<std::mutex> guard(self->lock_);
        self->received_.push_back(std::move(r));
    }
    void Clear() {
        std::lock_guard<std::mutex> guard(lock_);
        received_.clear();
    }
    // Returns a copy, so a test can walk through it while more notifications are being appended.
    std::vector<Received> Got() const {
        std::lock_guard<std::mutex> guard(lock_);
        return received_;
    }

private:
    mutable std::mutex lock_;
    std::vector<Received> received_;
};

class Dispatcher {
public:
    using Lock = std::unique_lock<std::mutex>;

    Dispatcher() : thread_([this] { Loop(); }) {}
    // Stopping and dropping the queue happen under the lock, so the loop cannot miss them between
    // its check and its wait. The join comes after the lock is released, since the thread needs
    // that lock to leave its wait.
    ~Dispatcher() {
        {
            std::lock_guard<std::mutex> guard(lock);
            stopping_ = true;
            clients.DropQueued();
        }
        wake_.notify_all();
        thread_.join();
    }
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    wlan::HANDLE Open() {
        std::lock_guard<std::mutex> guard(lock);
        return clients.Open();
    }
    Win32Error Register(wlan::HANDLE handle, std::uint32_t source,
                        wlan::WLAN_NOTIFICATION_CALLBACK callback, void* context) {
        Lock held(lock);
        return clients.Register(held, handle, source, callback, context);
    }
    bool Close(wlan::HANDLE handle) {
        Lock held(lock);
        if (!clients.Remove(handle)) {
            return false;
        }
        clients.WaitForCallbacks(held, handle);
        return true;
    }
    // Queues with the lock held by the caller (see QueueHeld) or taken here.
    bool Queue(const Notification& n) {
        std::lock_guard<std::mutex> guard(lock);
        return QueueHeld(n);
    }
    // The caller must hold lock. The thread is woken only when something was really queued.
    bool QueueHeld(const Notification& n) {
        const bool queued = clients.Queue(n);
        if (queued) {
            wake_.notify_one();
        }
        return queued;
    }
    void WaitIdle() {
        Lock held(lock);
        clients.WaitIdle(held);
    }

    std::mutex lock;
    ServiceClients clients;

private:
    // Delivers first and waits last, so that anything queued before the thread started still goes
    // out. A spurious wakeup only costs one more round.
    void Loop() {
        Lock held(lock);
        for (;;) {
            clients.DeliverQueued(held);
            if (stopping_) {
                return;
            }
            wake_.wait(held);
        }
    }

    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;  // last: starts once everything above exists
};

}  // namespace qm::hosted::testing
