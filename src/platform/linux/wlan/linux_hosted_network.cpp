#include "platform/linux/wlan/linux_hosted_network.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>

#include "platform/hosted/key_rules.h"
#include "platform/linux/common/daemon_record.h"
#include "platform/linux/common/files.h"
#include "platform/linux/common/log.h"
#include "platform/linux/common/name_uuid.h"
#include "platform/linux/hostapd/hostapd_event.h"
#include "platform/linux/netlink/wireless.h"

namespace qm::lnx {

using namespace wlan;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kDefaultMaxPeers = 100;
constexpr auto kStartTimeout = 15s;

Win32Error Win32FromErrno(int error) {
    switch (error) {
        case 0:
            return ERROR_SUCCESS;
        case EPERM:
        case EACCES:
            return ERROR_ACCESS_DENIED;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        default:
            return ERROR_GEN_FAILURE;
    }
}

std::string MachineName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "QUILLMOOR";
    }
    std::string out(name);
    out = out.substr(0, out.find('.'));
    return out;
}

std::string RandomText(std::size_t length, const char* alphabet) {
    std::random_device device;
    std::mt19937 random(device());
    const std::size_t size = std::strlen(alphabet);
    std::uniform_int_distribution<std::size_t> pick(0, size - 1);
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        out.push_back(alphabet[pick(random)]);
    }
    return out;
}

std::string LastLine(const std::string& text) {
    std::string trimmed = text;
    while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r')) {
        trimmed.pop_back();
    }
    const auto nl = trimmed.rfind('\n');
    return nl == std::string::npos ? trimmed : trimmed.substr(nl + 1);
}

}  // namespace

LinuxHostedNetwork::LinuxHostedNetwork(HostedNetworkOptions options)
    : options_(std::move(options)), store_(options_.stateDir) {
    loadError_ = store_.Load(&settings_);
    wake_.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    links_.Open();
    ResolveAdapterLocked();
    state_ = AvailableLocked() ? wlan_hosted_network_idle : wlan_hosted_network_unavailable;
    thread_ = std::thread([this] { NotificationThread(); });
}

LinuxHostedNetwork::~LinuxHostedNetwork() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
        clients_.DropQueued();
        StopHostapdLocked();
    }
    Wake();
    thread_.join();
}

void LinuxHostedNetwork::CleanupLeftovers(const std::string& runDir) {
    const std::string pidFile = runDir + "/hostapd.pid";
    if (EndRecordedDaemon(pidFile, "hostapd", runDir + "/hostapd.conf")) {
        BackEndLog("ended a hostapd that an earlier run left behind");
    }
    ::unlink((runDir + "/hostapd.conf").c_str());
}

// ---- Helpers (under lock_) -------------------------------------------------------------

Win32Error LinuxHostedNetwork::SaveLocked(const HostedSettings& settings) {
    const int rc = store_.Save(settings);
    if (rc != 0) {
        BackEndLog("the hosted network settings could not be stored in " + store_.Directory() +
                   ": " + std::strerror(rc));
        return Win32FromErrno(rc);
    }
    settings_ = settings;
    return ERROR_SUCCESS;
}

void LinuxHostedNetwork::ResolveAdapterLocked() {
    if (!options_.interfaceName.empty()) {
        adapterName_ = options_.interfaceName;
        adapterPresent_ = LinkIndexOf(adapterName_) != 0;
        return;
    }
    std::vector<std::string> names;
    if (ListApCapableInterfaces(&names) == 0 && !names.empty()) {
        if (std::find(names.begin(), names.end(), adapterName_) == names.end()) {
            adapterName_ = names.front();
        }
        adapterPresent_ = true;
    } else {
        adapterPresent_ = false;
    }
}

