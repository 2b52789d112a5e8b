#include "platform/sim/wlan/sim_wlan_service.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/hosted/key_rules.h"

namespace {

using namespace wlan;

constexpr std::uint32_t kMaxPeersLimit = 100;
constexpr std::uint32_t kChannelFrequency = 2437000;  // channel 6, in kHz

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

SimWlanService::SimWlanService() : SimWlanService(Options{}) {}

SimWlanService::SimWlanService(Options options)
    : options_(std::move(options)),
      random_(options_.seed != 0 ? options_.seed : std::random_device{}()),
      available_(options_.available),
      modeAllowed_(options_.modeAllowed) {
    adapterGuid_ = RandomGuid(random_);
    deviceId_ = RandomGuid(random_);
    for (auto& b : bssid_) {
        b = static_cast<std::uint8_t>(random_());
    }
    bssid_[0] = static_cast<std::uint8_t>((bssid_[0] & 0xFC) | 0x02);  // locally administered
    state_ = EnabledStateLocked();
    thread_ = std::thread([this] { NotificationThread(); });
}

SimWlanService::~SimWlanService() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
        clients_.DropQueued();
    }
    queued_.notify_all();
    thread_.join();
}

// --- helpers --------------------------------------------------------------------------------

void* SimWlanService::AllocateLocked(std::size_t size) {
    if (allocationFaults_.OnCall("allocation")) {
        return nullptr;
    }
    return memory_.Allocate(size);
}

void* SimWlanService::CopyLocked(const void* data, std::size_t size) {
    if (allocationFaults_.OnCall("allocation")) {
        return nullptr;
    }
    return memory_.Copy(data, size);
}

WLAN_HOSTED_NETWORK_STATE SimWlanService::EnabledStateLocked() const {
    return available_ && modeAllowed_ ? wlan_hosted_network_idle : wlan_hosted_network_unavailable;
}

void SimWlanService::RecomputeLocked(WLAN_HOSTED_NETWORK_REASON reason) {
    WLAN_HOSTED_NETWORK_STATE target = EnabledStateLocked();
    if (target == wlan_hosted_network_idle && configured_) {
        if (forceStarted_ || clients_.Users() > 0) {
            target = wlan_hosted_network_active;
        }
    }
    MoveToLocked(target, reason);
}

void SimWlanService::MoveToLocked(WLAN_HOSTED_NETWORK_STATE newState,
                                  WLAN_HOSTED_NETWORK_REASON reason) {
    if (newState == state_) {
        return;
    }
    if (state_ == wlan_hosted_network_active) {
        // Leaving the active state ends every use and drops every client.
        peers_.clear();
        forceStarted_ = false;
        clients_.EndAllUses();
    }
    const WLAN_HOSTED_NETWORK_STATE_CHANGE change{state_, newState, reason};
    state_ = newState;
    QueueLocked(
        {WLAN_NOTIFICATION_SOURCE_HNWK, wlan_hosted_network_state_change, &change, sizeof change});
}

void SimWlanService::QueueLocked(const qm::hosted::Notification& notification) {
    if (clients_.Queue(notification)) {
        queued_.notify_one();
    }
}

void SimWlanService::MakeDefaultSettingsLocked() {
    std::string ssid = options_.hostName;
    ssid += '_';
    std::uniform_int_distribution<int> digit(0, 9);
    for (int i = 0; i < 4; ++i) {
        ssid += static_cast<char>('0' + digit(random_));
    }
    if (ssid.size() > DOT11_SSID_MAX_LENGTH) {
        ssid.erase(0, ssid.size() - DOT11_SSID_MAX_LENGTH);
    }
    settings_ = {};
    settings_.hostedNetworkSSID.uSSIDLength = static_cast<std::uint32_t>(ssid.size());
    std::memcpy(settings_.hostedNetworkSSID.ucSSID, ssid.data(), ssid.size());
    settings_.dwMaxNumberOfPeers = kMaxPeersLimit;
    static constexpr char kAlphabet[] = "abcdefghijkmnpqrstuvwxyz23456789";
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
    primaryKey_.clear();
    for (int i = 0; i < 16; ++i) {
        primaryKey_.push_back(static_cast<std::uint8_t>(kAlphabet[pick(random_)]));
    }
    configured_ = true;
}

void SimWlanService::NotificationThread() {
    Lock lock(lock_);
    for (;;) {
        clients_.DeliverQueued(lock, [this] { return adapterGuid_; });
        if (stopping_) {
            return;
        }
        queued_.wait(lock);
    }
}

