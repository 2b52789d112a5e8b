// The radio below the Linux hosted-network service: hostapd on an access-point capable
// interface, started and stopped as a child process and watched through its control socket
// (stations joining and leaving), and the interfaces watched through netlink (the adapter
// coming and going). The service's thread waits on all of them at once.
#pragma once

#include <sys/types.h>

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/hosted/radio.h"
#include "platform/linux/common/child_process.h"
#include "platform/linux/common/unique_fd.h"
#include "platform/linux/hostapd/hostapd_config.h"
#include "platform/linux/hostapd/hostapd_control.h"
#include "platform/linux/hostapd/start_problem.h"
#include "platform/linux/netlink/netlink.h"
#include "platform/linux/wlan/network_manager_hold.h"
#include "platform/linux/wlan/radio_checks.h"

namespace qm::lnx {

// The security, band and widest channel of the next start. The service changes them while the radio
// lives; a start reads them once.
class AirChoice {
public:
    struct Value {
        WifiSecurity security = WifiSecurity::kWpa2;
        WifiBand band = WifiBand::k24GHz;
        ChannelWidth maxWidth = ChannelWidth::kWidest;
    };
    Value Get() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return value_;
    }
    void Set(Value value) {
        std::lock_guard<std::mutex> lock(mutex_);
        value_ = value;
    }

private:
    mutable std::mutex mutex_;
    Value value_;
};

struct HostapdRadioOptions {
    std::string runDir;  // hostapd's configuration, pid, log, sockets
    // The interface to run the hotspot on; empty: the first one that nl80211 reports as able
    // to be an access point.
    std::string interfaceName;
    HostapdDriver driver = HostapdDriver::kNl80211;
    std::string eapUserFile;  // the wired driver's EAP users
    // A channel of one band: used when that band is chosen. 0 or another band's: the radio
    // picks one the regulatory domain allows.
    int channel = 0;
    std::string country;  // the radio's country rules (hostapd's country_code); empty: as set
    std::shared_ptr<AirChoice> air;  // null: WPA2 on 2.4 GHz
    // Ours, kept across runs: the record of an interface taken from NetworkManager.
    std::string stateDir;
    // Where the checks before a start and the watch look (tests give directories of their own).
    std::string sysRoot = "/sys";    // class/rfkill, class/net/<name>/phy80211
    std::string procRoot = "/proc";  // other hostapd processes
    std::string regulatoryDb = "/lib/firmware/regulatory.db";
    std::string rfkillEvents = "/dev/rfkill";  // readable when a switch moves
    // The nftables table that holds devices not allowed (AdmissionTableName); empty: none, the
    // ask mode then holds nobody and the allow-list mode rests on hostapd's list alone.
    std::string admissionTable;
};

class HostapdRadio final : public qm::hosted::Radio {
public:
    explicit HostapdRadio(HostapdRadioOptions options);
    ~HostapdRadio() override;
    HostapdRadio(const HostapdRadio&) = delete;
    HostapdRadio& operator=(const HostapdRadio&) = delete;

    // Ends a hostapd that a dead run left behind and removes its files; with `stateDir`, also
    // gives NetworkManager back the interface that run took from it.
    static void CleanupLeftovers(const std::string& runDir, const std::string& stateDir = {});

    // Under the service's lock. The interface the access point runs on: the radio's own, or
    // while it runs beside the user's Wi-Fi connection, the one made for it.
    const std::string& InterfaceName() const {
        return running_ && !apInterface_.empty() ? apInterface_ : adapterName_;
    }
    pid_t HostapdPid() const { return running_ ? hostapd_.Pid() : 0; }
    // hostapd's control socket and the directory for our ends of it ("" while not running).
    std::string ControlSocket() const;
    std::string ControlDir() const { return options_.runDir + "/hostapd"; }
    // Whether the radio and the regulatory domain allow this choice (its width included): empty,
    // or the reason in words. The test lab's wired driver allows any.
    std::string CheckAir(AirChoice::Value air, int* channel = nullptr);
    // The standard and width the running access point uses, as hostapd reported them once it
    // was up (empty while it does not run).
    HotspotAir Air() const { return running_ ? air_ : HotspotAir{}; }

