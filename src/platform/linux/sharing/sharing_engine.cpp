/*
 * Runs the sharing by keeping several things in step: our nftables table, the forwarding switches,
 * the hotspot's address, a dnsmasq child and firewalld's zone. The table is the record of what is
 * shared, so an operation reads it, changes a copy of the pair, writes it back and adjusts the
 * rest around that. Public calls that touch this state take lock_, and the private helpers expect
 * it to be held. One watch thread sleeps without the lock and takes it to restart a dnsmasq that
 * ended or, through Follow, to move an automatic mode to the interface that carries the traffic
 * now.
 */
#include "platform/linux/sharing/sharing_engine.h"

#include <fcntl.h>
#include <linux/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "platform/linux/common/daemon_record.h"
#include "platform/linux/common/files.h"
#include "platform/linux/common/log.h"
#include "platform/linux/common/step_times.h"
#include "platform/linux/hostapd/hostapd_config.h"
#include "platform/linux/sharing/firewall_sources.h"

namespace qm::lnx {
namespace {

ToolResult Nft(const std::vector<std::string>& args, std::string_view input = {}) {
    std::vector<std::string> argv = {FindSystemTool("nft")};
    // Without an nft tool nothing is run; ReadTable and WriteTable look at `started` before they
    // trust the exit code.
    if (argv[0].empty()) {
        return {};
    }
    argv.insert(argv.end(), args.begin(), args.end());
    return RunTool(argv, input);
}

bool HasPrivateAddress(int index) {
    std::vector<AddressInfo> addresses;
    if (ListIpv4Addresses(&addresses) != 0) {
        return false;
    }
    for (const AddressInfo& a : addresses) {
        // Interface, address and prefix must all match: the same address on another interface, or
        // with another prefix length, does not make this one the hotspot's. A failed listing
        // counts as not having it.
        if (a.index == index && a.address == kPrivateAddress && a.prefixLength == kPrivatePrefix) {
            return true;
        }
    }
    return false;
}

std::string FirstLine(const std::string& text) {
    // Text without a newline is returned whole, since substr takes npos as "to the end".
    return text.substr(0, text.find('\n'));
}

// This computer's name when it is a DNS name (labels of letters, digits and inner hyphens), else
// "": it goes on dnsmasq's command line.
std::string DnsHostName() {
    // Zeroed and one byte larger than what gethostname may fill, because a name cut short need not
    // come back terminated.
    char buffer[256] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0) {
        return {};
    }
    const std::string name = buffer;
    if (name.empty() || name.size() > 253) {
        return {};
    }
    std::size_t label = 0;
    // Runs one step past the end with a made-up dot, so the last label gets the same check as the
    // others. "my-pc" closes with a label of 5 and passes; "pc-" is refused at that dot because
    // the character before it is a hyphen; "a..b" is refused for its empty label.
    for (std::size_t i = 0; i <= name.size(); ++i) {
        const char c = i < name.size() ? name[i] : '.';
        if (c == '.') {
            // The length is tested before name[i - 1], so a dot at position 0 is refused without
            // reading in front of the name.
            if (label == 0 || label > 63 || name[i - 1] == '-') {
                return {};
            }
            label = 0;
            continue;
        }
        const bool alnum =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && !(c == '-' && label > 0)) {
            return {};
        }
        ++label;
    }
    return name;
}

// The last line of dnsmasq's log ("" when none), read from its tail.
std::string LastLogLine(const std::string& path) {
    std::string log;
    ReadFileTail(path, 64 * 1024, &log);
    // The closing newlines go first, or the search below would find the last of them and return an
    // empty line: "a\nb\n" must give "b".
    while (!log.empty() && log.back() == '\n') {
        log.pop_back();
    }
    const auto nl = log.rfind('\n');
    return nl == std::string::npos ? log : log.substr(nl + 1);
}

// "gone" when interface `name` is not there, "down" when it is not up, else "".
std::string LinkLost(const std::string& name) {
    std::vector<LinkInfo> links;
    // A failed listing is no proof of a loss, so nothing is reported as lost.
    if (ListLinks(&links) != 0) {
        return {};
    }
    for (const LinkInfo& link : links) {
        if (link.name == name) {
            // IFF_UP is the administrative state: an interface that is up but has no carrier is
            // not "down" here.
            return (link.flags & IFF_UP) != 0 ? "" : "down";
        }
    }
    return "gone";
}

}  // namespace

// Starts nothing: the watch thread comes with the first StartDnsmasq or Follow that needs it.
SharingEngine::SharingEngine(SharingPaths paths)
    : paths_(std::move(paths)),
      forwarding_(paths_.sysctlDir, paths_.runDir),
      firewalld_(paths_.runDir) {}

