// The services quillmoord stands on: the simulated PC (--simulate) or the Linux back end
// (hostapd, dnsmasq, nftables). The daemon is an adapter from D-Bus to these seams. Made, used
// and destroyed on the worker thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/command_runner.h"
#include "platform/hosted/hotspot_model.h"
#include "platform/linux/common/log.h"
#include "platform/linux/metering/client_limits.h"
#include "platform/linux/sharing/connection_source.h"
#include "platform/linux/sharing/firewall_blockers.h"
#include "platform/linux/wlan/hostapd_radio.h"
#include "platform/resolver.h"
#include "service/daemon/daemon_config.h"

namespace qm::service {

// How a peer's link is doing, as far as the back end can tell; each value empty while unknown.
struct PeerLink {
    std::array<std::uint8_t, 6> mac{};
    std::optional<std::int32_t> signal;             // dBm
    std::optional<std::uint64_t> rxBytes;           // received from the peer
    std::optional<std::uint64_t> txBytes;           // sent to the peer
    std::optional<std::uint64_t> connectedSeconds;  // since it associated
    // Joined while the hotspot asks before a new device is served, and not allowed yet: it has
    // an address, but nothing is forwarded for it.
    bool waiting = false;
    // The service's own counts of what it forwarded since the peer joined.
    std::optional<std::uint64_t> sentBytes;      // from the peer
    std::optional<std::uint64_t> receivedBytes;  // to the peer

    friend bool operator==(const PeerLink&, const PeerLink&) = default;
};

// What the service forwarded for all peers since the hotspot started.
struct SessionTraffic {
    std::uint64_t sentBytes = 0;      // from the peers
    std::uint64_t receivedBytes = 0;  // to the peers
};

// A peer's IPv4 address and host name as the back end itself knows them.
struct KnownPeer {
    std::array<std::uint8_t, 6> mac{};
    std::string ip;    // dotted
    std::string name;  // "" while unknown
};

class ServiceBackEnd {
public:
    static constexpr const char* kNoLimits = "This hotspot cannot limit its devices.";

    virtual ~ServiceBackEnd() = default;

    // The hosted network as a native model.
    virtual hosted::HotspotModel& Model() = 0;
    // The connections to share and their roles.
    virtual lnx::ConnectionSource& Connections() = 0;
    // Runs the fixed console lines ("arp -a", the neighbour flush).
    virtual CommandRunner& Commands() = 0;
    virtual Resolver& Names() = 0;
    // The hotspot's network interface ("" when there is none).
    virtual std::string HotspotInterface() = 0;
    // The largest client limit the radio takes.
    virtual std::uint32_t MaxClientsLimit() = 0;
    // The standard and channel width the running access point uses (empty where the back end
    // cannot tell).
    virtual HotspotAir AirInUse() { return {}; }
    // What in other firewalls stops the shared pair's traffic now, each with the commands that
    // allow it (none while nothing is shared privately, and never in the simulation).
    virtual std::vector<lnx::FirewallBlocker> FirewallBlockers() { return {}; }
    // What the radio knows of these peers' links (any order; peers it does not know are left
    // out), with whether each waits to be allowed. Called on the discovery thread.
    virtual std::vector<PeerLink> PeerLinks(const std::vector<std::array<std::uint8_t, 6>>& peers) {
        (void)peers;
        return {};
    }
    // The peers that the back end's own DHCP server and neighbour table know (any order), or
    // nothing when it has no DHCP server of its own: then the console's neighbour table and the
    // resolver are asked. Called on the discovery thread.
    virtual std::optional<std::vector<KnownPeer>> KnownPeers() { return std::nullopt; }
    // Empty when the radio and the regulatory domain allow this security, band and width, else the
    // reason in words. A back end without a radio of its own allows any.
    virtual std::string CheckAir(lnx::AirChoice::Value /*air*/) { return {}; }
    // Whether a started hotspot serves its clients (DHCP and DNS) when no connection is shared:
    // the service then makes the hotspot's own connection the private side by itself. The
    // simulated PC keeps the Windows service's way (no addresses without sharing).
    virtual bool ServesClientsWithoutSharing() const { return false; }

    // The devices' speed limits (bits per second) and data caps (bytes), kept by MAC whether
    // or not they are connected.
    virtual std::vector<lnx::ClientLimit> ClientLimits() { return {}; }
    // Sets a device's download and upload rates (0: none); a connected one gets them at once,
    // another when it joins. Empty, or the reason it was refused (nothing changed then).
    virtual std::string SetClientLimit(const MacAddress& /*mac*/, std::uint64_t /*downBits*/,
                                       std::uint64_t /*upBits*/) {
        return kNoLimits;
    }
    // Sets a device's data cap (0: none): nothing more is forwarded for it once it sent and
    // received that much since the hotspot started.
    virtual std::string SetClientCap(const MacAddress& /*mac*/, std::uint64_t /*capBytes*/) {
        return kNoLimits;
    }
    // The session's totals, where the back end counts them.
    virtual std::optional<SessionTraffic> SessionTotals() { return std::nullopt; }
};

// The simulated PC, with clients that join a few seconds after a start. Never fails.
std::unique_ptr<ServiceBackEnd> MakeSimulatedBackEnd();

// The Linux back end. Takes the run directory's lock and removes what a dead run left; null
// with a sentence in `error` when it cannot (another instance, no rights). `log` receives the
// back end's warnings, from any thread. Each start reads its security and band from `air`.
std::unique_ptr<ServiceBackEnd> MakeLinuxBackEnd(const DaemonConfig& config,
                                                 lnx::BackEndLogSink log,
                                                 std::shared_ptr<lnx::AirChoice> air,
                                                 std::string* error);

}  // namespace qm::service