void LinuxHostedNetwork::RecomputeLocked(WLAN_HOSTED_NETWORK_REASON reason) {
    WLAN_HOSTED_NETWORK_STATE target = wlan_hosted_network_unavailable;
    if (AvailableLocked()) {
        target = running_ ? wlan_hosted_network_active : wlan_hosted_network_idle;
    }
    if (target != wlan_hosted_network_active && running_) {
        StopHostapdLocked();
    }
    MoveToLocked(target, reason);
}

void LinuxHostedNetwork::MoveToLocked(WLAN_HOSTED_NETWORK_STATE newState,
                                      WLAN_HOSTED_NETWORK_REASON reason) {
    if (newState == state_) {
        return;
    }
    if (state_ == wlan_hosted_network_active) {
        peers_.clear();
        forceStarted_ = false;
        clients_.EndAllUses();
    }
    const WLAN_HOSTED_NETWORK_STATE_CHANGE change{state_, newState, reason};
    state_ = newState;
    QueueLocked(wlan_hosted_network_state_change, &change, sizeof change);
}

void LinuxHostedNetwork::QueueLocked(std::uint32_t code, const void* data, std::uint32_t size) {
    if (clients_.Queue({WLAN_NOTIFICATION_SOURCE_HNWK, code, data, size})) {
        Wake();
    }
}

void LinuxHostedNetwork::Wake() {
    const std::uint64_t one = 1;
    if (wake_.Valid()) {
        [[maybe_unused]] const ssize_t n = ::write(wake_.Get(), &one, sizeof one);
    }
}

// ---- hostapd -----------------------------------------------------------------------------

Win32Error LinuxHostedNetwork::StartLocked() {
    if (state_ == wlan_hosted_network_unavailable) {
        return ERROR_INVALID_STATE;
    }
    if (!settings_.configured) {
        return ERROR_BAD_CONFIGURATION;
    }
    if (running_) {
        return ERROR_SUCCESS;
    }
    const Win32Error result = LaunchHostapdLocked();
    if (result != ERROR_SUCCESS) {
        return result;
    }
    running_ = true;
    RecomputeLocked(wlan_hosted_network_reason_success);
    return ERROR_SUCCESS;
}

