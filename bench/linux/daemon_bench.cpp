// Run as root: linux_daemon_bench [benchmark flags]. The hotspot through quillmoord, as users
// meet it: the process moves into a network namespace of its own, builds the wired lab there
// (upstream, hotspot bridge, clients), starts quillmoord on a private system bus and drives it
// with quillmoorctl and with the window's logic over the service (the remote back end under a
// recording host). Each benchmark is one round repeated; read the medians.
//
//   BM_CtlStart          quillmoorctl start to hostapd ready, to DHCP ready (dnsmasq bound to
//                        port 67), to the State property's change to "active" and to the command's
//                        end; then quillmoorctl stop to every daemon, address and rule gone
//   BM_WindowStart       Start pressed to "ON" in the window, with the window's own pause taken
//                        out and shown apart
//   BM_ClientArrives     hostapd's AP-STA-CONNECTED to the ClientJoined signal, to the client in
//                        `quillmoorctl clients` and to its row in the window; its DHCP lease (the
//                        lease file) to its address and name in the signal, in quillmoorctl and
//                        in the window's row
//   BM_LeaseToName       with the machine's DNS server silent (it takes every query, answers
//                        none): a client's lease (the lease file) to its address and host name
//                        in `quillmoorctl clients` (asked every 5 ms) and in ClientUpdated; and
//                        how many questions about the clients reached that server
//   BM_IdleCost          with 0, 10 and 50 clients joined: CPU per second, wake-ups (context
//                        switches) per second and resident memory of the daemon and of the real
//                        window (`quillmoor`, Qt's offscreen platform) over the service
//   BM_NatToPlainRatio   iperf3 through our masquerading and through plain routing, alternated;
//                        the ratio of each pair
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "clients/mac_address.h"
#include "hotspot_lab.h"
#include "platform/linux/hostapd/hostapd_control.h"
#include "platform/linux/hostapd/hostapd_event.h"
#include "remote/remote_back_end.h"
#include "service/api/bus_names.h"
#include "silent_name_server.h"
#include "smoke_run.h"
#include "tests/service/service_lab.h"

namespace qm::lnx::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char kKey[] = "bench-passphrase";

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// A program run to its end with this process's environment (the private bus's address).
struct Ran {
    int status = -1;
    std::string output;
};

Ran RunHere(const std::vector<std::string>& argv) {
    Ran ran;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return ran;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::dup2(fds[1], 2);
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            break;
        }
        ran.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

// Every signal of the service with the time it arrived, as "Member detail" lines:
// PropertiesChanged with the state as "State <word>", ClientJoined the MAC, ClientUpdated
// "mac ip name".
class SignalClock {
public:
    SignalClock() : thread_([this] { Run(); }) {}
    ~SignalClock() {
        stop_ = true;
        thread_.join();
    }

