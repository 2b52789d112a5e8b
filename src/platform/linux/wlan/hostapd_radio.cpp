#include "platform/linux/wlan/hostapd_radio.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/linux/common/daemon_record.h"
#include "platform/linux/common/files.h"
#include "platform/linux/common/log.h"
#include "platform/linux/common/name_uuid.h"
#include "platform/linux/hostapd/hostapd_event.h"
#include "platform/linux/netlink/wireless.h"
#include "platform/linux/wlan/errno_result.h"

namespace qm::lnx {

using namespace wlan;
using namespace std::chrono_literals;

namespace {

constexpr auto kStartTimeout = 15s;

std::string LastLine(const std::string& text) {
    std::string trimmed = text;
    while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r')) {
        trimmed.pop_back();
    }
    const auto nl = trimmed.rfind('\n');
    return nl == std::string::npos ? trimmed : trimmed.substr(nl + 1);
}

}  // namespace

HostapdRadio::HostapdRadio(HostapdRadioOptions options)
    : options_(std::move(options)), networkManager_(options_.stateDir) {
    wake_.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    links_.Open();
    ResolveAdapter();
}

HostapdRadio::~HostapdRadio() {
    Stop();
}

void HostapdRadio::CleanupLeftovers(const std::string& runDir, const std::string& stateDir) {
    const std::string pidFile = runDir + "/hostapd.pid";
    if (EndRecordedDaemon(pidFile, "hostapd", runDir + "/hostapd.conf")) {
        BackEndLog("ended a hostapd that an earlier run left behind");
    }
    ::unlink((runDir + "/hostapd.conf").c_str());
    if (!stateDir.empty()) {
        NetworkManagerHold(stateDir).GiveBack();
    }
}

