/*
 * Two adapters put the simulated PC and the Linux back end behind the one ServiceBackEnd
 * interface, and the two factories at the end choose between them. Most calls pass straight
 * through; the work lies in PeerLinks and KnownPeers, which turn each platform's records into the
 * service's own types. On Linux, PeerLinks also stores the session totals that SessionTotals later
 * hands out, so those are as fresh as the last look at the links.
 */
#include "service/daemon/service_back_end.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "platform/linux/backend/linux_back_end.h"
#include "platform/sim/pc/sim_pc.h"
#include "service/daemon/simulated_connections.h"

namespace qm::service {
namespace {

// Marks the links of the devices that wait to be allowed.
void MarkWaiting(AccessControl& access, std::vector<PeerLink>* links) {
    // When the list of waiting devices cannot be read, the links keep the flag they came with,
    // which is false for the callers here.
    std::vector<MacAddress> waiting;
    if (access.WaitingDevices(&waiting) != ERROR_SUCCESS) {
        return;
    }
    for (PeerLink& link : *links) {
        link.waiting = std::find(waiting.begin(), waiting.end(), link.mac) != waiting.end();
    }
}

// Owns a whole simulated PC and presents its parts as the service's seams. What it does not
// override, such as KnownPeers, keeps the base class's answer, so DiscoverPeers goes on to the
// console table and the resolver.
class SimulatedBackEnd final : public ServiceBackEnd {
    // A name no real interface has, so that no client of the simulation reads a real one.
    static constexpr const char* kInterface = "qmsim0";
    // The simulated radio's limit.
    static constexpr std::uint32_t kSimulatedClientsLimit = 100;

public:
    SimulatedBackEnd() : connections_(pc_.Sharing(), pc_.Wlan().DeviceId(), kInterface) {}

    hosted::HotspotModel& Model() override { return pc_.Wlan(); }
    lnx::ConnectionSource& Connections() override { return connections_; }
    CommandRunner& Commands() override { return pc_.ConsoleTools(); }
    Resolver& Names() override { return pc_.NameResolver(); }
    std::string HotspotInterface() override { return kInterface; }
    std::uint32_t MaxClientsLimit() override { return kSimulatedClientsLimit; }
    // The simulated radio does 802.11ax at 80 MHz.
    HotspotAir AirInUse() override { return {"802.11ax", 80}; }

    // Connected time and the forwarded counts stay empty here, which PeerLink defines as unknown,
    // not as zero.
    std::vector<PeerLink> PeerLinks(
        const std::vector<std::array<std::uint8_t, 6>>& peers) override {
        std::vector<PeerLink> links;
        for (const ClientLink& c : pc_.Links().Links(peers)) {
            PeerLink link;
            link.mac = c.mac;
            link.signal = c.signalDbm;
            link.rxBytes = c.rxBytes;
            link.txBytes = c.txBytes;
            links.push_back(link);
        }
        MarkWaiting(pc_.Wlan(), &links);
        return links;
    }

    // Kept in memory and applied to nothing: the simulated PC forwards no traffic.
    std::vector<lnx::ClientLimit> ClientLimits() override { return limits_.List(); }
    std::string SetClientLimit(const MacAddress& mac, std::uint64_t downBits,
                               std::uint64_t upBits) override {
        return limits_.SetLimit(mac, downBits, upBits);
    }
    std::string SetClientCap(const MacAddress& mac, std::uint64_t capBytes) override {
        return limits_.SetCap(mac, capBytes);
    }

private:
    // Must stay declared before connections_, whose constructor takes parts of it: members are
    // built in this order and destroyed in reverse.
    SimPc pc_;
    lnx::ClientLimitBook limits_{""};
    SimulatedConnections connections_;
};

// Owns the Linux back end and forwards to it; the only state of its own is the last session totals
// and their lock.
class LinuxServiceBackEnd final : public ServiceBackEnd {
public:
    explicit LinuxServiceBackEnd(std::unique_ptr<lnx::LinuxBackEnd> backEnd)
        : backEnd_(std::move(backEnd)) {}

    hosted::HotspotModel& Model() override { return backEnd_->Model(); }
    lnx::ConnectionSource& Connections() override { return backEnd_->Connections(); }
    CommandRunner& Commands() override { return backEnd_->Commands(); }
    Resolver& Names() override { return backEnd_->Names(); }
    std::string HotspotInterface() override { return backEnd_->HotspotInterface(); }
    std::uint32_t MaxClientsLimit() override { return lnx::kHostapdMaxStations; }
    std::string CheckAir(lnx::AirChoice::Value air) override { return backEnd_->CheckAir(air); }
    // Makes the service set up a private side itself after a start that shares nothing; the base
    // class says false, which the simulation keeps.
    bool ServesClientsWithoutSharing() const override { return true; }
    HotspotAir AirInUse() override { return backEnd_->AirInUse(); }

