// The hosted network on Linux: the shared hosted-network service over hostapd (HostapdRadio)
// on an access-point capable interface, with the stored name, client limit and keys in a
// root-only settings file.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/hosted/hosted_network_service.h"
#include "platform/linux/hostapd/hostapd_config.h"
#include "platform/linux/hostapd/hostapd_stations.h"
#include "platform/linux/wlan/hostapd_radio.h"

namespace qm::lnx {

struct HostedNetworkOptions {
    std::string runDir = "/run/quillmoor";        // hostapd's configuration, pid, log, sockets
    std::string stateDir = "/var/lib/quillmoor";  // the stored settings
    // The interface to run the hotspot on; empty: the first one that nl80211 reports as able
    // to be an access point.
    std::string interfaceName;
    HostapdDriver driver = HostapdDriver::kNl80211;
    std::string eapUserFile;  // the wired driver's EAP users
    int channel = 0;          // of one band; 0 or another band's: the radio picks one
    std::string hostName;     // seeds the first network name; empty: this machine's name
    std::string country;      // the radio's country rules (hostapd's country_code); empty: as set
    std::shared_ptr<AirChoice> air;  // the security and band of the next start; null: WPA2, 2.4
    // Where the checks before a start and the watch look (tests give their own).
    std::string sysRoot = "/sys";
    std::string procRoot = "/proc";
    std::string regulatoryDb = "/lib/firmware/regulatory.db";
    std::string rfkillEvents = "/dev/rfkill";
    // The nftables table that holds or keeps out devices not allowed (AdmissionTableName of
    // the sharing table); empty: none.
    std::string admissionTable;
};

class LinuxHostedNetwork final : public qm::hosted::HostedNetworkService {
public:
    explicit LinuxHostedNetwork(HostedNetworkOptions options);
    ~LinuxHostedNetwork() override;

    // --- For the console lines and the back end ---
    // "netsh wlan set hostednetwork mode=allow|disallow": stored, and applied at once. False
    // when it cannot be stored.
    bool SetModeAllowed(bool allowed);
    // The hotspot interface's name ("" when there is none).
    std::string HotspotInterface() const;
    // What hostapd reports of the stations now (none while the hotspot is down). Asks on a
    // connection of its own, outside the service's lock.
    std::vector<StationData> Stations() const;
    // Empty when the radio and the regulatory domain allow this security and band, else the
    // reason in words.
    std::string CheckAir(AirChoice::Value air);
    // The standard and channel width of the running access point (empty while none runs).
    HotspotAir AirInUse();
    // Ends a hostapd that a dead run left behind and removes its files; with `stateDir`, also
    // gives NetworkManager back the interface that run took from it.
    static void CleanupLeftovers(const std::string& runDir, const std::string& stateDir = {}) {
        HostapdRadio::CleanupLeftovers(runDir, stateDir);
    }

    // --- Observation (tests) ---
    pid_t HostapdPid() const;

private:
    HostapdRadio& radio_;  // owned by the service below
};

}  // namespace qm::lnx
