// The layer below the hosted-network service: the adapter and the access point it runs (a
// simulated radio, or hostapd on Linux). The service keeps the state machine, the clients and
// the settings; a radio only brings the access point up and down and reports what happens on
// it. Every call is made under the service's lock, except Wake.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "clients/mac_address.h"
#include "platform/hosted/stored_settings.h"
#include "platform/wlan_api.h"

namespace qm::hosted {

// What a radio reports, always under the service's lock: from HandleEvents on the service's
// thread, or through HostedNetworkService::Report from any other thread.
class RadioEvents {
public:
    // A station authenticated. False (nothing changes) unless the network is active, below its
    // client limit and the station is not joined already.
    virtual bool PeerJoined(const MacAddress& mac) = 0;
    // A joined station left. False when it was not joined.
    virtual bool PeerLeft(const MacAddress& mac, wlan::WLAN_HOSTED_NETWORK_REASON reason) = 0;
    // The access point ended by itself (or another program stopped it): an active network
    // goes idle, or unavailable if the adapter is gone.
    virtual void NetworkStopped(wlan::WLAN_HOSTED_NETWORK_REASON reason) = 0;
    // Present() may answer differently now.
    virtual void AdapterChanged(wlan::WLAN_HOSTED_NETWORK_REASON reason) = 0;
    virtual void RadioStateChanged(bool softwareOn, bool hardwareOn) = 0;

protected:
    ~RadioEvents() = default;
};

// The adapter as the status reports it.
struct RadioStatus {
    qm::Guid deviceId;            // the hosted network's virtual adapter
    MacAddress bssid{};           // the access point's address
    std::uint32_t frequency = 0;  // in kHz, reported while active
};

class Radio {
public:
    virtual ~Radio() = default;

    // --- The adapter ---
    // A hosted-network capable adapter is there.
    virtual bool Present() = 0;
    // The largest client limit the access point takes.
    virtual std::uint32_t MaxPeers() const = 0;
    // The interface that notifications name.
    virtual qm::Guid InterfaceGuid() = 0;
    // Asked only while the adapter is present.
    virtual RadioStatus Status() = 0;

    // --- The access point ---
    // Brings it up with these settings and returns once it runs, with the stations that joined
    // meanwhile in `peers`. Nothing is left running on failure.
    virtual Win32Error Start(const StoredSettings& settings, std::vector<MacAddress>* peers) = 0;
    // Takes it down; harmless when it is not running.
    virtual void Stop() = 0;
    // While it runs: keeps a station out from now on (disconnecting it if joined), or lets it
    // in again. A start takes the whole list from the settings (StoredSettings::blocked).
    virtual Win32Error DenyStation(const MacAddress& mac) = 0;
    virtual Win32Error AllowStation(const MacAddress& mac) = 0;

    // --- Access modes (StoredSettings::accessMode; a start takes the mode and the allowed
    // list from the settings) ---
    // Whether the radio keeps an access mode other than open; the others below are then never
    // called.
    virtual bool HasAccessModes() const { return false; }
    // While it runs: the mode from now on, with the allowed devices. A station that the mode
    // keeps out is not disconnected here (the service does it, with RevokeStation).
    virtual Win32Error SetAccessMode(AccessMode /*mode*/,
                                     const std::vector<MacAddress>& /*allowed*/) {
        return ERROR_NOT_SUPPORTED;
    }
    // While it runs: the device is allowed from now on (a station held is served at once).
    virtual Win32Error AdmitStation(const MacAddress& /*mac*/) { return ERROR_NOT_SUPPORTED; }
    // While it runs: the device is no longer allowed (a station that is not is fine): held from
    // now on in the ask mode; in the allow-list mode kept out and disconnected if joined.
    virtual Win32Error RevokeStation(const MacAddress& /*mac*/) { return ERROR_NOT_SUPPORTED; }

    // --- The service's thread ---
    // Waits until Wake or an event of the radio, releasing `lock` meanwhile.
    virtual void Wait(std::unique_lock<std::mutex>& lock) = 0;
    // Ends a Wait; callable from any thread, with or without the lock.
    virtual void Wake() = 0;
    // Reads what came during the last Wait and reports it.
    virtual void HandleEvents(RadioEvents& events) = 0;
};

}  // namespace qm::hosted
