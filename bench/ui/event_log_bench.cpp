// Cost of forming an event line and of keeping it once the log holds its 1000 lines.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/sim/system/sim_system.h"
#include "ui/event_log.h"

namespace {

void BM_FormatEventLine(benchmark::State& state) {
    const LocalTime time{2015, 11, 23, 18, 4, 9};
    const std::u16string text(static_cast<std::size_t>(state.range(0)), u'x');
    for (auto _ : state) {
        benchmark::DoNotOptimize(FormatEventLine(&time, text));
    }
}
BENCHMARK(BM_FormatEventLine)->Arg(40)->Arg(2000);

void BM_EventLogFull(benchmark::State& state) {
    SimSystem system;
    EventLog log(&system);
    for (std::size_t i = 0; i < EventLog::kKeptLines; ++i) {
        log.Log(u"Device \"0A-1B-2C-3D-4E-5F\" joined the hosted network");
    }
    for (auto _ : state) {
        log.Log(u"Device \"0A-1B-2C-3D-4E-5F\" left the hosted network");
    }
}
BENCHMARK(BM_EventLogFull);

}  // namespace
BENCHMARK_MAIN();
