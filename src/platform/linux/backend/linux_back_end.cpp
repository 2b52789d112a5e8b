/*
 * Builds the service's Linux back end and ties its parts to one lifetime. CreateLinuxBackEnd
 * checks the table name, takes an exclusive lock in the run directory, clears what a dead run
 * left, and then constructs BackEnd, which owns the lock from there on. The plain accessors
 * forward to the hosted network, the sharing engine or the limit book, while the metering methods
 * combine several of them. A state notification from the hosted network removes the meter's table
 * when the hotspot is no longer active.
 */
#include "platform/linux/backend/linux_back_end.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/linux/admission/admission_rules.h"
#include "platform/linux/common/files.h"
#include "platform/linux/common/unique_fd.h"
#include "platform/linux/console/linux_command_runner.h"
#include "platform/linux/leases/lease_resolver.h"
#include "platform/linux/metering/meter_table.h"
#include "platform/linux/resolver/linux_resolver.h"
#include "platform/linux/sharing/linux_sharing.h"
#include "platform/linux/sharing/nft_table_name.h"
#include "platform/linux/sharing/sharing_engine.h"
#include "platform/linux/wlan/linux_hosted_network.h"
#include "platform/process_command_runner.h"

namespace qm::lnx {
namespace {

HostedNetworkOptions WlanOptions(const LinuxBackEndOptions& options) {
    HostedNetworkOptions wlan;
    wlan.runDir = options.runDir;
    wlan.stateDir = options.stateDir;
    wlan.interfaceName = options.hotspotInterface;
    wlan.driver = options.driver;
    wlan.eapUserFile = options.eapUserFile;
    wlan.channel = options.channel;
    wlan.hostName = options.hostName;
    wlan.country = options.country;
    wlan.air = options.air;
    wlan.admissionTable = AdmissionTableName(options.nftTable);
    return wlan;
}

class BackEnd final : public LinuxBackEnd {
public:
    // Members are built in the order they are declared below, whatever the order here. names_
    // takes the address of libc_, and commands_ that of processes_, so those two must stay
    // declared earlier.
    BackEnd(const LinuxBackEndOptions& options, UniqueFd lock)
        : lock_(std::move(lock)),
          engine_(std::make_shared<SharingEngine>(SharingPaths{options.runDir, options.nftTable})),
          wlan_(WlanOptions(options)),
          limits_(options.stateDir),
          meter_(MeterTableName(options.nftTable)),
          connections_(engine_),
          names_(&libc_, engine_->LeaseFile()),
          commands_(LinuxCommandRunner::Services{
              [this](bool allowed) { return wlan_.SetModeAllowed(allowed); },
              [this] { return wlan_.HotspotInterface(); },
              &processes_,
              {},     // neighbours flushed here, through netlink
              false,  // "arp -a" lists every interface
              [leaseFile = engine_->LeaseFile()] {
                  // A lease file that cannot be read gives an empty list, not an error.
                  std::string text;
                  return ReadWholeFile(leaseFile, &text) == 0 ? AddressesFromLeases(text)
                                                              : std::vector<KnownAddress>();
              }}) {
        limits_.Load();
        // The meter goes with the access point: its table is removed when the hotspot stops,
        // whoever stops it.
        std::uint32_t version = 0;
        // The callback reaches meter_ through the `this` passed here, so registering waits until
        // the members exist. A failure is logged and construction goes on.
        if (wlan_.OpenHandle(wlan::kClientVersion, &version, &watch_) != ERROR_SUCCESS ||
            wlan_.RegisterNotification(watch_, WLAN_NOTIFICATION_SOURCE_HNWK, true,
                                       &OnHostedNotification, this) != ERROR_SUCCESS) {
            BackEndLog(
                "warning: the clients' meter does not see the hotspot stop; its table "
                "stays until the service ends or the hotspot starts again.");
        }
    }

    ~BackEnd() override {
        // Closed before any member goes: the callback uses meter_, which is destroyed before
        // wlan_.
        if (watch_ != nullptr) {
            wlan_.CloseHandle(watch_);
        }
        // Every rule, address and daemon of the sharing side; the hotspot's hostapd goes with
        // the members.
        engine_->DisableAll();
    }

    WlanApi& Wlan() override { return wlan_; }
    qm::hosted::HotspotModel& Model() override { return wlan_; }
    AccessControl& Access() override { return wlan_; }
    ConnectionSource& Connections() override { return connections_; }
    CommandRunner& Commands() override { return commands_; }
    Resolver& Names() override { return names_; }
    std::string HotspotInterface() override { return wlan_.HotspotInterface(); }
    std::vector<FirewallBlocker> FirewallBlockers() override { return engine_->FirewallBlockers(); }
    std::vector<StationData> Stations() override { return wlan_.Stations(); }
    std::vector<ClientAddress> Clients() override {
        std::vector<ClientAddress> clients;
        ReadClientAddresses(engine_->LeaseFile(), wlan_.HotspotInterface(), &clients);
        return clients;
    }
    std::string CheckAir(AirChoice::Value air) override { return wlan_.CheckAir(air); }
    HotspotAir AirInUse() override { return wlan_.AirInUse(); }

