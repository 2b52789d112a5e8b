// A WLAN API that forwards to the simulated service and lets a test act in the middle of a
// call or as a notification reaches the registered callback.
#pragma once

#include <functional>

#include "platform/sim/wlan/sim_wlan_service.h"
#include "platform/wlan_api.h"

// Forwards to the simulation; lets a test act in the middle of one call, and tells when the
// service's thread enters the registered callback (before the callback takes any lock).
class HookedWlanApi : public WlanApi {
public:
    explicit HookedWlanApi(SimWlanService& sim) : sim_(sim) {}
    std::function<void()> beforeQueryStatus;
    // Runs on the service's thread as each notification reaches the callback.
    std::function<void(const wlan::WLAN_NOTIFICATION_DATA&)> onNotification;

    Win32Error OpenHandle(std::uint32_t v, std::uint32_t* n, wlan::HANDLE* h) override {
        return sim_.OpenHandle(v, n, h);
    }
    Win32Error CloseHandle(wlan::HANDLE h) override { return sim_.CloseHandle(h); }
    Win32Error RegisterNotification(wlan::HANDLE h, std::uint32_t s, bool i,
                                    wlan::WLAN_NOTIFICATION_CALLBACK c, void* x) override {
        callback_ = c;
        context_ = x;
        return sim_.RegisterNotification(h, s, i, &HookedWlanApi::Forward, this);
    }
    Win32Error HostedNetworkInitSettings(wlan::HANDLE h) override {
        return sim_.HostedNetworkInitSettings(h);
    }
    Win32Error HostedNetworkQueryProperty(wlan::HANDLE h, wlan::WLAN_HOSTED_NETWORK_OPCODE o,
                                          std::uint32_t* s, void** d,
                                          wlan::WLAN_OPCODE_VALUE_TYPE* t) override {
        return sim_.HostedNetworkQueryProperty(h, o, s, d, t);
    }
    Win32Error HostedNetworkSetProperty(wlan::HANDLE h, wlan::WLAN_HOSTED_NETWORK_OPCODE o,
                                        std::uint32_t s, const void* d) override {
        return sim_.HostedNetworkSetProperty(h, o, s, d);
    }
    Win32Error HostedNetworkQueryStatus(wlan::HANDLE h,
                                        wlan::WLAN_HOSTED_NETWORK_STATUS** s) override {
        if (beforeQueryStatus) {
            beforeQueryStatus();
        }
        return sim_.HostedNetworkQueryStatus(h, s);
    }
    Win32Error HostedNetworkStartUsing(wlan::HANDLE h) override {
        return sim_.HostedNetworkStartUsing(h);
    }
    Win32Error HostedNetworkStopUsing(wlan::HANDLE h) override {
        return sim_.HostedNetworkStopUsing(h);
    }
    Win32Error HostedNetworkForceStart(wlan::HANDLE h) override {
        return sim_.HostedNetworkForceStart(h);
    }
    Win32Error HostedNetworkForceStop(wlan::HANDLE h) override {
        return sim_.HostedNetworkForceStop(h);
    }
    Win32Error HostedNetworkQuerySecondaryKey(wlan::HANDLE h, std::uint32_t* l, std::uint8_t** d,
                                              bool* p, bool* s) override {
        return sim_.HostedNetworkQuerySecondaryKey(h, l, d, p, s);
    }
    Win32Error HostedNetworkSetSecondaryKey(wlan::HANDLE h, std::uint32_t l, const std::uint8_t* d,
                                            bool p, bool s) override {
        return sim_.HostedNetworkSetSecondaryKey(h, l, d, p, s);
    }
    void* AllocateMemory(std::uint32_t size) override { return sim_.AllocateMemory(size); }
    void FreeMemory(void* memory) override { sim_.FreeMemory(memory); }
    Win32Error LastError() override { return sim_.LastError(); }

private:
    static void Forward(wlan::WLAN_NOTIFICATION_DATA* data, void* context) {
        auto* self = static_cast<HookedWlanApi*>(context);
        if (self->onNotification && data != nullptr) {
            self->onNotification(*data);
        }
        self->callback_(data, self->context_);
    }

    SimWlanService& sim_;
    wlan::WLAN_NOTIFICATION_CALLBACK callback_ = nullptr;
    void* context_ = nullptr;
};
