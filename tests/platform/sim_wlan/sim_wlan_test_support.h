// A client of the simulated service: one handle, and every notification it receives copied
// with its exact size.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "platform/sim/wlan/sim_wlan_service.h"

// Owns its copy of the payload, so a test can look at it long after the callback has returned.
struct ReceivedNotification {
    std::uint32_t source = 0;
    std::uint32_t code = 0;
    std::uint32_t size = 0;
    // Tells a notification without a data pointer from one whose data is merely empty.
    bool nullData = false;
    std::vector<std::uint8_t> bytes;

    // Reads the payload as a T. A size mismatch is recorded as a test failure, but the copy is
    // limited to the smaller size, so a short payload leaves the rest of the value zeroed and a
    // long one cannot overrun it.
    template <typename T>
    T As() const {
        T value{};
        EXPECT_EQ(bytes.size(), sizeof(T));
        std::memcpy(&value, bytes.data(), std::min(bytes.size(), sizeof(T)));
        return value;
    }
};

// Registers its own address as the callback context, so it can be neither copied nor moved. The
// lock guards the list that the callback fills and the test reads.
class SimClient {
public:
    explicit SimClient(SimWlanService& service, bool registerForNotifications = true)
        : service_(service) {
        std::uint32_t version = 0;
        EXPECT_EQ(service_.OpenHandle(2, &version, &handle), ERROR_SUCCESS);
        EXPECT_EQ(version, 2u);
        if (registerForNotifications) {
            EXPECT_EQ(service_.RegisterNotification(handle, WLAN_NOTIFICATION_SOURCE_HNWK, true,
                                                    &SimClient::Callback, this),
                      ERROR_SUCCESS);
        }
    }
    ~SimClient() {
        // The handle stays null if opening failed, and then there is nothing to close.
        if (handle != nullptr) {
            service_.CloseHandle(handle);
        }
    }
    SimClient(const SimClient&) = delete;
    SimClient& operator=(const SimClient&) = delete;

    std::vector<ReceivedNotification> Received() {
        // Waits before taking the lock: a callback still being delivered needs that lock, and
        // holding it here would block the delivery being waited for.
        service_.WaitIdle();
        std::lock_guard<std::mutex> guard(lock_);
        return received_;
    }
    void Forget() {
        service_.WaitIdle();
        std::lock_guard<std::mutex> guard(lock_);
        received_.clear();
    }

    wlan::HANDLE handle = nullptr;

private:
    static void Callback(wlan::WLAN_NOTIFICATION_DATA* data, void* context) {
        auto* self = static_cast<SimClient*>(context);
        ReceivedNotification n;
        n.source = data->NotificationSource;
        n.code = data->NotificationCode;
        n.size = data->dwDataSize;
        n.nullData = data->pData == nullptr;
        if (data->pData != nullptr) {
            const auto* bytes = static_cast<const std::uint8_t*>(data->pData);
            n.bytes.assign(bytes, bytes + data->dwDataSize);
        }
        std::lock_guard<std::mutex> guard(self->lock_);
        self->received_.push_back(std::move(n));
    }

    SimWlanService& service_;
    std::mutex lock_;
    std::vector<ReceivedNotification> received_;
};

inline MacAddress TestMac(std::uint8_t last) {
    return {0x02, 0x11, 0x22, 0x33, 0x44, last};
}

inline SimWlanService::Options SeededOptions() {
    SimWlanService::Options options;
    options.seed = 7;
    return options;
}
