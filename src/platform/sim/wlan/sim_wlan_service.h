// An in-memory WLAN hosted-network service: the shared service model over a simulated radio.
// Tests and the --simulate scenario drive it through the controls below (callable from any
// thread except the notification thread, where noted); faults can be armed against any
// function of the API.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "clients/mac_address.h"
#include "platform/hosted/hosted_network_service.h"
#include "platform/sim/wlan/sim_radio.h"

class SimWlanService final : public qm::hosted::HostedNetworkService {
public:
    struct Options {
        std::string hostName = "QUILLMOOR-SIM";  // seeds the SSID that InitSettings makes
        std::uint32_t seed = 0;                  // 0: a random seed
        bool available = true;                   // a hosted-network capable adapter is present
        bool modeAllowed = true;
    };

    using StoredKey = qm::hosted::SecondaryKey;

    SimWlanService();
    explicit SimWlanService(Options options);
    ~SimWlanService() override;

    // --- Controls ------------------------------------------------------------------------
    // A client authenticates. False (and nothing happens) unless the network is active and
    // below its client limit.
    bool JoinPeer(const MacAddress& mac);
    // A joined client leaves. False when no client with that address is joined.
    bool LeavePeer(const MacAddress& mac, wlan::WLAN_HOSTED_NETWORK_REASON reason =
                                              wlan::wlan_hosted_network_reason_peer_departed);
    // The hosted-network capable adapter disappears (false) or comes back (true).
    void SetAvailable(bool available);
    // "netsh wlan set hostednetwork mode=allow|disallow".
    void SetModeAllowed(bool allowed);
    // A radio state change notification (8 bytes) to every registered client.
    void ReportRadioState(bool softwareOn, bool hardwareOn);

    // Stored settings, set directly (no notification): the name as bytes and the client limit.
    void StoreConnectionSettings(std::string_view ssidBytes, std::uint32_t maxPeers);
    // Forget the settings, as on a machine where the hosted network was never configured.
    void ForgetConnectionSettings();
    // Store any secondary key, bypassing the checks that the API makes (present=false deletes).
    void StoreSecondaryKey(StoredKey key);

    // --- Observation ---------------------------------------------------------------------
    bool Configured() const;
    wlan::WLAN_HOSTED_NETWORK_CONNECTION_SETTINGS ConnectionSettings() const;
    StoredKey SecondaryKey() const;
    bool ModeAllowed() const;
    qm::Guid DeviceId() const;  // the hosted network's virtual adapter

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
    SimWlanService(Options options, std::unique_ptr<SimRadio> radio);

    SimRadio& radio_;  // owned by the service below
};
