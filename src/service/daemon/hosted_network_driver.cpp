#include "service/daemon/hosted_network_driver.h"

#include <cstring>
#include <memory>

#include "platform/hosted/key_rules.h"
#include "platform/linux/common/log.h"
#include "platform/random_source.h"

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

constexpr std::size_t kFirstKeyLength = 16;
// 32 letters and digits that cannot be mistaken for one another; a byte's low five bits pick one.
constexpr char kKeyAlphabet[] = "abcdefghijkmnpqrstuvwxyz23456789";

HotspotState StateOf(std::int32_t state) {
    return state == wlan_hosted_network_active ? HotspotState::kActive
           : state == wlan_hosted_network_idle ? HotspotState::kIdle
                                               : HotspotState::kUnavailable;
}

StateCause CauseOf(WLAN_HOSTED_NETWORK_REASON reason) {
    switch (reason) {
        case wlan_hosted_network_reason_success:
        case wlan_hosted_network_reason_user_action:
        case wlan_hosted_network_reason_client_abort:
            return StateCause::kRequested;
        case wlan_hosted_network_reason_miniport_stopped:
            return StateCause::kRadioOff;
        case wlan_hosted_network_reason_interface_unavailable:
            return StateCause::kRadioGone;
        case wlan_hosted_network_reason_properties_change:
            return StateCause::kSettingsChanged;
        case wlan_hosted_network_reason_service_shutting_down:
            return StateCause::kServiceStopped;
        case wlan_hosted_network_reason_unspecified:
        case wlan_hosted_network_reason_ap_start_failed:
            return StateCause::kFailed;
        default:
            return StateCause::kNone;
    }
}

LeaveCause LeaveOf(WLAN_HOSTED_NETWORK_REASON reason) {
    switch (reason) {
        case wlan_hosted_network_reason_peer_timeout:
            return LeaveCause::kTimedOut;
        case wlan_hosted_network_reason_user_action:
            return LeaveCause::kBlocked;  // the service sends a peer away only when it is blocked
        case wlan_hosted_network_reason_peer_departed:
            return LeaveCause::kLeft;
        default:
            return LeaveCause::kStopped;
    }
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

Outcome Failed(Win32Error code, const std::string& words, const std::string& what) {
    return Outcome::Fail(bus::KindOfWin32(code), words.empty() ? what + " failed." : words);
}

}  // namespace

bool KeyFromText(std::string_view text, SecretBytes* bytes, bool* isPassphrase, std::string* why) {
    if (text.size() == 2 * hosted::kRawKeyLength) {
        std::vector<std::uint8_t> raw(hosted::kRawKeyLength);
        bool hex = true;
        for (std::size_t i = 0; i < raw.size() && hex; ++i) {
            const int high = HexValue(text[2 * i]);
            const int low = HexValue(text[2 * i + 1]);
            hex = high >= 0 && low >= 0;
            raw[i] = static_cast<std::uint8_t>(hex ? high * 16 + low : 0);
        }
        if (hex) {
            *bytes = SecretBytes(std::move(raw));
            *isPassphrase = false;
            return true;
        }
        // 64 characters that are not all hex digits: too long for a passphrase.
    }
    std::vector<std::uint8_t> phrase(text.begin(), text.end());
    phrase.push_back(0);
    const bool valid =
        hosted::IsValidKey(phrase.data(), static_cast<std::uint32_t>(phrase.size()), true);
    SecretBytes secret(std::move(phrase));
    if (!valid) {
        *why = kKeyRule;
        return false;
    }
    *bytes = std::move(secret);
    *isPassphrase = true;
    return true;
}

std::string KeyText(const SecretBytes& bytes, bool isPassphrase) {
    if (isPassphrase) {
        std::size_t length = bytes.Size();
        while (length > 0 && bytes.Data()[length - 1] == 0) {
            --length;
        }
        return std::string(reinterpret_cast<const char*>(bytes.Data()), length);
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < bytes.Size(); ++i) {
        text += kDigits[bytes.Data()[i] >> 4];
        text += kDigits[bytes.Data()[i] & 0xF];
    }
    return text;
}

HostedNetworkDriver::HostedNetworkDriver(ServiceBackEnd& backEnd,
                                         std::function<void(HostedEvent)> events)
    : backEnd_(backEnd), wlan_(backEnd.Wlan()), events_(std::move(events)) {}