    // --- Radio ---
    bool Present() override { return adapterPresent_; }
    std::uint32_t MaxPeers() const override { return kHostapdMaxStations; }
    qm::Guid InterfaceGuid() override;
    qm::hosted::RadioStatus Status() override;
    Win32Error Start(const qm::hosted::StoredSettings& settings,
                     std::vector<MacAddress>* peers) override;
    void Stop() override;
    // Through hostapd's control interface: DENY_ACL ADD_MAC and a deauthentication, or
    // DENY_ACL DEL_MAC.
    Win32Error DenyStation(const MacAddress& mac) override;
    Win32Error AllowStation(const MacAddress& mac) override;
    // hostapd's accept list (the file at a start, then ACCEPT_ACL and SET macaddr_acl) and the
    // admission table.
    bool HasAccessModes() const override { return true; }
    Win32Error SetAccessMode(AccessMode mode, const std::vector<MacAddress>& allowed) override;
    Win32Error AdmitStation(const MacAddress& mac) override;
    Win32Error RevokeStation(const MacAddress& mac) override;
    void Wait(std::unique_lock<std::mutex>& lock) override;
    void Wake() override;
    void HandleEvents(qm::hosted::RadioEvents& events) override;

private:
    void ResolveAdapter();
    // CheckAir with `preferred` as the channel to keep when the band and the domain allow it.
    // With `plan`, the width is not judged but chosen: the widest up to the limit.
    std::string CheckAirOn(AirChoice::Value air, int preferred, int* channel,
                           AirPlan* plan = nullptr);
    // On 2.4 GHz, makes the hotspot's own interface beside a connected station when the radio
    // allows it and the domain allows the station's channel; else takes the interface from
    // NetworkManager. Sets apInterface_ and the channel to use.
    void PlaceAccessPoint(AirChoice::Value air, int* channel);
    void RemoveBesideInterface();
    // What would stop hostapd now, from the system's sources; kNone when nothing does.
    StartProblem CheckBeforeStart();
    // With a configured country other than the system's, its rules from the regulatory
    // database in place of the kernel's flags; the reason when the database lacks it.
    std::string ApplyConfiguredCountry(std::vector<RadioChannel>* channels) const;
    StartContext Context() const;
    // The rfkill switches of the adapter's radio (none when it has no radio).
    RfkillState ReadSwitches() const;
    void OpenRfkillEvents();
    void OnRfkillEvents(qm::hosted::RadioEvents& events);
    // Reads the switches afresh and reports a change; a running access point on a radio
    // switched off ends, naming the switch. True when it ended.
    bool EndIfSwitchedOff(qm::hosted::RadioEvents& events);
    // Takes a running access point down on its own account, telling why.
    void EndRunning(qm::hosted::RadioEvents& events, const std::string& why,
                    wlan::WLAN_HOSTED_NETWORK_REASON reason);
    Win32Error Launch(const qm::hosted::StoredSettings& settings, std::vector<MacAddress>* peers);
    void OnLinkEvents(qm::hosted::RadioEvents& events);
    void OnHostapdMessage(qm::hosted::RadioEvents& events, const std::string& message);
    // The admission table for this mode and list on the access point's interface.
    Win32Error ApplyAdmission(AccessMode mode, const std::vector<MacAddress>& allowed);
    // A request to the running hostapd that it must answer "OK".
    bool HostapdAgrees(const std::string& request);

    const HostapdRadioOptions options_;
    std::string adapterName_;
    bool adapterPresent_ = false;
    std::string apInterface_;  // where hostapd runs; empty while it does not
    bool beside_ = false;      // apInterface_ was made for the hotspot
    bool running_ = false;     // hostapd is up and enabled
    bool linksReady_ = false;
    int channel_ = 6;  // the channel of the last start
    WifiBand band_ = WifiBand::k24GHz;
    HotspotAir air_;  // what hostapd reported of the running access point
    bool rfkillReady_ = false;
    RfkillState switches_;                       // as last seen
    AccessMode accessMode_ = AccessMode::kOpen;  // of the running access point
    std::vector<MacAddress> allowed_;            // on hostapd's accept list while it runs
    bool admissionSet_ = false;                  // the admission table is ours to remove

    ChildProcess hostapd_;
    HostapdControl events_;
    HostapdControl control_;  // requests while it runs
    LinkMonitor links_;
    UniqueFd rfkill_;
    UniqueFd wake_;
    NetworkManagerHold networkManager_;
};

}  // namespace qm::lnx