void HostapdRadio::ResolveAdapter() {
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

qm::Guid HostapdRadio::InterfaceGuid() {
    return qm::lnx::InterfaceGuid(adapterName_);
}

qm::hosted::RadioStatus HostapdRadio::Status() {
    qm::hosted::RadioStatus status;
    status.deviceId = qm::lnx::InterfaceGuid(adapterName_);
    std::vector<LinkInfo> links;
    if (ListLinks(&links) == 0) {
        for (const LinkInfo& link : links) {
            if (link.name == adapterName_ && link.hasMac) {
                std::copy(link.mac.begin(), link.mac.end(), status.bssid.begin());
            }
        }
    }
    const int base = band_ == WifiBand::k5GHz ? 5000 : (channel_ == 14 ? 2412 : 2407);
    status.frequency = static_cast<std::uint32_t>((base + 5 * channel_) * 1000);
    return status;
}

std::string HostapdRadio::CheckAir(AirChoice::Value air, int* channel) {
    int chosen = IsChannelOfBand(options_.channel, air.band) ? options_.channel : 6;
    if (options_.driver == HostapdDriver::kNl80211) {
        RadioAbilities abilities;
        if (const int rc = ReadRadioAbilities(adapterName_, &abilities); rc != 0) {
            return "What the radio under " + adapterName_ +
                   " can do cannot be read: " + std::strerror(rc) + ".";
        }
        const int wanted = IsChannelOfBand(options_.channel, air.band) ? options_.channel : 0;
        if (std::string why = ChooseRadioChannel(abilities, air.security, air.band, wanted,
                                                 options_.country, &chosen);
            !why.empty()) {
            return why;
        }
    }
    if (channel != nullptr) {
        *channel = chosen;
    }
    return {};
}

Win32Error HostapdRadio::Start(const qm::hosted::StoredSettings& settings,
                               std::vector<MacAddress>* peers) {
    if (running_) {
        return ERROR_SUCCESS;
    }
    const Win32Error result = Launch(settings, peers);
    if (result == ERROR_SUCCESS) {
        running_ = true;
    }
    return result;
}

Win32Error HostapdRadio::Launch(const qm::hosted::StoredSettings& settings,
                                std::vector<MacAddress>* peers) {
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
    const AirChoice::Value air = options_.air != nullptr ? options_.air->Get() : AirChoice::Value{};
    int channel = 0;
    if (const std::string why = CheckAir(air, &channel); !why.empty()) {
        BackEndLog("The hotspot cannot start: " + why);
        return ERROR_NOT_SUPPORTED;
    }
    HostapdConfig config;
    config.interfaceName = adapterName_;
    config.security = air.security;
    config.band = air.band;
    config.driver = options_.driver;
    config.controlDir = controlDir;
    config.ssid = settings.ssid;
    config.maxStations = settings.maxPeers;
    config.channel = channel;
    config.eapUserFile = options_.eapUserFile;
    config.country = options_.country;
    const qm::hosted::SecondaryKey& key = settings.secondaryKey;
    if (key.present && !key.bytes.empty() && key.isPassPhrase) {
        // Handed over with its terminating NUL.
        config.passphrase.assign(key.bytes.begin(), key.bytes.end() - 1);
    } else if (key.present && !key.bytes.empty()) {
        config.rawKey.assign(key.bytes.begin(), key.bytes.end());
    } else {
        config.passphrase = settings.primaryKey;
    }
    if (options_.driver == HostapdDriver::kNl80211 && air.security == WifiSecurity::kWpa2Wpa3 &&
        !config.rawKey.empty()) {
        BackEndLog(
            "The hotspot cannot start: WPA3 needs a passphrase, and the hotspot's key is a raw "
            "32-byte key. Set a passphrase, or choose WPA2.");
        return ERROR_NOT_SUPPORTED;
    }
    channel_ = channel;
    band_ = air.band;
    std::string text;
    if (BuildHostapdConfig(config, &text) != ERROR_SUCCESS) {
        BackEndLog("the hotspot's settings cannot be given to hostapd (interface " + adapterName_ +
                   ")");
        return ERROR_INVALID_PARAMETER;
    }
    if (int rc = WriteHostapdConfig(options_.runDir, "hostapd.conf", text); rc != 0) {
        return Win32FromErrno(rc);
    }
    if (!options_.stateDir.empty()) {
        // NetworkManager would fight hostapd over the interface: it is ours until Stop.
        networkManager_.Take(adapterName_);
    }
    const std::string socketPath = controlDir + "/" + adapterName_;
    const std::string logPath = options_.runDir + "/hostapd.log";
    ::unlink(socketPath.c_str());
    ::unlink(logPath.c_str());
    if (int rc = hostapd_.Start({tool, options_.runDir + "/hostapd.conf"}, logPath); rc != 0) {
        Stop();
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
        Stop();
        return ERROR_GEN_FAILURE;
    }
    // Stations that joined before we listened.
    std::string reply;
    for (int rc = command.Request("STA-FIRST", &reply, 1s);
         rc == 0 && !reply.empty() && reply != "FAIL\n";
         rc = command.Request("STA-NEXT " + reply.substr(0, 17), &reply, 1s)) {
        MacAddress mac{};
        if (!ParseColonMac(reply.substr(0, 17), &mac)) {
            break;
        }
        peers->push_back(mac);
    }
    Wake();
    return ERROR_SUCCESS;
}

std::string HostapdRadio::ControlSocket() const {
    return running_ && !adapterName_.empty() ? ControlDir() + "/" + adapterName_ : std::string();
}

void HostapdRadio::Stop() {
    events_.Close();
    hostapd_.Stop();
    running_ = false;
    ::unlink((options_.runDir + "/hostapd.pid").c_str());
    ::unlink((options_.runDir + "/hostapd.conf").c_str());
    if (!adapterName_.empty()) {
        ::unlink((options_.runDir + "/hostapd/" + adapterName_).c_str());
    }
    if (!options_.stateDir.empty()) {
        networkManager_.GiveBack();
    }
}

void HostapdRadio::Wait(std::unique_lock<std::mutex>& lock) {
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
    linksReady_ = (fds[1].revents & POLLIN) != 0;
}

void HostapdRadio::Wake() {
    const std::uint64_t one = 1;
    if (wake_.Valid()) {
        [[maybe_unused]] const ssize_t n = ::write(wake_.Get(), &one, sizeof one);
    }
}

void HostapdRadio::HandleEvents(qm::hosted::RadioEvents& events) {
    if (linksReady_) {
        OnLinkEvents(events);
    }
    if (events_.IsOpen()) {
        std::string message;
        while (events_.Receive(&message) == 0) {
            OnHostapdMessage(events, message);
        }
    }
    if (running_ && hostapd_.Exited()) {
        std::string log;
        ReadWholeFile(options_.runDir + "/hostapd.log", &log);
        BackEndLog("hostapd ended on its own: " + LastLine(log));
        Stop();
        ResolveAdapter();
        events.NetworkStopped(adapterPresent_ ? wlan_hosted_network_reason_unspecified
                                              : wlan_hosted_network_reason_interface_unavailable);
    }
}

void HostapdRadio::OnLinkEvents(qm::hosted::RadioEvents& events) {
    std::vector<LinkEvent> changes;
    const int rc = links_.Read(&changes);
    bool look = rc == ENOBUFS;
    for (const LinkEvent& e : changes) {
        if (e.name == adapterName_ || (e.removed && adapterPresent_) ||
            (!e.removed && !adapterPresent_)) {
            look = true;
        }
    }
    if (!look) {
        return;
    }
    const bool was = adapterPresent_;
    ResolveAdapter();
    if (was != adapterPresent_) {
        BackEndLog(adapterPresent_ ? "the hotspot interface " + adapterName_ + " is here"
                                   : "the hotspot interface " + adapterName_ + " has gone");
        events.AdapterChanged(adapterPresent_ ? wlan_hosted_network_reason_interface_available
                                              : wlan_hosted_network_reason_interface_unavailable);
    }
}

void HostapdRadio::OnHostapdMessage(qm::hosted::RadioEvents& events, const std::string& message) {
    const HostapdEvent event = ParseHostapdEvent(message);
    if (event.kind == HostapdEventKind::kStaConnected) {
        events.PeerJoined(event.mac);
    } else if (event.kind == HostapdEventKind::kStaDisconnected) {
        events.PeerLeft(event.mac, wlan_hosted_network_reason_peer_departed);
    }
}

}  // namespace qm::lnx
