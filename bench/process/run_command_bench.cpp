// Cost of running a tool through RunCommand: start-up alone, and capturing larger outputs.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "util/run_command.h"
#include "util/text.h"

namespace {

// The echo to standard output would mix with the report: send it to /dev/null meanwhile.
class QuietStdout {
public:
    QuietStdout() {
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    ~QuietStdout() {
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int saved_;
};

void BM_RunSilentTool(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(RunCommand(u"true", nullptr));
    }
}
BENCHMARK(BM_RunSilentTool)->Unit(benchmark::kMillisecond);

void BM_CaptureOutput(benchmark::State& state) {
    const std::u16string line = qm::U16("seq 1 " + std::to_string(state.range(0)));
    std::string capture;
    const QuietStdout quiet;
    for (auto _ : state) {
        RunCommand(line, &capture);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(capture.size()));
}
BENCHMARK(BM_CaptureOutput)->Arg(100)->Arg(10000)->Arg(70000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
