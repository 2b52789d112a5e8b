// Cost of enumerating connections into a manager, of listing snapshots for the window, and of
// enabling sharing for a pair, on the simulated sharing service.
#include <benchmark/benchmark.h>

#include "ics/sharing_manager.h"
#include "platform/sim/sharing/sim_sharing.h"

namespace {

// Only the first field varies, so different n give different GUIDs and the same n gives the same
// one again. BM_EnableSharing relies on this to name connections without looking them up.
qm::Guid BenchGuid(std::uint32_t n) {
    return {n, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
}

// Ids run from 1 to count and every third connection is PPPoE, the rest LAN: a count of 4 makes
// only id 3 PPPoE.
void AddConnections(SimSharing& sim, std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) {
        const auto n = static_cast<std::uint32_t>(i + 1);
        sim.AddConnection({BenchGuid(n), u"Local Area Connection", u"Adapter",
                           (n % 3 == 0) ? netcon::NCM_PPPOE : netcon::NCM_LAN,
                           netcon::NCS_CONNECTED, netcon::NCCF_NONE});
    }
}

void BM_CreateAndDestroy(benchmark::State& state) {
    SimSharing sim;
    AddConnections(sim, state.range(0));
    for (auto _ : state) {
        CSharingManager* manager = nullptr;
        if (CSharingManager::Create(sim, &manager) != S_OK) {
            state.SkipWithError("Create failed");
            break;
        }
        CSharingManager::Destroy(manager);
    }
    // Counts connections, not passes, so the rates for 4 and 32 compare as cost per connection:
    // 1000 passes over 32 are 32000 items.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CreateAndDestroy)->Arg(4)->Arg(32);

void BM_ListConnections(benchmark::State& state) {
    SimSharing sim;
    AddConnections(sim, state.range(0));
    CSharingManager* manager = nullptr;
    if (CSharingManager::Create(sim, &manager) != S_OK) {
        state.SkipWithError("Create failed");
        return;
    }
    // One list serves all iterations, which keeps its construction out of the timing.
    qm::CRefList<CIcsConnectionInfo> list;
    for (auto _ : state) {
        manager->ListConnections(&list);
        benchmark::DoNotOptimize(list.Size());
    }
    list.ReleaseAll();
    CSharingManager::Destroy(manager);
}
BENCHMARK(BM_ListConnections)->Arg(4)->Arg(32);

// Alternates between two pairs so that every iteration really changes the sharing.
void BM_EnableSharing(benchmark::State& state) {
    SimSharing sim;
    // Gives ids 1 to 8, with 3 and 6 PPPoE; the ids 1, 2 and 4 used below are all LAN.
    AddConnections(sim, 8);
    CSharingManager* manager = nullptr;
    if (CSharingManager::Create(sim, &manager) != S_OK) {
        state.SkipWithError("Create failed");
        return;
    }
    const qm::Guid one = BenchGuid(1), two = BenchGuid(2), four = BenchGuid(4);
    bool flip = false;
    for (auto _ : state) {
        // The first pass pairs 1 with 4, the second 2 with 4, and so on.
        flip = !flip;
        benchmark::DoNotOptimize(manager->EnableSharing(flip ? &one : &two, &four));
    }
    CSharingManager::Destroy(manager);
}
BENCHMARK(BM_EnableSharing);

}  // namespace

BENCHMARK_MAIN();