HostedNetworkDriver::~HostedNetworkDriver() {
    DropHolds();
    if (own_ != nullptr) {
        wlan_.CloseHandle(own_);
    }
}

Outcome HostedNetworkDriver::Open() {
    std::uint32_t version = 0;
    if (const Win32Error rc = wlan_.OpenHandle(kClientVersion, &version, &own_);
        rc != ERROR_SUCCESS) {
        own_ = nullptr;
        return Outcome::Fail(
            bus::ErrorKind::kFailed,
            "The hotspot's stored settings cannot be read (error " + std::to_string(rc) + ").");
    }
    if (const Win32Error rc = wlan_.RegisterNotification(own_, WLAN_NOTIFICATION_SOURCE_HNWK, true,
                                                         &OnNotification, this);
        rc != ERROR_SUCCESS) {
        return Outcome::Fail(bus::ErrorKind::kFailed,
                             "The hotspot's notifications cannot be watched.");
    }
    // A first name and client limit, and a key, when none are stored.
    if (Snapshot().name.empty()) {
        if (const Win32Error rc = wlan_.HostedNetworkInitSettings(own_); rc != ERROR_SUCCESS) {
            return Outcome::Fail(bus::ErrorKind::kFailed,
                                 "The hotspot's first name cannot be made or stored.");
        }
    }
    StoredKey key;
    if (const Outcome o = GetKey(&key); !o.ok) {
        return o;
    }
    if (key.bytes.Empty() || !key.persistent) {
        std::uint8_t random[kFirstKeyLength + 1] = {};
        SystemRandomSource source;
        if (!source.Fill(random, kFirstKeyLength)) {
            return Outcome::Fail(bus::ErrorKind::kFailed,
                                 "No random key can be made: the system's random source failed.");
        }
        for (std::size_t i = 0; i < kFirstKeyLength; ++i) {
            random[i] = static_cast<std::uint8_t>(kKeyAlphabet[random[i] & 31u]);
        }
        SecretBytes fresh(random, sizeof random);  // with its NUL
        ::explicit_bzero(random, sizeof random);
        if (const Outcome o = SetKey(fresh, true, false); !o.ok) {
            return o;
        }
    }
    return Outcome::Done();
}

void HostedNetworkDriver::OnNotification(WLAN_NOTIFICATION_DATA* data, void* context) {
    auto* self = static_cast<HostedNetworkDriver*>(context);
    if (data == nullptr || data->NotificationSource != WLAN_NOTIFICATION_SOURCE_HNWK ||
        data->pData == nullptr) {
        return;
    }
    HostedEvent event;
    const std::uint32_t size = data->dwDataSize;
    if (data->NotificationCode == wlan_hosted_network_state_change &&
        size >= sizeof(WLAN_HOSTED_NETWORK_STATE_CHANGE)) {
        WLAN_HOSTED_NETWORK_STATE_CHANGE change;
        std::memcpy(&change, data->pData, sizeof change);
        event.kind = HostedEvent::Kind::kState;
        event.oldState = StateOf(change.OldState);
        event.newState = StateOf(change.NewState);
        event.cause = CauseOf(change.StateChangeReason);
    } else if (data->NotificationCode == wlan_hosted_network_peer_state_change &&
               size >= sizeof(WLAN_HOSTED_NETWORK_DATA_PEER_STATE_CHANGE)) {
        WLAN_HOSTED_NETWORK_DATA_PEER_STATE_CHANGE change;
        std::memcpy(&change, data->pData, sizeof change);
        const bool joined =
            change.NewState.PeerAuthState == wlan_hosted_network_peer_state_authenticated;
        const WLAN_HOSTED_NETWORK_PEER_STATE& peer = joined ? change.NewState : change.OldState;
        event.kind = joined ? HostedEvent::Kind::kPeerJoined : HostedEvent::Kind::kPeerLeft;
        std::memcpy(event.mac.data(), peer.PeerMacAddress, 6);
        event.left = LeaveOf(change.PeerStateChangeReason);
    } else if (data->NotificationCode == wlan_hosted_network_radio_state_change &&
               size >= sizeof(WLAN_HOSTED_NETWORK_RADIO_STATE)) {
        WLAN_HOSTED_NETWORK_RADIO_STATE radio;
        std::memcpy(&radio, data->pData, sizeof radio);
        event.kind = HostedEvent::Kind::kRadio;
        event.softwareOn = radio.dot11SoftwareRadioState == dot11_radio_state_on;
        event.hardwareOn = radio.dot11HardwareRadioState == dot11_radio_state_on;
    } else {
        return;
    }
    self->events_(event);
}

