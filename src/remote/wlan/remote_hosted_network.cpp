#include "remote/wlan/remote_hosted_network.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "remote/bus/call_results.h"
#include "service/api/bus_names.h"
#include "service/api/bus_values.h"
#include "util/text.h"

namespace qm::remote {

using namespace wlan;

namespace {

constexpr std::uint32_t kDefaultSecurity[2] = {DOT11_AUTH_ALGO_RSNA_PSK, DOT11_CIPHER_ALGO_CCMP};

// Reads an "ay" (inside whatever container the message is in) into `out`.
int ReadBytes(sd_bus_message* message, std::string* out) {
    const void* data = nullptr;
    std::size_t size = 0;
    const int rc = sd_bus_message_read_array(message, 'y', &data, &size);
    if (rc >= 0) {
        out->assign(static_cast<const char*>(data), size);
    }
    return rc;
}

int ReadMac(sd_bus_message* message, PeerMac* mac) {
    std::string bytes;
    const int rc = ReadBytes(message, &bytes);
    if (rc < 0) {
        return rc;
    }
    if (bytes.size() != mac->size()) {
        return -EBADMSG;
    }
    std::memcpy(mac->data(), bytes.data(), mac->size());
    return 0;
}

struct StatusReply {
    WLAN_HOSTED_NETWORK_STATE state = wlan_hosted_network_unavailable;
    qm::Guid deviceId{};
    std::string bssid;
    std::int32_t phyType = 0;
    std::uint32_t frequency = 0;
    std::vector<PeerMac> peers;
};

int ReadStatus(sd_bus_message* reply, StatusReply* status) {
    const char* state = nullptr;
    const char* device = nullptr;
    int rc = sd_bus_message_read(reply, "ss", &state, &device);
    if (rc < 0) {
        return rc;
    }
    if (!ParseStateText(state, &status->state)) {
        return -EBADMSG;
    }
    if (device != nullptr && device[0] != '\0' && !bus::GuidFromText(device, &status->deviceId)) {
        return -EBADMSG;
    }
    if ((rc = ReadBytes(reply, &status->bssid)) < 0 ||
        (rc = sd_bus_message_read(reply, "iu", &status->phyType, &status->frequency)) < 0 ||
        (rc = sd_bus_message_enter_container(reply, 'a', "ay")) < 0) {
        return rc;
    }
    for (;;) {
        PeerMac mac{};
        rc = sd_bus_message_peek_type(reply, nullptr, nullptr);
        if (rc <= 0) {
            break;
        }
        if ((rc = ReadMac(reply, &mac)) < 0) {
            return rc;
        }
        status->peers.push_back(mac);
    }
    return rc < 0 ? rc : sd_bus_message_exit_container(reply);
}

}  // namespace

RemoteHostedNetwork::RemoteHostedNetwork(Events events) : events_(std::move(events)) {}

RemoteHostedNetwork::~RemoteHostedNetwork() = default;

void RemoteHostedNetwork::Attach(ServiceLink* link) {
    link_ = link;
}

bool RemoteHostedNetwork::WaitForFirstFetch(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(lock_);
    fetched_.wait_for(lock, limit, [this] { return firstFetchDone_; });
    return firstFetchDone_ && present_;
}

bool RemoteHostedNetwork::ServicePresent() const {
    std::lock_guard<std::mutex> guard(lock_);
    return present_;
}

std::string RemoteHostedNetwork::InterfaceName() const {
    std::lock_guard<std::mutex> guard(lock_);
    return present_ ? settings_.interfaceName : std::string();
}

// ---- Calls -------------------------------------------------------------------------------

CallOutcome RemoteHostedNetwork::Invoke(const char* member,
                                        std::function<int(sd_bus_message*)> append,
                                        const ReplyReader& read, bool control) {
    if (link_ == nullptr) {
        return CallOutcome::FromErrno(-ENOTCONN);
    }
    MethodCall call{bus::kHostedNetworkInterface, member, std::move(append)};
    call.timeout = control ? kControlTimeout : kReadTimeout;
    call.interactive = control;
    return link_->Call(call, read);
}

Win32Error RemoteHostedNetwork::Control(const char* member,
                                        std::function<int(sd_bus_message*)> append) {
    const CallOutcome outcome = Invoke(member, std::move(append), {}, true);
    if (!outcome.Ok() && !ServiceMissing(outcome)) {
        // Only the service's own sentence: a bare error name says nothing to a person.
        const std::string words = DescribeOutcome(outcome);
        std::lock_guard<std::mutex> guard(lock_);
        lastRefusal_ = words != outcome.errorName ? Utf8ToUtf16(words) : std::u16string();
    }
    return Win32FromOutcome(outcome);
}

std::u16string RemoteHostedNetwork::TakeLastRefusal() {
    std::lock_guard<std::mutex> guard(lock_);
    return std::exchange(lastRefusal_, std::u16string());
}

int RemoteHostedNetwork::ReadSettingsDictionary(sd_bus_message* message, Settings* settings) {
    int rc = sd_bus_message_enter_container(message, 'a', "{sv}");
    if (rc < 0) {
        return rc;
    }
    while ((rc = sd_bus_message_enter_container(message, 'e', "sv")) > 0) {
        const char* key = nullptr;
        if ((rc = sd_bus_message_read(message, "s", &key)) < 0) {
            return rc;
        }
        const std::string_view name = key != nullptr ? key : "";
        if (name == "Name") {
            if ((rc = sd_bus_message_enter_container(message, 'v', "ay")) < 0 ||
                (rc = ReadBytes(message, &settings->name)) < 0 ||
                (rc = sd_bus_message_exit_container(message)) < 0) {
                return rc;
            }
        } else if (name == "MaxPeers") {
            rc = sd_bus_message_read(message, "v", "u", &settings->maxPeers);
        } else if (name == "Interface") {
            const char* text = nullptr;
            rc = sd_bus_message_read(message, "v", "s", &text);
            settings->interfaceName = text != nullptr ? text : "";
        } else if (name == "ModeAllowed") {
            int allowed = 0;
            rc = sd_bus_message_read(message, "v", "b", &allowed);
            settings->modeAllowed = allowed != 0;
        } else {
            rc = sd_bus_message_skip(message, "v");
        }
        if (rc < 0 || (rc = sd_bus_message_exit_container(message)) < 0) {
            return rc;
        }
    }
    return rc < 0 ? rc : sd_bus_message_exit_container(message);
}

CallOutcome RemoteHostedNetwork::FetchSettings(Settings* settings) {
    if (link_ == nullptr) {
        return CallOutcome::FromErrno(-ENOTCONN);
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        *settings = settings_;
    }
    MethodCall call{"org.freedesktop.DBus.Properties", "GetAll", [](sd_bus_message* m) {
                        return sd_bus_message_append(m, "s", bus::kHostedNetworkInterface);
                    }};
    call.timeout = kReadTimeout;
    Settings fresh = *settings;
    const CallOutcome outcome = link_->Call(
        call, [&](sd_bus_message* reply) { return ReadSettingsDictionary(reply, &fresh); });
    if (outcome.Ok()) {
        std::lock_guard<std::mutex> guard(lock_);
        settings_ = fresh;
        *settings = fresh;
    }
    return outcome;
}

// ---- WlanApi -----------------------------------------------------------------------------

Win32Error RemoteHostedNetwork::OpenHandle(std::uint32_t clientVersion,
                                           std::uint32_t* negotiatedVersion, HANDLE* clientHandle) {
    if (negotiatedVersion == nullptr || clientHandle == nullptr ||
        (clientVersion != 1 && clientVersion != 2)) {
        return ERROR_INVALID_PARAMETER;
    }
    const HANDLE handle = dispatcher_.Open();
    {
        std::lock_guard<std::mutex> guard(lock_);
        starts_[handle] = 0;
    }
    *negotiatedVersion = clientVersion;
    *clientHandle = handle;
    return ERROR_SUCCESS;
}

Win32Error RemoteHostedNetwork::CloseHandle(HANDLE clientHandle) {
    int starts = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = starts_.find(clientHandle);
        if (it == starts_.end()) {
            return ERROR_INVALID_HANDLE;
        }
        starts = it->second;
        starts_.erase(it);
    }
    // The handle's starts are undone now; should the service refuse (no password is asked for
    // on the way out), they end with this process's bus connection.
    for (int i = 0; i < starts; ++i) {
        MethodCall call{bus::kHostedNetworkInterface, "Stop", {}};
        call.timeout = kReadTimeout;
        if (link_ == nullptr || !link_->Call(call).Ok()) {
            break;
        }
    }
    dispatcher_.Close(clientHandle);  // waits for a callback in progress for it
    return ERROR_SUCCESS;
}

