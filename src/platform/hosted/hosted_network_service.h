// The WLAN hosted-network service: the states unavailable / idle / active, the "mode allowed"
// switch, the stored settings and keys, StartUsing counted per client handle, ForceStart and
// ForceStop, and notifications delivered on a thread of its own, in order, with the payload
// sizes of the WLAN API. The same service is the native model (HotspotModel) the Linux service
// drives: its state, settings and clients as values, its events as values, its starts held by
// name; the WlanApi face (handles, buffers, the API's argument checks) is the adapter over it. The
// access point itself is a Radio plugged in below (simulated, or hostapd on Linux); the settings
// live in a SettingsStore. Portable: no OS headers.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "clients/mac_address.h"
#include "platform/access_control.h"
#include "platform/hosted/call_hooks.h"
#include "platform/hosted/hotspot_model.h"
#include "platform/hosted/radio.h"
#include "platform/hosted/service_clients.h"
#include "platform/hosted/service_memory.h"
#include "platform/hosted/stored_settings.h"
#include "platform/random_source.h"
#include "platform/wlan_api.h"

namespace qm::hosted {

class HostedNetworkService : public WlanApi,
                             public AccessControl,
                             public HotspotModel,
                             private RadioEvents {
public:
    struct Parts {
        std::unique_ptr<Radio> radio;
        std::unique_ptr<SettingsStore> store;
        CallHooks* hooks = nullptr;  // not owned; null: none
        // Not owned: where first names and keys come from when not seeded (the operating
        // system's cryptographic source in a real service); null: std::random_device.
        RandomSource* random = nullptr;
    };
    struct Options {
        std::string defaultName;  // the first network name is this, "_" and four digits
        // 0: names and keys from the system's random source; otherwise a repeatable sequence
        // (for the simulation and tests).
        std::uint32_t seed = 0;
    };

    HostedNetworkService(Parts parts, Options options);
    ~HostedNetworkService() override;
    HostedNetworkService(const HostedNetworkService&) = delete;
    HostedNetworkService& operator=(const HostedNetworkService&) = delete;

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

    // --- AccessControl (any thread but the notification thread) ---
    // A blocked device leaves with the reason "user action".
    Win32Error BlockDevice(const MacAddress& mac) override;
    Win32Error UnblockDevice(const MacAddress& mac) override;
    Win32Error BlockedDevices(std::vector<MacAddress>* macs) override;
    // The access modes, where the radio has them. A device that the allow-list mode keeps out
    // leaves with the reason "user action", as a blocked one does.
    Win32Error SetAccessMode(AccessMode mode) override;
    Win32Error GetAccessMode(AccessMode* mode) override;
    Win32Error AllowDevice(const MacAddress& mac) override;
    Win32Error ForgetDevice(const MacAddress& mac) override;
    Win32Error AllowedDevices(std::vector<MacAddress>* macs) override;
    Win32Error WaitingDevices(std::vector<MacAddress>* macs) override;

    // --- HotspotModel (any thread but the notification thread) ---
    ModelStatus Status() const override;
    void Listen(std::function<void(const ModelEvent&)> listener) override;
    ModelResult MakeFirstSettings() override;
    ModelResult Configure(std::optional<std::string> name, std::optional<std::uint32_t> maxPeers,
                          std::optional<bool> allowed) override;
    ModelResult SetKey(const ModelKey& key) override;
    ModelKey Key() const override;
    ModelResult Hold(const std::string& holder) override;
    ModelResult Release(const std::string& holder) override;
    void Drop(const std::string& holder) override;
    unsigned Holds(const std::string& holder) const override;
    ModelResult StartToStay() override;
    ModelResult StopAll() override;
    ModelResult Block(const MacAddress& mac) override;
    ModelResult Unblock(const MacAddress& mac) override;

    // --- Controls (any thread but the notification thread) ---
    // "netsh wlan set hostednetwork mode=allow|disallow": stored, and applied at once.
    Win32Error SetModeAllowed(bool allowed);
    // Another program force-starts the network (false when it cannot start) or force-stops it.
    bool StartAsOtherProgram();
    void StopAsOtherProgram();
    // Runs `report` under the service's lock, for a radio's events from outside its thread.
    void Report(const std::function<void(RadioEvents&)>& report);
    // Delivers a notification as given to every registered client, whatever it registered
    // for, as a faulty service might: `data` null gives a null pData with `dataSize` reported.
    void InjectNotification(std::uint32_t source, std::uint32_t code, const void* data,
                            std::uint32_t dataSize);
    // Changes the stored settings directly, bypassing the API's checks, with no notification;
    // `configureFirst` gives a never configured network its first settings before `edit`.
    Win32Error EditSettings(const std::function<void(StoredSettings&)>& edit,
                            bool configureFirst = false);
    // Returns once every notification queued so far has been delivered and no callback runs;
    // at once on the notification thread itself.
    void WaitIdle();

    // --- Observation ---
    wlan::WLAN_HOSTED_NETWORK_STATE State() const;
    std::vector<MacAddress> Peers() const;
    StoredSettings Settings() const;
    int OpenHandleCount() const;
    int UseCount() const;  // StartUsing calls not yet undone, over every handle
    std::size_t OutstandingAllocations() const;  // buffers handed out and not yet freed
    std::uint64_t NotificationsDelivered() const;

protected:
    // The radio plugged in below, for the back end that made it.
    Radio& PluggedRadio() const { return *radio_; }
    // Runs `f` under the service's lock (for a back end's view of its radio).
    template <typename F>
    auto WithLock(F f) const {
        std::lock_guard<std::mutex> guard(lock_);
        return f();
    }

private:
    using Lock = std::unique_lock<std::mutex>;
    using Outcome = CallHooks::Outcome;

    // Draws from a repeatable engine when seeded, else from the given random source (or
    // std::random_device without one).
    class Random {
    public:
        using result_type = std::uint32_t;
        Random(std::uint32_t seed, RandomSource* source)
            : seeded_(seed != 0), engine_(seed), source_(source) {}
        static constexpr result_type min() { return 0; }
        static constexpr result_type max() { return 0xFFFFFFFFu; }
        result_type operator()();
        // Whether a draw since the last call found the source empty (and clears it).
        bool TakeFailure() { return std::exchange(failed_, false); }

    private:
        bool seeded_;
        std::mt19937 engine_;
        std::random_device device_;
        RandomSource* source_;
        bool failed_ = false;
    };

    // --- RadioEvents (under lock_) ---
    bool PeerJoined(const MacAddress& mac) override;
    bool PeerLeft(const MacAddress& mac, wlan::WLAN_HOSTED_NETWORK_REASON reason) override;
    void NetworkStopped(wlan::WLAN_HOSTED_NETWORK_REASON reason) override;
    void AdapterChanged(wlan::WLAN_HOSTED_NETWORK_REASON reason) override;
    void RadioStateChanged(bool softwareOn, bool hardwareOn) override;

    Outcome Hook(const char* function, int qualifier = -1);
    void* AllocateLocked(std::size_t size);
    void* CopyLocked(const void* data, std::size_t size);
    bool KnownLocked(wlan::HANDLE handle) { return clients_.Find(handle) != nullptr; }
    bool AvailableLocked() { return radio_->Present() && settings_.modeAllowed; }
    bool BlockedLocked(const MacAddress& mac) const;
    // On the allowed list (never also on the blocked one).
    bool AllowedLocked(const MacAddress& mac) const;
    // The mode in force: open on a radio without access modes.
    AccessMode ModeLocked() const;
    // Blocked, or not allowed while only the allowed devices may join.
    bool KeptOutLocked(const MacAddress& mac) const;
    // A first name, the client limit and a primary key; false when the random source gives
    // nothing (`settings` is then not to be used).
    bool MakeDefaultsLocked(StoredSettings* settings);
    Win32Error CommitLocked(const StoredSettings& settings);
    Win32Error StartLocked(wlan::WLAN_HOSTED_NETWORK_REASON reason);
    void EndActiveLocked(wlan::WLAN_HOSTED_NETWORK_REASON reason);
    void RecomputeLocked(wlan::WLAN_HOSTED_NETWORK_REASON reason);
    void MoveToLocked(wlan::WLAN_HOSTED_NETWORK_STATE newState,
                      wlan::WLAN_HOSTED_NETWORK_REASON reason);
    void PeerChangeLocked(const MacAddress& mac, bool joined,
                          wlan::WLAN_HOSTED_NETWORK_REASON reason);
    void QueueLocked(Notification notification);
    void NotificationThread();
    // The native model's side: an event for the listener, delivered after the notifications.
    static ModelCause CauseOf(wlan::WLAN_HOSTED_NETWORK_REASON reason);
    void NoteLocked(const ModelEvent& event);
    void DeliverEventsLocked(std::unique_lock<std::mutex>& lock);
    ModelResult StartForModelLocked();

    const std::unique_ptr<Radio> radio_;
    const std::unique_ptr<SettingsStore> store_;
    CallHooks defaultHooks_;
    CallHooks* const hooks_;
    const Options options_;

    mutable std::mutex lock_;
    bool stopping_ = false;
    ServiceClients clients_;
    ServiceMemory memory_;
    Random random_;
    StoredSettings settings_;
    Win32Error loadError_ = ERROR_SUCCESS;
    wlan::WLAN_HOSTED_NETWORK_STATE state_ = wlan::wlan_hosted_network_unavailable;
    bool forceStarted_ = false;
    std::vector<MacAddress> peers_;
    std::map<std::string, unsigned> holders_;  // the model's starts, by holder
    std::function<void(const ModelEvent&)> listener_;
    std::vector<ModelEvent> events_;  // for the listener, not yet delivered
    bool deliveringEvents_ = false;   // the listener runs (without the lock)
    std::condition_variable eventsDelivered_;

    std::thread thread_;  // last: starts once everything above exists
};

}  // namespace qm::hosted
