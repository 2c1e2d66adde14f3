// Cycles per second of a four-party QvBusStop (an empty block per cycle), against std::barrier
// with four threads, measured in the same run (best of five repetitions each). Prints the bus
// stop's rate as a share of the barrier's.

#include "foundation/QvBusStop.h"

#include <benchmark/benchmark.h>

#include <barrier>
#include <cstdio>
#include <map>
#include <string>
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

// Shows the usual console output and keeps each benchmark's best time per iteration for the ratio.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            // The fastest repetition: the one least disturbed by other work on the machine.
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
    const auto ours = times.find("BusStopCycles");
    const auto reference = times.find("ReferenceBarrierCycles");
    if (ours == times.end() || reference == times.end() || ours->second <= 0) {
        std::printf("bus stop rate / std::barrier rate: not measured (both benchmarks must run)\n");
        return 0;
    }
    // Same number of cycles per iteration, so the rate ratio is the inverse time ratio.
    std::printf("bus stop rate / std::barrier rate: %.2f (at least 0.5)\n", reference->second / ours->second);
    return 0;
}