HostedSnapshot HostedNetworkDriver::Snapshot() {
    HostedSnapshot s;
    s.interfaceName = backEnd_.HotspotInterface();
    s.maxClientsLimit = backEnd_.MaxClientsLimit();
    WLAN_HOSTED_NETWORK_STATUS* status = nullptr;
    if (wlan_.HostedNetworkQueryStatus(own_, &status) == ERROR_SUCCESS && status != nullptr) {
        s.state = StateOf(status->HostedNetworkState);
        if (s.state == HotspotState::kActive) {
            std::memcpy(s.bssid.data(), status->wlanHostedNetworkBSSID, 6);
            s.frequencyMhz = status->ulChannelFrequency / 1000;
            s.air = backEnd_.AirInUse();
            for (std::uint32_t i = 0; i < status->dwNumberOfPeers; ++i) {
                MacAddress mac;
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
            s.name.assign(reinterpret_cast<const char*>(settings.hostedNetworkSSID.ucSSID), length);
            s.maxClients = settings.dwMaxNumberOfPeers;
        }
    }
    {
        WlanBuffer buffer(wlan_);
        if (wlan_.HostedNetworkQueryProperty(own_, wlan_hosted_network_opcode_enable, &size,
                                             buffer.Slot(), &type) == ERROR_SUCCESS &&
            buffer.Get() != nullptr && size >= sizeof(std::int32_t)) {
            std::int32_t enabled = 0;
            std::memcpy(&enabled, buffer.Get(), sizeof enabled);
            s.allowed = enabled != 0;
        }
    }
    backEnd_.Access().BlockedDevices(&s.blocked);
    if (s.state != HotspotState::kActive) {
        DropHolds();  // a hotspot that is not active has no holds left
    }
    return s;
}

Outcome HostedNetworkDriver::SetSettings(const std::string& name, std::uint32_t maxClients) {
    WLAN_HOSTED_NETWORK_CONNECTION_SETTINGS settings{};
    const std::size_t length = std::min<std::size_t>(name.size(), DOT11_SSID_MAX_LENGTH);
    settings.hostedNetworkSSID.uSSIDLength = static_cast<std::uint32_t>(length);
    std::memcpy(settings.hostedNetworkSSID.ucSSID, name.data(), length);
    settings.dwMaxNumberOfPeers = maxClients;
    const Win32Error rc = wlan_.HostedNetworkSetProperty(
        own_, wlan_hosted_network_opcode_connection_settings, sizeof settings, &settings);
    return rc == ERROR_SUCCESS ? Outcome::Done()
                               : Failed(rc, {}, "Storing the hotspot's name and client limit");
}

Outcome HostedNetworkDriver::SetAllowed(bool allowed) {
    const std::int32_t enable = allowed ? 1 : 0;
    const Win32Error rc = wlan_.HostedNetworkSetProperty(own_, wlan_hosted_network_opcode_enable,
                                                         sizeof enable, &enable);
    return rc == ERROR_SUCCESS ? Outcome::Done() : Failed(rc, {}, "Storing whether it is allowed");
}

Outcome HostedNetworkDriver::SetKey(const SecretBytes& bytes, bool isPassphrase, bool persistent) {
    const Win32Error rc = wlan_.HostedNetworkSetSecondaryKey(
        own_, static_cast<std::uint32_t>(bytes.Size()), bytes.Empty() ? nullptr : bytes.Data(),
        isPassphrase, persistent);
    return rc == ERROR_SUCCESS ? Outcome::Done() : Failed(rc, {}, "Storing the key");
}

Outcome HostedNetworkDriver::GetKey(StoredKey* key) {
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
    return rc == ERROR_SUCCESS ? Outcome::Done() : Failed(rc, {}, "Reading the key");
}

Outcome HostedNetworkDriver::StartFailure(Win32Error code, const std::string& words) {
    if (code == ERROR_INVALID_STATE) {
        // Unavailable: not allowed, or no radio that can be an access point.
        const HostedSnapshot s = Snapshot();
        if (!s.allowed) {
            return Outcome::Fail(bus::ErrorKind::kBusy,
                                 "The hotspot is not allowed; allow it first.");
        }
        return Outcome::Fail(bus::ErrorKind::kNoRadio,
                             words.empty()
                                 ? (s.interfaceName.empty()
                                        ? std::string("No Wi-Fi adapter of this computer can be an "
                                                      "access point.")
                                        : "The interface " + s.interfaceName +
                                              " is not there or cannot be an access point.")
                                 : words);
    }
    return Failed(code, words, "Starting the hotspot");
}

Outcome HostedNetworkDriver::Hold(const std::string& client) {
    auto it = clients_.find(client);
    if (it == clients_.end()) {
        std::uint32_t version = 0;
        HANDLE handle = nullptr;
        if (const Win32Error rc = wlan_.OpenHandle(kClientVersion, &version, &handle);
            rc != ERROR_SUCCESS) {
            return Failed(rc, {}, "Starting the hotspot");
        }
        it = clients_.emplace(client, Holder{handle, 0}).first;
    }
    const lnx::FailureWords words;
    const Win32Error rc = wlan_.HostedNetworkStartUsing(it->second.handle);
    if (rc == ERROR_SUCCESS) {
        ++it->second.holds;
        return Outcome::Done();
    }
    if (it->second.holds == 0) {
        ClientGone(client);
    }
    return StartFailure(rc, words.Text());
}

Outcome HostedNetworkDriver::Release(const std::string& client) {
    auto it = clients_.find(client);
    if (it == clients_.end() || wlan_.HostedNetworkStopUsing(it->second.handle) != ERROR_SUCCESS) {
        ClientGone(client);
        return Outcome::Fail(bus::ErrorKind::kNotFound,
                             "This connection holds no start of the hotspot.");
    }
    if (--it->second.holds == 0) {
        ClientGone(client);
    }
    return Outcome::Done();
}

Outcome HostedNetworkDriver::StartToStay() {
    const lnx::FailureWords words;
    const Win32Error rc = wlan_.HostedNetworkForceStart(own_);
    return rc == ERROR_SUCCESS ? Outcome::Done() : StartFailure(rc, words.Text());
}

Outcome HostedNetworkDriver::Stop() {
    const Win32Error rc = wlan_.HostedNetworkForceStop(own_);
    return rc == ERROR_SUCCESS ? Outcome::Done() : Failed(rc, {}, "Stopping the hotspot");
}

void HostedNetworkDriver::ClientGone(const std::string& client) {
    auto it = clients_.find(client);
    if (it != clients_.end()) {
        wlan_.CloseHandle(it->second.handle);
        clients_.erase(it);
    }
}

unsigned HostedNetworkDriver::HoldsOf(const std::string& client) const {
    const auto it = clients_.find(client);
    return it == clients_.end() ? 0 : it->second.holds;
}

void HostedNetworkDriver::DropHolds() {
    for (auto& [name, holder] : clients_) {
        wlan_.CloseHandle(holder.handle);
    }
    clients_.clear();
}

Outcome HostedNetworkDriver::FlushNeighbours() {
    std::string output;
    return backEnd_.Commands().RunCommand(u"netsh interface ip delete arpcache", &output) &&
                   output.rfind("Ok.", 0) == 0
               ? Outcome::Done()
               : Outcome::Fail(bus::ErrorKind::kFailed,
                               "The hotspot's neighbours cannot be forgotten.");
}

Outcome HostedNetworkDriver::Block(const MacAddress& mac) {
    const lnx::FailureWords words;
    const Win32Error rc = backEnd_.Access().BlockDevice(mac);
    return rc == ERROR_SUCCESS ? Outcome::Done()
                               : Failed(rc, words.Text(), "Blocking " + MacColonText(mac));
}

Outcome HostedNetworkDriver::Unblock(const MacAddress& mac) {
    const lnx::FailureWords words;
    const Win32Error rc = backEnd_.Access().UnblockDevice(mac);
    return rc == ERROR_SUCCESS ? Outcome::Done()
                               : Failed(rc, words.Text(), "Unblocking " + MacColonText(mac));
}

}  // namespace qm::service
