/*
 * Plugs a SimRadio into the shared hosted-network service and adds the controls that tests use.
 * Station, adapter and radio changes go through Report, direct changes of stored settings through
 * EditSettings, and the observers read from Settings. Faults are armed in two plans held by the
 * radio, one for API calls and one for allocations.
 */
#include "platform/sim/wlan/sim_wlan_service.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace wlan;
using qm::hosted::StoredSettings;

// One SimRadio serves as both radio and hooks. The raw hooks pointer has to be taken before the
// move, which leaves `radio` null.
qm::hosted::HostedNetworkService::Parts PartsOf(const SimWlanService::Options& options,
                                                std::unique_ptr<SimRadio> radio) {
    StoredSettings initial;
    initial.modeAllowed = options.modeAllowed;
    qm::hosted::HostedNetworkService::Parts parts;
    parts.hooks = radio.get();
    parts.radio = std::move(radio);
    parts.store = std::make_unique<qm::hosted::MemorySettingsStore>(std::move(initial));
    return parts;
}

}  // namespace

SimWlanService::SimWlanService() : SimWlanService(Options{}) {}

SimWlanService::SimWlanService(Options options)
    : SimWlanService(options, std::make_unique<SimRadio>(options.seed, options.available)) {}

// The cast holds because this constructor accepts nothing but a SimRadio. The base must be built
// first, since it takes over the radio that radio_ refers to.
SimWlanService::SimWlanService(Options options, std::unique_ptr<SimRadio> radio)
    : HostedNetworkService(PartsOf(options, std::move(radio)), {options.hostName, options.seed}),
      radio_(static_cast<SimRadio&>(PluggedRadio())) {}

SimWlanService::~SimWlanService() = default;

// The result comes back through a captured local, so this relies on Report running the callback
// before it returns.
bool SimWlanService::JoinPeer(const MacAddress& mac) {
    bool joined = false;
    Report([&](qm::hosted::RadioEvents& events) { joined = events.PeerJoined(mac); });
    return joined;
}

bool SimWlanService::LeavePeer(const MacAddress& mac, WLAN_HOSTED_NETWORK_REASON reason) {
    bool left = false;
    Report([&](qm::hosted::RadioEvents& events) { left = events.PeerLeft(mac, reason); });
    return left;
}

void SimWlanService::SetAvailable(bool available) {
    Report([&](qm::hosted::RadioEvents& events) {
        // Presence changes before the event is raised and within the same Report, so handling of
        // the event already sees the new state.
        radio_.SetPresent(available);
        events.AdapterChanged(available ? wlan_hosted_network_reason_interface_available
                                        : wlan_hosted_network_reason_interface_unavailable);
    });
}

void SimWlanService::SetModeAllowed(bool allowed) {
    // The qualified name matters: unqualified, this would call itself without end.
    HostedNetworkService::SetModeAllowed(allowed);  // kept in memory: cannot fail
}

void SimWlanService::ReportRadioState(bool softwareOn, bool hardwareOn) {
    Report(
        [&](qm::hosted::RadioEvents& events) { events.RadioStateChanged(softwareOn, hardwareOn); });
}

void SimWlanService::StoreConnectionSettings(std::string_view ssidBytes, std::uint32_t maxPeers) {
    EditSettings(
        [&](StoredSettings& s) {
            // Cut by bytes, which keeps the later copy into the fixed ucSSID array within bounds.
            // A 40-byte name keeps its first 32 bytes, even if that splits a multi-byte character.
            s.ssid = std::string(ssidBytes.substr(0, DOT11_SSID_MAX_LENGTH));
            s.maxPeers = maxPeers;
        },
        true);
}

// The secondary key and the allowed mode are left as they are.
void SimWlanService::ForgetConnectionSettings() {
    EditSettings([](StoredSettings& s) {
        s.configured = false;
        s.ssid.clear();
        s.maxPeers = 0;
        s.primaryKey.clear();
    });
}

void SimWlanService::StoreSecondaryKey(StoredKey key) {
    // With present = false a default key is stored, so whatever else the passed key contained is
    // dropped.
    EditSettings(
        [&](StoredSettings& s) { s.secondaryKey = key.present ? std::move(key) : StoredKey{}; });
}