Win32Error RemoteHostedNetwork::RegisterNotification(HANDLE clientHandle, std::uint32_t source,
                                                     bool /*ignoreDuplicate*/,
                                                     WLAN_NOTIFICATION_CALLBACK callback,
                                                     void* context) {
    return dispatcher_.Register(clientHandle, source, callback, context);
}

Win32Error RemoteHostedNetwork::HostedNetworkInitSettings(HANDLE clientHandle) {
    if (!dispatcher_.Known(clientHandle)) {
        return ERROR_INVALID_HANDLE;
    }
    Settings settings;
    const CallOutcome outcome = FetchSettings(&settings);
    if (ServiceMissing(outcome)) {
        return ERROR_SUCCESS;  // nothing can be made now; the network shows as unavailable
    }
    if (!outcome.Ok()) {
        return Win32FromOutcome(outcome);
    }
    if (!settings.name.empty()) {
        return ERROR_SUCCESS;  // already configured: no call, so no password prompt for nothing
    }
    const Win32Error result = Control("InitSettings");
    if (result == ERROR_SUCCESS) {
        FetchSettings(&settings);
    }
    return result;
}

Win32Error RemoteHostedNetwork::HostedNetworkQueryProperty(HANDLE clientHandle,
                                                           WLAN_HOSTED_NETWORK_OPCODE opCode,
                                                           std::uint32_t* dataSize, void** data,
                                                           WLAN_OPCODE_VALUE_TYPE* valueType) {
    if (dataSize == nullptr || data == nullptr || valueType == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    if (!dispatcher_.Known(clientHandle)) {
        return ERROR_INVALID_HANDLE;
    }
    std::vector<std::uint8_t> reply;
    WLAN_OPCODE_VALUE_TYPE type = wlan_opcode_value_type_set_by_user;
    switch (opCode) {
        case wlan_hosted_network_opcode_connection_settings:
        case wlan_hosted_network_opcode_enable: {
            Settings settings;
            const CallOutcome outcome = FetchSettings(&settings);
            const bool missing = ServiceMissing(outcome);
            if (!outcome.Ok() && !missing) {
                return Win32FromOutcome(outcome);
            }
            if (opCode == wlan_hosted_network_opcode_enable) {
                const std::int32_t enabled = settings.modeAllowed ? 1 : 0;
                const auto* bytes = reinterpret_cast<const std::uint8_t*>(&enabled);
                reply.assign(bytes, bytes + sizeof enabled);
                break;
            }
            if (settings.name.empty() && !missing) {
                return ERROR_BAD_CONFIGURATION;
            }
            WLAN_HOSTED_NETWORK_CONNECTION_SETTINGS s{};
            const std::size_t length =
                std::min<std::size_t>(settings.name.size(), DOT11_SSID_MAX_LENGTH);
            s.hostedNetworkSSID.uSSIDLength = static_cast<std::uint32_t>(length);
            std::memcpy(s.hostedNetworkSSID.ucSSID, settings.name.data(), length);
            s.dwMaxNumberOfPeers = settings.maxPeers;
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(&s);
            reply.assign(bytes, bytes + sizeof s);
            break;
        }
        case wlan_hosted_network_opcode_security_settings: {
            std::int32_t algorithms[2] = {static_cast<std::int32_t>(kDefaultSecurity[0]),
                                          static_cast<std::int32_t>(kDefaultSecurity[1])};
            const CallOutcome outcome = Invoke("GetSecurity", {}, [&](sd_bus_message* m) {
                return sd_bus_message_read(m, "ii", &algorithms[0], &algorithms[1]);
            });
            if (!outcome.Ok() && !ServiceMissing(outcome)) {
                return Win32FromOutcome(outcome);
            }
            const WLAN_HOSTED_NETWORK_SECURITY_SETTINGS security{
                static_cast<DOT11_AUTH_ALGORITHM>(algorithms[0]),
                static_cast<DOT11_CIPHER_ALGORITHM>(algorithms[1])};
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(&security);
            reply.assign(bytes, bytes + sizeof security);
            type = wlan_opcode_value_type_query_only;
            break;
        }
        default:
            return ERROR_INVALID_PARAMETER;
    }
    void* buffer = memory_.Copy(reply.data(), reply.size());
    if (buffer == nullptr) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    *dataSize = static_cast<std::uint32_t>(reply.size());
    *data = buffer;
    *valueType = type;
    return ERROR_SUCCESS;
}

Win32Error RemoteHostedNetwork::HostedNetworkSetProperty(HANDLE clientHandle,
                                                         WLAN_HOSTED_NETWORK_OPCODE opCode,
                                                         std::uint32_t dataSize, const void* data) {
    if (!dispatcher_.Known(clientHandle)) {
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
            WLAN_HOSTED_NETWORK_CONNECTION_SETTINGS s;
            std::memcpy(&s, data, sizeof s);
            const std::uint32_t length = s.hostedNetworkSSID.uSSIDLength;
            if (length == 0 || length > DOT11_SSID_MAX_LENGTH) {
                return ERROR_INVALID_PARAMETER;
            }
            const Win32Error result = Control("SetSettings", [&](sd_bus_message* m) {
                const int rc =
                    sd_bus_message_append_array(m, 'y', s.hostedNetworkSSID.ucSSID, length);
                return rc < 0 ? rc : sd_bus_message_append(m, "u", s.dwMaxNumberOfPeers);
            });
            if (result == ERROR_SUCCESS) {
                std::lock_guard<std::mutex> guard(lock_);
                settings_.name.assign(reinterpret_cast<const char*>(s.hostedNetworkSSID.ucSSID),
                                      length);
                settings_.maxPeers = s.dwMaxNumberOfPeers;
            }
            return result;
        }
        case wlan_hosted_network_opcode_enable: {
            if (dataSize < sizeof(std::int32_t)) {
                return ERROR_INVALID_PARAMETER;
            }
            std::int32_t enable;
            std::memcpy(&enable, data, sizeof enable);
            return Control("SetModeAllowed", [enable](sd_bus_message* m) {
                return sd_bus_message_append(m, "b", enable != 0 ? 1 : 0);
            });
        }
        default:
            return ERROR_INVALID_PARAMETER;
    }
}

