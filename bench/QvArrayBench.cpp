// Keeping a list of frame-file paths in order: QvArray::insertSorted of 86,400 paths that arrive
// in order (one hour of frames at 24 fps), against std::list::push_back of the same paths; and
// QvArray::sort of the paths in shuffled order, against std::list::sort. Both pairs are measured
// in the same run (best of five repetitions each); the ratios are printed at the end.

#include "foundation/QvArray.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <list>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t kFrames = 86400;

const std::vector<std::string>& FramePaths()
{
    static const std::vector<std::string> paths = [] {
        std::vector<std::string> made;
        made.reserve(kFrames);
        char name[128];
        for (size_t frame = 0; frame < kFrames; ++frame) {
            std::snprintf(name, sizeof name, "/media/CARD/CLIPS/A001C003_230412_R1ZA/A001C003_230412_R1ZA.%07zu.ari",
                          frame);
            made.emplace_back(name);
        }
        return made;
    }();
    return paths;
}

std::vector<const char*> InOrder()
{
    std::vector<const char*> pointers;
    for (const std::string& path : FramePaths())
        pointers.push_back(path.c_str());
    return pointers;
}

std::vector<const char*> Shuffled()
{
    std::vector<const char*> pointers = InOrder();
    std::shuffle(pointers.begin(), pointers.end(), std::mt19937(42));
    return pointers;
}

int ComparePaths(const char* first, const char* second)
{
    return std::strcmp(first, second);
}

bool PathBefore(const char* first, const char* second)
{
    return std::strcmp(first, second) < 0;
}

void InsertSortedInOrder(benchmark::State& state)
{
    const std::vector<const char*> paths = InOrder();
    for (auto _ : state) {
        QvArray<const char*> list(nullptr, ComparePaths);
        for (const char* path : paths)
            list.insertSorted(path);
        benchmark::DoNotOptimize(list.tail());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(paths.size()));
}
BENCHMARK(InsertSortedInOrder)->Unit(benchmark::kMillisecond)->Repetitions(5);

void ReferencePushBack(benchmark::State& state)
{
    const std::vector<const char*> paths = InOrder();
    for (auto _ : state) {
        std::list<const char*> list;
        for (const char* path : paths)
            list.push_back(path);
        benchmark::DoNotOptimize(list.back());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(paths.size()));
}
BENCHMARK(ReferencePushBack)->Unit(benchmark::kMillisecond)->Repetitions(5);

// Only the sort is timed; building and destroying the lists is not.
void SortShuffled(benchmark::State& state)
{
    const std::vector<const char*> paths = Shuffled();
    for (auto _ : state) {
        state.PauseTiming();
        {
            QvArray<const char*> list(nullptr, ComparePaths);
            for (const char* path : paths)
                list.add(path);
            state.ResumeTiming();
            list.sort(list.head(), list.tail(), list.count(), kQvArraySortingTypeAscending);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(paths.size()));
}
BENCHMARK(SortShuffled)->Unit(benchmark::kMillisecond)->Repetitions(5);

void ReferenceListSort(benchmark::State& state)
{
    const std::vector<const char*> paths = Shuffled();
    for (auto _ : state) {
        state.PauseTiming();
        {
            std::list<const char*> list(paths.begin(), paths.end());
            state.ResumeTiming();
            list.sort(PathBefore);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(paths.size()));
}
BENCHMARK(ReferenceListSort)->Unit(benchmark::kMillisecond)->Repetitions(5);

// Shows the usual console output and keeps each benchmark's best time per iteration for the ratios.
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

    void printRatio(const char* what, const std::string& measured, const std::string& reference, double limit) const
    {
        const auto ours = fTimes.find(measured);
        const auto theirs = fTimes.find(reference);
        if (ours == fTimes.end() || theirs == fTimes.end() || theirs->second <= 0) {
            std::printf("%s: not measured (both benchmarks must run)\n", what);
            return;
        }
        std::printf("%s: %.2f (at most %.0f)\n", what, ours->second / theirs->second, limit);
    }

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

    reporter.printRatio("insertSorted in order / std::list push_back", "InsertSortedInOrder", "ReferencePushBack", 2);
    reporter.printRatio("sort of shuffled input / std::list::sort", "SortShuffled", "ReferenceListSort", 3);
    return 0;
}