Win32Error LinuxHostedNetwork::LaunchHostapdLocked() {
    const std::string tool = FindSystemTool("hostapd");
    if (tool.empty()) {
        BackEndLog("hostapd is not installed");
        return ERROR_FILE_NOT_FOUND;
    }
    const std::string controlDir = options_.runDir + "/hostapd";
    if (int rc = EnsurePrivateDir(options_.runDir); rc != 0) {
        return Win32FromErrno(rc);
    }
    if (int rc = EnsurePrivateDir(controlDir); rc != 0) {
        return Win32FromErrno(rc);
    }
    HostapdConfig config;
    config.interfaceName = adapterName_;
    config.driver = options_.driver;
    config.controlDir = controlDir;
    config.ssid = settings_.ssid;
    config.maxStations = settings_.maxPeers;
    config.channel = options_.channel;
    config.eapUserFile = options_.eapUserFile;
    if (settings_.hasKey && settings_.keyIsPassphrase) {
        config.passphrase = settings_.key;
    } else if (settings_.hasKey) {
        config.rawKey = settings_.key;
    } else {
        config.passphrase = settings_.primaryKey;
    }
    std::string text;
    if (BuildHostapdConfig(config, &text) != ERROR_SUCCESS) {
        BackEndLog("the hotspot's settings cannot be given to hostapd (interface " + adapterName_ +
                   ")");
        return ERROR_INVALID_PARAMETER;
    }
    if (int rc = WriteHostapdConfig(options_.runDir, "hostapd.conf", text); rc != 0) {
        return Win32FromErrno(rc);
    }
    const std::string socketPath = controlDir + "/" + adapterName_;
    const std::string logPath = options_.runDir + "/hostapd.log";
    ::unlink(socketPath.c_str());
    ::unlink(logPath.c_str());
    if (int rc = hostapd_.Start({tool, options_.runDir + "/hostapd.conf"}, logPath); rc != 0) {
        ::unlink((options_.runDir + "/hostapd.conf").c_str());
        return Win32FromErrno(rc);
    }
    WritePidFile(options_.runDir + "/hostapd.pid", hostapd_.Pid());

    // Up once its control socket answers and it reports the interface enabled.
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    HostapdControl command;
    bool enabled = false;
    while (!enabled && std::chrono::steady_clock::now() < deadline && !hostapd_.Exited()) {
        if (!events_.IsOpen()) {
            if (events_.Open(socketPath, controlDir) != 0 || events_.Attach(1s) != 0) {
                events_.Close();
                hostapd_.WaitFor(20ms);
                continue;
            }
            command.Open(socketPath, controlDir);
        }
        std::string reply;
        if (command.Request("STATUS", &reply, 1s) == 0 &&
            reply.find("state=ENABLED\n") != std::string::npos) {
            enabled = true;
            break;
        }
        // Events that came meanwhile; AP-ENABLED ends the wait as well.
        std::string message;
        while (events_.Receive(&message) == 0) {
            if (ParseHostapdEvent(message).kind == HostapdEventKind::kApEnabled) {
                enabled = true;
            }
        }
        if (!enabled) {
            hostapd_.WaitFor(50ms);
        }
    }
    if (!enabled) {
        std::string log;
        ReadWholeFile(logPath, &log);
        BackEndLog("hostapd did not start the hotspot on " + adapterName_ + ": " + LastLine(log));
        StopHostapdLocked();
        return ERROR_GEN_FAILURE;
    }
    // Stations that joined before we listened.
    std::string reply;
    for (int rc = command.Request("STA-FIRST", &reply, 1s);
         rc == 0 && !reply.empty() && reply != "FAIL\n";
         rc = command.Request("STA-NEXT " + reply.substr(0, 17), &reply, 1s)) {
        std::array<std::uint8_t, 6> mac{};
        if (!ParseColonMac(reply.substr(0, 17), &mac)) {
            break;
        }
        if (std::find(peers_.begin(), peers_.end(), mac) == peers_.end()) {
            peers_.push_back(mac);
        }
    }
    Wake();
    return ERROR_SUCCESS;
}

void LinuxHostedNetwork::StopHostapdLocked() {
    events_.Close();
    hostapd_.Stop();
    running_ = false;
    peers_.clear();
    ::unlink((options_.runDir + "/hostapd.pid").c_str());
    ::unlink((options_.runDir + "/hostapd.conf").c_str());
    if (!adapterName_.empty()) {
        ::unlink((options_.runDir + "/hostapd/" + adapterName_).c_str());
    }
}

void LinuxHostedNetwork::OnHostapdMessageLocked(const std::string& message) {
    const HostapdEvent event = ParseHostapdEvent(message);
    if (state_ != wlan_hosted_network_active) {
        return;
    }
    if (event.kind == HostapdEventKind::kStaConnected) {
        if (std::find(peers_.begin(), peers_.end(), event.mac) != peers_.end()) {
            return;
        }
        peers_.push_back(event.mac);
        WLAN_HOSTED_NETWORK_DATA_PEER_STATE_CHANGE change{};
        std::memcpy(change.OldState.PeerMacAddress, event.mac.data(), 6);
        change.OldState.PeerAuthState = wlan_hosted_network_peer_state_invalid;
        std::memcpy(change.NewState.PeerMacAddress, event.mac.data(), 6);
        change.NewState.PeerAuthState = wlan_hosted_network_peer_state_authenticated;
        change.PeerStateChangeReason = wlan_hosted_network_reason_peer_arrived;
        QueueLocked(wlan_hosted_network_peer_state_change, &change, sizeof change);
    } else if (event.kind == HostapdEventKind::kStaDisconnected) {
        auto it = std::find(peers_.begin(), peers_.end(), event.mac);
        if (it == peers_.end()) {
            return;
        }
        peers_.erase(it);
        WLAN_HOSTED_NETWORK_DATA_PEER_STATE_CHANGE change{};
        std::memcpy(change.OldState.PeerMacAddress, event.mac.data(), 6);
        change.OldState.PeerAuthState = wlan_hosted_network_peer_state_authenticated;
        std::memcpy(change.NewState.PeerMacAddress, event.mac.data(), 6);
        change.NewState.PeerAuthState = wlan_hosted_network_peer_state_invalid;
        change.PeerStateChangeReason = wlan_hosted_network_reason_peer_departed;
        QueueLocked(wlan_hosted_network_peer_state_change, &change, sizeof change);
    }
}

