// The Linux back end as one object: every seam the service needs, made real with hostapd,
// dnsmasq, nftables, netlink and the C library. Creating it takes the run directory's lock and
// removes what a dead earlier run left behind (its hostapd, dnsmasq, nftables table, private
// address and forwarding switch); destroying it stops the hotspot and removes all sharing, so
// no rule or daemon of ours outlives the program.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/access_control.h"
#include "platform/command_runner.h"
#include "platform/hosted/hotspot_model.h"
#include "platform/linux/common/log.h"
#include "platform/linux/hostapd/hostapd_config.h"
#include "platform/linux/hostapd/hostapd_stations.h"
#include "platform/linux/leases/client_addresses.h"
#include "platform/linux/metering/client_meter.h"
#include "platform/linux/sharing/connection_source.h"
#include "platform/linux/sharing/firewall_blockers.h"
#include "platform/linux/wlan/hostapd_radio.h"
#include "platform/resolver.h"
#include "platform/wlan_api.h"

namespace qm::lnx {

struct LinuxBackEndOptions {
    std::string runDir = "/run/quillmoor";        // daemons' files, sockets, the lock
    std::string stateDir = "/var/lib/quillmoor";  // the hosted network's settings
    std::string nftTable = "quillmoor";
    // The hotspot's interface; empty: the first one nl80211 reports as able to be an access
    // point (none: the hosted network is unavailable).
    std::string hotspotInterface;
    HostapdDriver driver = HostapdDriver::kNl80211;
    std::string eapUserFile;  // wired driver only
    int channel = 0;      // of one band; 0 or another band's: the radio picks one the domain allows
    std::string country;  // the radio's country rules ("DE"); empty: the system's as they are
    // The security and band of the next start, changed while the back end lives; null: WPA2 on
    // 2.4 GHz.
    std::shared_ptr<AirChoice> air;
    std::string hostName;  // seeds the first network name; empty: this machine's name
    // Receives the back end's warnings (for the service's clients); may be empty.
    BackEndLogSink log;
};

class LinuxBackEnd {
public:
    virtual ~LinuxBackEnd() = default;

    virtual WlanApi& Wlan() = 0;
    // The same hosted network as a native model (the service drives this one).
    virtual qm::hosted::HotspotModel& Model() = 0;
    // The devices kept off the hotspot (hostapd's deny list).
    virtual AccessControl& Access() = 0;
    // The interfaces as connections to share, their roles backed by nftables and dnsmasq.
    virtual ConnectionSource& Connections() = 0;
    virtual CommandRunner& Commands() = 0;
    virtual Resolver& Names() = 0;

    // The hotspot interface's name ("" when there is none).
    virtual std::string HotspotInterface() = 0;
    // What in other firewalls stops the shared pair's DHCP, DNS or forwarding now, each with
    // the commands that allow it (empty while nothing is shared privately).
    virtual std::vector<FirewallBlocker> FirewallBlockers() = 0;
    // What hostapd reports of the joined stations (none while the hotspot is down); safe on
    // any thread.
    virtual std::vector<StationData> Stations() = 0;
    // The hotspot's clients as our DHCP server's leases and the hotspot interface's neighbour
    // table know them (no name server is asked); safe on any thread.
    virtual std::vector<ClientAddress> Clients() = 0;
    // Empty when the radio and the regulatory domain allow this security and band, else the
    // reason in words.
    virtual std::string CheckAir(AirChoice::Value air) = 0;
    // The standard and channel width of the running access point (empty while none runs).
    virtual HotspotAir AirInUse() = 0;

    // What our own counters (nftables) tell of the connected clients with an address and of
    // the session, after bringing the meter in line with them and with the devices' limits
    // (a device that joined gets its limits here); safe on any thread.
    virtual MeterReading MeterClients() = 0;
    // The devices' speed limits and data caps, kept by MAC address across restarts.
    virtual std::vector<ClientLimit> ClientLimits() = 0;
    // Sets a device's rates in bits per second (0: none), connected or not; applied at once
    // to a connected one. Empty, or the reason it was refused (nothing changed then).
    virtual std::string SetClientLimit(const MacAddress& mac, std::uint64_t downBits,
                                       std::uint64_t upBits) = 0;
    // Sets a device's data cap in bytes (0: none); forwarding for it stops when it is reached.
    virtual std::string SetClientCap(const MacAddress& mac, std::uint64_t capBytes) = 0;
};

// Null, with a sentence in `error`, when the run directory cannot be made or another instance
// of the program holds it.
std::unique_ptr<LinuxBackEnd> CreateLinuxBackEnd(const LinuxBackEndOptions& options,
                                                 std::string* error);

}  // namespace qm::lnx
