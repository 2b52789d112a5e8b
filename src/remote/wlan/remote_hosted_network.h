// The WLAN API's hosted-network part over the Quillmoor service, as wlanapi.dll is over the
// WLAN service: the one adapter between the service's API (its words, properties and signals,
// through the client library) and the Windows shapes the window's core needs. Client handles
// and their notification registrations are kept here, every query and change is a call to the
// service, and the service's signals become the WLAN API's notifications, delivered on a
// thread of this client's own (one at a time, in order).
//
// It subscribes to the signals first and then fetches the state (one GetAll per interface and
// the clients), and does so again whenever the service's name gets a new owner (a restarted
// daemon). While the service is not there the hosted network is unavailable; the settings read
// then are the last ones known.
//
// Start and stop are counted per handle here; the service holds each Start(false) for this
// bus connection until Release. Closing a handle undoes its starts. Calls that change
// something (or read the key) may make polkit ask the user for a password.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "client/service_client.h"
#include "platform/hosted/service_memory.h"
#include "platform/refusal_reasons.h"
#include "platform/wlan_api.h"
#include "remote/sharing/connections_cache.h"
#include "remote/wlan/change_pulse.h"
#include "remote/wlan/hosted_network_mirror.h"
#include "remote/wlan/notification_dispatcher.h"

namespace qm::remote {

class RemoteHostedNetwork final : public WlanApi,
                                  public client::LinkListener,
                                  public RefusalReasons {
public:
    struct Events {
        // A warning of the service (its recent ones after each fetch, then as they come).
        std::function<void(const std::string& text)> message;
        // The service came (true) or went (false); the first fetch reports it too.
        std::function<void(bool present)> presence;
    };

    explicit RemoteHostedNetwork(Events events = {});
    ~RemoteHostedNetwork() override;

    // --- RefusalReasons: the service's words for the last refused control call ---
    std::u16string TakeLastRefusal() override;
    RemoteHostedNetwork(const RemoteHostedNetwork&) = delete;
    RemoteHostedNetwork& operator=(const RemoteHostedNetwork&) = delete;

    // The link every call goes through; set once, before any other use. The link must be
    // destroyed before this object. `connections` (optional) is kept in step with the
    // service's sharing properties from the link's fetches and signals.
    void Attach(client::ServiceLink* link, ConnectionsCache* connections = nullptr);
    // Waits until the first fetch has an answer, or until `limit` has passed; true when the
    // service answered it.
    bool WaitForFirstFetch(std::chrono::milliseconds limit);
    bool ServicePresent() const;
    // The hotspot's interface as the service last said ("" when none or unknown).
    std::string InterfaceName() const;
    // Waits up to `limit` for news of the peers (one joined or left, or the service learned
    // an address or a name) that the calling thread has not yet waited past; true when some
    // came.
    bool WaitForPeerNews(std::chrono::milliseconds limit) { return peerNews_.WaitForUnseen(limit); }
    // Returns once every notification queued so far has been delivered.
    void WaitIdle() { dispatcher_.WaitIdle(); }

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

    // --- LinkListener (the link's thread) ---
    void OnSubscribed() override;
    void OnOwnerChanged(const std::string& newOwner) override;
    void OnServiceSignal(sd_bus_message* signal) override;
    void OnDisconnected() override;

private:
    // A control call's answer; a refusal's words are kept for TakeLastRefusal.
    Win32Error Control(const client::ServiceError& error);
    // Reads the hotspot's properties now; on failure the last known ones stay.
    client::ServiceError FetchProperties(client::HotspotProperties* properties);

    // The link's thread.
    void StartFetch();
    void OnPropertiesFetched(std::uint64_t generation, const client::ServiceError& error,
                             const client::HotspotProperties& properties);
    void OnClientsFetched(const client::ServiceError& error,
                          const std::vector<client::ClientInfo>& clients);
    void OnHotspotChanged(const client::Dictionary& changed);
    void OnClientSignal(std::string_view member, sd_bus_message* signal);
    void MarkAbsent();
    void Deliver(const HostedNetworkMirror::Notifications& notes);
    void ReportMessage(const std::string& text);
    void SetPresence(bool present);

    Events events_;
    client::ServiceLink* link_ = nullptr;
    client::ServiceClient service_{nullptr};
    ConnectionsCache* connections_ = nullptr;
    NotificationDispatcher dispatcher_;

    ChangePulse peerNews_;
    mutable std::mutex lock_;
    std::u16string lastRefusal_;  // under lock_
    std::condition_variable fetched_;
    bool firstFetchDone_ = false;
    bool present_ = false;
    bool presenceReported_ = false;
    client::HotspotProperties properties_;  // as the service last said
    qm::Guid deviceId_{};                   // its interface's GUID
    HostedNetworkMirror mirror_;
    std::map<wlan::HANDLE, int> starts_;  // StartUsing counts per handle
    bool wasActive_ = false;              // the mirror's state at the last delivery
    qm::hosted::ServiceMemory memory_;    // the buffers handed to callers

    // The link's thread only.
    std::uint64_t fetchGeneration_ = 0;
    std::vector<std::string> signalledSinceFetch_;
};

}  // namespace qm::remote
