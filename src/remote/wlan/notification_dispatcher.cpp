#include "remote/wlan/notification_dispatcher.h"

namespace qm::remote {

namespace {

std::uintptr_t Id(wlan::HANDLE handle) {
    return reinterpret_cast<std::uintptr_t>(handle);
}

}  // namespace

NotificationDispatcher::NotificationDispatcher() : thread_([this] { Run(); }) {}

NotificationDispatcher::~NotificationDispatcher() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    thread_.join();
}

wlan::HANDLE NotificationDispatcher::Open() {
    std::lock_guard<std::mutex> guard(lock_);
    const std::uintptr_t id = nextHandle_++;
    handles_.emplace(id, Registration{});
    return reinterpret_cast<wlan::HANDLE>(id);
}

bool NotificationDispatcher::Known(wlan::HANDLE handle) const {
    std::lock_guard<std::mutex> guard(lock_);
    return handles_.count(Id(handle)) != 0;
}

bool NotificationDispatcher::Close(wlan::HANDLE handle) {
    Lock lock(lock_);
    const std::uintptr_t id = Id(handle);
    if (handles_.erase(id) == 0) {
        return false;
    }
    Forget(lock, id);
    return true;
}

Win32Error NotificationDispatcher::Register(wlan::HANDLE handle, std::uint32_t source,
                                            wlan::WLAN_NOTIFICATION_CALLBACK callback,
                                            void* context) {
    Lock lock(lock_);
    auto it = handles_.find(Id(handle));
    if (it == handles_.end()) {
        return ERROR_INVALID_HANDLE;
    }
    if (source == WLAN_NOTIFICATION_SOURCE_NONE) {
        it->second = Registration{};
        Forget(lock, Id(handle));
        return ERROR_SUCCESS;
    }
    if (callback == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    it->second = Registration{source, callback, context};
    return ERROR_SUCCESS;
}

void NotificationDispatcher::Forget(Lock& lock, std::uintptr_t id) {
    std::erase_if(queue_, [id](const Pending& p) { return p.handle == id; });
    if (std::this_thread::get_id() != thread_.get_id()) {
        idle_.wait(lock, [&] { return delivering_ != id; });
    }
}

void NotificationDispatcher::Queue(std::uint32_t code, const void* payload, std::uint32_t size,
                                   const qm::Guid& interfaceGuid) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (stopping_) {
            return;
        }
        const auto* bytes = static_cast<const std::uint8_t*>(payload);
        for (const auto& [id, registration] : handles_) {
            if (registration.callback == nullptr ||
                (registration.source & WLAN_NOTIFICATION_SOURCE_HNWK) == 0) {
                continue;
            }
            queue_.push_back(Pending{id, code, interfaceGuid, {bytes, bytes + size}});
        }
    }
    wake_.notify_all();
}

void NotificationDispatcher::WaitIdle() {
    Lock lock(lock_);
    if (std::this_thread::get_id() == thread_.get_id()) {
        return;
    }
    idle_.wait(lock, [&] { return stopping_ || (queue_.empty() && delivering_ == 0); });
}

void NotificationDispatcher::Run() {
    Lock lock(lock_);
    for (;;) {
        idle_.notify_all();
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) {
            idle_.notify_all();
            return;
        }
        Pending pending = std::move(queue_.front());
        queue_.pop_front();
        auto it = handles_.find(pending.handle);
        if (it == handles_.end() || it->second.callback == nullptr) {
            continue;
        }
        const wlan::WLAN_NOTIFICATION_CALLBACK callback = it->second.callback;
        void* const context = it->second.context;
        delivering_ = pending.handle;
        lock.unlock();
        wlan::WLAN_NOTIFICATION_DATA data{};
        data.NotificationSource = WLAN_NOTIFICATION_SOURCE_HNWK;
        data.NotificationCode = pending.code;
        data.InterfaceGuid = pending.interfaceGuid;
        data.dwDataSize = static_cast<std::uint32_t>(pending.payload.size());
        data.pData = pending.payload.data();
        callback(&data, context);
        lock.lock();
        delivering_ = 0;
        idle_.notify_all();
    }
}

}  // namespace qm::remote