    // The arrival of the first line starting with `prefix` that came at or after `since`.
    std::optional<Clock::time_point> WaitFor(const std::string& prefix, Clock::time_point since,
                                             std::chrono::seconds limit = 60s) {
        std::unique_lock<std::mutex> lock(mutex_);
        std::optional<Clock::time_point> found;
        changed_.wait_for(lock, limit, [&] {
            for (const auto& [when, line] : seen_) {
                if (when >= since && line.rfind(prefix, 0) == 0) {
                    found = when;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

private:
    void Run() {
        sd_bus* bus = nullptr;
        if (sd_bus_open_system(&bus) < 0) {
            return;
        }
        sd_bus_slot* slot = nullptr;
        sd_bus_match_signal(bus, &slot, bus::kServiceName, nullptr, nullptr, nullptr, &OnSignal,
                            this);
        while (!stop_) {
            while (sd_bus_process(bus, nullptr) > 0) {
            }
            sd_bus_wait(bus, 20'000);
        }
        sd_bus_slot_unref(slot);
        sd_bus_flush_close_unref(bus);
    }

    static int OnSignal(sd_bus_message* m, void* self, sd_bus_error*) {
        const auto now = Clock::now();
        const std::string member = sd_bus_message_get_member(m);
        std::string line = member;
        if (member == "PropertiesChanged") {
            // "State <word>" when the hotspot's state is among the changes.
            const char* interface = nullptr;
            sd_bus_message_read(m, "s", &interface);
            sd_bus_message_enter_container(m, 'a', "{sv}");
            while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
                const char* name = nullptr;
                sd_bus_message_read(m, "s", &name);
                const char* state = nullptr;
                if (std::string(name) == "State" && sd_bus_message_read(m, "v", "s", &state) >= 0) {
                    line = std::string("State ") + state;
                } else {
                    sd_bus_message_skip(m, "v");
                }
                sd_bus_message_exit_container(m);
            }
        } else if (member == "ClientJoined" || member == "ClientUpdated") {
            std::string mac, ip, name;
            sd_bus_message_enter_container(m, 'a', "{sv}");
            while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
                const char* key = nullptr;
                sd_bus_message_read(m, "s", &key);
                const std::string k = key != nullptr ? key : "";
                const char* text = nullptr;
                if ((k == "mac" || k == "ip" || k == "name") &&
                    sd_bus_message_read(m, "v", "s", &text) >= 0) {
                    (k == "mac" ? mac : k == "ip" ? ip : name) = text;
                } else {
                    sd_bus_message_skip(m, "v");
                }
                sd_bus_message_exit_container(m);
            }
            line += " " + mac + (member == "ClientUpdated" ? " " + ip + " " + name : "");
        }
        auto* clock = static_cast<SignalClock*>(self);
        {
            std::lock_guard<std::mutex> guard(clock->mutex_);
            clock->seen_.emplace_back(now, line);
        }
        clock->changed_.notify_all();
        return 0;
    }

    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<Clock::time_point, std::string>> seen_;
    std::thread thread_;
};

// hostapd's station events as they leave hostapd: a monitor of our own on its control socket.
class StationClock {
public:
    StationClock(const std::string& socketPath, const std::string& localDir) {
        if (control_.Open(socketPath, localDir) == 0 && control_.Attach(2s) == 0) {
            thread_ = std::thread([this] { Run(); });
        }
    }
    ~StationClock() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    bool Ready() const { return thread_.joinable(); }

    // When hostapd reported the station `mac` ("aa:bb:..") connected, at or after `since`.
    std::optional<Clock::time_point> WaitFor(const std::string& mac, Clock::time_point since) {
        std::unique_lock<std::mutex> lock(mutex_);
        std::optional<Clock::time_point> found;
        changed_.wait_for(lock, 60s, [&] {
            for (const auto& [when, who] : connected_) {
                if (when >= since && who == mac) {
                    found = when;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

private:
    void Run() {
        while (!stop_) {
            pollfd p{control_.Fd(), POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) {
                continue;
            }
            const auto now = Clock::now();
            std::string message;
            while (control_.Receive(&message) == 0) {
                const HostapdEvent e = ParseHostapdEvent(message);
                if (e.kind == HostapdEventKind::kStaConnected) {
                    std::lock_guard<std::mutex> guard(mutex_);
                    connected_.emplace_back(now, MacColonText(e.mac));
                }
            }
            changed_.notify_all();
        }
    }

    HostapdControl control_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<Clock::time_point, std::string>> connected_;
    std::thread thread_;
};

// Polls `ready` every `period` on a thread of its own from construction; Time() waits for it.
class Watch {
public:
    template <typename Ready>
    explicit Watch(Ready ready, std::chrono::milliseconds period = 2ms)
        : thread_([this, ready, period] {
              const auto deadline = Clock::now() + 60s;
              while (!stop_ && Clock::now() < deadline) {
                  if (ready()) {
                      when_ = Clock::now();
                      break;
                  }
                  std::this_thread::sleep_for(period);
              }
          }) {}
    ~Watch() {
        stop_ = true;
        thread_.join();
    }
    std::optional<Clock::time_point> Time() {
        thread_.join();
        thread_ = std::thread([] {});
        return when_;
    }

private:
    std::atomic<bool> stop_{false};
    std::optional<Clock::time_point> when_;
    std::thread thread_;
};

// dnsmasq's DHCP socket is bound in this network namespace.
bool DhcpBound() {
    std::ifstream udp("/proc/net/udp");
    std::string line;
    while (std::getline(udp, line)) {
        if (line.find(":0043 ") != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Reads a process's CPU time (s), its threads' context switches and its resident memory (kB).
struct ProcessCost {
    double cpuSeconds = 0;
    long switches = 0;
    long rssKb = 0;

    static ProcessCost Of(pid_t pid) {
        ProcessCost c;
        const std::string base = "/proc/" + std::to_string(pid);
        std::string stat;
        if (ReadWholeFile(base + "/stat", &stat) == 0) {
            std::istringstream fields(stat.substr(stat.rfind(')') + 2));
            std::string skip;
            long utime = 0;
            long stime = 0;
            for (int i = 3; i < 14; ++i) {
                fields >> skip;
            }
            fields >> utime >> stime;
            c.cpuSeconds =
                static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
        }
        if (DIR* tasks = ::opendir((base + "/task").c_str())) {
            while (const dirent* e = ::readdir(tasks)) {
                if (e->d_name[0] == '.') {
                    continue;
                }
                std::ifstream status(base + "/task/" + e->d_name + "/status");
                std::string line;
                while (std::getline(status, line)) {
                    if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                        line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
                        c.switches += std::atol(line.c_str() + line.find(':') + 1);
                    }
                }
            }
            ::closedir(tasks);
        }
        std::ifstream status(base + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("VmRSS:", 0) == 0) {
                c.rssKb = std::atol(line.c_str() + 6);
            }
        }
        return c;
    }
};

// The window's system with its pause measured: everything else goes to the real one.
class PauseClock final : public SystemApi {
public:
    explicit PauseClock(SystemApi& real) : real_(real) {}
    bool GetOsVersion(OsVersion* version) override { return real_.GetOsVersion(version); }
    bool IsAdministrator() override { return real_.IsAdministrator(); }
    SharingPolicyValue ReadSharingPolicy() override { return real_.ReadSharingPolicy(); }
    bool ShellOpen(void* owner, std::u16string_view target) override {
        return real_.ShellOpen(owner, target);
    }
    std::u16string ExecutablePath() override { return real_.ExecutablePath(); }
    char16_t PathSeparator() override { return real_.PathSeparator(); }
    void DebugOutput(std::u16string_view text) override { real_.DebugOutput(text); }
    bool GetLocalTime(LocalTime* time) override { return real_.GetLocalTime(time); }
    void Sleep(std::uint32_t milliseconds) override {
        const auto start = Clock::now();
        real_.Sleep(milliseconds);
        paused += Seconds(start, Clock::now());
    }
    std::int32_t ShowAdPrompt(void* owner, std::u16string_view title,
                              std::u16string_view text) override {
        return real_.ShowAdPrompt(owner, title, text);
    }
    double paused = 0;

private:
    SystemApi& real_;
};

// The lab, the daemon and the clients that stay joined between benchmarks.
struct Bench {
    std::unique_ptr<HotspotLab> lab;
    std::unique_ptr<service::testing::ServiceLab> service;
    std::unique_ptr<SignalClock> signals;
    std::string config;
    std::string keyFile;
    std::string runDir;
    std::vector<WiredLab::Client*> joined;  // with an address and a name

    std::string Ctl() const { return QM_CTL_PATH; }

    Ran Start() {
        return RunHere({Ctl(), "start", "--name", "QM-BENCH", "--max-clients", "60", "--share-from",
                        "qmup0", "--key-file", keyFile});
    }
    Ran Stop() { return RunHere({Ctl(), "stop"}); }
    std::string ClientsJson() { return RunHere({Ctl(), "clients", "--json"}).output; }
    bool Running() {
        return RunHere({Ctl(), "status", "--json"}).output.find("\"active\"") != std::string::npos;
    }
    std::string HostapdSocket() const { return runDir + "/hostapd/" + lab->Wired().Bridge(); }
};

Bench* g = nullptr;

bool HostapdEnabled(const std::string& socketPath, const std::string& localDir) {
    HostapdControl control;
    std::string reply;
    return control.Open(socketPath, localDir) == 0 &&
           control.Request("STATUS", &reply, 200ms) == 0 &&
           reply.find("state=ENABLED\n") != std::string::npos;
}

// One JSON object of `clients --json` that names `mac`, or "".
std::string ClientEntry(const std::string& json, const std::string& mac) {
    const auto at = json.find("\"" + mac + "\"");
    if (at == std::string::npos) {
        return "";
    }
    const auto open = json.rfind('{', at);
    const auto close = json.find('}', at);
    return json.substr(open, close - open + 1);
}

void BM_CtlStart(benchmark::State& state) {
    const std::string probeDir = g->lab->Tmp().Sub("probe");
    EnsurePrivateDir(probeDir);
    for (auto _ : state) {
        if (g->Running()) {
            g->Stop();
        }
        const auto t0 = Clock::now();
        Watch hostapd([&] { return HostapdEnabled(g->HostapdSocket(), probeDir); });
        Watch dhcp([] { return DhcpBound(); });
        const Ran ran = g->Start();
        const auto ended = Clock::now();
        const auto active = g->signals->WaitFor("State active", t0);
        const auto hostapdAt = hostapd.Time();
        const auto dhcpAt = dhcp.Time();
        if (ran.status != 0 || !active || !hostapdAt || !dhcpAt) {
            state.SkipWithError(("the start did not complete: " + ran.output).c_str());
            break;
        }
        state.SetIterationTime(Seconds(t0, ended));
        state.counters["hostapd_ready_s"] = Seconds(t0, *hostapdAt);
        state.counters["dhcp_ready_s"] = Seconds(t0, *dhcpAt);
        state.counters["active_signal_s"] = Seconds(t0, *active);

        const auto s0 = Clock::now();
        const Ran stopped = g->Stop();
        const auto stopEnded = Clock::now();
        Leftovers left = Leftovers::Look(g->runDir);
        while ((left.table || left.privateAddress || left.hostapd || left.dnsmasq) &&
               Clock::now() - s0 < 60s) {
            std::this_thread::sleep_for(5ms);
            left = Leftovers::Look(g->runDir);
        }
        const auto gone = Clock::now();
        if (stopped.status != 0 || left.table || left.privateAddress || left.hostapd ||
            left.dnsmasq) {
            state.SkipWithError("the stop left something behind");
            break;
        }
        state.counters["stop_cmd_s"] = Seconds(s0, stopEnded);
        state.counters["stop_all_gone_s"] = Seconds(s0, gone);
    }
}
BENCHMARK(BM_CtlStart)
    ->UseManualTime()
    ->Iterations(qm::bench::Rounds(1))
    ->Repetitions(qm::bench::Rounds(7))
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// The window over the service, on a recording host; pumped as a message loop would be: posted
// messages at once, the refresh timer at its own period.
struct ServiceWindow {
    std::unique_ptr<remote::RemoteBackEnd> backEnd;
    std::unique_ptr<PauseClock> system;
    SystemRandomSource random;
    RecordingHost host;
    std::unique_ptr<CQuillmoorDlg> window;
    Clock::time_point lastTick = Clock::now();

    bool Open(const std::string& policyFile) {
        remote::RemoteBackEndOptions options;
        options.policyFile = policyFile;
        std::string error;
        backEnd = remote::ConnectRemoteBackEnd(options, &error);
        if (backEnd == nullptr) {
            return false;
        }
        system = std::make_unique<PauseClock>(backEnd->System());
        WindowServices s;
        s.wlan = &backEnd->Wlan();
        s.codePage = &backEnd->AnsiCodePage();
        s.sharing = &backEnd->Sharing();
        s.system = system.get();
        s.runner = &backEnd->Commands();
        s.resolver = &backEnd->Names();
        s.pollingSleep = backEnd->AddressPollingPause();
        s.random = &random;
        window = std::make_unique<CQuillmoorDlg>(s);
        window->SetHost(&host);
        host.SetHandler(window.get());
        if (!host.InitDialog()) {
            return false;
        }
        host.PumpPosted();
        return true;
    }
    ~ServiceWindow() {
        window.reset();
        backEnd.reset();
    }

    template <typename Done>
    std::optional<Clock::time_point> PumpUntil(Done done) {
        const auto deadline = Clock::now() + 60s;
        while (Clock::now() < deadline) {
            host.PumpPosted();
            if (host.TimerRunning(kRefreshTimerId) &&
                Clock::now() - lastTick >= std::chrono::milliseconds(kRefreshTimerPeriodMs)) {
                lastTick = Clock::now();
                host.Tick();
            }
            if (done()) {
                return Clock::now();
            }
            std::this_thread::sleep_for(2ms);
        }
        return std::nullopt;
    }

    std::vector<std::string> Row(const std::string& mac) {
        std::string dashed = mac;
        for (char& ch : dashed) {
            ch = ch == ':' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        }
        for (const auto& row : host.Rows()) {
            std::string first = row.empty() ? "" : qm::Utf16ToUtf8(row[0]);
            for (char& ch : first) {
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            }
            if (first == dashed) {
                std::vector<std::string> cells;
                for (const auto& cell : row) {
                    cells.push_back(qm::Utf16ToUtf8(cell));
                }
                return cells;
            }
        }
        return {};
    }

    bool SelectShareFrom(const std::u16string& name) {
        const auto items = host.ComboItems();
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i] == name) {
                host.ComboSetCurSel(IDC_SHARE_FROM_COMBO, static_cast<int>(i));
                return true;
            }
        }
        return false;
    }
};

ServiceWindow* g_window = nullptr;

void BM_WindowStart(benchmark::State& state) {
    ServiceWindow& w = *g_window;
    for (auto _ : state) {
        if (g->Running()) {
            g->Stop();
            w.PumpUntil([&] { return w.host.At(IDC_ROUTER_STATUS).text != u"ON"; });
        }
        w.host.SetText(IDC_KEY_EDIT, u"bench-passphrase");
        if (!w.SelectShareFrom(u"qmup0")) {
            state.SkipWithError("no qmup0 in the Share From box");
            break;
        }
        w.system->paused = 0;
        const auto t0 = Clock::now();
        w.host.Click(IDC_START_BUTTON);
        const auto on = w.PumpUntil([&] { return w.host.At(IDC_ROUTER_STATUS).text == u"ON"; });
        if (!on) {
            state.SkipWithError("the window never showed ON");
            break;
        }
        state.SetIterationTime(Seconds(t0, *on));
        state.counters["pause_s"] = w.system->paused;
        state.counters["on_without_pause_s"] = Seconds(t0, *on) - w.system->paused;
        // Stopped again from the window, which undoes its own start.
        w.host.Click(IDC_START_BUTTON);
        w.PumpUntil([&] { return w.host.At(IDC_ROUTER_STATUS).text != u"ON"; });
    }
}
BENCHMARK(BM_WindowStart)
    ->UseManualTime()
    ->Iterations(qm::bench::Rounds(1))
    ->Repetitions(qm::bench::Rounds(5))
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

void BM_IdleCost(benchmark::State& state);
// Before any client has joined.
BENCHMARK(BM_IdleCost)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(qm::bench::Rounds(1))
    ->Repetitions(qm::bench::Rounds(3))
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kSecond);

// The lease file names the client's address (dnsmasq writes it when it grants the lease).
bool Leased(const std::string& leaseFile, const std::string& mac) {
    std::string text;
    return ReadWholeFile(leaseFile, &text) == 0 && text.find(" " + mac + " ") != std::string::npos;
}

void BM_ClientArrives(benchmark::State& state) {
    ServiceWindow& w = *g_window;
    if (!g->Running()) {
        g->Start();
    }
    const std::string probeDir = g->lab->Tmp().Sub("monitor");
    EnsurePrivateDir(probeDir);
    StationClock stations(g->HostapdSocket(), probeDir);
    if (!stations.Ready()) {
        state.SkipWithError("hostapd's control socket cannot be watched");
        return;
    }
    const std::string leaseFile = g->runDir + "/dnsmasq.leases";
    for (auto _ : state) {
        WiredLab::Client& c = g->lab->Wired().AddClient();
        const std::string name = "bench-" + std::to_string(g->joined.size());
        const auto t0 = Clock::now();
        // quillmoorctl is a process of its own: asked every 10 ms, not to load the machine.
        Watch inCtl([&] { return !ClientEntry(g->ClientsJson(), c.mac).empty(); }, 10ms);
        g->lab->Wired().Join(c);
        const auto associated = stations.WaitFor(c.mac, t0);
        const auto signalled = g->signals->WaitFor("ClientJoined " + c.mac, t0);
        const auto row = w.PumpUntil([&] { return !w.Row(c.mac).empty(); });
        const auto listed = inCtl.Time();
        if (!associated || !signalled || !row || !listed) {
            state.SkipWithError("the client was not listed");
            break;
        }
        // The DHCP exchange, and the address and name reaching each place.
        const auto d0 = Clock::now();
        Watch leased([&] { return Leased(leaseFile, c.mac); });
        Watch namedInCtl(
            [&] {
                const std::string entry = ClientEntry(g->ClientsJson(), c.mac);
                return entry.find("\"" + name + "\"") != std::string::npos &&
                       entry.find("\"ip\": \"192.168.137.") != std::string::npos;
            },
            10ms);
        std::thread dhcp([&] { g->lab->Dhcp(c, name); });
        const auto named = g->signals->WaitFor("ClientUpdated " + c.mac + " 192.168.137.", d0);
        const auto namedRow = w.PumpUntil([&] {
            const auto cells = w.Row(c.mac);
            return cells.size() >= 3 && !cells[1].empty() && cells[2] == name;
        });
        dhcp.join();
        const auto leaseAt = leased.Time();
        const auto namedCtl = namedInCtl.Time();
        if (!leaseAt || !named || !namedRow || !namedCtl) {
            state.SkipWithError("the client's address and name did not arrive");
            break;
        }
        g->joined.push_back(&c);
        state.SetIterationTime(Seconds(*associated, *row));
        state.counters["event_to_signal_s"] = Seconds(*associated, *signalled);
        state.counters["event_to_ctl_s"] = Seconds(*associated, *listed);
        state.counters["event_to_row_s"] = Seconds(*associated, *row);
        state.counters["lease_to_signal_s"] = Seconds(*leaseAt, *named);
        state.counters["lease_to_ctl_s"] = Seconds(*leaseAt, *namedCtl);
        state.counters["lease_to_row_s"] = Seconds(*leaseAt, *namedRow);
    }
}
BENCHMARK(BM_ClientArrives)
    ->UseManualTime()
    ->Iterations(qm::bench::Rounds(1))
    ->Repetitions(qm::bench::Rounds(10))
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// Joins clients (address and name included) until `count` are there.
bool JoinUpTo(std::size_t count) {
    while (g->joined.size() < count) {
        WiredLab::Client& c = g->lab->Wired().AddClient();
        g->lab->Wired().Join(c);
        if (!g->lab->Dhcp(c, "idle-" + std::to_string(g->joined.size()))) {
            return false;
        }
        g->joined.push_back(&c);
    }
    return true;
}

// Idle cost over a quiet stretch, with the real window (Qt, offscreen) open over the service.
// Waits until the processes have used no more than 1 % of a core for three seconds in a row
// (at most 90 s) and returns how long that took.
double SettleSeconds(const std::vector<pid_t>& pids) {
    const auto t0 = Clock::now();
    int quietSeconds = 0;
    while (quietSeconds < 3 && Clock::now() - t0 < 90s) {
        double before = 0;
        for (pid_t pid : pids) {
            before += ProcessCost::Of(pid).cpuSeconds;
        }
        std::this_thread::sleep_for(1s);
        double after = 0;
        for (pid_t pid : pids) {
            after += ProcessCost::Of(pid).cpuSeconds;
        }
        quietSeconds = after - before <= 0.01 ? quietSeconds + 1 : 0;
    }
    return Seconds(t0, Clock::now());
}

void BM_IdleCost(benchmark::State& state) {
    // A smoke run joins two clients at most and measures a short stretch.
    const auto clients = static_cast<std::size_t>(
        qm::bench::SmokeRun() ? std::min<std::int64_t>(state.range(0), 2) : state.range(0));
    if (!g->Running()) {
        g->Start();
    }
    if (!JoinUpTo(clients)) {
        state.SkipWithError("the clients could not join");
        return;
    }
    ChildProcess window;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    window.Start({QM_WINDOW_PATH}, g->lab->Tmp().Sub("window.log"), ChildEnvironment::kInherited);
    // Every listed client found by the window's discovery (its opening burst over), then the
    // quiet stretch.
    const pid_t daemon = g->service->Daemon().Pid();
    state.counters["settle_s"] =
        qm::bench::SmokeRun() ? 0.0 : SettleSeconds({daemon, window.Pid()});
    for (auto _ : state) {
        const ProcessCost d0 = ProcessCost::Of(daemon);
        const ProcessCost w0 = ProcessCost::Of(window.Pid());
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(qm::bench::SmokeRun() ? 1s : 10s);
        const double span = Seconds(t0, Clock::now());
        const ProcessCost d1 = ProcessCost::Of(daemon);
        const ProcessCost w1 = ProcessCost::Of(window.Pid());
        state.SetIterationTime(span);
        state.counters["daemon_cpu_pct"] = 100 * (d1.cpuSeconds - d0.cpuSeconds) / span;
        state.counters["daemon_wakeups_s"] = static_cast<double>(d1.switches - d0.switches) / span;
        state.counters["daemon_rss_MB"] = static_cast<double>(d1.rssKb) / 1024;
        state.counters["window_cpu_pct"] = 100 * (w1.cpuSeconds - w0.cpuSeconds) / span;
        state.counters["window_wakeups_s"] = static_cast<double>(w1.switches - w0.switches) / span;
        state.counters["window_rss_MB"] = static_cast<double>(w1.rssKb) / 1024;
    }
    window.Stop();
}
BENCHMARK(BM_IdleCost)
    ->Arg(10)
    ->Arg(50)
    ->UseManualTime()
    ->Iterations(qm::bench::Rounds(1))
    ->Repetitions(qm::bench::Rounds(3))
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kSecond);

double IperfBitsPerSecond(WiredLab::Client& c) {
    const ToolResult r = g->lab->Wired().In(
        c, {"iperf3", "-c", kUpstreamAddress, "-t", qm::bench::SmokeRun() ? "1" : "3", "-J"});
    const auto sum = r.output.find("\"sum_received\"");
    const auto bps = sum == std::string::npos ? sum : r.output.find("\"bits_per_second\"", sum);
    return bps == std::string::npos ? 0.0
                                    : std::atof(r.output.c_str() + r.output.find(':', bps) + 1);
}

// One NAT run and one plain-routing run per repetition, back to back, so that the machine's
// load of the moment weighs on both alike; the median and spread of the ratio are the figure.
void BM_NatToPlainRatio(benchmark::State& state) {
    if (!g->Running()) {
        g->Start();
    }
    if (!JoinUpTo(1)) {
        state.SkipWithError("no client");
        return;
    }
    WiredLab::Client& c = *g->joined.front();
    ChildProcess server;
    server.Start(
        {FindSystemTool("ip"), "netns", "exec", g->lab->Upstream(), FindSystemTool("iperf3"), "-s"},
        "");
    std::this_thread::sleep_for(300ms);
    const std::string nft = FindSystemTool("nft");
    for (auto _ : state) {
        const double nat = IperfBitsPerSecond(c);
        // Plain routing: upstream routes the clients' subnet back to us and our masquerade
        // rule is out (the forward rules stay); then both are put back.
        std::string rule;
        {
            std::istringstream lines(
                RunTool({nft, "list", "chain", "inet", "quillmoor", "postrouting"}).output);
            for (std::string line; std::getline(lines, line);) {
                if (line.ends_with(" masquerade")) {
                    rule = line.substr(line.find_first_not_of(" \t"));
                }
            }
        }
        g->lab->InUpstream({"ip", "route", "replace", "192.168.137.0/24", "via", "10.99.0.2"});
        RunTool({nft, "flush", "chain", "inet", "quillmoor", "postrouting"});
        const double plain = IperfBitsPerSecond(c);
        g->lab->InUpstream({"ip", "route", "del", "192.168.137.0/24"});
        const bool restored =
            !rule.empty() &&
            RunTool({nft, "add rule inet quillmoor postrouting " + rule}).exitCode == 0;
        if (nat <= 0 || plain <= 0 || !restored) {
            state.SkipWithError("iperf3 gave no figure");
            break;
        }
        state.SetIterationTime(1);
        state.counters["nat_Mbit_s"] = nat / 1e6;
        state.counters["plain_Mbit_s"] = plain / 1e6;
        state.counters["nat_to_plain"] = nat / plain;
    }
    server.Stop();
}
BENCHMARK(BM_NatToPlainRatio)
    ->UseManualTime()
    ->Iterations(qm::bench::Rounds(1))
    ->Repetitions(qm::bench::Rounds(7))
    ->ComputeStatistics("min",
                        [](const std::vector<double>& v) {
                            return *std::min_element(v.begin(), v.end());
                        })
    ->ComputeStatistics("max",
                        [](const std::vector<double>& v) {
                            return *std::max_element(v.begin(), v.end());
                        })
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kSecond);

// The machine's DNS server, which takes every query and answers none (set up in main).
SilentNameServer* g_nameServer = nullptr;

// Last, as it adds clients of its own. Only the name: the client's DHCP lease (dnsmasq writes the
// lease file when it grants it) to its address and host name in `quillmoorctl clients`, with the
// machine's DNS server silent; and how many of the service's questions about the clients reached
// that server (none).
void BM_LeaseToName(benchmark::State& state) {
    if (!g->Running()) {
        g->Start();
    }
    const std::string leaseFile = g->runDir + "/dnsmasq.leases";
    g_nameServer->TakeQuestions();
    for (auto _ : state) {
        WiredLab::Client& c = g->lab->Wired().AddClient();
        const std::string name = "lease-" + std::to_string(g->joined.size());
        g->lab->Wired().Join(c);
        if (!Watch([&] { return !ClientEntry(g->ClientsJson(), c.mac).empty(); }, 10ms).Time()) {
            state.SkipWithError("the client was not listed");
            break;
        }
        Watch leased([&] { return Leased(leaseFile, c.mac); }, 1ms);
        Watch namedInCtl(
            [&] {
                const std::string entry = ClientEntry(g->ClientsJson(), c.mac);
                return entry.find("\"" + name + "\"") != std::string::npos &&
                       entry.find("\"ip\": \"192.168.137.") != std::string::npos;
            },
            5ms);
        const auto d0 = Clock::now();
        const bool got = g->lab->Dhcp(c, name);
        const auto named = g->signals->WaitFor("ClientUpdated " + c.mac + " 192.168.137.", d0);
        const auto leaseAt = leased.Time();
        const auto namedCtl = namedInCtl.Time();
        if (!got || !leaseAt || !named || !namedCtl) {
            state.SkipWithError("the client's address and name did not arrive");
            break;
        }
        g->joined.push_back(&c);
        state.SetIterationTime(std::max(0.0, Seconds(*leaseAt, *namedCtl)));
        state.counters["lease_to_signal_ms"] = 1000 * Seconds(*leaseAt, *named);
    }
    int asked = 0;
    for (const std::string& question : g_nameServer->TakeQuestions()) {
        asked += question.find("137.168.192.in-addr.arpa") != std::string::npos ? 1 : 0;
    }
    state.counters["clients_asked_of_dns"] = asked;
}
BENCHMARK(BM_LeaseToName)
    ->UseManualTime()
    ->Iterations(qm::bench::Rounds(1))
    ->Repetitions(qm::bench::Rounds(15))
    ->ComputeStatistics("max",
                        [](const std::vector<double>& v) {
                            return *std::max_element(v.begin(), v.end());
                        })
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qm::lnx::testing

int main(int argc, char** argv) {
    using namespace qm::lnx;
    using namespace qm::lnx::testing;
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNET) != 0) {
        std::fprintf(stderr, "linux_daemon_bench needs root (it builds network namespaces)\n");
        return 0;
    }
    RunTool({FindSystemTool("ip"), "link", "set", "lo", "up"});
    SilentNameServer nameServer;
    if (const std::string problem = nameServer.Start(); !problem.empty()) {
        std::fprintf(stderr, "the silent name server: %s\n", problem.c_str());
        return 1;
    }
    g_nameServer = &nameServer;
    benchmark::Initialize(&argc, argv);
    Bench bench;
    g = &bench;
    bench.lab = std::make_unique<HotspotLab>();
    bench.lab->Build();
    const LinuxBackEndOptions o = bench.lab->Options();
    bench.runDir = o.runDir;
    bench.config = bench.lab->Tmp().Sub("quillmoord.conf");
    bench.keyFile = bench.lab->Tmp().Sub("key");
    WriteFileAtomically(
        bench.lab->Tmp().Path(), "quillmoord.conf",
        "interface = " + o.hotspotInterface + "\ndriver = wired\neap_user_file = " + o.eapUserFile +
            "\nrun_dir = " + o.runDir + "\nstate_dir = " + o.stateDir + "\nnft_table = quillmoor\n",
        0644);
    WriteFileAtomically(bench.lab->Tmp().Path(), "key", std::string(kKey) + "\n", 0600);
    bench.service = std::make_unique<qm::service::testing::ServiceLab>();
    if (!bench.service->Ready() || !bench.service->StartDaemon({"--config", bench.config})) {
        std::fprintf(stderr, "quillmoord did not come up:\n%s\n",
                     bench.service->DaemonLog().c_str());
        return 1;
    }
    bench.signals = std::make_unique<SignalClock>();
    ServiceWindow window;
    if (!window.Open(bench.lab->Tmp().Sub("no-policy"))) {
        std::fprintf(stderr, "the window did not open over the service\n");
        return 1;
    }
    g_window = &window;
    std::string load;
    ReadWholeFile("/proc/loadavg", &load);
    std::fprintf(stderr, "load average at the start: %s", load.c_str());
    benchmark::RunSpecifiedBenchmarks();
    ReadWholeFile("/proc/loadavg", &load);
    std::fprintf(stderr, "load average at the end: %s", load.c_str());
    benchmark::Shutdown();
    g_window = nullptr;
    return 0;
}
