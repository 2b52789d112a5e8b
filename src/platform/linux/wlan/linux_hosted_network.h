// The hosted network on Linux: hostapd on an access-point capable interface, started and
// stopped as a child process and watched through its control socket. The stored name, client
// limit and keys live in a root-only settings file. Notifications (state changes, stations
// joining and leaving) reach registered clients on this service's own thread, one at a time,
// in order, with the payload sizes of the WLAN API.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/hosted/service_clients.h"
#include "platform/hosted/service_memory.h"
#include "platform/linux/common/child_process.h"
#include "platform/linux/common/unique_fd.h"
#include "platform/linux/hostapd/hostapd_config.h"
#include "platform/linux/hostapd/hostapd_control.h"
#include "platform/linux/netlink/netlink.h"
#include "platform/linux/settings/hosted_settings.h"
#include "platform/wlan_api.h"

namespace qm::lnx {

struct HostedNetworkOptions {
    std::string runDir = "/run/quillmoor";        // hostapd's configuration, pid, log, sockets
    std::string stateDir = "/var/lib/quillmoor";  // the stored settings
    // The interface to run the hotspot on; empty: the first one that nl80211 reports as able
    // to be an access point.
    std::string interfaceName;
    HostapdDriver driver = HostapdDriver::kNl80211;
    std::string eapUserFile;  // the wired driver's EAP users
    int channel = 6;
    std::string hostName;  // seeds the first network name; empty: this machine's name
};

class LinuxHostedNetwork final : public WlanApi {
public:
    explicit LinuxHostedNetwork(HostedNetworkOptions options);
    ~LinuxHostedNetwork() override;
    LinuxHostedNetwork(const LinuxHostedNetwork&) = delete;
    LinuxHostedNetwork& operator=(const LinuxHostedNetwork&) = delete;

    // --- WlanApi ---
    Win32Error OpenHandle(std::uint32_t clientVersion, std::uint32_t* negotiatedVersion,
                          wlan::HANDLE* clientHandle) override;
    Win32Error CloseHandle(wlan::HANDLE clientHandle) override;
    Win32Error RegisterNotification(wlan::HANDLE clientHandle, std::uint32_t source,
                                    bool ignoreDuplicate, wlan::WLAN_NOTIFICATION_CALLBACK callback,
                                    void* context) override;
    Win32Error HostedNetworkInitSettings(wlan::HANDLE clientHandle) override;
    Win32Error HostedNetworkQueryProperty(wlan::HANDLE clientHandle,
                                          wlan::WLAN_HOSTED_NETWORK_OPCODE opCode,
                                          std::uint32_t* dataSize, void** data,
                                          wlan::WLAN_OPCODE_VALUE_TYPE* valueType) override;
    Win32Error HostedNetworkSetProperty(wlan::HANDLE clientHandle,
                                        wlan::WLAN_HOSTED_NETWORK_OPCODE opCode,
                                        std::uint32_t dataSize, const void* data) override;
    Win32Error HostedNetworkQueryStatus(wlan::HANDLE clientHandle,
                                        wlan::WLAN_HOSTED_NETWORK_STATUS** status) override;
    Win32Error HostedNetworkStartUsing(wlan::HANDLE clientHandle) override;
    Win32Error HostedNetworkStopUsing(wlan::HANDLE clientHandle) override;
    Win32Error HostedNetworkForceStart(wlan::HANDLE clientHandle) override;
    Win32Error HostedNetworkForceStop(wlan::HANDLE clientHandle) override;
    Win32Error HostedNetworkQuerySecondaryKey(wlan::HANDLE clientHandle, std::uint32_t* keyLength,
                                              std::uint8_t** keyData, bool* isPassPhrase,
                                              bool* persistent) override;
    Win32Error HostedNetworkSetSecondaryKey(wlan::HANDLE clientHandle, std::uint32_t keyLength,
                                            const std::uint8_t* keyData, bool isPassPhrase,
                                            bool persistent) override;
    void* AllocateMemory(std::uint32_t size) override;
    void FreeMemory(void* memory) override;
    Win32Error LastError() override;

    // --- For the console lines and the back end ---
    // "netsh wlan set hostednetwork mode=allow|disallow": stored, and applied at once.
    bool SetModeAllowed(bool allowed);
    // The hotspot interface's name ("" when there is none).
    std::string HotspotInterface() const;
    // Ends a hostapd that a dead run left behind and removes its files.
    static void CleanupLeftovers(const std::string& runDir);

    // --- Observation (tests) ---
    wlan::WLAN_HOSTED_NETWORK_STATE State() const;
    pid_t HostapdPid() const;
    // Returns once everything queued so far has been delivered (at once on the notification
    // thread itself).
    void WaitIdle();

private:
    using Lock = std::unique_lock<std::mutex>;

    bool KnownLocked(wlan::HANDLE handle) { return clients_.Find(handle) != nullptr; }
    Win32Error SaveLocked(const HostedSettings& settings);
    bool AvailableLocked() const { return adapterPresent_ && settings_.modeAllowed; }
    void ResolveAdapterLocked();
    void RecomputeLocked(wlan::WLAN_HOSTED_NETWORK_REASON reason);
    void MoveToLocked(wlan::WLAN_HOSTED_NETWORK_STATE newState,
                      wlan::WLAN_HOSTED_NETWORK_REASON reason);
    void QueueLocked(std::uint32_t code, const void* data, std::uint32_t size);
    Win32Error StartLocked();
    Win32Error LaunchHostapdLocked();
    void StopHostapdLocked();
    void OnHostapdMessageLocked(const std::string& message);
    void OnLinkEventsLocked();
    void NotificationThread();
    void Wake();

    const HostedNetworkOptions options_;
    const HostedSettingsStore store_;

    mutable std::mutex lock_;
    bool stopping_ = false;
    qm::hosted::ServiceClients clients_;
    qm::hosted::ServiceMemory memory_;

    HostedSettings settings_;
    int loadError_ = 0;
    std::string adapterName_;
    bool adapterPresent_ = false;
    wlan::WLAN_HOSTED_NETWORK_STATE state_ = wlan::wlan_hosted_network_unavailable;
    bool running_ = false;  // hostapd is up and enabled
    bool forceStarted_ = false;
    std::vector<std::array<std::uint8_t, 6>> peers_;

    ChildProcess hostapd_;
    HostapdControl events_;
    LinkMonitor links_;
    UniqueFd wake_;

    std::thread thread_;  // last: starts once everything above exists
};

}  // namespace qm::lnx