void LinuxHostedNetwork::OnLinkEventsLocked() {
    std::vector<LinkEvent> events;
    const int rc = links_.Read(&events);
    bool look = rc == ENOBUFS;
    for (const LinkEvent& e : events) {
        if (e.name == adapterName_ || (e.removed && adapterPresent_) ||
            (!e.removed && !adapterPresent_)) {
            look = true;
        }
    }
    if (!look) {
        return;
    }
    const bool was = adapterPresent_;
    ResolveAdapterLocked();
    if (was != adapterPresent_) {
        BackEndLog(adapterPresent_ ? "the hotspot interface " + adapterName_ + " is here"
                                   : "the hotspot interface " + adapterName_ + " has gone");
        RecomputeLocked(adapterPresent_ ? wlan_hosted_network_reason_interface_available
                                        : wlan_hosted_network_reason_interface_unavailable);
    }
}

void LinuxHostedNetwork::NotificationThread() {
    Lock lock(lock_);
    for (;;) {
        clients_.DeliverQueued(lock, [this] { return InterfaceGuid(adapterName_); });
        if (stopping_) {
            return;
        }
        pollfd fds[4] = {{wake_.Get(), POLLIN, 0},
                         {links_.Fd(), POLLIN, 0},
                         {events_.Fd(), POLLIN, 0},
                         {hostapd_.ExitFd(), POLLIN, 0}};
        lock.unlock();
        ::poll(fds, 4, -1);
        lock.lock();
        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(wake_.Get(), &count, sizeof count);
        }
        if (stopping_) {
            continue;
        }
        if (fds[1].revents & POLLIN) {
            OnLinkEventsLocked();
        }
        if (events_.IsOpen()) {
            std::string message;
            while (events_.Receive(&message) == 0) {
                OnHostapdMessageLocked(message);
            }
        }
        if (running_ && hostapd_.Exited()) {
            std::string log;
            ReadWholeFile(options_.runDir + "/hostapd.log", &log);
            BackEndLog("hostapd ended on its own: " + LastLine(log));
            StopHostapdLocked();
            ResolveAdapterLocked();
            RecomputeLocked(adapterPresent_ ? wlan_hosted_network_reason_unspecified
                                            : wlan_hosted_network_reason_interface_unavailable);
        }
    }
}

// ---- WlanApi -------------------------------------------------------------------------------