Win32Error RemoteHostedNetwork::HostedNetworkQueryStatus(HANDLE clientHandle,
                                                         WLAN_HOSTED_NETWORK_STATUS** status) {
    if (status == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    if (!dispatcher_.Known(clientHandle)) {
        return ERROR_INVALID_HANDLE;
    }
    StatusReply reply;
    const CallOutcome outcome =
        Invoke("GetStatus", {}, [&](sd_bus_message* m) { return ReadStatus(m, &reply); });
    if (ServiceMissing(outcome)) {
        reply = StatusReply{};  // unavailable, no adapter, no peers
    } else if (!outcome.Ok()) {
        return Win32FromOutcome(outcome);
    }
    const bool active = reply.state == wlan_hosted_network_active;
    const auto peers = active ? static_cast<std::uint32_t>(reply.peers.size()) : 0u;
    std::vector<std::uint8_t> buffer(HostedNetworkStatusSize(peers), 0);
    auto* out = reinterpret_cast<WLAN_HOSTED_NETWORK_STATUS*>(buffer.data());
    out->HostedNetworkState = reply.state;
    if (reply.state != wlan_hosted_network_unavailable) {
        out->IPDeviceID = reply.deviceId;
        std::memcpy(out->wlanHostedNetworkBSSID, reply.bssid.data(),
                    std::min<std::size_t>(reply.bssid.size(), sizeof out->wlanHostedNetworkBSSID));
    }
    out->dot11PhyType = static_cast<DOT11_PHY_TYPE>(reply.phyType);
    out->ulChannelFrequency = reply.frequency;
    out->dwNumberOfPeers = peers;
    for (std::uint32_t i = 0; i < peers; ++i) {
        std::memcpy(out->PeerList[i].PeerMacAddress, reply.peers[i].data(), 6);
        out->PeerList[i].PeerAuthState = wlan_hosted_network_peer_state_authenticated;
    }
    void* copy = memory_.Copy(buffer.data(), buffer.size());
    if (copy == nullptr) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    *status = static_cast<WLAN_HOSTED_NETWORK_STATUS*>(copy);
    return ERROR_SUCCESS;
}

Win32Error RemoteHostedNetwork::HostedNetworkStartUsing(HANDLE clientHandle) {
    if (!dispatcher_.Known(clientHandle)) {
        return ERROR_INVALID_HANDLE;
    }
    const Win32Error result = Control("Start");
    if (result == ERROR_SUCCESS) {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = starts_.find(clientHandle);
        if (it != starts_.end()) {
            ++it->second;
        }
    }
    return result;
}

Win32Error RemoteHostedNetwork::HostedNetworkStopUsing(HANDLE clientHandle) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = starts_.find(clientHandle);
        if (it == starts_.end()) {
            return ERROR_INVALID_HANDLE;
        }
        if (it->second == 0) {
            return ERROR_INVALID_STATE;
        }
    }
    const Win32Error result = Control("Stop");
    if (result == ERROR_SUCCESS) {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = starts_.find(clientHandle);
        if (it != starts_.end() && it->second > 0) {
            --it->second;
        }
    }
    return result;
}

