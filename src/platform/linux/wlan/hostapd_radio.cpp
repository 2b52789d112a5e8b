/*
 * Runs the Wi-Fi access point as a hostapd child process and reports what becomes of it through
 * RadioEvents. Launch checks the radio, picks channel and interface, writes hostapd's files, sets
 * the admission rules and waits until the access point is up; Stop takes these down again, after a
 * failed start as well. Between them a caller alternates Wait, which polls with the lock released
 * and notes what is ready, and HandleEvents, which acts on it. Requests go over control_ and
 * hostapd's own messages come over events_. The access lists live in hostapd and in the nftables
 * rules, and changes must reach both.
 */
#include "platform/linux/wlan/hostapd_radio.h"

#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/linux/admission/admission_rules.h"
#include "platform/linux/common/daemon_record.h"
#include "platform/linux/common/files.h"
#include "platform/linux/common/log.h"
#include "platform/linux/common/name_uuid.h"
#include "platform/linux/common/step_times.h"
#include "platform/linux/hostapd/hostapd_event.h"
#include "platform/linux/netlink/ap_beside_station.h"
#include "platform/linux/netlink/wireless.h"
#include "platform/linux/wlan/errno_result.h"

namespace qm::lnx {

using namespace wlan;
using namespace std::chrono_literals;

namespace {

constexpr auto kStartTimeout = 15s;
// A file in the run folder with one line, the name of the extra interface made beside a station.
// It outlives a crash, so that CleanupLeftovers can remove that interface.
constexpr char kBesideRecord[] = "beside.interface";

// A start that the system refused (a folder, a file, the process): said with the cause, and
// answered with the errno's code.
Win32Error FailStart(const std::string& what, int rc) {
    BackEndFailure("The hotspot cannot start: " + what + " (" + std::strerror(rc) + ").");
    return Win32FromErrno(rc);
}

}  // namespace

HostapdRadio::HostapdRadio(HostapdRadioOptions options)
    : options_(std::move(options)), networkManager_(options_.stateDir) {
    // The order matters: the link and rfkill listeners are opened before the state they watch is
    // first read, so a change in between still raises an event. ReadSwitches also needs the
    // adapter name that ResolveAdapter sets.
    wake_.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    links_.Open();
    ResolveAdapter();
    OpenRfkillEvents();
    switches_ = ReadSwitches();
}

HostapdRadio::~HostapdRadio() {
    Stop();
}

// Clears away what a run that ended without Stop left behind: first the daemon, then its files,
// the extra interface and the hold on NetworkManager. It uses no object state, only the two
// folders.
void HostapdRadio::CleanupLeftovers(const std::string& runDir, const std::string& stateDir) {
    const std::string pidFile = runDir + "/hostapd.pid";
    if (EndRecordedDaemon(pidFile, "hostapd", runDir + "/hostapd.conf")) {
        BackEndLog("ended a hostapd that an earlier run left behind");
    }
    ::unlink((runDir + "/hostapd.conf").c_str());
    ::unlink((runDir + "/hostapd.deny").c_str());
    ::unlink((runDir + "/hostapd.accept").c_str());
    std::string beside;
    if (ReadWholeFile(runDir + "/" + kBesideRecord, &beside) == 0) {
        // Takes the first line, so "qmap3\n" becomes "qmap3"; a text without a newline is taken
        // whole. The record is deleted only once the interface is gone, so a removal that fails
        // can be tried again at the next cleanup.
        beside = beside.substr(0, beside.find('\n'));
        // Only an interface of the name we give it.
        if (beside.rfind("qmap", 0) == 0 && IsSafeInterfaceName(beside) &&
            DeleteWirelessInterface(beside) == 0) {
            ::unlink((runDir + "/" + kBesideRecord).c_str());
        }
    }
    if (!stateDir.empty()) {
        NetworkManagerHold(stateDir).GiveBack();
    }
}

// Sets which adapter the hotspot uses and whether it is here. A configured name is kept even while
// its interface is absent. Otherwise the present choice stays as long as it is still listed as
// able to run an access point, so a newly plugged adapter does not take over, and else the first
// one listed is used. When none is left, the old name stays for the messages.
void HostapdRadio::ResolveAdapter() {
    if (!options_.interfaceName.empty()) {
        adapterName_ = options_.interfaceName;
        adapterPresent_ = LinkIndexOf(adapterName_) != 0;
        return;
    }
    std::vector<std::string> names;
    if (ListApCapableInterfaces(&names) == 0 && !names.empty()) {
        if (std::find(names.begin(), names.end(), adapterName_) == names.end()) {
            adapterName_ = names.front();
        }
        adapterPresent_ = true;
    } else {
        adapterPresent_ = false;
    }
}

void HostapdRadio::OpenRfkillEvents() {
    rfkill_.Reset(::open(options_.rfkillEvents.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
}

StartContext HostapdRadio::Context() const {
    StartContext context;
    context.interfaceName = InterfaceName();
    context.channel = channel_;
    context.country = options_.country;
    return context;
}

// The driver decides what a missing phy means. Without nl80211 there may be no radio at all, so
// nothing counts as blocked; with nl80211 the switches are still read, under an empty phy name.
RfkillState HostapdRadio::ReadSwitches() const {
    const std::string phy = PhyOfInterface(options_.sysRoot, adapterName_);
    if (phy.empty() && options_.driver != HostapdDriver::kNl80211) {
        return {};  // no radio under it
    }
    return ReadRfkill(options_.sysRoot, phy);
}

// Only gathers the facts; CheckStart judges them. Another hostapd is looked for only if the
// interface exists, and the radio's abilities are read only for the nl80211 driver. `radioRead`
// keeps a failed query apart from a radio that cannot run an access point.
StartProblem HostapdRadio::CheckBeforeStart() {
    StartFacts facts;
    facts.interfaceName = adapterName_;
    facts.wirelessDriver = options_.driver == HostapdDriver::kNl80211;
    facts.interfaceExists = !adapterName_.empty() && LinkIndexOf(adapterName_) != 0;
    if (facts.interfaceExists) {
        facts.otherHostapd = FindOtherHostapd(options_.procRoot, adapterName_, 0);
    }
    facts.rfkill = ReadSwitches();
    if (facts.wirelessDriver) {
        std::vector<std::string> names;
        facts.radioRead = ListApCapableInterfaces(&names) == 0;
        facts.apRadio = std::find(names.begin(), names.end(), adapterName_) != names.end();
    }
    return CheckStart(facts);
}

// Adjusts the radio's channels in place to the rules of the configured country. A non-empty answer
// is the reason to refuse the start, and it comes only when a readable database does not know the
// country. With no country configured, the system's own country, or a missing or bad database, the
// channels stay as the kernel gave them.
std::string HostapdRadio::ApplyConfiguredCountry(std::vector<RadioChannel>* channels) const {
    if (options_.country.empty()) {
        return {};
    }
    std::string system;
    ReadSystemCountry(&system);
    std::string database;
    // Distributions install the database as a link (update-alternatives).
    if (options_.country == system || ReadSystemFile(options_.regulatoryDb, &database) != 0) {
        return {};  // the kernel's flags are the country's, or hostapd is left to judge
    }
    // hostapd switches the radio to the configured country: its rules decide.
    std::vector<RegulatoryRule> rules;
    switch (FindCountryRules(database, options_.country, &rules)) {
        case RegulatoryLookup::kFound:
            ApplyCountryRules(rules, channels);
            return {};
        case RegulatoryLookup::kNoCountry:
            return DescribeObstacle(StartObstacle::kCountryUnknown, Context());
        case RegulatoryLookup::kBadDatabase:
            return {};
    }
    return {};
}

qm::Guid HostapdRadio::InterfaceGuid() {
    return qm::lnx::InterfaceGuid(adapterName_);
}

qm::hosted::RadioStatus HostapdRadio::Status() {
    qm::hosted::RadioStatus status;
    status.deviceId = qm::lnx::InterfaceGuid(InterfaceName());
    std::vector<LinkInfo> links;
    if (ListLinks(&links) == 0) {
        for (const LinkInfo& link : links) {
            // Without a matching link that has an address, the bssid stays as RadioStatus starts
            // it; the caller gets no error.
            if (link.name == InterfaceName() && link.hasMac) {
                std::copy(link.mac.begin(), link.mac.end(), status.bssid.begin());
            }
        }
    }
    // Channel numbers count in steps of 5 MHz from the band's base, and the result is in kHz:
    // channel 6 gives 2407 + 30 = 2437 MHz, so 2437000, and channel 36 gives 5000 + 180 = 5180
    // MHz, so 5180000.
    const int base = band_ == WifiBand::k5GHz ? 5000 : (channel_ == 14 ? 2412 : 2407);
    status.frequency = static_cast<std::uint32_t>((base + 5 * channel_) * 1000);
    return status;
}

std::string HostapdRadio::CheckAir(AirChoice::Value air, int* channel) {
    return CheckAirOn(air, options_.channel, channel);
}

// Decides whether the radio can run an access point with these choices, and on which channel; ""
// means yes, other text is the reason against it. With `plan` the width is fitted to what is
// possible; without it a width that cannot be had is a reason to refuse. Both out parameters may
// be null, and neither is written on refusal.
std::string HostapdRadio::CheckAirOn(AirChoice::Value air, int preferred, int* channel,
                                     AirPlan* plan) {
    // This is the answer for drivers other than nl80211, where there is no radio to ask: the
    // preferred channel if it lies in the band, otherwise 6.
    int chosen = IsChannelOfBand(preferred, air.band) ? preferred : 6;
    if (options_.driver == HostapdDriver::kNl80211) {
        RadioAbilities abilities;
        if (const int rc = ReadRadioAbilities(adapterName_, &abilities); rc != 0) {
            return "What the radio under " + adapterName_ +
                   " can do cannot be read: " + std::strerror(rc) + ".";
        }
        // The country's rules must be applied before a channel is chosen, since the choice and the
        // width both work from these flags.
        if (std::string why = ApplyConfiguredCountry(&abilities.channels); !why.empty()) {
            return why;
        }
        // A preferred channel of the other band is dropped here and passed on as 0: with channel
        // 36 preferred and the 2.4 GHz band chosen, `wanted` is 0.
        const int wanted = IsChannelOfBand(preferred, air.band) ? preferred : 0;
        if (std::string why = ChooseRadioChannel(abilities, air.security, air.band, wanted,
                                                 options_.country, &chosen);
            !why.empty()) {
            return why;
        }
        if (plan != nullptr) {
            *plan = PlanAir(abilities, air.band, chosen, air.maxWidth);
        } else if (std::string why =
                       CheckWidth(abilities, air.band, chosen, air.maxWidth, options_.country);
                   !why.empty()) {
            return why;
        }
    }
    if (channel != nullptr) {
        *channel = chosen;
    }
    return {};
}

Win32Error HostapdRadio::Start(const qm::hosted::StoredSettings& settings,
                               std::vector<MacAddress>* peers) {
    // A second start succeeds without touching the running access point, and adds nothing to
    // `peers`.
    if (running_) {
        return ERROR_SUCCESS;
    }
    const Win32Error result = Launch(settings, peers);
    if (result == ERROR_SUCCESS) {
        running_ = true;
    }
    return result;
}

// Does the work of Start and returns once hostapd reports the interface enabled or the attempt has
// failed. Up to PlaceAccessPoint nothing but folders is made, so failures there simply return.
// From that call on an interface, a hold on NetworkManager, files, rules or a process may exist,
// so each failure calls Stop before it returns. Stations found already joined are appended to
// `peers`.
Win32Error HostapdRadio::Launch(const qm::hosted::StoredSettings& settings,
                                std::vector<MacAddress>* peers) {
    StepTimes steps;
    const std::string tool = FindSystemTool("hostapd");
    if (tool.empty()) {
        BackEndFailure("The hotspot cannot start: hostapd is not installed.");
        return ERROR_FILE_NOT_FOUND;
    }
    // Done before anything is changed, so that a known obstacle is named plainly instead of being
    // guessed later from hostapd's log.
    if (const StartProblem problem = CheckBeforeStart(); problem) {
        BackEndFailure(problem.message);
        return StartError(problem.obstacle);
    }
    steps.Mark("checks");
    const std::string controlDir = options_.runDir + "/hostapd";
    if (int rc = EnsurePrivateDir(options_.runDir); rc != 0) {
        return FailStart("the folder " + options_.runDir + " cannot be made", rc);
    }
    if (int rc = EnsurePrivateDir(controlDir); rc != 0) {
        return FailStart("the folder " + controlDir + " cannot be made", rc);
    }
    const AirChoice::Value air = options_.air != nullptr ? options_.air->Get() : AirChoice::Value{};
    int channel = 0;
    AirPlan plan;
    // The width never stops a start: the widest the radio and the domain allow up to the limit.
    if (const std::string why = CheckAirOn(air, options_.channel, &channel, &plan); !why.empty()) {
        BackEndFailure("The hotspot cannot start: " + why);
        return ERROR_NOT_SUPPORTED;
    }
    steps.Mark("channel");
    HostapdConfig config;
    config.security = air.security;
    config.band = air.band;
    config.driver = options_.driver;
    config.controlDir = controlDir;
    config.ssid = settings.ssid;
    config.maxStations = settings.maxPeers;
    config.eapUserFile = options_.eapUserFile;
    config.country = options_.country;
    config.denyMacFile = options_.runDir + "/hostapd.deny";
    config.acceptMacFile = options_.runDir + "/hostapd.accept";
    config.onlyAccepted = settings.accessMode == AccessMode::kAllowList;
    std::vector<MacAddress> allowed;
    for (const MacAddress& mac : settings.allowed) {
        // hostapd lets in a station on both lists: a blocked one never goes on this one.
        if (std::find(settings.blocked.begin(), settings.blocked.end(), mac) ==
            settings.blocked.end()) {
            allowed.push_back(mac);
        }
    }
    // A secondary key that is present and not empty goes before the primary one. Its last byte is
    // dropped if it is a passphrase, so 9 bytes give 8 characters; a raw key is copied whole. An
    // empty one falls back to the primary key.
    const qm::hosted::SecondaryKey& key = settings.secondaryKey;
    if (key.present && !key.bytes.empty() && key.isPassPhrase) {
        // Handed over with its terminating NUL.
        config.passphrase.assign(key.bytes.begin(), key.bytes.end() - 1);
    } else if (key.present && !key.bytes.empty()) {
        config.rawKey.assign(key.bytes.begin(), key.bytes.end());
    } else {
        config.passphrase = settings.primaryKey;
    }
    // Judged by config.rawKey, so it must follow the choice of the key above, and it comes before
    // PlaceAccessPoint so that there is nothing to undo.
    if (options_.driver == HostapdDriver::kNl80211 && air.security == WifiSecurity::kWpa2Wpa3 &&
        !config.rawKey.empty()) {
        BackEndFailure(
            "The hotspot cannot start: WPA3 needs a passphrase, and the hotspot's key is a raw "
            "32-byte key. Set a passphrase, or choose WPA2.");
        return ERROR_NOT_SUPPORTED;
    }
    // May replace the channel by the station's and sets apInterface_ and beside_. The
    // configuration, the socket path and the admission rules below depend on these, so this must
    // come first.
    PlaceAccessPoint(air, &channel);
    steps.Mark(beside_ ? "interface beside the station" : "NetworkManager");
    if (beside_) {
        // Beside the radio's Wi-Fi connection the access point shares the station's channel,
        // whose width is the connection's: 20 MHz on its primary channel always fits.
        AirChoice::Value narrow = air;
        narrow.maxWidth = ChannelWidth::k20MHz;
        if (!CheckAirOn(narrow, channel, nullptr, &plan).empty()) {
            // If even 20 MHz is refused, the default plan is used and the start goes on.
            plan = AirPlan{};
        }
    }
    config.interfaceName = apInterface_;
    config.channel = channel;
    config.air = plan;
    // Kept for Status, the messages and the reading of hostapd's status later on.
    channel_ = channel;
    band_ = air.band;
    std::string text;
    if (BuildHostapdConfig(config, &text) != ERROR_SUCCESS) {
        BackEndFailure("The hotspot's settings cannot be given to hostapd (interface " +
                       apInterface_ + ").");
        Stop();
        return ERROR_INVALID_PARAMETER;
    }
    if (int rc =
            WriteHostapdConfig(options_.runDir, "hostapd.deny", BuildDenyMacList(settings.blocked));
        rc != 0) {
        Stop();
        return FailStart("hostapd's deny list cannot be written in " + options_.runDir, rc);
    }
    if (int rc = WriteHostapdConfig(options_.runDir, "hostapd.accept", BuildDenyMacList(allowed));
        rc != 0) {
        Stop();
        return FailStart("hostapd's accept list cannot be written in " + options_.runDir, rc);
    }
    if (int rc = WriteHostapdConfig(options_.runDir, "hostapd.conf", text); rc != 0) {
        Stop();
        return FailStart("hostapd's configuration cannot be written in " + options_.runDir, rc);
    }
    // Devices held or kept out from the first moment the access point runs.
    if (const Win32Error rc = ApplyAdmission(settings.accessMode, allowed); rc != ERROR_SUCCESS) {
        Stop();
        BackEndFailure(
            "The hotspot cannot start: the nftables rules of its access mode cannot be set.");
        return rc;
    }
    // Recorded only once the rules are in place. Later changes start from these two and use them
    // to go back when a step fails.
    accessMode_ = settings.accessMode;
    allowed_ = allowed;
    // A socket and a log of an earlier run are deleted before hostapd starts, so a socket that
    // answers and the lines read after a failure belong to this run.
    const std::string socketPath = controlDir + "/" + apInterface_;
    const std::string logPath = options_.runDir + "/hostapd.log";
    ::unlink(socketPath.c_str());
    ::unlink(logPath.c_str());
    if (int rc = hostapd_.Start({tool, options_.runDir + "/hostapd.conf"}, logPath); rc != 0) {
        Stop();
        return FailStart(tool + " cannot be run", rc);
    }
    // Lets CleanupLeftovers find this process if we end without Stop.
    WritePidFile(options_.runDir + "/hostapd.pid", hostapd_.Pid());
    steps.Mark("hostapd launched");

    // Up once its control socket answers and it reports the interface enabled; over as soon
    // as it reports the interface disabled or ends.
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    // The member itself and not a local connection: it stays open after the start for DenyStation,
    // SetAccessMode and the other requests.
    HostapdControl& command = control_;
    bool enabled = false;
    bool disabled = false;
    std::string lastState;
    while (!enabled && !disabled && std::chrono::steady_clock::now() < deadline &&
           !hostapd_.Exited()) {
        if (!events_.IsOpen()) {
            // hostapd makes its socket some time after it starts, so failures are expected here.
            // Opening and attaching must both succeed; otherwise the connection is closed and the
            // whole step is repeated after 20 ms, or sooner if hostapd ends.
            if (events_.Open(socketPath, controlDir) != 0 || events_.Attach(1s) != 0) {
                events_.Close();
                hostapd_.WaitFor(20ms);
                continue;
            }
            // A second connection that does not attach, so that hostapd's events do not come in
            // between a request and its reply.
            command.Open(socketPath, controlDir);
        }
        std::string reply;
        if (command.Request("STATUS", &reply, 1s) == 0) {
            // "state=ENABLED\n" at the start of the reply has its newline at 13, so 13 - 0 - 6 = 7
            // characters are taken: "ENABLED". If no newline follows, the length is huge and
            // substr stops at the end. The last state seen is kept for the timeout message.
            const auto at = reply.find("state=");
            lastState = at == std::string::npos
                            ? std::string()
                            : reply.substr(at + 6, reply.find('\n', at) - at - 6);
            enabled = lastState == "ENABLED";
            disabled = lastState == "DISABLED";
            if (enabled || disabled) {
                break;
            }
        }
        // Events that came meanwhile; AP-ENABLED and AP-DISABLED end the wait as well.
        std::string message;
        // Empties the queue, so that old events do not wake the poll below at once. A terminating
        // hostapd counts as disabled, which ends the wait without running into the deadline.
        while (events_.Receive(&message) == 0) {
            const HostapdEventKind kind = ParseHostapdEvent(message).kind;
            enabled = enabled || kind == HostapdEventKind::kApEnabled;
            disabled = disabled || kind == HostapdEventKind::kApDisabled ||
                       kind == HostapdEventKind::kTerminating;
        }
        if (!enabled && !disabled) {
            // Until its next event or its end, looking again at least every 50 ms.
            pollfd fds[2] = {{events_.Fd(), POLLIN, 0}, {hostapd_.ExitFd(), POLLIN, 0}};
            ::poll(fds, 2, 50);
        }
    }
    steps.Mark(enabled ? "hostapd to enabled" : "hostapd to its failure");
    BackEndTrace("start on " + apInterface_ + ": " + steps.Text());
    if (!enabled) {
        // Must be worked out before Stop, which ends hostapd and would make a timeout look like an
        // exit.
        const bool timedOut = !disabled && !hostapd_.Exited();
        // Named after the interface hostapd ran on, before Stop lets it go.
        StartContext context = Context();
        context.interfaceName = apInterface_;
        Stop();  // hostapd has written its last lines once it is gone
        std::string log;
        ReadWholeFile(logPath, &log);
        StartProblem problem = ExplainHostapdFailure(log, context);
        // The timeout is named only if the log gives no better cause. The obstacle stays kOther,
        // so the error code does not change.
        if (timedOut && problem.obstacle == StartObstacle::kOther) {
            problem.message =
                "hostapd did not bring the hotspot up on " + context.interfaceName + " within " +
                std::to_string(kStartTimeout.count()) + " seconds" +
                (lastState.empty() ? std::string(".") : " (it stayed in state " + lastState + ").");
        }
        BackEndFailure(problem.message);
        return StartError(problem.obstacle);
    }
    // The standard and width it runs with: after its 20/40 coexistence scan hostapd may have
    // stayed at 20 MHz.
    std::string reply;
    // Other drivers and a failed request leave air_ empty, which also skips the log line below.
    air_ = options_.driver == HostapdDriver::kNl80211 && command.Request("STATUS", &reply, 1s) == 0
               ? AirOfHostapdStatus(reply, band_)
               : HotspotAir{};
    if (!air_.standard.empty()) {
        BackEndLog("the hotspot on " + apInterface_ + " runs " + air_.standard + " on channel " +
                   std::to_string(channel_) + ", " + std::to_string(air_.widthMhz) + " MHz wide");
    }
    // Stations that joined before we listened.
    for (int rc = command.Request("STA-FIRST", &reply, 1s);
         rc == 0 && !reply.empty() && reply != "FAIL\n";
         rc = command.Request("STA-NEXT " + reply.substr(0, 17), &reply, 1s)) {
        // Each reply begins with the station's address, 17 characters such as 02:00:00:00:00:0a,
        // and the next request passes that address back to get the one after it. An empty reply,
        // "FAIL" or text that is no address ends the walk.
        MacAddress mac{};
        if (!ParseColonMac(reply.substr(0, 17), &mac)) {
            break;
        }
        peers->push_back(mac);
    }
    // A thread already in Wait polls the descriptors from before this start. Waking it makes its
    // next Wait include those of events_ and hostapd_.
    Wake();
    return ERROR_SUCCESS;
}

// Empty while the access point is not running, so a caller must be ready for "".
std::string HostapdRadio::ControlSocket() const {
    return running_ && !InterfaceName().empty() ? ControlDir() + "/" + InterfaceName()
                                                : std::string();
}

// Blocks a station in the running hostapd only. The deny file is not rewritten here; the next
// start builds it from the settings' blocked list.
Win32Error HostapdRadio::DenyStation(const MacAddress& mac) {
    if (!running_ || !control_.IsOpen()) {
        return ERROR_INVALID_STATE;
    }
    const std::string text = MacColonText(mac);
    std::string reply;
    // A request can arrive and still be refused, so the reply must be exactly "OK\n" as well.
    if (control_.Request("DENY_ACL ADD_MAC " + text, &reply, 1s) != 0 || reply != "OK\n") {
        BackEndLog("hostapd did not take " + text + " into its deny list");
        return ERROR_GEN_FAILURE;
    }
    // hostapd drops a joined station it now denies; the deauthentication makes sure of it on
    // every driver (it fails harmlessly for a station that is not joined).
    control_.Request("DEAUTHENTICATE " + text, &reply, 1s);
    return ERROR_SUCCESS;
}

// Takes the address off the running deny list. No station has to be disconnected for that; this
// one may simply join again.
Win32Error HostapdRadio::AllowStation(const MacAddress& mac) {
    if (!running_ || !control_.IsOpen()) {
        return ERROR_INVALID_STATE;
    }
    const std::string text = MacColonText(mac);
    std::string reply;
    if (control_.Request("DENY_ACL DEL_MAC " + text, &reply, 1s) != 0 || reply != "OK\n") {
        BackEndLog("hostapd did not take " + text + " off its deny list");
        return ERROR_GEN_FAILURE;
    }
    return ERROR_SUCCESS;
}

// Puts the nftables rules in line with a mode and a list, for the interface in apInterface_, which
// must therefore be set. It does nothing if no table is configured, or if the mode is open and no
// rules of ours are in place.
Win32Error HostapdRadio::ApplyAdmission(AccessMode mode, const std::vector<MacAddress>& allowed) {
    if (options_.admissionTable.empty() || (mode == AccessMode::kOpen && !admissionSet_)) {
        return ERROR_SUCCESS;
    }
    const Win32Error rc =
        ApplyAdmissionRules(options_.admissionTable, {apInterface_, mode, allowed});
    if (rc == ERROR_SUCCESS) {
        // Changed only on success, so after a failed removal Stop still sees that rules are there.
        admissionSet_ = mode != AccessMode::kOpen;
    }
    return rc;
}

// True only if hostapd both answered within a second and accepted the request, so callers cannot
// tell silence from refusal.
bool HostapdRadio::HostapdAgrees(const std::string& request) {
    std::string reply;
    return control_.Request(request, &reply, 1s) == 0 && reply == "OK\n";
}

// Switches the running access point between its access modes, hostapd first and the rules second.
// If the rules fail, hostapd is set back, so the two do not end up in different modes. The list
// passed in is not used.
Win32Error HostapdRadio::SetAccessMode(AccessMode mode,
                                       const std::vector<MacAddress>& /*allowed*/) {
    if (!running_ || !control_.IsOpen()) {
        return ERROR_INVALID_STATE;
    }
    const auto acl = [](AccessMode m) {
        return std::string(m == AccessMode::kAllowList ? "SET macaddr_acl 1" : "SET macaddr_acl 0");
    };
    if (!HostapdAgrees(acl(mode))) {
        BackEndLog("hostapd did not take the access mode " + std::string(AccessModeName(mode)));
        return ERROR_GEN_FAILURE;
    }
    // The list as hostapd has it, which is the service's.
    if (const Win32Error rc = ApplyAdmission(mode, allowed_); rc != ERROR_SUCCESS) {
        // accessMode_ still holds the old mode here, as it changes only after both steps have
        // succeeded.
        HostapdAgrees(acl(accessMode_));
        return rc;
    }
    accessMode_ = mode;
    return ERROR_SUCCESS;
}

// Adds a station to hostapd's accept list and then to the rules. The new list is built in a copy,
// and allowed_ takes it over only when both have agreed; if the rules fail, the address is taken
// out of hostapd again. In the open mode without rules ApplyAdmission has nothing to do, yet the
// list is still kept for a later SetAccessMode.
Win32Error HostapdRadio::AdmitStation(const MacAddress& mac) {
    if (!running_ || !control_.IsOpen()) {
        return ERROR_INVALID_STATE;
    }
    const std::string text = MacColonText(mac);
    if (!HostapdAgrees("ACCEPT_ACL ADD_MAC " + text)) {
        BackEndLog("hostapd did not take " + text + " into its accept list");
        return ERROR_GEN_FAILURE;
    }
    std::vector<MacAddress> allowed = allowed_;
    // hostapd is asked even for a station already listed, but the address goes into our list once.
    if (std::find(allowed.begin(), allowed.end(), mac) == allowed.end()) {
        allowed.push_back(mac);
    }
    if (const Win32Error rc = ApplyAdmission(accessMode_, allowed); rc != ERROR_SUCCESS) {
        HostapdAgrees("ACCEPT_ACL DEL_MAC " + text);
        return rc;
    }
    allowed_ = std::move(allowed);
    return ERROR_SUCCESS;
}

// The reverse of AdmitStation, with the same order and the same way back.
Win32Error HostapdRadio::RevokeStation(const MacAddress& mac) {
    if (!running_ || !control_.IsOpen()) {
        return ERROR_INVALID_STATE;
    }
    const std::string text = MacColonText(mac);
    // In the allow-list mode hostapd disconnects a station it no longer accepts.
    if (!HostapdAgrees("ACCEPT_ACL DEL_MAC " + text)) {
        BackEndLog("hostapd did not take " + text + " off its accept list");
        return ERROR_GEN_FAILURE;
    }
    std::vector<MacAddress> allowed = allowed_;
    // An address that was not on our list needs no new rules and is no error.
    if (std::erase(allowed, mac) > 0) {
        if (const Win32Error rc = ApplyAdmission(accessMode_, allowed); rc != ERROR_SUCCESS) {
            HostapdAgrees("ACCEPT_ACL ADD_MAC " + text);
            return rc;
        }
        allowed_ = std::move(allowed);
    }
    // In the other modes a station may stay without being on the accept list, so it is not
    // disconnected.
    if (accessMode_ == AccessMode::kAllowList) {
        // On every driver (it fails harmlessly for a station that is not joined).
        std::string reply;
        control_.Request("DEAUTHENTICATE " + text, &reply, 1s);
    }
    return ERROR_SUCCESS;
}

// Takes down whatever a start has set up, complete or not, which is why Launch, EndRunning and the
// destructor can all call it. hostapd ends before its files and interface are removed.
// apInterface_ is cleared late, since the rules, the socket path and RemoveBesideInterface need
// the name. NetworkManager gets its interface back last, when hostapd no longer uses it.
void HostapdRadio::Stop() {
    events_.Close();
    control_.Close();
    hostapd_.Stop();
    running_ = false;
    if (admissionSet_) {
        ApplyAdmission(AccessMode::kOpen, {});
    }
    accessMode_ = AccessMode::kOpen;
    allowed_.clear();
    ::unlink((options_.runDir + "/hostapd.pid").c_str());
    ::unlink((options_.runDir + "/hostapd.conf").c_str());
    ::unlink((options_.runDir + "/hostapd.accept").c_str());
    ::unlink((options_.runDir + "/hostapd.deny").c_str());
    if (!apInterface_.empty()) {
        ::unlink((options_.runDir + "/hostapd/" + apInterface_).c_str());
    }
    RemoveBesideInterface();
    apInterface_.clear();
    if (!options_.stateDir.empty()) {
        networkManager_.GiveBack();
    }
}

// Chooses the interface the access point runs on. If the adapter is a station on a radio that can
// do both, an extra interface is made beside it and `channel` becomes the station's. In all other
// cases the hotspot takes the adapter itself and `channel` is left alone. It has no error to
// return: whatever fails on the first way leads to the second.
void HostapdRadio::PlaceAccessPoint(AirChoice::Value air, int* channel) {
    apInterface_ = adapterName_;
    StationRadio radio;
    if (options_.driver == HostapdDriver::kNl80211 && air.band == WifiBand::k24GHz &&
        ReadStationRadio(adapterName_, &radio) == 0) {
        ApPlacement placement = ChooseApPlacement(radio);
        if (placement.beside) {
            // The station's channel must also be one the domain lets an access point start on.
            AirPlan unused;
            // A plan is passed only so that CheckAirOn does not refuse over the width; its
            // contents are not used, as Launch plans the width anew.
            if (const std::string why = CheckAirOn(air, placement.channel, nullptr, &unused);
                !why.empty()) {
                BackEndLog("the hotspot takes " + adapterName_ +
                           " rather than running beside its Wi-Fi connection: " + why);
                placement.beside = false;
            }
        }
        const std::string name = BesideInterfaceName(radio.wiphy);
        // The record is written before the interface is made, so that a crash in between still
        // leaves its name for CleanupLeftovers. If it cannot be written, no interface is made and
        // the adapter is taken.
        if (placement.beside &&
            WriteFileAtomically(options_.runDir, kBesideRecord, name + "\n", 0600) == 0) {
            // An address of its own: the station's, marked locally administered.
            MacBytes mac = radio.mac;
            // Two interfaces of one radio need different addresses. A first byte of 00 becomes 02,
            // which is enough.
            mac[0] |= 0x02;
            // The station's address had that bit already, so the last byte's lowest bit is flipped
            // instead: 0a becomes 0b.
            if (mac == radio.mac) {
                mac[5] ^= 0x01;
            }
            const int rc = AddApInterface(radio.wiphy, name, mac);
            if (rc == 0) {
                apInterface_ = name;
                beside_ = true;
                *channel = placement.channel;
                BackEndLog("the hotspot runs on " + name + " beside the Wi-Fi connection of " +
                           adapterName_ + ", on its channel " + std::to_string(placement.channel));
                if (!options_.stateDir.empty()) {
                    networkManager_.Take(name);  // when NetworkManager has seen it already
                }
                // The adapter is not taken from NetworkManager on this way, since it still carries
                // the Wi-Fi connection.
                return;
            }
            BackEndLog("warning: the radio of " + adapterName_ +
                       " did not make an access-point interface beside its connection (" +
                       std::strerror(rc) + "); the hotspot takes " + adapterName_);
            ::unlink((options_.runDir + "/" + kBesideRecord).c_str());
        }
    }
    if (!options_.stateDir.empty()) {
        // NetworkManager would fight hostapd over the interface: it is ours until Stop.
        networkManager_.Take(adapterName_);
    }
}

void HostapdRadio::RemoveBesideInterface() {
    if (!beside_) {
        return;
    }
    if (const int rc = DeleteWirelessInterface(apInterface_); rc != 0) {
        BackEndLog("warning: the hotspot's interface " + apInterface_ + " could not be removed (" +
                   std::strerror(rc) + ")");
        return;  // the record stays for the next start
    }
    ::unlink((options_.runDir + "/" + kBesideRecord).c_str());
    beside_ = false;
}

// Sleeps until something happens. The caller holds `lock`; it is released during the poll, so
// starts, stops and requests can go on, and is held again on return. The descriptors are collected
// before that, so one opened meanwhile counts only from the next call, which is why Launch calls
// Wake.
void HostapdRadio::Wait(std::unique_lock<std::mutex>& lock) {
    pollfd fds[5] = {{wake_.Get(), POLLIN, 0},
                     {links_.Fd(), POLLIN, 0},
                     {events_.Fd(), POLLIN, 0},
                     {hostapd_.ExitFd(), POLLIN, 0},
                     {rfkill_.Get(), POLLIN, 0}};
    lock.unlock();
    ::poll(fds, 5, -1);
    lock.lock();
    if (fds[0].revents & POLLIN) {
        // Reading sets the eventfd's counter back to zero, so several wakes are taken together;
        // unread, it would end each later poll at once.
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(wake_.Get(), &count, sizeof count);
    }
    // Only links and rfkill are noted. hostapd's messages and its exit are looked at anew in
    // HandleEvents.
    linksReady_ = (fds[1].revents & POLLIN) != 0;
    rfkillReady_ = (fds[4].revents & (POLLIN | POLLHUP)) != 0;
}

// Adds one to the eventfd's counter, so a wake that comes before Wait is not lost: the next poll
// returns at once.
void HostapdRadio::Wake() {
    const std::uint64_t one = 1;
    if (wake_.Valid()) {
        [[maybe_unused]] const ssize_t n = ::write(wake_.Get(), &one, sizeof one);
    }
}

// Acts on what Wait found: links, then switches, then hostapd's messages, then its exit. Whichever
// handler ends the run first clears running_ through Stop, and the later ones test it, so one end
// is reported once and with the first cause found.
void HostapdRadio::HandleEvents(qm::hosted::RadioEvents& events) {
    if (linksReady_) {
        OnLinkEvents(events);
    }
    if (rfkillReady_) {
        OnRfkillEvents(events);
    }
    if (events_.IsOpen()) {
        std::string message;
        while (events_.Receive(&message) == 0) {
            OnHostapdMessage(events, message);
        }
    }
    if (running_ && hostapd_.Exited()) {
        std::string log;
        ReadWholeFile(options_.runDir + "/hostapd.log", &log);
        const StartProblem problem = ExplainHostapdFailure(log, Context());
        // An obstacle that StartError maps to ERROR_NOT_READY is reported as a stopped miniport,
        // others as unspecified.
        const bool blocked = StartError(problem.obstacle) == ERROR_NOT_READY;
        EndRunning(events,
                   problem.obstacle == StartObstacle::kOther ? "hostapd ended on its own."
                                                             : problem.message,
                   blocked ? wlan_hosted_network_reason_miniport_stopped
                           : wlan_hosted_network_reason_unspecified);
    }
}

// The common way out for an access point that ends without being asked to. The name is logged
// before Stop clears it, and the adapter is looked up again after Stop: if it has gone, that
// replaces the reason given by the caller.
void HostapdRadio::EndRunning(qm::hosted::RadioEvents& events, const std::string& why,
                              WLAN_HOSTED_NETWORK_REASON reason) {
    BackEndLog("The hotspot on " + InterfaceName() + " stopped: " + why);
    Stop();
    ResolveAdapter();
    events.NetworkStopped(adapterPresent_ ? reason
                                          : wlan_hosted_network_reason_interface_unavailable);
}

void HostapdRadio::OnRfkillEvents(qm::hosted::RadioEvents& events) {
    // The events only say that something moved; the switches' state is read afresh.
    char buffer[256];
    ssize_t n = 0;
    // Reads until the non-blocking descriptor has no more, so that the next poll does not return
    // for old events.
    while ((n = ::read(rfkill_.Get(), buffer, sizeof buffer)) > 0) {
    }
    if (n == 0) {
        OpenRfkillEvents();  // its writer went away (a stand-in); listen anew
    }
    EndIfSwitchedOff(events);
}

// Reports a change of the switches and ends a running hotspot if one of them is off. True means
// that it ended the hotspot, so the caller must not end it again.
bool HostapdRadio::EndIfSwitchedOff(qm::hosted::RadioEvents& events) {
    const RfkillState now = ReadSwitches();
    if (now.soft != switches_.soft || now.hard != switches_.hard) {
        switches_ = now;
        // RfkillState says what is blocked while the event says what is on, hence the negations:
        // soft blocked and hard free is sent as (false, true).
        events.RadioStateChanged(!now.soft, !now.hard);
    }
    if (!running_ || !(now.soft || now.hard)) {
        return false;
    }
    // With both switches off the hard one is named, since the soft one alone could not bring the
    // radio back.
    const StartObstacle obstacle =
        now.hard ? StartObstacle::kHardBlocked : StartObstacle::kSoftBlocked;
    EndRunning(events, DescribeObstacle(obstacle, Context()),
               wlan_hosted_network_reason_miniport_stopped);
    return true;
}

// Follows the adapter as it comes and goes, and ends the hotspot if its interface was taken down.
void HostapdRadio::OnLinkEvents(qm::hosted::RadioEvents& events) {
    std::vector<LinkEvent> changes;
    const int rc = links_.Read(&changes);
    // ENOBUFS means that the kernel dropped events because the queue was full, so the state must
    // be read afresh whatever the list holds.
    bool look = rc == ENOBUFS;
    for (const LinkEvent& e : changes) {
        // Besides our own interfaces, any removal counts while an adapter is present and any other
        // event while none is, as that link may turn out to be the adapter. Other news is ignored
        // to spare the lookups.
        if (e.name == adapterName_ || (running_ && e.name == apInterface_) ||
            (e.removed && adapterPresent_) || (!e.removed && !adapterPresent_)) {
            look = true;
        }
    }
    if (!look) {
        return;
    }
    const bool was = adapterPresent_;
    ResolveAdapter();
    // Reported only when presence changes; moving from one adapter to another in a single step
    // raises no event here.
    if (was != adapterPresent_) {
        BackEndLog(adapterPresent_ ? "the hotspot interface " + adapterName_ + " is here"
                                   : "the hotspot interface " + adapterName_ + " has gone");
        events.AdapterChanged(adapterPresent_ ? wlan_hosted_network_reason_interface_available
                                              : wlan_hosted_network_reason_interface_unavailable);
    }
    if (!running_ || !adapterPresent_) {
        return;
    }
    // The interface as it is now, not as an event queued during the start saw it: hostapd
    // itself takes it down and up while it sets the radio up.
    std::vector<LinkInfo> links;
    if (ListLinks(&links) != 0) {
        return;
    }
    const std::string where = InterfaceName();
    for (const LinkInfo& link : links) {
        if (link.name == where && (link.flags & IFF_UP) == 0) {
            // A radio switched off takes its interfaces down before its rfkill event is read:
            // the switch is the reason then.
            if (EndIfSwitchedOff(events)) {
                // The hotspot has been ended with the switch as its reason, so the message below
                // would be a second end.
                break;
            }
            EndRunning(
                events,
                "the interface " + where + " was taken down (by another program or its driver).",
                wlan_hosted_network_reason_miniport_stopped);
            break;
        }
    }
}

// Passes joins and leaves on to the hosted network and ends the run when the access point is
// disabled. Once running_ is false a further disabled message is ignored, and so are messages of
// other kinds.
void HostapdRadio::OnHostapdMessage(qm::hosted::RadioEvents& events, const std::string& message) {
    const HostapdEvent event = ParseHostapdEvent(message);
    if (event.kind == HostapdEventKind::kStaConnected) {
        events.PeerJoined(event.mac);
    } else if (event.kind == HostapdEventKind::kStaDisconnected) {
        events.PeerLeft(event.mac, wlan_hosted_network_reason_peer_departed);
    } else if (event.kind == HostapdEventKind::kApDisabled && running_) {
        // hostapd tells the cause in its log (an rfkill block, a channel it lost).
        std::string log;
        // Read before EndRunning, while Context still describes the running hotspot; an unreadable
        // log leaves the text empty.
        ReadWholeFile(options_.runDir + "/hostapd.log", &log);
        const StartProblem problem = ExplainHostapdFailure(log, Context());
        const bool blocked = StartError(problem.obstacle) == ERROR_NOT_READY;
        EndRunning(events,
                   problem.obstacle == StartObstacle::kOther ? "hostapd disabled the access point."
                                                             : problem.message,
                   blocked ? wlan_hosted_network_reason_miniport_stopped
                           : wlan_hosted_network_reason_unspecified);
    }
}

}  // namespace qm::lnx
