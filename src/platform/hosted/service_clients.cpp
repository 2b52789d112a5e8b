/*
 * Keeps a table of open handles and one queue of pending notifications, both guarded by the
 * caller's lock. Queue copies a notification once per interested handle, and DeliverQueued takes
 * the copies off the front and runs each callback with the lock released. Because the table can
 * change during a callback, delivering_ records whose callback runs, and idle_ wakes the waiters
 * when that or the queue changes.
 */
#include "platform/hosted/service_clients.h"

#include <numeric>

namespace qm::hosted {

namespace {

std::uintptr_t HandleId(wlan::HANDLE handle) {
    return reinterpret_cast<std::uintptr_t>(handle);
}

}  // namespace

wlan::HANDLE ServiceClients::Open() {
    // Ids count up from 1 and are not reused after Remove, so 0 stays free to mean "no callback
    // running" in delivering_.
    const std::uintptr_t id = nextHandle_++;
    handles_.emplace(id, Registration{});
    return reinterpret_cast<wlan::HANDLE>(id);
}

bool ServiceClients::Remove(wlan::HANDLE handle, int* uses) {
    const std::uintptr_t id = HandleId(handle);
    auto it = handles_.find(id);
    if (it == handles_.end()) {
        return false;
    }
    if (uses != nullptr) {
        *uses = it->second.useCount;
    }
    handles_.erase(it);
    // Only queued entries go here; a callback already running for the handle continues, and
    // WaitForCallbacks is what waits for it.
    Drop(id);
    return true;
}

Registration* ServiceClients::Find(wlan::HANDLE handle) {
    auto it = handles_.find(HandleId(handle));
    return it == handles_.end() ? nullptr : &it->second;
}

const Registration* ServiceClients::Find(wlan::HANDLE handle) const {
    auto it = handles_.find(HandleId(handle));
    return it == handles_.end() ? nullptr : &it->second;
}

int ServiceClients::Count() const {
    return static_cast<int>(handles_.size());
}

int ServiceClients::Users() const {
    return std::accumulate(handles_.begin(), handles_.end(), 0,
                           [](int sum, const auto& entry) { return sum + entry.second.useCount; });
}

// Handles and their registrations stay; only the counts return to zero, so Users() then gives 0.
void ServiceClients::EndAllUses() {
    for (auto& entry : handles_) {
        entry.second.useCount = 0;
    }
}

Win32Error ServiceClients::Register(Lock& lock, wlan::HANDLE handle, std::uint32_t source,
                                    wlan::WLAN_NOTIFICATION_CALLBACK callback, void* context) {
    Registration* reg = Find(handle);
    if (reg == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    if (source == WLAN_NOTIFICATION_SOURCE_NONE) {
        // The registration is cleared before the wait, which releases the lock, so nothing new can
        // be queued for this handle meanwhile.
        reg->source = WLAN_NOTIFICATION_SOURCE_NONE;
        reg->callback = nullptr;
        reg->context = nullptr;
        Drop(HandleId(handle));
        WaitForCallbacks(lock, handle);
        return ERROR_SUCCESS;
    }
    if (callback == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    // A second registration replaces the source mask, callback and context instead of adding to
    // them.
    reg->source = source;
    reg->callback = callback;
    reg->context = context;
    return ERROR_SUCCESS;
}

bool ServiceClients::Wants(const Registration& reg, std::uint32_t source, bool anySource) {
    // Sources are bit masks: a registration for 0x18 takes source 0x10 but not 0x40.
    return reg.callback != nullptr && (anySource || (reg.source & source) != 0);
}

bool ServiceClients::Queue(const Notification& n) {
    bool queued = false;
    for (const auto& [id, reg] : handles_) {
        if (!Wants(reg, n.source, n.anySource)) {
            continue;
        }
        Pending pending;
        pending.handle = id;
        pending.source = n.source;
        pending.code = n.code;
        pending.nullData = n.data == nullptr;
        pending.anySource = n.anySource;
        pending.dataSize = n.dataSize;
        pending.interfaceGuid = n.interfaceGuid;
        if (n.data != nullptr) {
            const auto* bytes = static_cast<const std::uint8_t*>(n.data);
            // The bytes are copied because delivery happens later, when the caller's data may be
            // gone.
            pending.payload.assign(bytes, bytes + n.dataSize);
        }
        queue_.push_back(std::move(pending));
        queued = true;
    }
    return queued;
}

void ServiceClients::DeliverQueued(Lock& lock) {
    deliveryThread_ = std::this_thread::get_id();
    while (!queue_.empty()) {
        Pending pending = std::move(queue_.front());
        queue_.pop_front();
        // The client may have unregistered or changed what it wants since this was queued.
        auto it = handles_.find(pending.handle);
        if (it == handles_.end() || !Wants(it->second, pending.source, pending.anySource)) {
            continue;
        }
        // Callback and context are copied out under the lock, since the handle may be removed, and
        // its entry erased, while the callback runs.
        const wlan::WLAN_NOTIFICATION_CALLBACK callback = it->second.callback;
        void* const context = it->second.context;
        wlan::WLAN_NOTIFICATION_DATA data{};
        data.NotificationSource = pending.source;
        data.NotificationCode = pending.code;
        data.InterfaceGuid = pending.interfaceGuid;
        data.dwDataSize = pending.dataSize;
        data.pData = pending.nullData ? nullptr : pending.payload.data();
        // Set before unlocking, so a thread that takes the lock next sees this callback as running
        // and waits for it.
        delivering_ = pending.handle;
        lock.unlock();
        callback(&data, context);
        lock.lock();
        delivering_ = 0;
        ++delivered_;
        idle_.notify_all();
    }
    // Skipped entries leave the loop body without a notify, so this one wakes WaitIdle when the
    // last entries were skipped.
    idle_.notify_all();
}

void ServiceClients::WaitIdle(Lock& lock) {
    if (OnDeliveryThread()) {
        return;
    }
    // Notifications queued during the wait prolong it, as the whole queue must be empty.
    idle_.wait(lock, [&] { return queue_.empty() && delivering_ == 0; });
}

void ServiceClients::DropQueued() {
    queue_.clear();
    idle_.notify_all();
}

bool ServiceClients::OnDeliveryThread() const {
    return std::this_thread::get_id() == deliveryThread_;
}

void ServiceClients::WaitForCallbacks(Lock& lock, wlan::HANDLE handle) {
    // Waiting here from inside a callback would deadlock, because delivering_ is reset only after
    // that callback returns.
    if (OnDeliveryThread()) {
        return;
    }
    const std::uintptr_t id = HandleId(handle);
    idle_.wait(lock, [&] { return delivering_ != id; });
}

void ServiceClients::Drop(std::uintptr_t handle) {
    std::erase_if(queue_, [handle](const Pending& p) { return p.handle == handle; });
    // Removing entries can empty the queue, which a thread in WaitIdle may be waiting for.
    idle_.notify_all();
}

}  // namespace qm::hosted
