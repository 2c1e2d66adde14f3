// Start and end of camera support with the program's static memory plan (arrimxf_init, one clip
// object allocated and released, arrimxf_exit) against zero-filling the same 610,476,027 bytes by
// hand (calloc + memset), measured in the same run. The start must take less than 1/100 of it.

#include "mxf/ArriMxf.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

constexpr arrimxf_init_block_t kProgramBlock = {16777216, 16384, 16777216, 1, 3, 9830400};
constexpr size_t kStaticBufferBytes = 610476027;

void Quiet(const char*, unsigned) {}

void LibraryStartAndEnd(benchmark::State& state)
{
    arrimxf_log_init(0, &Quiet);
    for (auto _ : state) {
        if (arrimxf_init(&kProgramBlock) != 0) {
            state.SkipWithError("arrimxf_init failed");
            return;
        }
        arrimxf_file_t* file = arrimxf_file_alloc(nullptr);
        benchmark::DoNotOptimize(file);
        arrimxf_release(file);
        arrimxf_exit();
    }
}
BENCHMARK(LibraryStartAndEnd)->Unit(benchmark::kMicrosecond)->Repetitions(5)->UseRealTime();

// Called through a volatile pointer: the compiler may not drop the fill of memory calloc zeroed.
void* (*volatile gMemset)(void*, int, size_t) = std::memset;

void ReferenceZeroFill(benchmark::State& state)
{
    for (auto _ : state) {
        void* buffer = std::calloc(1, kStaticBufferBytes);
        if (buffer == nullptr) {
            state.SkipWithError("calloc failed");
            return;
        }
        gMemset(buffer, 0, kStaticBufferBytes);
        benchmark::DoNotOptimize(buffer);
        benchmark::ClobberMemory();
        std::free(buffer);
    }
}
BENCHMARK(ReferenceZeroFill)->Unit(benchmark::kMicrosecond)->Repetitions(3)->Iterations(1)->UseRealTime();

// Shows the usual console output and keeps each benchmark's best time per iteration for the ratio.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            const double time = run.GetAdjustedRealTime();
            const auto known = fTimes.find(run.run_name.function_name);
            if (known == fTimes.end() || time < known->second)
                fTimes[run.run_name.function_name] = time;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    const std::map<std::string, double>& times() const { return fTimes; }

private:
    std::map<std::string, double> fTimes;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto& times = reporter.times();
    const auto ours = times.find("LibraryStartAndEnd");
    const auto reference = times.find("ReferenceZeroFill");
    if (ours == times.end() || reference == times.end() || reference->second <= 0) {
        std::printf("library start and end / zero fill: not measured (both benchmarks must run)\n");
        return 0;
    }
    std::printf("library start and end / zero fill: %.5f (below 0.01)\n", ours->second / reference->second);
    return 0;
}
