// The simulated radio below the simulated hosted-network service: an adapter that can be
// present or not, with a random adapter id, virtual adapter id and access-point address, and
// the faults that tests arm against the service's API. Its access point comes up at once; the
// stations that join it are scripted from outside (SimWlanService::JoinPeer).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/hosted/call_hooks.h"
#include "platform/hosted/radio.h"
#include "platform/sim/wlan/sim_fault_plan.h"

class SimRadio final : public qm::hosted::Radio, public qm::hosted::CallHooks {
public:
    SimRadio(std::uint32_t seed, bool present);

    // Under the service's lock (from inside HostedNetworkService::Report).
    void SetPresent(bool present) { present_ = present; }

    qm::Guid DeviceId() const { return deviceId_; }
    SimFaultPlan& Faults() { return faults_; }
    SimFaultPlan& AllocationFaults() { return allocationFaults_; }

    // --- Radio ---
    bool Present() override { return present_; }
    std::uint32_t MaxPeers() const override { return 100; }
    qm::Guid InterfaceGuid() override { return adapterGuid_; }
    qm::hosted::RadioStatus Status() override;
    Win32Error Start(const qm::hosted::StoredSettings& settings,
                     std::vector<MacAddress>* peers) override;
    void Stop() override {}
    // The simulated access point has no list of its own: the service turns blocked stations
    // away when they join.
    Win32Error DenyStation(const MacAddress& /*mac*/) override { return ERROR_SUCCESS; }
    Win32Error AllowStation(const MacAddress& /*mac*/) override { return ERROR_SUCCESS; }
    // Nor an accept list or forwarding to hold: the service keeps to the access mode itself.
    bool HasAccessModes() const override { return true; }
    Win32Error SetAccessMode(AccessMode /*mode*/,
                             const std::vector<MacAddress>& /*allowed*/) override {
        return ERROR_SUCCESS;
    }
    Win32Error AdmitStation(const MacAddress& /*mac*/) override { return ERROR_SUCCESS; }
    Win32Error RevokeStation(const MacAddress& /*mac*/) override { return ERROR_SUCCESS; }
    void Wait(std::unique_lock<std::mutex>& lock) override { wake_.wait(lock); }
    void Wake() override { wake_.notify_one(); }
    void HandleEvents(qm::hosted::RadioEvents& events) override;

    // --- CallHooks ---
    Outcome OnCall(const char* function, int qualifier) override;
    bool AllocationFails() override;
    void ForeignFree(void* memory) override;

private:
    bool present_;
    qm::Guid adapterGuid_;
    qm::Guid deviceId_;
    MacAddress bssid_{};
    std::condition_variable wake_;
    SimFaultPlan faults_;
    SimFaultPlan allocationFaults_;
};
