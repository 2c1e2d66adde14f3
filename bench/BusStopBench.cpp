// Cycles per second of a four-party QvBusStop (an empty block per cycle), against std::barrier
// with four threads, measured in the same run (best of five repetitions each). Prints the bus
// stop's rate as a share of the barrier's.

#include "foundation/QvBusStop.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <barrier>
#include <thread>
#include <vector>

namespace {

constexpr int kParties = 4;
constexpr int kCycles = 20000;

// Runs `party` on kParties threads and waits for all of them.
template <typename Party>
void RunParties(Party party)
{
    std::vector<std::thread> threads;
    for (int index = 0; index < kParties; ++index)
        threads.emplace_back(party);
    for (std::thread& thread : threads)
        thread.join();
}

void BusStopCycles(benchmark::State& state)
{
    for (auto _ : state) {
        QvError error = kQvNoError;
        QvBusStop stop(kParties, &error);
        if (error != kQvNoError) {
            state.SkipWithError("bus stop cannot be made");
            return;
        }
        int blocks = 0;
        RunParties([&] {
            for (int cycle = 0; cycle < kCycles; ++cycle)
                stop.wait([&blocks] { ++blocks; });
        });
        benchmark::DoNotOptimize(blocks);
    }
    state.SetItemsProcessed(state.iterations() * kCycles);
}
BENCHMARK(BusStopCycles)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();

void ReferenceBarrierCycles(benchmark::State& state)
{
    for (auto _ : state) {
        int blocks = 0;
        auto completion = [&blocks]() noexcept { ++blocks; };
        std::barrier barrier(kParties, completion);
        RunParties([&] {
            for (int cycle = 0; cycle < kCycles; ++cycle)
                barrier.arrive_and_wait();
        });
        benchmark::DoNotOptimize(blocks);
    }
    state.SetItemsProcessed(state.iterations() * kCycles);
}
BENCHMARK(ReferenceBarrierCycles)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (!bench::InitializeBenchmarks(&argc, argv))
        return 1;
    bench::RatioReporter reporter(bench::RatioReporter::Keep::Fastest);
    bench::RunBenchmarks(reporter);
    // Same number of cycles per iteration, so the rate ratio is the inverse time ratio.
    reporter.printRatio("bus stop rate / std::barrier rate", "ReferenceBarrierCycles", "BusStopCycles", 2,
                        "at least 0.5");
    return 0;
}