// Ends dnsmasq and the watch thread but does not write the table; clearing that is DisableAll's
// work. The lock must be released before the join, because Watch takes it again after its poll to
// see watchEnd_.
SharingEngine::~SharingEngine() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        watchEnd_ = true;
        StopDnsmasq();
    }
    // The poll has no timeout, so the flag alone would not be noticed. The eventfd keeps its
    // count, so a wake sent just before the thread starts to poll is not lost.
    WakeWatch();
    if (watch_.joinable()) {
        watch_.join();
    }
}

// Can be called again at any time: a running thread is kept, and after a failed eventfd the next
// call tries anew. The new thread first waits for lock_, which the caller still holds.
void SharingEngine::StartWatch() {
    if (watch_.joinable()) {
        return;
    }
    watchWake_.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (watchWake_.Valid()) {
        watch_ = std::thread([this] { Watch(); });
    }
}

void SharingEngine::WakeWatch() {
    const std::uint64_t one = 1;
    if (watchWake_.Valid()) {
        // An eventfd takes 8-byte values and adds them up. The result can be ignored, since a
        // counter too full to add to is readable already.
        [[maybe_unused]] const ssize_t n = ::write(watchWake_.Get(), &one, sizeof one);
    }
}

// Holds lock_ except while it polls. The descriptors are collected anew in each round, which is
// why code that starts a dnsmasq or opens the route watch calls WakeWatch: the round under way
// does not know them yet.
void SharingEngine::Watch() {
    std::unique_lock<std::mutex> lock(lock_);
    while (!watchEnd_) {
        // Our own copy of the exit descriptor: the one the child holds goes when it is stopped.
        UniqueFd exit;
        // The name is empty once dnsmasq was stopped or given up. Polling the exit descriptor of
        // an ended child again would return at once, round after round.
        if (!dnsmasqInterface_.empty() && dnsmasq_.ExitFd() >= 0) {
            exit.Reset(::fcntl(dnsmasq_.ExitFd(), F_DUPFD_CLOEXEC, 0));
        }
        // The same for the route watch, which may be closed while this waits.
        UniqueFd routes;
        if (routes_.Fd() >= 0) {
            routes.Reset(::fcntl(routes_.Fd(), F_DUPFD_CLOEXEC, 0));
        }
        lock.unlock();
        // poll ignores entries with a negative descriptor, so a source that is not there keeps its
        // slot and the indexes below stay fixed.
        pollfd fds[3] = {
            {watchWake_.Get(), POLLIN, 0}, {exit.Get(), POLLIN, 0}, {routes.Get(), POLLIN, 0}};
        ::poll(fds, 3, -1);
        if (fds[0].revents & POLLIN) {
            // Reading sets the counter back to 0; otherwise the next poll would return
            // immediately.
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(watchWake_.Get(), &count, sizeof count);
        }
        lock.lock();
        // Anything may have changed between the poll and taking the lock, so watchEnd_ is tested
        // again here and OnDnsmasqEnded checks for itself whether the child still counts.
        if (!watchEnd_ && (fds[1].revents & POLLIN) != 0) {
            OnDnsmasqEnded();
        }
        bool changed = false;
        // The event came on a copy; the monitor itself may have been closed or replaced meanwhile,
        // so its own descriptor is checked before it is drained.
        if (!watchEnd_ && (fds[2].revents & POLLIN) != 0 && routes_.Fd() >= 0 &&
            routes_.Drain(&changed) == 0 && changed) {
            SharedPair pair;
            // The pair is taken from the record in the kernel, not remembered from the last round.
            if (SUCCEEDED(ReadTable(&pair))) {
                Follow(pair);
            }
        }
    }
}

// `situation` is a key for what holds now and `line` the text for it. Follow runs at each change
// of the routes, and a key equal to the last one logs nothing. One key is remembered, so going
// from eth0 to wlan0 and back logs each move.
void SharingEngine::Report(const std::string& situation, const std::string& line) {
    if (situation == reportedFollow_) {
        return;
    }
    reportedFollow_ = situation;
    BackEndLog(line);
}

// Clearing the last situation lets the next sharing log its state even when it is the same one.
void SharingEngine::StopFollowing() {
    routes_ = RouteMonitor();
    reportedFollow_.clear();
}