// --- WlanApi --------------------------------------------------------------------------------

Win32Error SimWlanService::OpenHandle(std::uint32_t clientVersion, std::uint32_t* negotiatedVersion,
                                      HANDLE* clientHandle) {
    if (auto fault = faults_.OnCall("OpenHandle")) {
        return fault->code;
    }
    if (negotiatedVersion == nullptr || clientHandle == nullptr ||
        (clientVersion != 1 && clientVersion != 2)) {
        return ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> guard(lock_);
    *negotiatedVersion = clientVersion;
    *clientHandle = clients_.Open();
    return ERROR_SUCCESS;
}

Win32Error SimWlanService::CloseHandle(HANDLE clientHandle) {
    if (auto fault = faults_.OnCall("CloseHandle")) {
        return fault->code;
    }
    Lock lock(lock_);
    if (!clients_.Remove(clientHandle)) {
        return ERROR_INVALID_HANDLE;
    }
    RecomputeLocked(wlan_hosted_network_reason_client_abort);
    clients_.WaitForCallbacks(lock, clientHandle);
    return ERROR_SUCCESS;
}

Win32Error SimWlanService::RegisterNotification(HANDLE clientHandle, std::uint32_t source,
                                                bool /*ignoreDuplicate*/,
                                                WLAN_NOTIFICATION_CALLBACK callback,
                                                void* context) {
    if (auto fault = faults_.OnCall("RegisterNotification")) {
        return fault->code;
    }
    Lock lock(lock_);
    return clients_.Register(lock, clientHandle, source, callback, context);
}

Win32Error SimWlanService::HostedNetworkInitSettings(HANDLE clientHandle) {
    if (auto fault = faults_.OnCall("HostedNetworkInitSettings")) {
        return fault->code;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (!KnownLocked(clientHandle)) {
        return ERROR_INVALID_HANDLE;
    }
    if (!configured_) {
        MakeDefaultSettingsLocked();
    }
    return ERROR_SUCCESS;
}

Win32Error SimWlanService::HostedNetworkQueryProperty(HANDLE clientHandle,
                                                      WLAN_HOSTED_NETWORK_OPCODE opCode,
                                                      std::uint32_t* dataSize, void** data,
                                                      WLAN_OPCODE_VALUE_TYPE* valueType) {
    const auto fault = faults_.OnCall("HostedNetworkQueryProperty", opCode);
    if (fault && fault->action == SimFaultPlan::Action::Fail) {
        return fault->code;
    }
    if (dataSize == nullptr || data == nullptr || valueType == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (!KnownLocked(clientHandle)) {
        return ERROR_INVALID_HANDLE;
    }
    std::vector<std::uint8_t> reply;
    WLAN_OPCODE_VALUE_TYPE type = wlan_opcode_value_type_set_by_user;
    switch (opCode) {
        case wlan_hosted_network_opcode_connection_settings: {
            if (!configured_) {
                return ERROR_BAD_CONFIGURATION;
            }
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(&settings_);
            reply.assign(bytes, bytes + sizeof settings_);
            break;
        }
        case wlan_hosted_network_opcode_security_settings: {
            const WLAN_HOSTED_NETWORK_SECURITY_SETTINGS security{DOT11_AUTH_ALGO_RSNA_PSK,
                                                                 DOT11_CIPHER_ALGO_CCMP};
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(&security);
            reply.assign(bytes, bytes + sizeof security);
            type = wlan_opcode_value_type_query_only;
            break;
        }
        case wlan_hosted_network_opcode_enable: {
            const std::int32_t enabled = modeAllowed_ ? 1 : 0;
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(&enabled);
            reply.assign(bytes, bytes + sizeof enabled);
            break;
        }
        default:
            return ERROR_INVALID_PARAMETER;
    }
    if (fault && fault->action == SimFaultPlan::Action::Truncate) {
        reply.resize(std::min<std::size_t>(reply.size(), fault->size));
    }
    if ((fault && fault->action == SimFaultPlan::Action::Drop) || reply.empty()) {
        *dataSize = 0;
        *data = nullptr;
        *valueType = type;
        return ERROR_SUCCESS;
    }
    void* buffer = CopyLocked(reply.data(), reply.size());
    if (buffer == nullptr) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    *dataSize = static_cast<std::uint32_t>(reply.size());
    *data = buffer;
    *valueType = type;
    return ERROR_SUCCESS;
}

Win32Error SimWlanService::HostedNetworkSetProperty(HANDLE clientHandle,
                                                    WLAN_HOSTED_NETWORK_OPCODE opCode,
                                                    std::uint32_t dataSize, const void* data) {
    if (auto fault = faults_.OnCall("HostedNetworkSetProperty", opCode)) {
        return fault->code;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (!KnownLocked(clientHandle)) {
        return ERROR_INVALID_HANDLE;
    }
    if (data == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    switch (opCode) {
        case wlan_hosted_network_opcode_connection_settings: {
            if (dataSize != sizeof(WLAN_HOSTED_NETWORK_CONNECTION_SETTINGS)) {
                return ERROR_INVALID_PARAMETER;
            }
            WLAN_HOSTED_NETWORK_CONNECTION_SETTINGS settings;
            std::memcpy(&settings, data, sizeof settings);
            const std::uint32_t ssidLength = settings.hostedNetworkSSID.uSSIDLength;
            if (ssidLength == 0 || ssidLength > DOT11_SSID_MAX_LENGTH ||
                settings.dwMaxNumberOfPeers == 0 || settings.dwMaxNumberOfPeers > kMaxPeersLimit) {
                return ERROR_INVALID_PARAMETER;
            }
            settings_ = settings;
            if (!configured_) {
                MakeDefaultSettingsLocked();  // a primary key comes with the first settings
                settings_ = settings;
            }
            if (state_ == wlan_hosted_network_active) {
                // New settings take effect on the next start: the network goes idle.
                forceStarted_ = false;
                clients_.EndAllUses();
            }
            RecomputeLocked(wlan_hosted_network_reason_properties_change);
            return ERROR_SUCCESS;
        }
        case wlan_hosted_network_opcode_enable: {
            if (dataSize < sizeof(std::int32_t)) {
                return ERROR_INVALID_PARAMETER;
            }
            std::int32_t enable;
            std::memcpy(&enable, data, sizeof enable);
            modeAllowed_ = enable != 0;
            RecomputeLocked(wlan_hosted_network_reason_user_action);
            return ERROR_SUCCESS;
        }
        default:
            return ERROR_INVALID_PARAMETER;
    }
}

Win32Error SimWlanService::HostedNetworkQueryStatus(HANDLE clientHandle,
                                                    WLAN_HOSTED_NETWORK_STATUS** status) {
    if (auto fault = faults_.OnCall("HostedNetworkQueryStatus")) {
        return fault->code;
    }
    if (status == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (!KnownLocked(clientHandle)) {
        return ERROR_INVALID_HANDLE;
    }
    const bool active = state_ == wlan_hosted_network_active;
    const auto peers = active ? static_cast<std::uint32_t>(peers_.size()) : 0u;
    const std::size_t size = HostedNetworkStatusSize(peers);
    void* buffer = AllocateLocked(size);
    if (buffer == nullptr) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    auto* out = static_cast<WLAN_HOSTED_NETWORK_STATUS*>(buffer);
    out->HostedNetworkState = state_;
    if (state_ != wlan_hosted_network_unavailable) {
        out->IPDeviceID = deviceId_;
        std::memcpy(out->wlanHostedNetworkBSSID, bssid_.data(), 6);
    }
    out->dot11PhyType = active ? dot11_phy_type_ht : dot11_phy_type_unknown;
    out->ulChannelFrequency = active ? kChannelFrequency : 0;
    out->dwNumberOfPeers = peers;
    for (std::uint32_t i = 0; i < peers; ++i) {
        std::memcpy(out->PeerList[i].PeerMacAddress, peers_[i].data(), 6);
        out->PeerList[i].PeerAuthState = wlan_hosted_network_peer_state_authenticated;
    }
    *status = out;
    return ERROR_SUCCESS;
}

Win32Error SimWlanService::HostedNetworkStartUsing(HANDLE clientHandle) {
    if (auto fault = faults_.OnCall("HostedNetworkStartUsing")) {
        return fault->code;
    }
    std::lock_guard<std::mutex> guard(lock_);
    qm::hosted::Registration* reg = clients_.Find(clientHandle);
    if (reg == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    if (state_ == wlan_hosted_network_unavailable) {
        return ERROR_INVALID_STATE;
    }
    if (!configured_) {
        return ERROR_BAD_CONFIGURATION;
    }
    ++reg->useCount;
    RecomputeLocked(wlan_hosted_network_reason_success);
    return ERROR_SUCCESS;
}

Win32Error SimWlanService::HostedNetworkStopUsing(HANDLE clientHandle) {
    if (auto fault = faults_.OnCall("HostedNetworkStopUsing")) {
        return fault->code;
    }
    std::lock_guard<std::mutex> guard(lock_);
    qm::hosted::Registration* reg = clients_.Find(clientHandle);
    if (reg == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    if (reg->useCount == 0) {
        return ERROR_INVALID_STATE;
    }
    --reg->useCount;
    RecomputeLocked(wlan_hosted_network_reason_stop_before_start);
    return ERROR_SUCCESS;
}

Win32Error SimWlanService::HostedNetworkForceStart(HANDLE clientHandle) {
    if (auto fault = faults_.OnCall("HostedNetworkForceStart")) {
        return fault->code;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (!KnownLocked(clientHandle)) {
        return ERROR_INVALID_HANDLE;
    }
    if (state_ == wlan_hosted_network_unavailable) {
        return ERROR_INVALID_STATE;
    }
    if (!configured_) {
        return ERROR_BAD_CONFIGURATION;
    }
    forceStarted_ = true;
    RecomputeLocked(wlan_hosted_network_reason_success);
    return ERROR_SUCCESS;
}

Win32Error SimWlanService::HostedNetworkForceStop(HANDLE clientHandle) {
    if (auto fault = faults_.OnCall("HostedNetworkForceStop")) {
        return fault->code;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (!KnownLocked(clientHandle)) {
        return ERROR_INVALID_HANDLE;
    }
    if (state_ == wlan_hosted_network_active) {
        MoveToLocked(EnabledStateLocked(), wlan_hosted_network_reason_user_action);
    }
    return ERROR_SUCCESS;
}

Win32Error SimWlanService::HostedNetworkQuerySecondaryKey(HANDLE clientHandle,
                                                          std::uint32_t* keyLength,
                                                          std::uint8_t** keyData,
                                                          bool* isPassPhrase, bool* persistent) {
    if (auto fault = faults_.OnCall("HostedNetworkQuerySecondaryKey")) {
        return fault->code;
    }
    if (keyLength == nullptr || keyData == nullptr || isPassPhrase == nullptr ||
        persistent == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (!KnownLocked(clientHandle)) {
        return ERROR_INVALID_HANDLE;
    }
    if (!secondaryKey_.present || secondaryKey_.bytes.empty()) {
        *keyLength = 0;
        *keyData = nullptr;
        *isPassPhrase = false;
        *persistent = false;
        return ERROR_SUCCESS;
    }
    void* buffer = CopyLocked(secondaryKey_.bytes.data(), secondaryKey_.bytes.size());
    if (buffer == nullptr) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    *keyLength = static_cast<std::uint32_t>(secondaryKey_.bytes.size());
    *keyData = static_cast<std::uint8_t*>(buffer);
    *isPassPhrase = secondaryKey_.isPassPhrase;
    *persistent = secondaryKey_.persistent;
    return ERROR_SUCCESS;
}

Win32Error SimWlanService::HostedNetworkSetSecondaryKey(HANDLE clientHandle,
                                                        std::uint32_t keyLength,
                                                        const std::uint8_t* keyData,
                                                        bool isPassPhrase, bool persistent) {
    if (auto fault = faults_.OnCall("HostedNetworkSetSecondaryKey")) {
        return fault->code;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (!KnownLocked(clientHandle)) {
        return ERROR_INVALID_HANDLE;
    }
    if (keyLength == 0 && keyData == nullptr) {
        secondaryKey_ = StoredKey{};
        return ERROR_SUCCESS;
    }
    if (keyLength == 0 || keyData == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    if (!qm::hosted::IsValidKey(keyData, keyLength, isPassPhrase)) {
        return ERROR_INVALID_PARAMETER;
    }
    secondaryKey_.present = true;
    secondaryKey_.bytes.assign(keyData, keyData + keyLength);
    secondaryKey_.isPassPhrase = isPassPhrase;
    secondaryKey_.persistent = persistent;
    return ERROR_SUCCESS;
}

void* SimWlanService::AllocateMemory(std::uint32_t size) {
    if (auto fault = faults_.OnCall("AllocateMemory")) {
        qm::hosted::SetLastAllocationError(fault->code);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(lock_);
    void* memory = AllocateLocked(size);
    if (memory == nullptr) {
        qm::hosted::SetLastAllocationError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return memory;
}

void SimWlanService::FreeMemory(void* memory) {
    if (!memory_.Free(memory)) {
        std::fputs("SimWlanService::FreeMemory: buffer not from this service or freed twice\n",
                   stderr);
        std::abort();
    }
}

Win32Error SimWlanService::LastError() {
    return qm::hosted::LastAllocationError();
}

// --- controls -------------------------------------------------------------------------------

bool SimWlanService::JoinPeer(const MacAddress& mac) {
    std::lock_guard<std::mutex> guard(lock_);
    if (state_ != wlan_hosted_network_active || peers_.size() >= settings_.dwMaxNumberOfPeers ||
        std::find(peers_.begin(), peers_.end(), mac) != peers_.end()) {
        return false;
    }
    peers_.push_back(mac);
    WLAN_HOSTED_NETWORK_DATA_PEER_STATE_CHANGE change{};
    std::memcpy(change.OldState.PeerMacAddress, mac.data(), 6);
    change.OldState.PeerAuthState = wlan_hosted_network_peer_state_invalid;
    std::memcpy(change.NewState.PeerMacAddress, mac.data(), 6);
    change.NewState.PeerAuthState = wlan_hosted_network_peer_state_authenticated;
    change.PeerStateChangeReason = wlan_hosted_network_reason_peer_arrived;
    QueueLocked({WLAN_NOTIFICATION_SOURCE_HNWK, wlan_hosted_network_peer_state_change, &change,
                 sizeof change});
    return true;
}

bool SimWlanService::LeavePeer(const MacAddress& mac, WLAN_HOSTED_NETWORK_REASON reason) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = std::find(peers_.begin(), peers_.end(), mac);
    if (it == peers_.end()) {
        return false;
    }
    peers_.erase(it);
    WLAN_HOSTED_NETWORK_DATA_PEER_STATE_CHANGE change{};
    std::memcpy(change.OldState.PeerMacAddress, mac.data(), 6);
    change.OldState.PeerAuthState = wlan_hosted_network_peer_state_authenticated;
    std::memcpy(change.NewState.PeerMacAddress, mac.data(), 6);
    change.NewState.PeerAuthState = wlan_hosted_network_peer_state_invalid;
    change.PeerStateChangeReason = reason;
    QueueLocked({WLAN_NOTIFICATION_SOURCE_HNWK, wlan_hosted_network_peer_state_change, &change,
                 sizeof change});
    return true;
}

void SimWlanService::StopAsOtherProgram() {
    std::lock_guard<std::mutex> guard(lock_);
    if (state_ == wlan_hosted_network_active) {
        MoveToLocked(EnabledStateLocked(), wlan_hosted_network_reason_user_action);
    }
}

bool SimWlanService::StartAsOtherProgram() {
    std::lock_guard<std::mutex> guard(lock_);
    if (state_ == wlan_hosted_network_unavailable || !configured_) {
        return false;
    }
    forceStarted_ = true;
    RecomputeLocked(wlan_hosted_network_reason_user_action);
    return true;
}

void SimWlanService::SetAvailable(bool available) {
    std::lock_guard<std::mutex> guard(lock_);
    available_ = available;
    RecomputeLocked(available ? wlan_hosted_network_reason_interface_available
                              : wlan_hosted_network_reason_interface_unavailable);
}

void SimWlanService::SetModeAllowed(bool allowed) {
    std::lock_guard<std::mutex> guard(lock_);
    modeAllowed_ = allowed;
    RecomputeLocked(wlan_hosted_network_reason_user_action);
}

void SimWlanService::ReportRadioState(bool softwareOn, bool hardwareOn) {
    std::lock_guard<std::mutex> guard(lock_);
    const WLAN_HOSTED_NETWORK_RADIO_STATE radio{
        softwareOn ? dot11_radio_state_on : dot11_radio_state_off,
        hardwareOn ? dot11_radio_state_on : dot11_radio_state_off};
    QueueLocked({WLAN_NOTIFICATION_SOURCE_HNWK, wlan_hosted_network_radio_state_change, &radio,
                 sizeof radio});
}

void SimWlanService::InjectNotification(std::uint32_t source, std::uint32_t code, const void* data,
                                        std::uint32_t dataSize) {
    std::lock_guard<std::mutex> guard(lock_);
    QueueLocked({source, code, data, dataSize, true});
}

void SimWlanService::WaitIdle() {
    Lock lock(lock_);
    clients_.WaitIdle(lock);
}

void SimWlanService::StoreConnectionSettings(std::string_view ssidBytes, std::uint32_t maxPeers) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!configured_) {
        MakeDefaultSettingsLocked();
    }
    settings_ = {};
    const std::size_t length = std::min<std::size_t>(ssidBytes.size(), DOT11_SSID_MAX_LENGTH);
    settings_.hostedNetworkSSID.uSSIDLength = static_cast<std::uint32_t>(length);
    std::memcpy(settings_.hostedNetworkSSID.ucSSID, ssidBytes.data(), length);
    settings_.dwMaxNumberOfPeers = maxPeers;
}

void SimWlanService::ForgetConnectionSettings() {
    std::lock_guard<std::mutex> guard(lock_);
    configured_ = false;
    settings_ = {};
    primaryKey_.clear();
}

void SimWlanService::StoreSecondaryKey(StoredKey key) {
    std::lock_guard<std::mutex> guard(lock_);
    secondaryKey_ = key.present ? std::move(key) : StoredKey{};
}

// --- observation ----------------------------------------------------------------------------

WLAN_HOSTED_NETWORK_STATE SimWlanService::State() const {
    std::lock_guard<std::mutex> guard(lock_);
    return state_;
}

std::vector<MacAddress> SimWlanService::Peers() const {
    std::lock_guard<std::mutex> guard(lock_);
    return peers_;
}

bool SimWlanService::Configured() const {
    std::lock_guard<std::mutex> guard(lock_);
    return configured_;
}

WLAN_HOSTED_NETWORK_CONNECTION_SETTINGS SimWlanService::ConnectionSettings() const {
    std::lock_guard<std::mutex> guard(lock_);
    return settings_;
}

SimWlanService::StoredKey SimWlanService::SecondaryKey() const {
    std::lock_guard<std::mutex> guard(lock_);
    return secondaryKey_;
}

bool SimWlanService::ModeAllowed() const {
    std::lock_guard<std::mutex> guard(lock_);
    return modeAllowed_;
}

qm::Guid SimWlanService::DeviceId() const {
    std::lock_guard<std::mutex> guard(lock_);
    return deviceId_;
}

int SimWlanService::OpenHandleCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return clients_.Count();
}

int SimWlanService::UseCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return clients_.Users();
}

std::size_t SimWlanService::OutstandingAllocations() const {
    return memory_.Outstanding();
}

std::uint64_t SimWlanService::NotificationsDelivered() const {
    std::lock_guard<std::mutex> guard(lock_);
    return clients_.Delivered();
}

// --- faults ---------------------------------------------------------------------------------

void SimWlanService::FailNth(std::string_view function, int nth, Win32Error code) {
    SimFaultPlan::Fault fault;
    fault.function = std::string(function);
    fault.remaining = nth;
    fault.action = SimFaultPlan::Action::Fail;
    fault.code = code;
    faults_.Arm(std::move(fault));
}

void SimWlanService::TruncateReply(WLAN_HOSTED_NETWORK_OPCODE opCode, std::uint32_t size, int nth) {
    SimFaultPlan::Fault fault;
    fault.function = "HostedNetworkQueryProperty";
    fault.qualifier = opCode;
    fault.remaining = nth;
    fault.action = SimFaultPlan::Action::Truncate;
    fault.size = size;
    faults_.Arm(std::move(fault));
}

void SimWlanService::DropReply(WLAN_HOSTED_NETWORK_OPCODE opCode, int nth) {
    SimFaultPlan::Fault fault;
    fault.function = "HostedNetworkQueryProperty";
    fault.qualifier = opCode;
    fault.remaining = nth;
    fault.action = SimFaultPlan::Action::Drop;
    faults_.Arm(std::move(fault));
}

void SimWlanService::FailAllocation(int nth) {
    SimFaultPlan::Fault fault;
    fault.function = "allocation";
    fault.remaining = nth;
    allocationFaults_.Arm(std::move(fault));
}

int SimWlanService::FaultsFired() const {
    return faults_.Fired() + allocationFaults_.Fired();
}

std::vector<std::string> SimWlanService::UnfiredFaults() const {
    std::vector<std::string> names = faults_.Unfired();
    for (std::string& name : allocationFaults_.Unfired()) {
        names.push_back(std::move(name));
    }
    return names;
}

void SimWlanService::ClearFaults() {
    faults_.Clear();
    allocationFaults_.Clear();
}

int SimWlanService::CallCount(std::string_view function) const {
    return faults_.CallCount(function);
}

void SimWlanService::ClearCallCounts() {
    faults_.ClearCallCounts();
}
