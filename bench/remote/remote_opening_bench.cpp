// The window's opening over the service: the back end connects and fetches the state, the
// hosted network's manager initialises and the sharing manager lists every connection with
// its role, against the service's stand-in with 2 and 50 connections (the stand-in answers at
// once, so what grows with the connections is the number of calls and their parsing).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "ics/sharing_manager.h"
#include "remote/remote_back_end.h"
#include "smoke_run.h"
#include "tests/remote/private_bus.h"
#include "wlan/wifi_manager.h"

namespace {

void BM_OpeningWithConnections(benchmark::State& state) {
    qm::testing::PrivateSystemBus bus;
    if (!bus.Ready()) {
        state.SkipWithError("no private dbus-daemon");
        return;
    }
    // The stand-in has two connections of its own.
    const std::string parameters = "{\"connections\": " + std::to_string(state.range(0) - 2) + "}";
    auto service =
        qm::testing::MockService::StandIn(bus.Folder(), QM_STAND_IN_TEMPLATE, parameters);
    if (!service->Ready()) {
        state.SkipWithError("the service's stand-in did not come up");
        return;
    }
    std::size_t listed = 0;
    for (auto _ : state) {
        qm::remote::RemoteBackEndOptions options;
        options.policyFile = bus.Folder() + "/no-policy";
        std::string error;
        auto backEnd = qm::remote::ConnectRemoteBackEnd(options, &error);
        if (backEnd == nullptr || !backEnd->ServicePresent()) {
            state.SkipWithError("the back end found no service");
            return;
        }
        CWifiManager wifi(backEnd->Wlan(), backEnd->AnsiCodePage());
        CSharingManager* sharing = nullptr;
        if (wifi.Initialize() != S_OK ||
            CSharingManager::Create(backEnd->Sharing(), &sharing) != S_OK) {
            state.SkipWithError("a manager did not open");
            return;
        }
        qm::CRefList<CIcsConnectionInfo> list;
        sharing->ListConnections(&list);
        listed = list.Size();
        list.ReleaseAll();
        CSharingManager::Destroy(sharing);
    }
    if (listed != static_cast<std::size_t>(state.range(0))) {
        state.SkipWithError("the sharing manager did not list every connection");
    }
    state.counters["connections"] = static_cast<double>(listed);
}
BENCHMARK(BM_OpeningWithConnections)
    ->Arg(2)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(qm::bench::Rounds(10));

}  // namespace

BENCHMARK_MAIN();
