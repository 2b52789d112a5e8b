// One polling pass of a client device (run "arp -a", cut the listing, find the MAC address,
// store the address and look it up) on simulated listings of 10 and 500 entries. The client's
// entry is the last one listed, so the whole listing is read.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "clients/arp_listing.h"
#include "clients/wlan_device.h"
#include "discovery/address_discovery.h"
#include "platform/sim/discovery/sim_console_tools.h"
#include "platform/sim/discovery/sim_neighbour_table.h"
#include "platform/sim/discovery/sim_resolver.h"

namespace {

constexpr std::uint32_t kInterface = 0xb;
constexpr MacBytes kClientMac = {0x0a, 0xbb, 0x0d, 0xee, 0x0f, 0xf1};

void FillTable(SimNeighbourTable* table, int entries) {
    table->AddInterface(kInterface, {10, 0, 0, 1});
    for (int i = 0; i + 1 < entries; ++i) {
        const auto hi = static_cast<std::uint8_t>(i / 250);
        const auto lo = static_cast<std::uint8_t>(2 + i % 250);
        table->AddEntry(kInterface, {10, 0, hi, lo}, {0x02, 0x00, 0x00, 0x00, hi, lo});
    }
    table->AddEntry(kInterface, {10, 0, 255, 254}, kClientMac);  // sorts last
}

void BM_PollingPass(benchmark::State& state) {
    SimNeighbourTable table;
    FillTable(&table, static_cast<int>(state.range(0)));
    SimConsoleTools tools(&table, nullptr, nullptr);
    SimResolver resolver;  // knows no name: every pass looks up again, as while a name is missing
    auto* device = new CWlanDevice(kClientMac.data());
    const std::u16string key = MacKey(device->macText);
    const DiscoveryServices services{&tools, &resolver, {}};
    std::size_t listingBytes = 0;
    {
        std::string listing;
        tools.RunCommand(kListArpCommand, &listing);
        listingBytes = listing.size();
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(RunPollingPass(device, services, key));
    }
    if (device->ipText.Get() != u"10.0.255.254") {
        state.SkipWithError("the client was not found");
    }
    state.counters["listing_bytes"] = static_cast<double>(listingBytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * listingBytes));
    device->Release();
}
BENCHMARK(BM_PollingPass)->Arg(10)->Arg(500);

// The tokenizer and matcher alone on the same listings.
void BM_FindAddressOf(benchmark::State& state) {
    SimNeighbourTable table;
    FillTable(&table, static_cast<int>(state.range(0)));
    const std::string listing = table.RenderArpListing();
    const std::u16string key = u"0a-bb-0d-ee-0f-f1";
    for (auto _ : state) {
        benchmark::DoNotOptimize(FindAddressOf(listing, key));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * listing.size()));
}
BENCHMARK(BM_FindAddressOf)->Arg(10)->Arg(500);

}  // namespace

BENCHMARK_MAIN();
