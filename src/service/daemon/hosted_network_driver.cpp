#include "service/daemon/hosted_network_driver.h"

#include <cstring>
#include <memory>

#include "service/api/bus_values.h"

namespace qm::service {

using namespace wlan;

namespace {

// A buffer of the WLAN service, given back with FreeMemory.
class WlanBuffer {
public:
    explicit WlanBuffer(WlanApi& wlan) : wlan_(wlan) {}
    ~WlanBuffer() { wlan_.FreeMemory(data_); }
    WlanBuffer(const WlanBuffer&) = delete;
    WlanBuffer& operator=(const WlanBuffer&) = delete;

    void** Slot() { return &data_; }
    void* Get() const { return data_; }

private:
    WlanApi& wlan_;
    void* data_ = nullptr;
};

}  // namespace

HostedNetworkDriver::HostedNetworkDriver(ServiceBackEnd& backEnd,
                                         std::function<void(HostedEvent)> events)
    : backEnd_(backEnd), wlan_(backEnd.Wlan()), events_(std::move(events)) {}

HostedNetworkDriver::~HostedNetworkDriver() {
    for (auto& [name, handle] : clients_) {
        wlan_.CloseHandle(handle);
    }
    if (own_ != nullptr) {
        wlan_.CloseHandle(own_);
    }
}

Win32Error HostedNetworkDriver::Open() {
    std::uint32_t version = 0;
    if (const Win32Error rc = wlan_.OpenHandle(kClientVersion, &version, &own_);
        rc != ERROR_SUCCESS) {
        own_ = nullptr;
        return rc;
    }
    return wlan_.RegisterNotification(own_, WLAN_NOTIFICATION_SOURCE_HNWK, true, &OnNotification,
                                      this);
}

void HostedNetworkDriver::OnNotification(WLAN_NOTIFICATION_DATA* data, void* context) {
    auto* self = static_cast<HostedNetworkDriver*>(context);
    if (data == nullptr || data->NotificationSource != WLAN_NOTIFICATION_SOURCE_HNWK) {
        return;
    }
    HostedEvent event;
    event.code = data->NotificationCode;
    if (data->pData != nullptr && data->dwDataSize > 0) {
        const auto* bytes = static_cast<const std::uint8_t*>(data->pData);
        event.payload.assign(bytes, bytes + data->dwDataSize);
    }
    self->events_(std::move(event));
}

HostedSnapshot HostedNetworkDriver::Snapshot() {
    HostedSnapshot s;
    s.interfaceName = backEnd_.HotspotInterface();
    WLAN_HOSTED_NETWORK_STATUS* status = nullptr;
    if (wlan_.HostedNetworkQueryStatus(own_, &status) == ERROR_SUCCESS && status != nullptr) {
        s.state = status->HostedNetworkState;
        if (s.state != wlan_hosted_network_unavailable) {
            s.deviceId = bus::GuidText(status->IPDeviceID);
        }
        std::memcpy(s.bssid.data(), status->wlanHostedNetworkBSSID, 6);
        s.phyType = status->dot11PhyType;
        s.frequency = status->ulChannelFrequency;
        if (s.state == wlan_hosted_network_active) {
            s.air = backEnd_.AirInUse();
            for (std::uint32_t i = 0; i < status->dwNumberOfPeers; ++i) {
                Mac mac;
                std::memcpy(mac.data(), status->PeerList[i].PeerMacAddress, 6);
                s.peers.push_back(mac);
            }
        }
        wlan_.FreeMemory(status);
    }
    std::uint32_t size = 0;
    WLAN_OPCODE_VALUE_TYPE type{};
    {
        WlanBuffer buffer(wlan_);
        if (wlan_.HostedNetworkQueryProperty(own_, wlan_hosted_network_opcode_connection_settings,
                                             &size, buffer.Slot(), &type) == ERROR_SUCCESS &&
            buffer.Get() != nullptr && size >= sizeof(WLAN_HOSTED_NETWORK_CONNECTION_SETTINGS)) {
            WLAN_HOSTED_NETWORK_CONNECTION_SETTINGS settings;
            std::memcpy(&settings, buffer.Get(), sizeof settings);
            const std::uint32_t length = std::min<std::uint32_t>(
                settings.hostedNetworkSSID.uSSIDLength, DOT11_SSID_MAX_LENGTH);
            s.configured = true;
            s.name.assign(reinterpret_cast<const char*>(settings.hostedNetworkSSID.ucSSID), length);
            s.maxPeers = settings.dwMaxNumberOfPeers;
        }
    }
    {
        WlanBuffer buffer(wlan_);
        if (wlan_.HostedNetworkQueryProperty(own_, wlan_hosted_network_opcode_enable, &size,
                                             buffer.Slot(), &type) == ERROR_SUCCESS &&
            buffer.Get() != nullptr && size >= sizeof(std::int32_t)) {
            std::int32_t enabled = 0;
            std::memcpy(&enabled, buffer.Get(), sizeof enabled);
            s.modeAllowed = enabled != 0;
        }
    }
    {
        WlanBuffer buffer(wlan_);
        if (wlan_.HostedNetworkQueryProperty(own_, wlan_hosted_network_opcode_security_settings,
                                             &size, buffer.Slot(), &type) == ERROR_SUCCESS &&
            buffer.Get() != nullptr && size >= sizeof(WLAN_HOSTED_NETWORK_SECURITY_SETTINGS)) {
            WLAN_HOSTED_NETWORK_SECURITY_SETTINGS security;
            std::memcpy(&security, buffer.Get(), sizeof security);
            s.authAlgorithm = security.dot11AuthAlgo;
            s.cipherAlgorithm = security.dot11CipherAlgo;
        }
    }
    backEnd_.Access().BlockedDevices(&s.blocked);
    return s;
}

Win32Error HostedNetworkDriver::Block(const Mac& mac) {
    return backEnd_.Access().BlockDevice(mac);
}

Win32Error HostedNetworkDriver::Unblock(const Mac& mac) {
    return backEnd_.Access().UnblockDevice(mac);
}

Win32Error HostedNetworkDriver::InitSettings() {
    return wlan_.HostedNetworkInitSettings(own_);
}

Win32Error HostedNetworkDriver::SetSettings(const std::string& name, std::uint32_t maxPeers) {
    if (name.empty() || name.size() > DOT11_SSID_MAX_LENGTH) {
        return ERROR_INVALID_PARAMETER;
    }
    WLAN_HOSTED_NETWORK_CONNECTION_SETTINGS settings{};
    settings.hostedNetworkSSID.uSSIDLength = static_cast<std::uint32_t>(name.size());
    std::memcpy(settings.hostedNetworkSSID.ucSSID, name.data(), name.size());
    settings.dwMaxNumberOfPeers = maxPeers;
    return wlan_.HostedNetworkSetProperty(own_, wlan_hosted_network_opcode_connection_settings,
                                          sizeof settings, &settings);
}

Win32Error HostedNetworkDriver::SetModeAllowed(bool allowed) {
    const std::int32_t enable = allowed ? 1 : 0;
    return wlan_.HostedNetworkSetProperty(own_, wlan_hosted_network_opcode_enable, sizeof enable,
                                          &enable);
}

Win32Error HostedNetworkDriver::SetKey(const SecretBytes& key, bool isPassphrase, bool persistent) {
    return wlan_.HostedNetworkSetSecondaryKey(own_, static_cast<std::uint32_t>(key.Size()),
                                              key.Empty() ? nullptr : key.Data(), isPassphrase,
                                              persistent);
}

Win32Error HostedNetworkDriver::GetKey(StoredKey* key) {
    std::uint32_t length = 0;
    std::uint8_t* data = nullptr;
    bool isPassphrase = false;
    bool persistent = false;
    const Win32Error rc =
        wlan_.HostedNetworkQuerySecondaryKey(own_, &length, &data, &isPassphrase, &persistent);
    if (rc == ERROR_SUCCESS) {
        key->bytes = data != nullptr ? SecretBytes(data, length) : SecretBytes();
        key->isPassphrase = isPassphrase;
        key->persistent = persistent;
    }
    if (data != nullptr) {
        ::explicit_bzero(data, length);
        wlan_.FreeMemory(data);
    }
    return rc;
}

Win32Error HostedNetworkDriver::Start(const std::string& client) {
    auto it = clients_.find(client);
    if (it == clients_.end()) {
        std::uint32_t version = 0;
        HANDLE handle = nullptr;
        if (const Win32Error rc = wlan_.OpenHandle(kClientVersion, &version, &handle);
            rc != ERROR_SUCCESS) {
            return rc;
        }
        it = clients_.emplace(client, handle).first;
    }
    return wlan_.HostedNetworkStartUsing(it->second);
}

Win32Error HostedNetworkDriver::Stop(const std::string& client) {
    auto it = clients_.find(client);
    if (it == clients_.end()) {
        return ERROR_INVALID_STATE;  // it never started the network
    }
    return wlan_.HostedNetworkStopUsing(it->second);
}

Win32Error HostedNetworkDriver::ForceStart() {
    return wlan_.HostedNetworkForceStart(own_);
}

Win32Error HostedNetworkDriver::ForceStop() {
    return wlan_.HostedNetworkForceStop(own_);
}

void HostedNetworkDriver::ClientGone(const std::string& client) {
    auto it = clients_.find(client);
    if (it != clients_.end()) {
        wlan_.CloseHandle(it->second);
        clients_.erase(it);
    }
}

Win32Error HostedNetworkDriver::FlushNeighbours() {
    std::string output;
    return backEnd_.Commands().RunCommand(u"netsh interface ip delete arpcache", &output) &&
                   output.rfind("Ok.", 0) == 0
               ? ERROR_SUCCESS
               : ERROR_GEN_FAILURE;
}

}  // namespace qm::service
