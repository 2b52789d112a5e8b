// Connection sharing on Linux, the system's side: the clients' subnet masqueraded out of the
// public interface with forward rules that let only the private side open connections (our
// nftables table, IPv4 forwarding on for the pair's interfaces), and on the private interface
// 192.168.137.1/24 with dnsmasq as its DHCP and DNS server. One public and one private interface at
// a time; making another one public or private switches the previous one off. The public side may
// also be automatic: the interface that carries this computer's traffic, followed as routes and
// interfaces change (optionally only while it is a VPN's). The state is always read back from the
// kernel (table, forwarding, address, daemon, routes), never remembered.
#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/common/child_process.h"
#include "platform/linux/netlink/netlink.h"
#include "platform/linux/netlink/routes.h"
#include "platform/linux/sharing/connection_source.h"
#include "platform/linux/sharing/firewall_blockers.h"
#include "platform/linux/sharing/firewalld_zone.h"
#include "platform/linux/sharing/forwarding.h"
#include "platform/linux/sharing/nft_rules.h"
#include "platform/linux/sharing/upstream.h"
#include "util/hresult.h"

namespace qm::lnx {

inline constexpr Ipv4Bytes kPrivateAddress = {192, 168, 137, 1};
inline constexpr int kPrivatePrefix = 24;

struct SharingPaths {
    std::string runDir;               // ours, mode 0700: dnsmasq's pid, lease and log files
    std::string table = "quillmoor";  // nftables table (family inet)
    std::string sysctlDir = "/proc/sys/net/ipv4";  // the forwarding switches
    // A dnsmasq that ends on its own is started again, at most this often within the window;
    // then it is left down and the log says so.
    int dnsmasqRestarts = 3;
    std::chrono::seconds dnsmasqRestartWindow{60};
};

class SharingEngine {
public:
    explicit SharingEngine(SharingPaths paths);
    ~SharingEngine();
    SharingEngine(const SharingEngine&) = delete;
    SharingEngine& operator=(const SharingEngine&) = delete;

    const SharingPaths& Paths() const { return paths_; }
    std::string LeaseFile() const { return LeaseFileIn(paths_.runDir); }
    // dnsmasq's lease file in the run directory `runDir`.
    static std::string LeaseFileIn(const std::string& runDir) { return runDir + "/dnsmasq.leases"; }
    // dnsmasq's output: begun anew at each start of it; its last line tells why it ended.
    std::string DnsmasqLog() const { return paths_.runDir + "/dnsmasq.log"; }

    // nft and dnsmasq are installed.
    bool Installed() const;

    // How `interfaceName` is shared now. Public: our masquerade rule for it and forwarding on
    // for it. Private: our forward rules for it, its 192.168.137.1/24, forwarding on for it and
    // a live dnsmasq of ours on it.
    // Returns S_OK, or a failure when the kernel cannot be asked.
    HRESULT QueryRole(const std::string& interfaceName, ShareRole* role);

    // Shares the interface as given (switching off the previous one of that role). On failure
    // nothing of this call stays behind. E_INVALIDARG for an unknown or unusable interface.
    HRESULT Enable(const std::string& interfaceName, ShareRole role);
    // Stops sharing through `interfaceName`, whatever its role; S_OK when it had none.
    HRESULT Disable(const std::string& interfaceName);
    // The private side's interface now; "" when there is none or the table cannot be read.
    std::string PrivateInterface();

    // Makes the public side automatic (`mode` kAutomatic or kVpnOnly): the clients go out through
    // whatever interface carries this computer's traffic, followed as it changes, with an event
    // line for each change; with kVpnOnly only while that is a VPN's interface, and nowhere
    // otherwise. A public interface chosen before stops being it. kVpnOnly is refused while no
    // VPN carries the traffic (HRESULT_FROM_WIN32(ERROR_NETWORK_UNREACHABLE), the reason in
    // words through BackEndFailure); E_INVALIDARG for kInterface.
    HRESULT EnableAutomatic(UpstreamMode mode);
    // kPublic while `mode` is the public side.
    HRESULT QueryAutomatic(UpstreamMode mode, ShareRole* role);
    // Stops the automatic public side of that mode; S_OK when it was not.
    HRESULT DisableAutomatic(UpstreamMode mode);

    // Removes everything of ours: table, private address, dnsmasq (ours or a dead run's), the
    // firewalld zone change, and puts IPv4 forwarding back the way it was before we turned it
    // on.
    void DisableAll();

    // What in other firewalls (nftables tables, iptables-legacy rules) stops the shared pair's
    // DHCP, DNS or forwarding now, each with the commands that allow it. Empty without a
    // private side. Enable reports new ones to the back-end log as warnings.
    std::vector<FirewallBlocker> FirewallBlockers();

private:
    // All under lock_.
    HRESULT ReadTable(SharedPair* pair);
    void KeepTable(bool generationKnown, std::uint32_t generation, const SharedPair& pair);
    HRESULT WriteTable(const SharedPair& pair);
    bool DnsmasqServes(const std::string& interfaceName);
    HRESULT StartDnsmasq(const std::string& interfaceName);
    void StopDnsmasq();
    void RemovePrivateSide(const std::string& interfaceName);
    std::vector<FirewallBlocker> FindBlockers(const SharedPair& pair);
    void ReportFirewallBlockers(const SharedPair& pair);
    // The watch on dnsmasq: its own thread, started with the first dnsmasq.
    void StartWatch();
    void WakeWatch();
    void Watch();
    void OnDnsmasqEnded();
    // With a private side: watches routes and interfaces, lets the clients out through the
    // interface an automatic mode wants now and says so when that changes; tells when a chosen
    // public interface is gone. Without one: stops watching.
    void Follow(const SharedPair& pair);
    void StopFollowing();
    void Report(const std::string& situation, const std::string& line);

    SharingPaths paths_;
    std::mutex lock_;
    ChildProcess dnsmasq_;
    std::string dnsmasqInterface_;
    Forwarding forwarding_;
    FirewalldZone firewalld_;
    std::vector<FirewallBlocker> reported_;  // logged already, for this private side
    // Our table as last read, kept while the ruleset's generation stays the same: a listing
    // asks for the role of every connection, and each look would otherwise run nft.
    bool tableKnown_ = false;
    std::uint32_t tableGeneration_ = 0;
    SharedPair table_;
    std::deque<std::chrono::steady_clock::time_point> restarts_;  // within the window
    RouteMonitor routes_;         // open while a private side is shared
    std::string reportedFollow_;  // the situation the last follow line told of
    UniqueFd watchWake_;
    bool watchEnd_ = false;
    std::thread watch_;
};

}  // namespace qm::lnx