Win32Error LinuxHostedNetwork::OpenHandle(std::uint32_t clientVersion,
                                          std::uint32_t* negotiatedVersion, HANDLE* clientHandle) {
    if (negotiatedVersion == nullptr || clientHandle == nullptr ||
        (clientVersion != 1 && clientVersion != 2)) {
        return ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (loadError_ != 0) {
        return Win32FromErrno(loadError_);
    }
    *negotiatedVersion = clientVersion;
    *clientHandle = clients_.Open();
    return ERROR_SUCCESS;
}

Win32Error LinuxHostedNetwork::CloseHandle(HANDLE clientHandle) {
    Lock lock(lock_);
    int uses = 0;
    if (!clients_.Remove(clientHandle, &uses)) {
        return ERROR_INVALID_HANDLE;
    }
    if (uses > 0 && clients_.Users() == 0 && !forceStarted_ && running_) {
        StopHostapdLocked();
        RecomputeLocked(wlan_hosted_network_reason_client_abort);
    }
    clients_.WaitForCallbacks(lock, clientHandle);
    return ERROR_SUCCESS;
}

Win32Error LinuxHostedNetwork::RegisterNotification(HANDLE clientHandle, std::uint32_t source,
                                                    bool /*ignoreDuplicate*/,
                                                    WLAN_NOTIFICATION_CALLBACK callback,
                                                    void* context) {
    Lock lock(lock_);
    return clients_.Register(lock, clientHandle, source, callback, context);
}

Win32Error LinuxHostedNetwork::HostedNetworkInitSettings(HANDLE clientHandle) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!KnownLocked(clientHandle)) {
        return ERROR_INVALID_HANDLE;
    }
    if (settings_.configured) {
        return ERROR_SUCCESS;
    }
    HostedSettings fresh = settings_;
    std::string ssid = (options_.hostName.empty() ? MachineName() : options_.hostName) + "_" +
                       RandomText(4, "0123456789");
    if (ssid.size() > DOT11_SSID_MAX_LENGTH) {
        ssid.erase(0, ssid.size() - DOT11_SSID_MAX_LENGTH);
    }
    fresh.configured = true;
    fresh.ssid = ssid;
    fresh.maxPeers = kDefaultMaxPeers;
    fresh.primaryKey = RandomText(16, "abcdefghijkmnpqrstuvwxyz23456789");
    return SaveLocked(fresh);
}

Win32Error LinuxHostedNetwork::HostedNetworkQueryProperty(HANDLE clientHandle,
                                                          WLAN_HOSTED_NETWORK_OPCODE opCode,
                                                          std::uint32_t* dataSize, void** data,
                                                          WLAN_OPCODE_VALUE_TYPE* valueType) {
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
            if (!settings_.configured) {
                return ERROR_BAD_CONFIGURATION;
            }
            WLAN_HOSTED_NETWORK_CONNECTION_SETTINGS s{};
            s.hostedNetworkSSID.uSSIDLength = static_cast<std::uint32_t>(settings_.ssid.size());
            std::memcpy(s.hostedNetworkSSID.ucSSID, settings_.ssid.data(), settings_.ssid.size());
            s.dwMaxNumberOfPeers = settings_.maxPeers;
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(&s);
            reply.assign(bytes, bytes + sizeof s);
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
            const std::int32_t enabled = settings_.modeAllowed ? 1 : 0;
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(&enabled);
            reply.assign(bytes, bytes + sizeof enabled);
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

Win32Error LinuxHostedNetwork::HostedNetworkSetProperty(HANDLE clientHandle,
                                                        WLAN_HOSTED_NETWORK_OPCODE opCode,
                                                        std::uint32_t dataSize, const void* data) {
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
            WLAN_HOSTED_NETWORK_CONNECTION_SETTINGS s;
            std::memcpy(&s, data, sizeof s);
            const std::uint32_t length = s.hostedNetworkSSID.uSSIDLength;
            if (length == 0 || length > DOT11_SSID_MAX_LENGTH || s.dwMaxNumberOfPeers == 0 ||
                s.dwMaxNumberOfPeers > kHostapdMaxStations) {
                return ERROR_INVALID_PARAMETER;
            }
            HostedSettings next = settings_;
            next.ssid.assign(reinterpret_cast<const char*>(s.hostedNetworkSSID.ucSSID), length);
            next.maxPeers = s.dwMaxNumberOfPeers;
            if (!next.configured) {
                next.configured = true;
                next.primaryKey = RandomText(16, "abcdefghijkmnpqrstuvwxyz23456789");
            }
            if (const Win32Error rc = SaveLocked(next); rc != ERROR_SUCCESS) {
                return rc;
            }
            // New settings take effect at the next start: a running network goes idle.
            if (running_) {
                StopHostapdLocked();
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
            HostedSettings next = settings_;
            next.modeAllowed = enable != 0;
            if (const Win32Error rc = SaveLocked(next); rc != ERROR_SUCCESS) {
                return rc;
            }
            RecomputeLocked(wlan_hosted_network_reason_user_action);
            return ERROR_SUCCESS;
        }
        default:
            return ERROR_INVALID_PARAMETER;
    }
}

