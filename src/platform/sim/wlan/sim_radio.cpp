/*
 * Gives the simulated adapter its identity and translates armed faults into outcomes for the
 * service. The ids and address are drawn once, in the constructor, and stay fixed for the object's
 * life.
 */
#include "platform/sim/wlan/sim_radio.h"

#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

constexpr std::uint32_t kChannelFrequency = 2437000;  // channel 6, in kHz

// Random bits with the version 4 and variant fields of a UUID forced in: a Data3 draw of 0xABCD
// becomes 0x4BCD, and a first Data4 byte of 0xFF becomes 0xBF.
qm::Guid RandomGuid(std::mt19937& random) {
    qm::Guid guid;
    guid.Data1 = static_cast<std::uint32_t>(random());
    guid.Data2 = static_cast<std::uint16_t>(random());
    guid.Data3 = static_cast<std::uint16_t>((random() & 0x0FFF) | 0x4000);
    for (auto& b : guid.Data4) {
        b = static_cast<std::uint8_t>(random());
    }
    guid.Data4[0] = static_cast<std::uint8_t>((guid.Data4[0] & 0x3F) | 0x80);
    return guid;
}

}  // namespace

SimRadio::SimRadio(std::uint32_t seed, bool present) : present_(present) {
    // A nonzero seed reproduces the same identity, provided the order of the draws below is kept.
    std::mt19937 random(seed != 0 ? seed : std::random_device{}());
    adapterGuid_ = RandomGuid(random);
    deviceId_ = RandomGuid(random);
    for (auto& b : bssid_) {
        b = static_cast<std::uint8_t>(random());
    }
    // The mask also clears the multicast bit, so the address is a unicast one: 0xFF becomes 0xFE.
    bssid_[0] = static_cast<std::uint8_t>((bssid_[0] & 0xFC) | 0x02);  // locally administered
}

qm::hosted::RadioStatus SimRadio::Status() {
    return {deviceId_, bssid_, kChannelFrequency};
}

Win32Error SimRadio::Start(const qm::hosted::StoredSettings& /*settings*/,
                           std::vector<MacAddress>* /*peers*/) {
    return ERROR_SUCCESS;
}

void SimRadio::HandleEvents(qm::hosted::RadioEvents& /*events*/) {
    // Stations join and leave through the service's controls, not through the thread.
}

SimRadio::Outcome SimRadio::OnCall(const char* function, int qualifier) {
    const auto fault = faults_.OnCall(function, qualifier);
    if (!fault) {
        return {};
    }
    switch (fault->action) {
        case SimFaultPlan::Action::Truncate:
            return {Outcome::Kind::kTruncate, ERROR_SUCCESS, fault->size};
        case SimFaultPlan::Action::Drop:
            return {Outcome::Kind::kDrop, ERROR_SUCCESS, 0};
        default:
            return {Outcome::Kind::kFail, fault->code, 0};
    }
}

// Uses a plan of its own, so allocations do not show up in the call counts of the API functions.
bool SimRadio::AllocationFails() {
    return allocationFaults_.OnCall("allocation").has_value();
}

void SimRadio::ForeignFree(void* /*memory*/) {
    std::fputs("SimWlanService::FreeMemory: buffer not from this service or freed twice\n", stderr);
    std::abort();
}