Win32Error RemoteHostedNetwork::HostedNetworkForceStart(HANDLE clientHandle) {
    if (!dispatcher_.Known(clientHandle)) {
        return ERROR_INVALID_HANDLE;
    }
    return Control("ForceStart");
}

Win32Error RemoteHostedNetwork::HostedNetworkForceStop(HANDLE clientHandle) {
    if (!dispatcher_.Known(clientHandle)) {
        return ERROR_INVALID_HANDLE;
    }
    return Control("ForceStop");
}

Win32Error RemoteHostedNetwork::HostedNetworkQuerySecondaryKey(HANDLE clientHandle,
                                                               std::uint32_t* keyLength,
                                                               std::uint8_t** keyData,
                                                               bool* isPassPhrase,
                                                               bool* persistent) {
    if (keyLength == nullptr || keyData == nullptr || isPassPhrase == nullptr ||
        persistent == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    if (!dispatcher_.Known(clientHandle)) {
        return ERROR_INVALID_HANDLE;
    }
    void* copy = nullptr;
    std::size_t size = 0;
    int passphrase = 0;
    int kept = 0;
    const CallOutcome outcome = Invoke(
        "GetKey", {},
        [&](sd_bus_message* m) {
            const void* bytes = nullptr;
            int rc = sd_bus_message_read_array(m, 'y', &bytes, &size);
            if (rc < 0 || (rc = sd_bus_message_read(m, "bb", &passphrase, &kept)) < 0) {
                return rc;
            }
            if (size > 0 && (copy = memory_.Copy(bytes, size)) == nullptr) {
                return -ENOMEM;
            }
            return 0;
        },
        true);
    if (!outcome.Ok()) {
        FreeMemory(copy);
        return Win32FromOutcome(outcome);
    }
    *keyLength = static_cast<std::uint32_t>(size);
    *keyData = static_cast<std::uint8_t*>(copy);
    *isPassPhrase = size > 0 && passphrase != 0;
    *persistent = size > 0 && kept != 0;
    return ERROR_SUCCESS;
}

Win32Error RemoteHostedNetwork::HostedNetworkSetSecondaryKey(HANDLE clientHandle,
                                                             std::uint32_t keyLength,
                                                             const std::uint8_t* keyData,
                                                             bool isPassPhrase, bool persistent) {
    if (!dispatcher_.Known(clientHandle)) {
        return ERROR_INVALID_HANDLE;
    }
    if ((keyLength == 0) != (keyData == nullptr)) {
        return ERROR_INVALID_PARAMETER;
    }
    return Control("SetKey", [&](sd_bus_message* m) {
        const int rc = sd_bus_message_append_array(m, 'y', keyData, keyLength);
        return rc < 0 ? rc
                      : sd_bus_message_append(m, "bb", isPassPhrase ? 1 : 0, persistent ? 1 : 0);
    });
}

void* RemoteHostedNetwork::AllocateMemory(std::uint32_t size) {
    void* memory = memory_.Allocate(size);
    if (memory == nullptr) {
        qm::hosted::SetLastAllocationError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return memory;
}

void RemoteHostedNetwork::FreeMemory(void* memory) {
    memory_.Free(memory);  // a buffer not handed out here is left alone
}

Win32Error RemoteHostedNetwork::LastError() {
    return qm::hosted::LastAllocationError();
}

// ---- The service's comings, goings and signals (the link's thread) -------------------------

void RemoteHostedNetwork::OnSubscribed() {
    StartFetch();
}

void RemoteHostedNetwork::OnOwnerChanged(const std::string& newOwner) {
    if (newOwner.empty()) {
        MarkAbsent();
    } else {
        StartFetch();
    }
}

void RemoteHostedNetwork::OnDisconnected() {
    MarkAbsent();
}

void RemoteHostedNetwork::StartFetch() {
    const std::uint64_t generation = ++fetchGeneration_;
    signalledSinceFetch_.clear();
    MethodCall settings{"org.freedesktop.DBus.Properties", "GetAll", [](sd_bus_message* m) {
                            return sd_bus_message_append(m, "s", bus::kHostedNetworkInterface);
                        }};
    settings.timeout = kReadTimeout;
    link_->CallAsync(settings,
                     [this, generation](sd_bus_message* reply, const CallOutcome& outcome) {
                         if (generation != fetchGeneration_ || !outcome.Ok()) {
                             return;
                         }
                         Settings fresh;
                         if (ReadSettingsDictionary(reply, &fresh) >= 0) {
                             std::lock_guard<std::mutex> guard(lock_);
                             settings_ = fresh;
                         }
                     });
    MethodCall status{bus::kHostedNetworkInterface, "GetStatus", {}};
    status.timeout = kReadTimeout;
    link_->CallAsync(status, [this, generation](sd_bus_message* reply, const CallOutcome& outcome) {
        if (generation == fetchGeneration_) {
            OnStatusFetched(outcome, reply);
        }
    });
    MethodCall messages{bus::kServiceInterface, "GetMessages", {}};
    messages.timeout = kReadTimeout;
    link_->CallAsync(
        messages, [this, generation](sd_bus_message* reply, const CallOutcome& outcome) {
            if (generation != fetchGeneration_ || !outcome.Ok()) {
                return;
            }
            std::vector<std::string> texts;
            if (sd_bus_message_enter_container(reply, 'a', "s") < 0) {
                return;
            }
            const char* text = nullptr;
            while (sd_bus_message_read(reply, "s", &text) > 0) {
                texts.emplace_back(text != nullptr ? text : "");
            }
            for (const std::string& t : texts) {
                // A warning already reported by its signal since the fetch began is not repeated.
                auto seen = std::find(signalledSinceFetch_.begin(), signalledSinceFetch_.end(), t);
                if (seen != signalledSinceFetch_.end()) {
                    signalledSinceFetch_.erase(seen);
                    continue;
                }
                ReportMessage(t);
            }
        });
}

void RemoteHostedNetwork::OnStatusFetched(const CallOutcome& outcome, sd_bus_message* reply) {
    StatusReply status;
    if (outcome.Ok() && ReadStatus(reply, &status) >= 0) {
        peerNews_.Signal();  // the service's peers may have changed while it was not heard
        {
            std::lock_guard<std::mutex> guard(lock_);
            deviceId_ = status.deviceId;
            const WLAN_HOSTED_NETWORK_STATE before = mirror_.State();
            const auto reason = before == wlan_hosted_network_unavailable && !present_
                                    ? wlan_hosted_network_reason_interface_available
                                    : wlan_hosted_network_reason_success;
            Deliver(mirror_.OnFetched(status.state, status.peers, reason));
        }
        SetPresence(true);
    } else if (ServiceMissing(outcome)) {
        MarkAbsent();
    } else {
        // The service is there but would not say its state (for example the bus's policy
        // refuses it): the network stays as the callers know it.
        ReportMessage("The Quillmoor service did not give its state: " + DescribeOutcome(outcome));
        SetPresence(true);
    }
    std::lock_guard<std::mutex> guard(lock_);
    firstFetchDone_ = true;
    fetched_.notify_all();
}

void RemoteHostedNetwork::MarkAbsent() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        ++fetchGeneration_;  // answers to an earlier fetch no longer count
        Deliver(mirror_.OnServiceGone());
        for (auto& entry : starts_) {
            entry.second = 0;  // a service that comes back knows none of them
        }
        firstFetchDone_ = true;
        fetched_.notify_all();
    }
    SetPresence(false);
}