    std::vector<lnx::FirewallBlocker> FirewallBlockers() override {
        return backEnd_->FirewallBlockers();
    }

    std::vector<PeerLink> PeerLinks(
        const std::vector<std::array<std::uint8_t, 6>>& peers) override {
        // The meter is brought in line with the joined clients on each look, so that a
        // device's limits apply from its first look.
        const lnx::MeterReading use = backEnd_->MeterClients();
        {
            // The lock covers just this copy, so a caller of SessionTotals does not wait while the
            // meter or the stations are read.
            std::lock_guard<std::mutex> guard(totalsLock_);
            totals_ = SessionTraffic{use.sentBytes, use.receivedBytes};
        }
        std::vector<PeerLink> links;
        // Goes by the radio's stations, not by `peers`: a peer the radio does not list gets no
        // entry, and a station nobody asked about is skipped.
        for (const lnx::StationData& station : backEnd_->Stations()) {
            if (std::find(peers.begin(), peers.end(), station.mac) == peers.end()) {
                continue;
            }
            PeerLink link;
            link.mac = station.mac;
            link.signal = station.signal;
            link.rxBytes = station.rxBytes;
            link.txBytes = station.txBytes;
            link.connectedSeconds = station.connectedSeconds;
            // The meter's counts are matched by MAC. A station the meter does not list keeps them
            // empty, while its radio counts above are still filled in.
            for (const lnx::ClientUse& u : use.clients) {
                if (u.mac == station.mac) {
                    link.sentBytes = u.sentBytes;
                    link.receivedBytes = u.receivedBytes;
                }
            }
            links.push_back(link);
        }
        MarkWaiting(backEnd_->Access(), &links);
        return links;
    }

    std::vector<lnx::ClientLimit> ClientLimits() override { return backEnd_->ClientLimits(); }
    std::string SetClientLimit(const MacAddress& mac, std::uint64_t downBits,
                               std::uint64_t upBits) override {
        return backEnd_->SetClientLimit(mac, downBits, upBits);
    }
    std::string SetClientCap(const MacAddress& mac, std::uint64_t capBytes) override {
        return backEnd_->SetClientCap(mac, capBytes);
    }
    // Before the first PeerLinks call this gives zeros, not an empty value, since the counts exist
    // on this back end.
    std::optional<SessionTraffic> SessionTotals() override {
        std::lock_guard<std::mutex> guard(totalsLock_);
        return totals_;
    }

    // From our dnsmasq's leases and the neighbour table only: the system's resolver is never
    // asked about the clients (it may wait seconds on an unreachable server, and would tell it
    // the clients' private addresses).
    std::optional<std::vector<KnownPeer>> KnownPeers() override {
        // Returned even when empty. That differs from std::nullopt, which would send DiscoverPeers
        // to the console's table and the resolver.
        std::vector<KnownPeer> peers;
        for (const lnx::ClientAddress& client : backEnd_->Clients()) {
            char ip[16];
            std::snprintf(ip, sizeof ip, "%u.%u.%u.%u", client.address[0], client.address[1],
                          client.address[2], client.address[3]);
            peers.push_back({client.mac, ip, client.hostName});
        }
        return peers;
    }

private:
    std::unique_ptr<lnx::LinuxBackEnd> backEnd_;
    std::mutex totalsLock_;  // the totals come on the discovery thread
    SessionTraffic totals_;
};

}  // namespace

std::unique_ptr<ServiceBackEnd> MakeSimulatedBackEnd() {
    return std::make_unique<SimulatedBackEnd>();
}

// Copies the settings the back end needs out of `config`, field by field, so a new setting has to
// be added here to reach it.
std::unique_ptr<ServiceBackEnd> MakeLinuxBackEnd(const DaemonConfig& config,
                                                 lnx::BackEndLogSink log,
                                                 std::shared_ptr<lnx::AirChoice> air,
                                                 std::string* error) {
    lnx::LinuxBackEndOptions options;
    options.runDir = config.runDir;
    options.stateDir = config.stateDir;
    options.nftTable = config.nftTable;
    options.hotspotInterface = config.interfaceName;
    options.driver = config.driver;
    options.eapUserFile = config.eapUserFile;
    options.channel = config.channel;
    options.country = config.country;
    // Shared ownership: the caller can keep its own pointer to the same AirChoice and change it
    // between starts.
    options.air = std::move(air);
    options.log = std::move(log);
    std::unique_ptr<lnx::LinuxBackEnd> backEnd = lnx::CreateLinuxBackEnd(options, error);
    // `error` is passed on to CreateLinuxBackEnd and not touched here, so the sentence the caller
    // sees comes from there.
    if (backEnd == nullptr) {
        return nullptr;
    }
    return std::make_unique<LinuxServiceBackEnd>(std::move(backEnd));
}

}  // namespace qm::service