Win32Error LinuxHostedNetwork::HostedNetworkQueryStatus(HANDLE clientHandle,
                                                        WLAN_HOSTED_NETWORK_STATUS** status) {
    if (status == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (!KnownLocked(clientHandle)) {
        return ERROR_INVALID_HANDLE;
    }
    const bool active = state_ == wlan_hosted_network_active;
    const auto peers = active ? static_cast<std::uint32_t>(peers_.size()) : 0u;
    void* buffer = memory_.Allocate(HostedNetworkStatusSize(peers));
    if (buffer == nullptr) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    auto* out = static_cast<WLAN_HOSTED_NETWORK_STATUS*>(buffer);
    out->HostedNetworkState = state_;
    if (state_ != wlan_hosted_network_unavailable) {
        out->IPDeviceID = InterfaceGuid(adapterName_);
        std::vector<LinkInfo> links;
        if (ListLinks(&links) == 0) {
            for (const LinkInfo& link : links) {
                if (link.name == adapterName_ && link.hasMac) {
                    std::memcpy(out->wlanHostedNetworkBSSID, link.mac.data(), 6);
                }
            }
        }
    }
    out->dot11PhyType = active ? dot11_phy_type_ht : dot11_phy_type_unknown;
    out->ulChannelFrequency =
        active ? static_cast<std::uint32_t>((2407 + 5 * options_.channel) * 1000) : 0;
    out->dwNumberOfPeers = peers;
    for (std::uint32_t i = 0; i < peers; ++i) {
        std::memcpy(out->PeerList[i].PeerMacAddress, peers_[i].data(), 6);
        out->PeerList[i].PeerAuthState = wlan_hosted_network_peer_state_authenticated;
    }
    *status = out;
    return ERROR_SUCCESS;
}

Win32Error LinuxHostedNetwork::HostedNetworkStartUsing(HANDLE clientHandle) {
    std::lock_guard<std::mutex> guard(lock_);
    qm::hosted::Registration* reg = clients_.Find(clientHandle);
    if (reg == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    const Win32Error rc = StartLocked();
    if (rc == ERROR_SUCCESS) {
        ++reg->useCount;
    }
    return rc;
}

Win32Error LinuxHostedNetwork::HostedNetworkStopUsing(HANDLE clientHandle) {
    std::lock_guard<std::mutex> guard(lock_);
    qm::hosted::Registration* reg = clients_.Find(clientHandle);
    if (reg == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    if (reg->useCount == 0) {
        return ERROR_INVALID_STATE;
    }
    --reg->useCount;
    if (clients_.Users() == 0 && !forceStarted_ && running_) {
        StopHostapdLocked();
        RecomputeLocked(wlan_hosted_network_reason_user_action);
    }
    return ERROR_SUCCESS;
}

Win32Error LinuxHostedNetwork::HostedNetworkForceStart(HANDLE clientHandle) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!KnownLocked(clientHandle)) {
        return ERROR_INVALID_HANDLE;
    }
    const Win32Error rc = StartLocked();
    if (rc == ERROR_SUCCESS) {
        forceStarted_ = true;
    }
    return rc;
}

Win32Error LinuxHostedNetwork::HostedNetworkForceStop(HANDLE clientHandle) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!KnownLocked(clientHandle)) {
        return ERROR_INVALID_HANDLE;
    }
    if (running_) {
        StopHostapdLocked();
        RecomputeLocked(wlan_hosted_network_reason_user_action);
    }
    return ERROR_SUCCESS;
}

