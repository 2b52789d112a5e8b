// The hosted network as the service drives it, on the worker thread: the service's own WLAN
// handle (its notifications become the bus signals), one handle per bus client that started
// the network (so each client's starts are counted and undone when it leaves the bus), and a
// snapshot of everything the bus properties and read methods show.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/hotspot_options.h"
#include "platform/wlan_api.h"
#include "service/daemon/secret_bytes.h"
#include "service/daemon/service_back_end.h"

namespace qm::service {

using Mac = std::array<std::uint8_t, 6>;

struct HostedSnapshot {
    std::int32_t state = wlan::wlan_hosted_network_unavailable;
    bool configured = false;
    std::string name;  // the SSID's bytes
    std::uint32_t maxPeers = 0;
    bool modeAllowed = false;
    std::string interfaceName;
    std::string deviceId;  // registry form; "" while unavailable
    Mac bssid{};
    std::int32_t phyType = 0;
    std::uint32_t frequency = 0;  // kHz
    HotspotAir air;               // the standard and channel width, while active
    std::vector<Mac> peers;       // while active
    std::int32_t authAlgorithm = 0;
    std::int32_t cipherAlgorithm = 0;
    std::vector<Mac> blocked;  // devices kept out, in the order they were blocked

    friend bool operator==(const HostedSnapshot&, const HostedSnapshot&) = default;
};

// A hosted-network notification as the back end delivered it.
struct HostedEvent {
    std::uint32_t code = 0;
    std::vector<std::uint8_t> payload;
};

class HostedNetworkDriver {
public:
    // `events` receives the notifications of the service's own handle, on the back end's
    // notification thread.
    HostedNetworkDriver(ServiceBackEnd& backEnd, std::function<void(HostedEvent)> events);
    // Closes every handle (undoing the clients' starts).
    ~HostedNetworkDriver();
    HostedNetworkDriver(const HostedNetworkDriver&) = delete;
    HostedNetworkDriver& operator=(const HostedNetworkDriver&) = delete;

    // Opens the service's handle and registers for notifications.
    Win32Error Open();

    HostedSnapshot Snapshot();

    Win32Error InitSettings();
    Win32Error SetSettings(const std::string& name, std::uint32_t maxPeers);
    Win32Error SetModeAllowed(bool allowed);
    Win32Error SetKey(const SecretBytes& key, bool isPassphrase, bool persistent);
    Win32Error GetKey(StoredKey* key);
    // StartUsing / StopUsing on the handle of the bus client `client` (its unique name).
    Win32Error Start(const std::string& client);
    Win32Error Stop(const std::string& client);
    Win32Error ForceStart();
    Win32Error ForceStop();
    // The client left the bus: its handle is closed, which undoes its starts.
    void ClientGone(const std::string& client);
    // Forgets the neighbours of the hotspot's interface.
    Win32Error FlushNeighbours();
    // Keeps a device out (disconnecting it if joined), or lets it in again.
    Win32Error Block(const Mac& mac);
    Win32Error Unblock(const Mac& mac);

private:
    static void OnNotification(wlan::WLAN_NOTIFICATION_DATA* data, void* context);

    ServiceBackEnd& backEnd_;
    WlanApi& wlan_;
    std::function<void(HostedEvent)> events_;
    wlan::HANDLE own_ = nullptr;
    std::map<std::string, wlan::HANDLE> clients_;
};

}  // namespace qm::service