void RemoteHostedNetwork::SetPresence(bool present) {
    bool changed = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        changed = present != present_ || !presenceReported_;
        present_ = present;
        presenceReported_ = true;
    }
    if (changed && events_.presence) {
        events_.presence(present);
    }
}

void RemoteHostedNetwork::ReportMessage(const std::string& text) {
    if (events_.message) {
        events_.message(text);
    }
}

// Under lock_.
void RemoteHostedNetwork::Deliver(const HostedNetworkMirror::Notifications& notes) {
    for (const WlanNotification& note : notes) {
        dispatcher_.Queue(note.code, note.payload.data(),
                          static_cast<std::uint32_t>(note.payload.size()), deviceId_);
    }
    // The service forgets every start when the network stops: only then, not whenever a
    // notification finds it not active (a start's reply may come before the news of it).
    const bool active = mirror_.State() == wlan_hosted_network_active;
    if (wasActive_ && !active) {
        for (auto& entry : starts_) {
            entry.second = 0;
        }
    }
    wasActive_ = active;
}

void RemoteHostedNetwork::OnServiceSignal(sd_bus_message* signal) {
    const std::string_view interface =
        sd_bus_message_get_interface(signal) != nullptr ? sd_bus_message_get_interface(signal) : "";
    const std::string_view member =
        sd_bus_message_get_member(signal) != nullptr ? sd_bus_message_get_member(signal) : "";
    if (interface == bus::kServiceInterface && member == "Message") {
        const char* text = nullptr;
        if (sd_bus_message_read(signal, "s", &text) > 0 && text != nullptr) {
            signalledSinceFetch_.emplace_back(text);
            ReportMessage(text);
        }
        return;
    }
    if (interface == "org.freedesktop.DBus.Properties" && member == "PropertiesChanged") {
        const char* changed = nullptr;
        if (sd_bus_message_read(signal, "s", &changed) <= 0 || changed == nullptr ||
            std::string_view(changed) != bus::kHostedNetworkInterface) {
            return;
        }
        std::unique_lock<std::mutex> lock(lock_);
        Settings fresh = settings_;
        lock.unlock();
        if (ReadSettingsDictionary(signal, &fresh) >= 0) {
            lock.lock();
            settings_ = fresh;
        }
        return;
    }
    if (interface != bus::kHostedNetworkInterface) {
        return;
    }
    if (member == "PeerJoined" || member == "PeerLeft" || member == "PeerUpdated") {
        peerNews_.Signal();
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (member == "StateChanged") {
        const char* oldState = nullptr;
        const char* newState = nullptr;
        std::int32_t reason = 0;
        WLAN_HOSTED_NETWORK_STATE state{};
        if (sd_bus_message_read(signal, "ssi", &oldState, &newState, &reason) > 0 &&
            ParseStateText(newState, &state)) {
            Deliver(mirror_.OnStateChanged(state, static_cast<WLAN_HOSTED_NETWORK_REASON>(reason)));
        }
    } else if (member == "PeerJoined" || member == "PeerLeft") {
        PeerMac mac{};
        std::int32_t reason = 0;
        if (ReadMac(signal, &mac) < 0 || sd_bus_message_read(signal, "i", &reason) <= 0) {
            return;
        }
        const auto why = static_cast<WLAN_HOSTED_NETWORK_REASON>(reason);
        Deliver(member == "PeerJoined" ? mirror_.OnPeerJoined(mac, why)
                                       : mirror_.OnPeerLeft(mac, why));
    } else if (member == "RadioStateChanged") {
        std::int32_t software = 0;
        std::int32_t hardware = 0;
        if (sd_bus_message_read(signal, "ii", &software, &hardware) > 0) {
            Deliver(mirror_.OnRadioStateChanged(static_cast<DOT11_RADIO_STATE>(software),
                                                static_cast<DOT11_RADIO_STATE>(hardware)));
        }
    }
}

}  // namespace qm::remote