bool SimWlanService::Configured() const {
    return Settings().configured;
}

WLAN_HOSTED_NETWORK_CONNECTION_SETTINGS SimWlanService::ConnectionSettings() const {
    // Read once, so that the length, the bytes and the peer limit come from the same state.
    const StoredSettings stored = Settings();
    WLAN_HOSTED_NETWORK_CONNECTION_SETTINGS settings{};
    settings.hostedNetworkSSID.uSSIDLength = static_cast<std::uint32_t>(stored.ssid.size());
    // Copies by length, as an SSID may contain zero bytes and has no terminator. The stored name
    // must fit ucSSID.
    std::memcpy(settings.hostedNetworkSSID.ucSSID, stored.ssid.data(), stored.ssid.size());
    settings.dwMaxNumberOfPeers = stored.maxPeers;
    return settings;
}

SimWlanService::StoredKey SimWlanService::SecondaryKey() const {
    return Settings().secondaryKey;
}

bool SimWlanService::ModeAllowed() const {
    return Settings().modeAllowed;
}

qm::Guid SimWlanService::DeviceId() const {
    return radio_.DeviceId();
}

// --- faults ---------------------------------------------------------------------------------

void SimWlanService::FailNth(std::string_view function, int nth, Win32Error code) {
    // The qualifier stays at -1, so every call of the function counts towards nth. nth starts at
    // 1, because a fault fires when its countdown reaches exactly 0.
    SimFaultPlan::Fault fault;
    fault.function = std::string(function);
    fault.remaining = nth;
    fault.action = SimFaultPlan::Action::Fail;
    fault.code = code;
    radio_.Faults().Arm(std::move(fault));
}

void SimWlanService::TruncateReply(WLAN_HOSTED_NETWORK_OPCODE opCode, std::uint32_t size, int nth) {
    SimFaultPlan::Fault fault;
    fault.function = "HostedNetworkQueryProperty";
    // Only queries of this opcode count: with nth = 2, queries of other properties in between do
    // not bring the fault closer.
    fault.qualifier = opCode;
    fault.remaining = nth;
    fault.action = SimFaultPlan::Action::Truncate;
    fault.size = size;
    radio_.Faults().Arm(std::move(fault));
}

void SimWlanService::DropReply(WLAN_HOSTED_NETWORK_OPCODE opCode, int nth) {
    SimFaultPlan::Fault fault;
    fault.function = "HostedNetworkQueryProperty";
    fault.qualifier = opCode;
    fault.remaining = nth;
    fault.action = SimFaultPlan::Action::Drop;
    radio_.Faults().Arm(std::move(fault));
}

void SimWlanService::FailAllocation(int nth) {
    SimFaultPlan::Fault fault;
    // Must be the same string that SimRadio::AllocationFails passes. The action and code keep
    // their defaults, since that method looks only at whether a fault fired.
    fault.function = "allocation";
    fault.remaining = nth;
    radio_.AllocationFaults().Arm(std::move(fault));
}

int SimWlanService::FaultsFired() const {
    // Each plan takes its own lock, so the sum is not a single snapshot while calls are running.
    return radio_.Faults().Fired() + radio_.AllocationFaults().Fired();
}

std::vector<std::string> SimWlanService::UnfiredFaults() const {
    std::vector<std::string> names = radio_.Faults().Unfired();
    // Unfired returns a fresh vector that lives until the loop ends, so its strings can be moved
    // from.
    for (std::string& name : radio_.AllocationFaults().Unfired()) {
        names.push_back(std::move(name));
    }
    return names;
}

// Discards unfired faults and resets the fired totals; call counts survive until ClearCallCounts.
void SimWlanService::ClearFaults() {
    radio_.Faults().Clear();
    radio_.AllocationFaults().Clear();
}

int SimWlanService::CallCount(std::string_view function) const {
    // Allocations are not included, as they are counted in the other plan.
    return radio_.Faults().CallCount(function);
}

void SimWlanService::ClearCallCounts() {
    radio_.Faults().ClearCallCounts();
}
