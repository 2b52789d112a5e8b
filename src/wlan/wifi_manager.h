// The hosted network manager: owns the process's one WLAN client handle, caches the hosted
// network's settings and state, keeps the list of joined stations and reports events to one
// registered sink. The window calls it on its own thread; the WLAN service calls it back on the
// service's thread. Every operation returns an HRESULT (Win32 codes converted by the standard
// rule); RegisterSink alone returns two plain Win32 codes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "clients/mac_address.h"
#include "clients/wlan_station.h"
#include "platform/code_page.h"
#include "platform/wlan_api.h"
#include "util/guid.h"
#include "util/hresult.h"
#include "util/ref_list.h"
#include "wlan/auto_reset_event.h"
#include "wlan/hosted_network_notification_sink.h"
#include "wlan/wifi_settings.h"

class CWifiManager {
public:
    // `api` and `codePage` must outlive the manager.
    CWifiManager(WlanApi& api, CodePage& codePage, WifiSettings settings = {});
    ~CWifiManager();
    CWifiManager(const CWifiManager&) = delete;
    CWifiManager& operator=(const CWifiManager&) = delete;

    // Opens the client handle, registers for notifications and fills the cache. Does nothing
    // once initialised. On failure nothing is cached and no handle stays open.
    HRESULT Initialize();
    HRESULT GetName(std::u16string* name);
    HRESULT GetMaxPeers(std::uint32_t* maxPeers);
    // Writes name and client limit together; a refused write keeps the previous cache.
    HRESULT SetNameAndMaxPeers(std::u16string_view name, std::uint32_t maxPeers);
    // Reads the passphrase; installs the DefaultKey setting (or, when that is empty, a new
    // random key) when there is no usable one.
    HRESULT GetKey(std::u16string* key);
    HRESULT SetKey(std::u16string_view key);

    HRESULT StartUsing();
    HRESULT StopUsing();
    HRESULT ForceStop();
    HRESULT IsStarted(bool* started);
    // The hosted network's adapter id; while the network is unavailable there is none, and the
    // result is HRESULT_FROM_WIN32(ERROR_INVALID_STATE) with *deviceId untouched.
    HRESULT GetDeviceId(qm::Guid* deviceId);
    // The service's own state, asked afresh like GetDeviceId (no lock). IsStarted follows the
    // cached state, which changes only once the service's notification has been handled.
    HRESULT QueryServiceState(wlan::WLAN_HOSTED_NETWORK_STATE* state);

    // Installs the sink and reports the current situation to it, under the manager's lock.
    // Null sink: ERROR_INVALID_PARAMETER (plain); not initialised: 0x8007139F; a sink already
    // registered: E_FAIL; the delivery event cannot be made: ERROR_NOT_ENOUGH_MEMORY (plain).
    HRESULT RegisterSink(CHostedNetworkNotificationSink* sink);
    // Clears the sink and waits until no call into it is running. A sink may be registered
    // again afterwards.
    void UnregisterSink();

    // The callback given to the WLAN service; `context` is the manager. No exception leaves
    // it: an event that runs out of memory on its way to the sink is dropped.
    static void OnWlanNotification(wlan::WLAN_NOTIFICATION_DATA* data, void* context) noexcept;

    // The DefaultKey setting (empty: a random key); change it before the first GetKey.
    void SetDefaultKey(std::u16string key) { settings_.defaultKey = std::move(key); }
    const std::u16string& DefaultKey() const { return settings_.defaultKey; }

    // The joined stations' addresses, oldest first (for diagnostics and tests).
    std::vector<MacAddress> JoinedStations() const;

private:
    using Lock = std::unique_lock<std::mutex>;

    // One hosted-network notification, on the service's thread.
    void Dispatch(const wlan::WLAN_NOTIFICATION_DATA& data);
    void OnStateChange(const wlan::WLAN_HOSTED_NETWORK_STATE_CHANGE& change);
    void OnNetworkStarted();
    void OnNetworkStopped();
    void OnNetworkUnavailable();
    void OnNetworkAvailable();
    void OnPeerJoined(const wlan::WLAN_HOSTED_NETWORK_PEER_STATE& peer);
    void OnPeerLeft(const wlan::WLAN_HOSTED_NETWORK_PEER_STATE& peer);

    // Sets the state and delivers one payload-free event to the sink, if there is one.
    void ChangeStateAndDeliver(wlan::WLAN_HOSTED_NETWORK_STATE state,
                               void (CHostedNetworkNotificationSink::*event)());
    // Appends a station for `mac` that Initialize read from the status; false (nothing kept)
    // when memory runs out.
    bool AppendStationFromStatusLocked(const std::uint8_t* mac);
    // True (and the mark removed) when `mac` is a station Initialize read from the status
    // whose join no notification has reported yet.
    bool TakeUnreportedFromStatusLocked(const std::uint8_t* mac);
    // The delivery protocol: calls into the sink from a notification are counted, and the last
    // one to end wakes UnregisterSink through the event while it waits.
    CHostedNetworkNotificationSink* BeginDeliveryLocked();
    void EndDelivery();
    // Makes the sink calls of one delivery outside the lock, then ends the delivery, also
    // when a call unwinds.
    template <typename Calls>
    void Deliver(CHostedNetworkNotificationSink* sink, Calls&& calls);

    mutable std::mutex lock_;
    std::unique_ptr<CAutoResetEvent> deliveryEvent_;
    wlan::HANDLE clientHandle_ = nullptr;
    std::uint32_t negotiatedVersion_ = 0;
    std::int32_t enabled_ = 0;
    wlan::WLAN_HOSTED_NETWORK_CONNECTION_SETTINGS connectionSettings_{};
    wlan::WLAN_HOSTED_NETWORK_SECURITY_SETTINGS securitySettings_{};
    wlan::WLAN_HOSTED_NETWORK_STATE state_ = wlan::wlan_hosted_network_unavailable;
    qm::CRefList<CWlanStation> stations_;
    // Stations that Initialize took from the status and that no notification has reported
    // yet: the join notification of such a peer may still be on its way (it waited for the
    // lock while Initialize ran), and it must not count the peer a second time.
    qm::CRefList<CWlanStation> unreportedFromStatus_;
    CHostedNetworkNotificationSink* sink_ = nullptr;
    bool initialised_ = false;
    std::atomic<int> deliveriesInFlight_{0};
    std::atomic<bool> unregistering_{false};

    WlanApi& api_;
    CodePage& codePage_;
    WifiSettings settings_;
};
