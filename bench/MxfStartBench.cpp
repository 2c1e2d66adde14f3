// Start and end of camera support with the program's static memory plan (arrimxf_init, one clip
// object allocated and released, arrimxf_exit) against zero-filling the same 610,476,027 bytes by
// hand (calloc + memset), measured in the same run. The start must take less than 1/100 of it.

#include "mxf/ArriMxfLibrary.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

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

} // namespace

int main(int argc, char** argv)
{
    if (!bench::InitializeBenchmarks(&argc, argv))
        return 1;
    bench::RatioReporter reporter(bench::RatioReporter::Keep::Fastest);
    bench::RunBenchmarks(reporter);
    reporter.printRatio("library start and end / zero fill", "LibraryStartAndEnd", "ReferenceZeroFill", 5,
                        "below 0.01");
    return 0;
}