// Brings the sharing in line with the links and routes of now; `pair` must be what the table
// holds. If an automatic mode went out by eth0 and wlan0 carries the traffic now, forwarding is
// switched on for wlan0, the table is rewritten for it, and then eth0 gets its former forwarding
// back.
void SharingEngine::Follow(const SharedPair& pair) {
    // With no private side there are no clients whose traffic could follow anything.
    if (pair.privateInterface.empty()) {
        StopFollowing();
        return;
    }
    if (routes_.Fd() < 0) {
        // A failure does not end the call: the routes of this moment are still applied below, and
        // the next Follow tries to open the watch again.
        if (const int rc = routes_.Open(); rc != 0) {
            Report("unwatched", "warning: this computer's routes cannot be watched (" +
                                    std::string(std::strerror(rc)) +
                                    "): the shared traffic does not follow their changes.");
        } else {
            StartWatch();
            WakeWatch();  // to watch them
        }
    }
    const std::string& old = pair.publicInterface;
    const std::string lost = old.empty() ? std::string() : LinkLost(old);
    if (pair.mode == UpstreamMode::kInterface) {
        // The chosen connection stays chosen: the hotspot stays on without it.
        if (!lost.empty()) {
            Report(lost + " " + old, old + ", the shared connection, is " + lost +
                                         ": the hotspot stays on, and its clients reach nothing "
                                         "beyond this computer until it is back.");
        } else {
            // Forget the loss once the interface is back, so that a second loss is logged too.
            reportedFollow_.clear();
        }
        return;
    }
    const Upstream upstream = CurrentUpstream(pair.privateInterface);
    const std::string usable = UsableUpstream(pair.mode, upstream);
    // A device that goes away is down before its routes go, so a move away from it finds it
    // down or gone.
    const std::string gone = !lost.empty() && usable != old
                                 ? old + ", which carried the shared traffic, is " + lost + ". "
                                 : "";
    if (usable != old) {
        SharedPair wanted = pair;
        wanted.publicInterface = usable;
        // Remembered so that a failure below undoes only what this call switched on.
        const bool wasOn = !usable.empty() && forwarding_.On(usable);
        // Forwarding comes before the table, because WriteTable asks SwitchedOnByUs to decide
        // whether the public side needs its guard rule. With no usable interface there is nothing
        // to switch on, and the table is written without a way out for the clients.
        HRESULT hr = usable.empty() ? S_OK : HResultFromErrno(forwarding_.TurnOn(usable));
        if (SUCCEEDED(hr)) {
            hr = WriteTable(wanted);
        }
        if (FAILED(hr)) {
            if (!usable.empty() && !wasOn) {
                forwarding_.Restore(usable);
            }
            // Tried again at the next change.
            Report("failed " + usable,
                   "warning: the shared traffic cannot be moved to " +
                       (usable.empty() ? std::string("no connection") : usable) +
                       " (our rules or its forwarding switch were refused); it is tried again "
                       "at the next change of this computer's routes.");
            return;
        }
        // Given back only after the new table is in force, so a refused write leaves the old way
        // out working.
        if (!old.empty()) {
            forwarding_.Restore(old);
        }
    }
    if (!usable.empty()) {
        // Also reached when nothing moved; Report then stays silent because the key is the same.
        Report("through " + usable, gone + "Sharing through " + usable + " now.");
    } else if (pair.mode == UpstreamMode::kVpnOnly && !upstream.interfaceName.empty()) {
        Report("no VPN, " + upstream.interfaceName,
               gone + "No VPN carries this computer's traffic now (it goes out through " +
                   upstream.interfaceName +
                   "): the hotspot stays on, and its clients get no traffic out until a VPN "
                   "does.");
    } else {
        Report("nothing", gone +
                              "No connection carries this computer's traffic now: the hotspot "
                              "stays on, and its clients reach the Internet again when one does.");
    }
}