Win32Error LinuxHostedNetwork::HostedNetworkQuerySecondaryKey(HANDLE clientHandle,
                                                              std::uint32_t* keyLength,
                                                              std::uint8_t** keyData,
                                                              bool* isPassPhrase,
                                                              bool* persistent) {
    if (keyLength == nullptr || keyData == nullptr || isPassPhrase == nullptr ||
        persistent == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (!KnownLocked(clientHandle)) {
        return ERROR_INVALID_HANDLE;
    }
    if (!settings_.hasKey || settings_.key.empty()) {
        *keyLength = 0;
        *keyData = nullptr;
        *isPassPhrase = false;
        *persistent = false;
        return ERROR_SUCCESS;
    }
    // A passphrase is handed out with its terminating NUL.
    const std::size_t length = settings_.key.size() + (settings_.keyIsPassphrase ? 1 : 0);
    void* buffer = memory_.Allocate(length);
    if (buffer == nullptr) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    std::memcpy(buffer, settings_.key.data(), settings_.key.size());
    *keyLength = static_cast<std::uint32_t>(length);
    *keyData = static_cast<std::uint8_t*>(buffer);
    *isPassPhrase = settings_.keyIsPassphrase;
    *persistent = settings_.keyPersistent;
    return ERROR_SUCCESS;
}

Win32Error LinuxHostedNetwork::HostedNetworkSetSecondaryKey(HANDLE clientHandle,
                                                            std::uint32_t keyLength,
                                                            const std::uint8_t* keyData,
                                                            bool isPassPhrase, bool persistent) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!KnownLocked(clientHandle)) {
        return ERROR_INVALID_HANDLE;
    }
    HostedSettings next = settings_;
    if (keyLength == 0 && keyData == nullptr) {
        next.hasKey = false;
        next.key.clear();
        return SaveLocked(next);
    }
    if (keyLength == 0 || keyData == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    // hostapd takes a passphrase of 8 to 63 printable ASCII characters, or a 32-byte key.
    if (!qm::hosted::IsValidKey(keyData, keyLength, isPassPhrase)) {
        return ERROR_INVALID_PARAMETER;
    }
    next.hasKey = true;
    next.key.assign(reinterpret_cast<const char*>(keyData),
                    isPassPhrase ? keyLength - 1 : keyLength);
    next.keyIsPassphrase = isPassPhrase;
    next.keyPersistent = persistent;
    return SaveLocked(next);
}

void* LinuxHostedNetwork::AllocateMemory(std::uint32_t size) {
    void* memory = memory_.Allocate(size);
    if (memory == nullptr) {
        qm::hosted::SetLastAllocationError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return memory;
}

void LinuxHostedNetwork::FreeMemory(void* memory) {
    if (!memory_.Free(memory)) {
        BackEndLog("a buffer that this service did not hand out was given back; ignored");
    }
}

Win32Error LinuxHostedNetwork::LastError() {
    return qm::hosted::LastAllocationError();
}

// ---- Back end and observation ----------------------------------------------------------------

bool LinuxHostedNetwork::SetModeAllowed(bool allowed) {
    std::lock_guard<std::mutex> guard(lock_);
    HostedSettings next = settings_;
    next.modeAllowed = allowed;
    if (SaveLocked(next) != ERROR_SUCCESS) {
        return false;
    }
    RecomputeLocked(wlan_hosted_network_reason_user_action);
    return true;
}

std::string LinuxHostedNetwork::HotspotInterface() const {
    std::lock_guard<std::mutex> guard(lock_);
    return adapterName_;
}

WLAN_HOSTED_NETWORK_STATE LinuxHostedNetwork::State() const {
    std::lock_guard<std::mutex> guard(lock_);
    return state_;
}

pid_t LinuxHostedNetwork::HostapdPid() const {
    std::lock_guard<std::mutex> guard(lock_);
    return running_ ? hostapd_.Pid() : 0;
}

void LinuxHostedNetwork::WaitIdle() {
    Lock lock(lock_);
    clients_.WaitIdle(lock);
}

}  // namespace qm::lnx
