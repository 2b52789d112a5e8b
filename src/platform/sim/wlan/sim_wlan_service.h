// An in-memory WLAN hosted-network service. It keeps the states unavailable / idle / active,
// the "mode allowed" switch, the stored connection and security settings and the secondary
// key, counts StartUsing per client handle, and delivers notifications on a thread of its own,
// in order, with payloads of their exact sizes. Tests and the --simulate scenario drive it
// through the controls below (callable from any thread except the notification thread, where
// noted); faults can be armed against any function of the API.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "clients/mac_address.h"
#include "platform/hosted/service_clients.h"
#include "platform/hosted/service_memory.h"
#include "platform/sim/wlan/sim_fault_plan.h"
#include "platform/wlan_api.h"

class SimWlanService final : public WlanApi {
public:
    struct Options {
        std::string hostName = "QUILLMOOR-SIM";  // seeds the SSID that InitSettings makes
        std::uint32_t seed = 0;                  // 0: a random seed
        bool available = true;                   // a hosted-network capable adapter is present
        bool modeAllowed = true;
    };

    struct StoredKey {
        bool present = false;
        std::vector<std::uint8_t> bytes;  // a passphrase includes its terminating NUL
        bool isPassPhrase = false;
        bool persistent = false;
    };

    SimWlanService();
    explicit SimWlanService(Options options);
    ~SimWlanService() override;
    SimWlanService(const SimWlanService&) = delete;
    SimWlanService& operator=(const SimWlanService&) = delete;

    // --- WlanApi -------------------------------------------------------------------------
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

    // --- Controls ------------------------------------------------------------------------
    // A client authenticates. False (and nothing happens) unless the network is active and
    // below its client limit.
    bool JoinPeer(const MacAddress& mac);
    // A joined client leaves. False when no client with that address is joined.
    bool LeavePeer(const MacAddress& mac, wlan::WLAN_HOSTED_NETWORK_REASON reason =
                                              wlan::wlan_hosted_network_reason_peer_departed);
    // Another program force-stops or force-starts the network.
    void StopAsOtherProgram();
    bool StartAsOtherProgram();
    // The hosted-network capable adapter disappears (false) or comes back (true).
    void SetAvailable(bool available);
    // "netsh wlan set hostednetwork mode=allow|disallow".
    void SetModeAllowed(bool allowed);
    // A radio state change notification (8 bytes) to every registered client.
    void ReportRadioState(bool softwareOn, bool hardwareOn);
    // Delivers a notification as given to every registered client, whatever it registered
    // for, as a faulty service might: `data` null gives a null pData with `dataSize` reported.
    void InjectNotification(std::uint32_t source, std::uint32_t code, const void* data,
                            std::uint32_t dataSize);
    // Returns once every notification queued so far has been delivered and no callback runs.
    // Returns at once when called on the notification thread itself.
    void WaitIdle();

    // Stored settings, set directly (no notification): the name as bytes and the client limit.
    void StoreConnectionSettings(std::string_view ssidBytes, std::uint32_t maxPeers);
    // Forget the settings, as on a machine where the hosted network was never configured.
    void ForgetConnectionSettings();
    // Store any secondary key, bypassing the checks that the API makes (present=false deletes).
    void StoreSecondaryKey(StoredKey key);

    // --- Observation ---------------------------------------------------------------------
    wlan::WLAN_HOSTED_NETWORK_STATE State() const;
    std::vector<MacAddress> Peers() const;
    bool Configured() const;
    wlan::WLAN_HOSTED_NETWORK_CONNECTION_SETTINGS ConnectionSettings() const;
    StoredKey SecondaryKey() const;
    bool ModeAllowed() const;
    qm::Guid DeviceId() const;  // the hosted network's virtual adapter
    int OpenHandleCount() const;
    int UseCount() const;  // StartUsing calls not yet undone, over every handle
    std::size_t OutstandingAllocations() const;  // buffers handed out and not yet freed
    std::uint64_t NotificationsDelivered() const;

    // --- Faults --------------------------------------------------------------------------
    // The nth call (1 = the next) of a WlanApi function, named as in the class (e.g.
    // "HostedNetworkQueryProperty"), fails with `code` and changes nothing.
    void FailNth(std::string_view function, int nth, Win32Error code);
    // The nth query of one property succeeds with a reply cut to `size` bytes, or with none.
    void TruncateReply(wlan::WLAN_HOSTED_NETWORK_OPCODE opCode, std::uint32_t size, int nth = 1);
    void DropReply(wlan::WLAN_HOSTED_NETWORK_OPCODE opCode, int nth = 1);
    // The nth allocation of the service from now (AllocateMemory or a reply buffer) fails.
    void FailAllocation(int nth);
    int FaultsFired() const;
    std::vector<std::string> UnfiredFaults() const;
    void ClearFaults();
    int CallCount(std::string_view function) const;
    void ClearCallCounts();

private:
    using Lock = std::unique_lock<std::mutex>;

    bool KnownLocked(wlan::HANDLE handle) { return clients_.Find(handle) != nullptr; }
    void* AllocateLocked(std::size_t size);
    void* CopyLocked(const void* data, std::size_t size);
    wlan::WLAN_HOSTED_NETWORK_STATE EnabledStateLocked() const;
    void MoveToLocked(wlan::WLAN_HOSTED_NETWORK_STATE newState,
                      wlan::WLAN_HOSTED_NETWORK_REASON reason);
    void RecomputeLocked(wlan::WLAN_HOSTED_NETWORK_REASON reason);
    void QueueLocked(const qm::hosted::Notification& notification);
    void MakeDefaultSettingsLocked();
    void NotificationThread();

    mutable std::mutex lock_;
    std::condition_variable queued_;
    bool stopping_ = false;
    qm::hosted::ServiceClients clients_;
    qm::hosted::ServiceMemory memory_;

    Options options_;
    std::mt19937 random_;
    bool available_;
    bool modeAllowed_;
    wlan::WLAN_HOSTED_NETWORK_STATE state_ = wlan::wlan_hosted_network_unavailable;
    bool forceStarted_ = false;
    bool configured_ = false;
    wlan::WLAN_HOSTED_NETWORK_CONNECTION_SETTINGS settings_{};
    std::vector<std::uint8_t> primaryKey_;
    StoredKey secondaryKey_;
    std::vector<MacAddress> peers_;
    qm::Guid adapterGuid_;
    qm::Guid deviceId_;
    MacAddress bssid_{};

    SimFaultPlan faults_;
    SimFaultPlan allocationFaults_;

    std::thread thread_;  // last: starts once everything above exists
};