void SharingEngine::OnDnsmasqEnded() {
    if (dnsmasqInterface_.empty() || !dnsmasq_.Started() || !dnsmasq_.Exited()) {
        return;  // stopped by us, or not ours to watch any more
    }
    // A copy, not a reference: StartDnsmasq begins with StopDnsmasq, which clears
    // dnsmasqInterface_ and would empty the name while it is still needed.
    const std::string interfaceName = dnsmasqInterface_;
    const std::string last = LastLogLine(DnsmasqLog());
    const std::string ended = "dnsmasq (DHCP and DNS for the hotspot's clients on " +
                              interfaceName + ") ended" +
                              (last.empty() ? std::string() : " (\"" + last + "\")");
    const auto now = std::chrono::steady_clock::now();
    // A sliding window. With a limit of 3 and a window of 60 seconds, say, restarts at 0, 10 and
    // 20 make an end at 30 the last one; an end at 65 first drops the restart at 0, counts two and
    // starts dnsmasq again.
    while (!restarts_.empty() && now - restarts_.front() >= paths_.dnsmasqRestartWindow) {
        restarts_.pop_front();
    }
    if (static_cast<int>(restarts_.size()) >= paths_.dnsmasqRestarts) {
        BackEndLog("warning: " + ended + " again; it was restarted " +
                   std::to_string(restarts_.size()) + " times within " +
                   std::to_string(paths_.dnsmasqRestartWindow.count()) +
                   " seconds, so it is left stopped: clients get no addresses until sharing "
                   "is switched off and on again.");
        // Clears the interface name too, so Watch no longer polls the ended child.
        StopDnsmasq();
        return;
    }
    // Counted before the attempt, so the log's number includes the restarts that were tried.
    restarts_.push_back(now);
    if (SUCCEEDED(StartDnsmasq(interfaceName))) {
        BackEndLog("warning: " + ended + "; started it again.");
    } else {
        BackEndLog("warning: " + ended +
                   " and could not be started again: clients get no "
                   "addresses until sharing is switched off and on again.");
    }
}

bool SharingEngine::Installed() const {
    // Asks for the two tools the sharing cannot do without; it reads no shared state and so takes
    // no lock.
    return !FindSystemTool("nft").empty() && !FindSystemTool("dnsmasq").empty();
}

// Answers from the kept copy while the kernel's ruleset generation stands still, otherwise runs
// nft. If generation 41 is read and a change makes it 42 while nft lists, the result is kept under
// 41 and the next call, seeing 42, lists again. Changes by other programs raise the number as well
// and cost just one more listing.
HRESULT SharingEngine::ReadTable(SharedPair* pair) {
    // The generation is read first: a change that comes while nft reads makes the next look
    // read again.
    std::uint32_t generation = 0;
    const bool generationKnown = NftRulesetGeneration(&generation) == 0;
    if (generationKnown && tableKnown_ && generation == tableGeneration_) {
        *pair = table_;
        return S_OK;
    }
    // Dropped before nft runs, so that a failure on the way out cannot leave the old copy in use.
    tableKnown_ = false;
    const ToolResult r = Nft({"list", "table", kTableFamily, paths_.table});
    if (!r.started) {
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    if (r.exitCode != 0) {
        // No table is an empty pair; anything else (no permission) is a failure.
        if (r.output.find("No such file or directory") != std::string::npos) {
            *pair = SharedPair{};
            // That there is no table is worth keeping too; otherwise each query with sharing off
            // would run nft.
            KeepTable(generationKnown, generation, *pair);
            return S_OK;
        }
        BackEndLog("nft could not list our table: " + FirstLine(r.output));
        return r.output.find("Operation not permitted") != std::string::npos
                   ? HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)
                   : E_FAIL;
    }
    *pair = ParseSharingTable(r.output);
    KeepTable(generationKnown, generation, *pair);
    return S_OK;
}

void SharingEngine::KeepTable(bool generationKnown, std::uint32_t generation,
                              const SharedPair& pair) {
    // With an unknown generation the copy is stored but not used, since ReadTable asks for
    // tableKnown_ first.
    tableKnown_ = generationKnown;
    tableGeneration_ = generation;
    table_ = pair;
}

// Replaces the whole table by one for `wanted`. The kept copy is not touched: the commit raises
// the ruleset generation, so the next ReadTable lists anew.
HRESULT SharingEngine::WriteTable(const SharedPair& wanted) {
    // What arrives on the public side goes only to the private side when its forwarding is on
    // because of us.
    SharedPair pair = wanted;
    // Worked out here whatever the caller put in, so forwarding must be switched on before the
    // table is written.
    pair.publicGuarded =
        !pair.publicInterface.empty() && forwarding_.SwitchedOnByUs(pair.publicInterface);
    const std::string script = BuildSharingRuleset(paths_.table, pair);
    // An empty script means a name was refused. An empty pair is different: its script still holds
    // the lines that delete the table.
    if (script.empty()) {
        return E_INVALIDARG;
    }
    // nft applies its input as one transaction, so when it refuses the script the former table
    // stays in force as it was.
    const ToolResult r = Nft({"-f", "-"}, script);
    if (!r.started) {
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    if (r.exitCode != 0) {
        BackEndLog("nft refused our sharing rules: " + FirstLine(r.output));
        return r.output.find("Operation not permitted") != std::string::npos
                   ? HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)
                   : E_FAIL;
    }
    return S_OK;
}

