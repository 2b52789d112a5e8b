// A radio and a settings store for testing the hosted-network service on its own: the radio
// records what the service asks of it, can be told to refuse a start or to report stations
// already there, and runs events on the service's thread; the store can refuse to load or to
// save.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/hosted/radio.h"
#include "platform/hosted/stored_settings.h"

namespace qm::hosted::testing {

class FakeRadio final : public Radio {
public:
    // --- Set by the test (under the service's lock where the service reads them) ---
    bool present = true;
    std::uint32_t maxPeers = 100;
    Win32Error startResult = ERROR_SUCCESS;
    std::vector<MacAddress> peersAtStart;
    qm::Guid interfaceGuid{0xAAAA0001, 1, 2, {3}};
    RadioStatus status{{0xBBBB0002, 4, 5, {6}}, {0x02, 0, 0, 0, 0, 0x42}, 5180000};

    // --- Seen by the test ---
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    // Whether the access point runs; shared, so that a test can look after the service (and
    // with it the radio) is gone.
    std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(false);
    StoredSettings startedWith;  // read once the service is idle
    // Stations the running access point keeps out (under the service's lock).
    std::vector<MacAddress> denied;
    Win32Error denyResult = ERROR_SUCCESS;
    // The access modes (under the service's lock): whether it has them, the running access
    // point's mode and allowed list, the stations revoked in order, and what the calls answer.
    bool accessModes = true;
    AccessMode mode = AccessMode::kOpen;
    std::vector<MacAddress> admitted;
    std::vector<MacAddress> revoked;
    Win32Error accessResult = ERROR_SUCCESS;

    // Runs `event` on the service's thread, as a radio reports what it reads there.
    void Post(std::function<void(RadioEvents&)> event) {
        {
            std::lock_guard<std::mutex> guard(postLock_);
            posted_.push_back(std::move(event));
        }
        Wake();
    }
    // Returns once everything posted so far has run.
    void Drain() {
        std::unique_lock<std::mutex> lock(postLock_);
        handled_.wait(lock, [this] { return posted_.empty() && !handling_; });
    }

    bool Present() override { return present; }
    std::uint32_t MaxPeers() const override { return maxPeers; }
    qm::Guid InterfaceGuid() override { return interfaceGuid; }
    RadioStatus Status() override { return status; }
    Win32Error Start(const StoredSettings& settings, std::vector<MacAddress>* peers) override {
        ++starts;
        if (startResult != ERROR_SUCCESS) {
            return startResult;
        }
        startedWith = settings;
        denied = settings.blocked;
        mode = settings.accessMode;
        admitted = settings.allowed;
        *peers = peersAtStart;
        *running = true;
        return ERROR_SUCCESS;
    }
    Win32Error DenyStation(const MacAddress& mac) override {
        if (denyResult != ERROR_SUCCESS) {
            return denyResult;
        }
        if (std::find(denied.begin(), denied.end(), mac) == denied.end()) {
            denied.push_back(mac);
        }
        return ERROR_SUCCESS;
    }
    Win32Error AllowStation(const MacAddress& mac) override {
        if (denyResult != ERROR_SUCCESS) {
            return denyResult;
        }
        denied.erase(std::remove(denied.begin(), denied.end(), mac), denied.end());
        return ERROR_SUCCESS;
    }
    bool HasAccessModes() const override { return accessModes; }
    Win32Error SetAccessMode(AccessMode m, const std::vector<MacAddress>& allowed) override {
        if (accessResult != ERROR_SUCCESS) {
            return accessResult;
        }
        mode = m;
        admitted = allowed;
        return ERROR_SUCCESS;
    }
    Win32Error AdmitStation(const MacAddress& mac) override {
        if (accessResult != ERROR_SUCCESS) {
            return accessResult;
        }
        if (std::find(admitted.begin(), admitted.end(), mac) == admitted.end()) {
            admitted.push_back(mac);
        }
        return ERROR_SUCCESS;
    }
    Win32Error RevokeStation(const MacAddress& mac) override {
        if (accessResult != ERROR_SUCCESS) {
            return accessResult;
        }
        admitted.erase(std::remove(admitted.begin(), admitted.end(), mac), admitted.end());
        revoked.push_back(mac);
        return ERROR_SUCCESS;
    }
    void Stop() override {
        denied.clear();
        mode = AccessMode::kOpen;
        admitted.clear();
        if (running->exchange(false)) {
            ++stops;
        }
    }
    // Like an event file descriptor: a Wake is never lost, whether or not the thread waits.
    void Wait(std::unique_lock<std::mutex>& lock) override {
        lock.unlock();
        {
            std::unique_lock<std::mutex> post(postLock_);
            wake_.wait(post, [this] { return woken_ || !posted_.empty(); });
            woken_ = false;
        }
        lock.lock();
    }
    void Wake() override {
        {
            std::lock_guard<std::mutex> guard(postLock_);
            woken_ = true;
        }
        wake_.notify_all();
    }
    void HandleEvents(RadioEvents& events) override {
        std::vector<std::function<void(RadioEvents&)>> now;
        {
            std::lock_guard<std::mutex> guard(postLock_);
            now.swap(posted_);
            handling_ = true;
        }
        for (auto& event : now) {
            event(events);
        }
        std::lock_guard<std::mutex> guard(postLock_);
        handling_ = false;
        handled_.notify_all();
    }

private:
    std::condition_variable wake_;
    std::condition_variable handled_;
    std::mutex postLock_;
    std::vector<std::function<void(RadioEvents&)>> posted_;
    bool handling_ = false;
    bool woken_ = false;
};

class FakeStore final : public SettingsStore {
public:
    explicit FakeStore(StoredSettings initial = {}, Win32Error loadResult = ERROR_SUCCESS)
        : saved(std::move(initial)), loadResult_(loadResult) {}

    Win32Error Load(StoredSettings* settings) override {
        if (loadResult_ == ERROR_SUCCESS) {
            *settings = saved;
        }
        return loadResult_;
    }
    Win32Error Save(const StoredSettings& settings) override {
        ++saves;
        if (saveResult != ERROR_SUCCESS) {
            return saveResult;
        }
        saved = settings;
        return ERROR_SUCCESS;
    }

    // Under the service's lock, or while no call runs.
    StoredSettings saved;
    Win32Error saveResult = ERROR_SUCCESS;
    int saves = 0;

private:
    Win32Error loadResult_;
};

}  // namespace qm::hosted::testing
