// Run as root: linux_hotspot_bench [benchmark flags]. The process moves into a network
// namespace of its own and builds the hotspot lab there (upstream, hotspot bridge, clients).
#include <benchmark/benchmark.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "hotspot_lab.h"
#include "smoke_run.h"

namespace qm::lnx::testing {
namespace {

HotspotLab* g_lab = nullptr;
WiredLab::Client* g_client = nullptr;  // joined, with an address

double IperfBitsPerSecond(WiredLab::Client& c) {
    const ToolResult r = g_lab->Wired().In(
        c, {"iperf3", "-c", kUpstreamAddress, "-t", qm::bench::SmokeRun() ? "1" : "3", "-J"});
    // The receiver's total: "sum_received": { ... "bits_per_second": N
    const auto sum = r.output.find("\"sum_received\"");
    const auto bps = sum == std::string::npos ? sum : r.output.find("\"bits_per_second\"", sum);
    return bps == std::string::npos ? 0.0
                                    : std::atof(r.output.c_str() + r.output.find(':', bps) + 1);
}

std::vector<std::string> Row(const std::string& mac) {
    std::string dashed = mac;
    for (char& ch : dashed)
        ch = ch == ':' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (const auto& row : g_lab->Host().Rows()) {
        std::string first = row.empty() ? "" : qm::Utf16ToUtf8(row[0]);
        for (char& ch : first)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (first == dashed) {
            std::vector<std::string> cells;
            for (const auto& cell : row)
                cells.push_back(qm::Utf16ToUtf8(cell));
            return cells;
        }
    }
    return {};
}

// Association (the supplicant starts and authenticates) to the row showing IP and name;
// the client runs its DHCP exchange right after authenticating.
void BM_AssociationToAddressAndName(benchmark::State& state) {
    for (auto _ : state) {
        WiredLab::Client& c = g_lab->Wired().AddClient();
        const std::string name = "bench-" + std::to_string(state.iterations());
        const auto start = std::chrono::steady_clock::now();
        g_lab->Wired().Join(c);
        std::chrono::steady_clock::time_point listed{};
        std::thread dhcp;
        const bool done = g_lab->PumpUntil([&] {
            const auto row = Row(c.mac);
            if (!row.empty() && listed == std::chrono::steady_clock::time_point{}) {
                listed = std::chrono::steady_clock::now();
                dhcp = std::thread([&] { g_lab->Dhcp(c, name); });
            }
            return row.size() >= 3 && !row[1].empty() && row[2] == name;
        });
        const auto end = std::chrono::steady_clock::now();
        if (dhcp.joinable())
            dhcp.join();
        if (!done) {
            state.SkipWithError("the client never showed up with address and name");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        state.counters["listed_after_s"] = std::chrono::duration<double>(listed - start).count();
        state.counters["named_after_listed_s"] =
            std::chrono::duration<double>(end - listed).count();
        g_lab->Wired().Leave(c);
    }
}
BENCHMARK(BM_AssociationToAddressAndName)
    ->UseManualTime()
    ->Iterations(qm::bench::Rounds(3))
    ->Unit(benchmark::kMillisecond);

void BM_ThroughputThroughMasquerading(benchmark::State& state) {
    for (auto _ : state) {
        state.counters["Mbit_per_s"] = IperfBitsPerSecond(*g_client) / 1e6;
    }
}
BENCHMARK(BM_ThroughputThroughMasquerading)
    ->Iterations(qm::bench::Rounds(3))
    ->Unit(benchmark::kSecond);

// The same path with the clients' meter in place (its table is made by the first look, as
// the service's look at its clients makes it): what counting each client costs.
void BM_ThroughputThroughMeter(benchmark::State& state) {
    if (g_lab->BackEnd()->MeterClients().clients.empty()) {
        state.SkipWithError("the client is not metered");
        return;
    }
    for (auto _ : state) {
        state.counters["Mbit_per_s"] = IperfBitsPerSecond(*g_client) / 1e6;
    }
}
BENCHMARK(BM_ThroughputThroughMeter)->Iterations(qm::bench::Rounds(3))->Unit(benchmark::kSecond);

// One look of the meter with a client joined (the radio's stations, the leases, nft's listing
// of the meter table), which the service takes every two seconds while clients are joined.
void BM_MeterLook(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(g_lab->BackEnd()->MeterClients());
    }
}
BENCHMARK(BM_MeterLook)->Iterations(qm::bench::Rounds(20))->Unit(benchmark::kMillisecond);

// The same path without NAT: upstream gets a route back to the clients and our masquerade
// rule is taken out (the forward rules stay).
void BM_ThroughputPlainRouting(benchmark::State& state) {
    g_lab->InUpstream({"ip", "route", "replace", "192.168.137.0/24", "via", "10.99.0.2"});
    RunTool({FindSystemTool("nft"), "flush", "chain", "inet", "quillmoor", "postrouting"});
    for (auto _ : state) {
        state.counters["Mbit_per_s"] = IperfBitsPerSecond(*g_client) / 1e6;
    }
}
BENCHMARK(BM_ThroughputPlainRouting)->Iterations(qm::bench::Rounds(3))->Unit(benchmark::kSecond);

}  // namespace
}  // namespace qm::lnx::testing

int main(int argc, char** argv) {
    using namespace qm::lnx;
    using namespace qm::lnx::testing;
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNET) != 0) {
        std::fprintf(stderr, "linux_hotspot_bench needs root (it builds network namespaces)\n");
        return 0;
    }
    RunTool({FindSystemTool("ip"), "link", "set", "lo", "up"});
    benchmark::Initialize(&argc, argv);
    HotspotLab lab;
    g_lab = &lab;
    lab.Build();
    lab.CreateBackEnd();
    lab.OpenWindow();
    lab.StartHotspot(u"benchmark-key", u"qmup0");
    ChildProcess server;
    server.Start(
        {FindSystemTool("ip"), "netns", "exec", lab.Upstream(), FindSystemTool("iperf3"), "-s"},
        "");
    WiredLab::Client& client = lab.Wired().AddClient();
    lab.Wired().Join(client);
    const bool on = lab.Host().At(IDC_ROUTER_STATUS).text == u"ON";
    const bool listed = on && lab.PumpUntil([&] { return !Row(client.mac).empty(); });
    const bool addressed = listed && lab.Dhcp(client, "iperf-client");
    if (!addressed) {
        std::fprintf(stderr, "the hotspot lab did not come up (on %d, listed %d)\n", on, listed);
        for (const char* f : {"run/hostapd.log", "run/hostapd.conf"}) {
            std::string text;
            ReadWholeFile(lab.Tmp().Sub(f), &text);
            std::fprintf(stderr, "== %s\n%s\n", f, text.c_str());
        }
        std::string text;
        ReadWholeFile(lab.Tmp().Sub(client.ns + ".log"), &text);
        std::fprintf(stderr, "== supplicant\n%s\n", text.c_str());
        return 1;
    }
    g_client = &client;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // iperf3 server listening
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    server.Stop();
    return 0;
}