bool SharingEngine::DnsmasqServes(const std::string& interfaceName) {
    // The name is set only after dnsmasq proved ready, so a child that is still starting does not
    // count as serving.
    return dnsmasq_.Started() && !dnsmasq_.Exited() && dnsmasqInterface_ == interfaceName;
}

// Replaces a running dnsmasq and returns when the new one is ready or has failed. The caller holds
// lock_ all that time, up to about 10 seconds, so queries and the watch thread wait.
HRESULT SharingEngine::StartDnsmasq(const std::string& interfaceName) {
    StopDnsmasq();
    const std::string tool = FindSystemTool("dnsmasq");
    if (tool.empty()) {
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    // A pid file left from an earlier run is removed first, so the one found below was written by
    // this start.
    const std::string pidFile = paths_.runDir + "/dnsmasq.pid";
    ::unlink(pidFile.c_str());
    // Each dnsmasq starts a new log, so the file holds one run's lines at most (its reasons
    // for an end were read before a restart comes here).
    ::unlink(DnsmasqLog().c_str());
    // The empty configuration keeps the system's own dnsmasq settings out. Staying in the
    // foreground keeps the process our direct child, whose pid and exit can be watched, and
    // binding to the one interface lets it live beside a DNS server on other addresses.
    std::vector<std::string> argv = {
        tool,
        "--conf-file=/dev/null",
        "--keep-in-foreground",
        "--bind-interfaces",
        "--interface=" + interfaceName,
        "--except-interface=lo",
        "--listen-address=192.168.137.1",
        "--dhcp-range=192.168.137.2,192.168.137.254,255.255.255.0,12h",
        "--dhcp-option=option:router,192.168.137.1",
        "--dhcp-option=option:dns-server,192.168.137.1",
        "--dhcp-authoritative",
        "--dhcp-leasefile=" + LeaseFile(),
        "--pid-file=" + pidFile,
        "--no-ping",
        "--log-facility=-",
    };
    // The clients find this computer by its name: it resolves to the hotspot's address.
    if (const std::string name = DnsHostName(); !name.empty()) {
        argv.push_back("--interface-name=" + name + "," + interfaceName);
    }
    if (int rc = dnsmasq_.Start(argv, DnsmasqLog()); rc != 0) {
        return HResultFromErrno(rc);
    }
    // The thread may start now, but it cannot look at the child before the caller releases lock_.
    StartWatch();
    // Ready once it has bound its sockets and written its pid file; a quick exit is a failure
    // (for example another DNS server holding the port), told in its log.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Looks at the pid file, then waits 20 ms or until the child exits: at most about 500 looks in
    // the 10 seconds.
    while (std::chrono::steady_clock::now() < deadline) {
        // The recorded pid must be that of our own child; another dnsmasq does not count as this
        // one being ready.
        if (FindRecordedDaemon(pidFile, "dnsmasq", pidFile) == dnsmasq_.Pid()) {
            dnsmasqInterface_ = interfaceName;
            WakeWatch();  // to watch this one
            return S_OK;
        }
        if (dnsmasq_.WaitFor(std::chrono::milliseconds(20))) {
            break;
        }
    }
    BackEndLog("dnsmasq did not start on " + interfaceName + ": " + LastLogLine(DnsmasqLog()));
    // Reached after a timeout as well, when the child may still be running. dnsmasqInterface_ is
    // still empty from the stop at the top, so nothing takes this attempt for a serving one.
    dnsmasq_.Stop();
    ::unlink(pidFile.c_str());
    return HRESULT_FROM_WIN32(ERROR_SERVICE_NOT_ACTIVE);
}

// The child's end may still wake the watch thread; OnDnsmasqEnded then finds the name empty and
// does not restart what was stopped on purpose.
void SharingEngine::StopDnsmasq() {
    dnsmasq_.Stop();
    dnsmasqInterface_.clear();
    // A dnsmasq that a dead run left behind.
    const std::string pidFile = paths_.runDir + "/dnsmasq.pid";
    EndRecordedDaemon(pidFile, "dnsmasq", pidFile);
}

// Takes down what the private side needs outside the table; writing the table without it is left
// to the caller. Clearing the two lists gives the next private side its full number of restarts
// and its own firewall warnings.
void SharingEngine::RemovePrivateSide(const std::string& interfaceName) {
    StopDnsmasq();
    restarts_.clear();
    forwarding_.Restore(interfaceName);
    firewalld_.Restore();
    reported_.clear();
    const int index = LinkIndexOf(interfaceName);
    // An interface that is gone took its address with it.
    if (index != 0) {
        DeleteIpv4Address(index, kPrivateAddress, kPrivatePrefix);
    }
}

std::vector<FirewallBlocker> SharingEngine::FindBlockers(const SharedPair& pair) {
    if (pair.privateInterface.empty()) {
        return {};
    }
    std::string error;
    const std::vector<fw::Table> tables = fw::ReadSystemTables(&error);
    // An error is logged and does not end the check: the tables that could be read are still
    // searched.
    if (!error.empty()) {
        BackEndLog("warning: other firewalls' rules could not be checked: " + error);
    }
    return FindFirewallBlockers(tables, pair, paths_.table);
}

void SharingEngine::ReportFirewallBlockers(const SharedPair& pair) {
    for (const FirewallBlocker& b : FindBlockers(pair)) {
        // The same blocker is logged once, until the private side is removed or DisableAll clears
        // the list.
        if (std::find(reported_.begin(), reported_.end(), b) == reported_.end()) {
            BackEndLog("warning: " + b.Message());
            reported_.push_back(b);
        }
    }
}

std::vector<FirewallBlocker> SharingEngine::FirewallBlockers() {
    std::lock_guard<std::mutex> guard(lock_);
    SharedPair pair;
    // An empty list therefore also means that our own table could not be read.
    if (FAILED(ReadTable(&pair))) {
        return {};
    }
    return FindBlockers(pair);
}

// Gives a role only when it works now, not merely because the table records it: a private side
// whose dnsmasq was given up is reported as kNone.
HRESULT SharingEngine::QueryRole(const std::string& interfaceName, ShareRole* role) {
    std::lock_guard<std::mutex> guard(lock_);
    SharedPair pair;
    const HRESULT hr = ReadTable(&pair);
    if (FAILED(hr)) {
        return hr;
    }
    *role = ShareRole::kNone;
    // The interface an automatic mode follows is not shown as public here; QueryAutomatic reports
    // that role for the mode itself.
    if (!interfaceName.empty() && pair.mode == UpstreamMode::kInterface &&
        pair.publicInterface == interfaceName && forwarding_.On(interfaceName)) {
        *role = ShareRole::kPublic;
    }
    if (!interfaceName.empty() && pair.privateInterface == interfaceName) {
        const int index = LinkIndexOf(interfaceName);
        if (index != 0 && HasPrivateAddress(index) && DnsmasqServes(interfaceName) &&
            forwarding_.On(interfaceName)) {
            *role = ShareRole::kPrivate;
        }
    }
    return S_OK;
}

// Gives the interface one side of the sharing and leaves the other side as recorded, except where
// the same interface held it. The public side switches forwarding on and then writes the table;
// the private side writes the table and then adds address, forwarding, dnsmasq and firewalld's
// zone. A failed step undoes what this call added and keeps what was there before.
HRESULT SharingEngine::Enable(const std::string& interfaceName, ShareRole role) {
    if (role == ShareRole::kNone || !IsSafeInterfaceName(interfaceName)) {
        return E_INVALIDARG;
    }
    std::lock_guard<std::mutex> guard(lock_);
    StepTimes steps;
    const int index = LinkIndexOf(interfaceName);
    if (index == 0) {
        return E_INVALIDARG;
    }
    if (int rc = EnsurePrivateDir(paths_.runDir); rc != 0) {
        return HResultFromErrno(rc);
    }
    SharedPair old;
    HRESULT hr = ReadTable(&old);
    if (FAILED(hr)) {
        return hr;
    }
    steps.Mark("reading the table");
    SharedPair wanted = old;
    if (role == ShareRole::kPublic) {
        wanted.publicInterface = interfaceName;
        wanted.mode = UpstreamMode::kInterface;
        // One interface cannot be both sides, so a private side on it is taken down before it
        // becomes public.
        if (wanted.privateInterface == interfaceName) {
            wanted.privateInterface.clear();
            RemovePrivateSide(interfaceName);
        }
        // Asked before TurnOn; afterwards it could not be told whether a failure may switch
        // forwarding off again.
        const bool wasOn = forwarding_.On(interfaceName);
        hr = HResultFromErrno(forwarding_.TurnOn(interfaceName));
        if (SUCCEEDED(hr)) {
            hr = WriteTable(wanted);
        }
        if (FAILED(hr) && !wasOn) {
            forwarding_.Restore(interfaceName);
        }
        // The public interface it replaces forwards no more for us.
        if (SUCCEEDED(hr) && !old.publicInterface.empty() && old.publicInterface != interfaceName) {
            forwarding_.Restore(old.publicInterface);
        }
    } else {
        // The interface changes sides. Its forwarding stays on, because the private side needs it
        // too.
        if (wanted.publicInterface == interfaceName) {
            wanted.publicInterface.clear();
        }
        if (!old.privateInterface.empty() && old.privateInterface != interfaceName) {
            RemovePrivateSide(old.privateInterface);
        }
        wanted.privateInterface = interfaceName;
        // The table first: it is the record a later run cleans up from.
        hr = WriteTable(wanted);
        steps.Mark("rules");
        // Noted before the address is added, so that undoing a failure keeps an address that was
        // there already.
        const bool hadAddress = HasPrivateAddress(index);
        if (SUCCEEDED(hr)) {
            hr = HResultFromErrno(AddIpv4Address(index, kPrivateAddress, kPrivatePrefix));
        }
        const bool wasForwarding = forwarding_.On(interfaceName);
        if (SUCCEEDED(hr)) {
            hr = HResultFromErrno(forwarding_.TurnOn(interfaceName));
        }
        steps.Mark("address and forwarding");
        // Enabling the same interface again leaves a working dnsmasq alone, so its clients are not
        // interrupted.
        if (SUCCEEDED(hr) && !DnsmasqServes(interfaceName)) {
            hr = StartDnsmasq(interfaceName);
            steps.Mark("dnsmasq");
        }
        if (SUCCEEDED(hr)) {
            // With firewalld, its zone for the interface decides whether the clients get DHCP,
            // DNS and forwarding; without it this changes nothing.
            firewalld_.Open(interfaceName);
        }
        // hr keeps the first failure through all of this, and that is what the caller gets.
        if (FAILED(hr)) {
            StopDnsmasq();
            if (!wasForwarding) {
                forwarding_.Restore(interfaceName);
            }
            if (!hadAddress) {
                DeleteIpv4Address(index, kPrivateAddress, kPrivatePrefix);
            }
            // Only the private side leaves the record: a chosen public interface or an automatic
            // mode stays set for the next attempt.
            SharedPair back = wanted;
            back.privateInterface.clear();
            if (back.mode != UpstreamMode::kInterface && !back.publicInterface.empty()) {
                // Nothing to let out any more.
                forwarding_.Restore(back.publicInterface);
                back.publicInterface.clear();
            }
            WriteTable(back);
        }
    }
    steps.Mark(role == ShareRole::kPublic ? "rules and forwarding" : "firewalld's zone");
    if (SUCCEEDED(hr)) {
        ReportFirewallBlockers(wanted);
        steps.Mark("other firewalls read");
        // A new choice of public side is logged even if its situation equals the last one
        // reported.
        if (role == ShareRole::kPublic) {
            reportedFollow_.clear();
        }
        // An automatic mode chosen while there was no private side has no interface yet; this call
        // finds it now that there are clients to let out.
        Follow(wanted);
    }
    BackEndTrace("sharing " + interfaceName +
                 (role == ShareRole::kPublic ? " (public): " : " (private): ") + steps.Text());
    return hr;
}

// Takes lock_ itself, so code that holds it already must read the pair instead. A failed read and
// no private side both give "".
std::string SharingEngine::PrivateInterface() {
    std::lock_guard<std::mutex> guard(lock_);
    SharedPair pair;
    return SUCCEEDED(ReadTable(&pair)) ? pair.privateInterface : std::string();
}

// Records the mode in the table and leaves finding the interface to Follow. It can be set before a
// private side exists; then the table holds the masquerade rule alone until Enable adds the
// clients.
HRESULT SharingEngine::EnableAutomatic(UpstreamMode mode) {
    if (mode == UpstreamMode::kInterface) {
        return E_INVALIDARG;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (int rc = EnsurePrivateDir(paths_.runDir); rc != 0) {
        return HResultFromErrno(rc);
    }
    SharedPair old;
    if (const HRESULT hr = ReadTable(&old); FAILED(hr)) {
        return hr;
    }
    const Upstream upstream = CurrentUpstream(old.privateInterface);
    // Tested before the check for an unchanged mode, so asking again for the VPN-only mode while
    // no VPN carries the traffic fails, although the mode stays set.
    if (mode == UpstreamMode::kVpnOnly && !upstream.vpn) {
        BackEndFailure(
            upstream.interfaceName.empty()
                ? std::string("No VPN is connected (this computer has no route to the Internet "
                              "at all): connect the VPN first, or share the connection the "
                              "system uses without that condition.")
                : "No VPN carries this computer's traffic now (it goes out through " +
                      upstream.interfaceName +
                      "): connect the VPN first, or share the connection the system uses "
                      "without that condition.");
        return HResultFromErrno(ENETUNREACH);
    }
    if (old.mode == mode) {
        return S_OK;
    }
    SharedPair wanted = old;
    wanted.mode = mode;
    // The interface followed so far stays only where the new mode lets the clients out there.
    if (old.mode == UpstreamMode::kInterface ||
        UsableUpstream(mode, upstream) != old.publicInterface) {
        wanted.publicInterface.clear();
    }
    if (const HRESULT hr = WriteTable(wanted); FAILED(hr)) {
        return hr;
    }
    // After the write, so a refused table leaves the old interface forwarding as before.
    if (!old.publicInterface.empty() && wanted.publicInterface.empty()) {
        forwarding_.Restore(old.publicInterface);
    }
    reportedFollow_.clear();
    Follow(wanted);
    return S_OK;
}

HRESULT SharingEngine::QueryAutomatic(UpstreamMode mode, ShareRole* role) {
    std::lock_guard<std::mutex> guard(lock_);
    SharedPair pair;
    if (const HRESULT hr = ReadTable(&pair); FAILED(hr)) {
        return hr;
    }
    *role = mode != UpstreamMode::kInterface && pair.mode == mode ? ShareRole::kPublic
                                                                  : ShareRole::kNone;
    return S_OK;
}

HRESULT SharingEngine::DisableAutomatic(UpstreamMode mode) {
    std::lock_guard<std::mutex> guard(lock_);
    SharedPair pair;
    if (const HRESULT hr = ReadTable(&pair); FAILED(hr)) {
        return hr;
    }
    // Switching off a choice that is not the one set succeeds without a change, so it cannot end
    // the other one.
    if (mode == UpstreamMode::kInterface || pair.mode != mode) {
        return S_OK;
    }
    SharedPair wanted = pair;
    // Back to a chosen interface, with none chosen. A private side stays up and its clients keep
    // their addresses and DNS; without one the pair is now empty and the write removes the table.
    wanted.mode = UpstreamMode::kInterface;
    wanted.publicInterface.clear();
    wanted.publicGuarded = false;
    if (const HRESULT hr = WriteTable(wanted); FAILED(hr)) {
        return hr;
    }
    if (!pair.publicInterface.empty()) {
        forwarding_.Restore(pair.publicInterface);
    }
    reportedFollow_.clear();
    Follow(wanted);
    return S_OK;
}

// Takes the interface out of whichever side it holds.
HRESULT SharingEngine::Disable(const std::string& interfaceName) {
    std::lock_guard<std::mutex> guard(lock_);
    SharedPair pair;
    HRESULT hr = ReadTable(&pair);
    if (FAILED(hr)) {
        return hr;
    }
    SharedPair wanted = pair;
    if (pair.privateInterface == interfaceName && !interfaceName.empty()) {
        RemovePrivateSide(interfaceName);
        wanted.privateInterface.clear();
        if (wanted.mode != UpstreamMode::kInterface) {
            wanted.publicInterface.clear();  // an automatic mode lets nobody out any more
        }
    }
    // In an automatic mode this interface was found by Follow and not chosen, so disabling it by
    // name leaves the mode as it is.
    if (pair.publicInterface == interfaceName && !interfaceName.empty() &&
        pair.mode == UpstreamMode::kInterface) {
        wanted.publicInterface.clear();
        wanted.publicGuarded = false;
    }
    // The interface had no part in the sharing: there is nothing to write.
    if (wanted == pair) {
        return S_OK;
    }
    hr = WriteTable(wanted);
    // Covers both ways of losing the public side: it was disabled itself, or the clients of an
    // automatic mode are gone.
    if (SUCCEEDED(hr) && !pair.publicInterface.empty() && wanted.publicInterface.empty()) {
        forwarding_.Restore(pair.publicInterface);
    }
    if (SUCCEEDED(hr)) {
        Follow(wanted);
    }
    return hr;
}

// Clears as much as it can: a step that fails does not keep the later ones from running.
void SharingEngine::DisableAll() {
    std::lock_guard<std::mutex> guard(lock_);
    StopFollowing();
    SharedPair pair;
    // Only the table knows which interface held the hotspot's address, so this must come before
    // the table is removed.
    if (SUCCEEDED(ReadTable(&pair)) && !pair.privateInterface.empty()) {
        RemovePrivateSide(pair.privateInterface);
    }
    // Done again for the case where no private side was read: a dnsmasq recorded by an earlier run
    // is still ended.
    StopDnsmasq();
    firewalld_.Restore();
    reported_.clear();
    // The empty pair gives a script that only deletes, so no table of ours is left.
    WriteTable(SharedPair{});
    forwarding_.Restore("");
    ::unlink(LeaseFile().c_str());
}

}  // namespace qm::lnx