    // Starts from the stations hostapd reports and looks up each one's address by MAC. A station
    // with no known address keeps an empty one, and if several entries match, the last wins. One
    // Update call then brings the meter in line and fills the reading.
    MeterReading MeterClients() override {
        const std::vector<ClientAddress> addresses = Clients();
        std::vector<MeterClient> clients;
        for (const StationData& station : wlan_.Stations()) {
            MeterClient c{station.mac, {}, station.connectedSeconds};
            for (const ClientAddress& a : addresses) {
                if (a.mac == station.mac) {
                    char dotted[16];
                    std::snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", a.address[0], a.address[1],
                                  a.address[2], a.address[3]);
                    c.address = dotted;
                }
            }
            clients.push_back(std::move(c));
        }
        MeterReading reading;
        meter_.Update(wlan_.HotspotInterface(), static_cast<std::uint64_t>(wlan_.HostapdPid()),
                      clients, limits_.List(), &reading);
        return reading;
    }
    std::vector<ClientLimit> ClientLimits() override { return limits_.List(); }
    // An empty string from the book means the limit was accepted. Only then does the meter get the
    // list, and it gets the whole list, so a refusal leaves the running rules alone.
    std::string SetClientLimit(const MacAddress& mac, std::uint64_t downBits,
                               std::uint64_t upBits) override {
        std::string error = limits_.SetLimit(mac, downBits, upBits);
        if (error.empty()) {
            meter_.Apply(limits_.List());
        }
        return error;
    }
    std::string SetClientCap(const MacAddress& mac, std::uint64_t capBytes) override {
        std::string error = limits_.SetCap(mac, capBytes);
        if (error.empty()) {
            meter_.Apply(limits_.List());
        }
        return error;
    }

private:
    static void OnHostedNotification(wlan::WLAN_NOTIFICATION_DATA* data, void* context) {
        wlan::WLAN_HOSTED_NETWORK_STATE_CHANGE change{};
        // Other notifications, and payloads too short for the structure, are dropped before
        // anything is copied from them.
        if (data == nullptr || data->NotificationCode != wlan::wlan_hosted_network_state_change ||
            data->pData == nullptr || data->dwDataSize < sizeof change) {
            return;
        }
        std::memcpy(&change, data->pData, sizeof change);
        // Every state but active counts as stopped, so the table goes also when the hosted network
        // becomes unavailable.
        if (change.NewState != wlan::wlan_hosted_network_active) {
            static_cast<BackEnd*>(context)->meter_.Remove();
        }
    }

    UniqueFd lock_;  // first in, last out: held while anything below runs
    std::shared_ptr<SharingEngine> engine_;
    LinuxHostedNetwork wlan_;
    ClientLimitBook limits_;
    ClientMeter meter_;             // removes its table when it goes
    wlan::HANDLE watch_ = nullptr;  // the hotspot's state changes, for the meter
    LinuxConnections connections_;
    LinuxResolver libc_;
    LeaseFirstResolver names_;
    ProcessCommandRunner processes_;
    LinuxCommandRunner commands_;
};

}  // namespace

std::unique_ptr<LinuxBackEnd> CreateLinuxBackEnd(const LinuxBackEndOptions& options,
                                                 std::string* error) {
    // Set before the clean-up, so that warnings logged there already go to the caller's sink.
    SetBackEndLogSink(options.log);
    // The clean-up below removes the table of this name: never another program's.
    if (const std::string problem = NftTableNameProblem(options.nftTable); !problem.empty()) {
        if (error != nullptr) {
            *error = "The nftables table name " + options.nftTable + " " + problem + ".";
        }
        return nullptr;
    }
    if (int rc = EnsurePrivateDir(options.runDir); rc != 0) {
        if (error != nullptr) {
            *error = "The run directory " + options.runDir +
                     " cannot be used: " + std::strerror(rc) + " (the program must run as root).";
        }
        return nullptr;
    }
    const std::string lockPath = options.runDir + "/lock";
    // A flock lasts while any copy of its descriptor is open, so without O_CLOEXEC a daemon that
    // outlived this program would keep the directory locked. O_NOFOLLOW refuses a symbolic link in
    // the lock file's place.
    UniqueFd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock.Valid() || ::flock(lock.Get(), LOCK_EX | LOCK_NB) != 0) {
        if (error != nullptr) {
            *error = errno == EWOULDBLOCK ? "Another instance of the program is running."
                                          : "The lock " + lockPath +
                                                " cannot be taken: " + std::strerror(errno) + ".";
        }
        return nullptr;
    }
    // Nobody else holds the run directory: whatever of ours is still there belongs to a run
    // that died.
    LinuxHostedNetwork::CleanupLeftovers(options.runDir, options.stateDir);
    // Default rules mean the open mode, whose script just removes the table. The result is not
    // looked at, so a missing nft does not end the creation here.
    ApplyAdmissionRules(AdmissionTableName(options.nftTable), {});
    SharingEngine(SharingPaths{options.runDir, options.nftTable}).DisableAll();
    ClientMeter::RemoveLeftover(MeterTableName(options.nftTable));
    // The lock moves into the back end without being released, so no other instance can start
    // between the clean-up and the construction.
    return std::make_unique<BackEnd>(options, std::move(lock));
}

}  // namespace qm::lnx
