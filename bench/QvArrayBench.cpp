// Keeping a list of frame-file paths in order: QvArray::insertSorted of 86,400 paths that arrive
// in order (one hour of frames at 24 fps), against std::list::push_back of the same paths; and
// QvArray::sort of the paths in shuffled order, against std::list::sort. Both pairs are measured
// in the same run (best of five repetitions each); the ratios are printed at the end.

#include "foundation/QvArray.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <list>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t kFrames = 86400;

const std::vector<std::string>& FramePaths()
{
    // The vector is built once, on the first call, and never changed afterwards. So all four
    // benchmarks share the same strings, and the c_str() pointers taken by InOrder stay valid for
    // the whole run.
    static const std::vector<std::string> paths = [] {
        std::vector<std::string> made;
        made.reserve(kFrames);
        char name[128];
        for (size_t frame = 0; frame < kFrames; ++frame) {
            // %07zu pads the frame number to seven digits, so strcmp order matches numeric order.
            // For example, frame 9 ends in 0000009 and frame 10 in 0000010, which sorts after it;
            // without padding, "10" would sort before "9".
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
    // The fixed seed gives the same shuffled order in every run and in both sort benchmarks, so
    // the two sorts are timed on identical input.
    std::shuffle(pointers.begin(), pointers.end(), std::mt19937(42));
    return pointers;
}

// Three-way comparator for QvArray, comparing the path texts rather than the pointer addresses.
int ComparePaths(const char* first, const char* second)
{
    return std::strcmp(first, second);
}

// The same comparison as a less-than predicate, the form std::list::sort takes.
bool PathBefore(const char* first, const char* second)
{
    return std::strcmp(first, second) < 0;
}

void InsertSortedInOrder(benchmark::State& state)
{
    const std::vector<const char*> paths = InOrder();
    for (auto _ : state) {
        // A new, empty list is made in each iteration, and its construction and destruction are
        // inside the timed loop, as the std::list is in ReferencePushBack.
        QvArray<const char*> list(nullptr, ComparePaths);
        for (const char* path : paths)
            list.insertSorted(path);
        // Using the last element keeps the compiler from discarding the filled list.
        benchmark::DoNotOptimize(list.tail());
    }
    // Counts every path inserted over all iterations, so both benchmarks of a pair report paths
    // per second on the same scale.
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
            // add appends without ordering, so the list still holds the shuffled order when the
            // timed sort begins.
            for (const char* path : paths)
                list.add(path);
            state.ResumeTiming();
            list.sort(list.head(), list.tail(), list.count(), kQvArraySortingTypeAscending);
            // Timing is paused before the closing brace so the list's destruction is not timed. It
            // is resumed after the brace because each loop iteration must end with timing running.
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
            // The predicate is passed so std::list orders by path text, the same order
            // ComparePaths gives QvArray.
            list.sort(PathBefore);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(paths.size()));
}
BENCHMARK(ReferenceListSort)->Unit(benchmark::kMillisecond)->Repetitions(5);

} // namespace

int main(int argc, char** argv)
{
    if (!bench::InitializeBenchmarks(&argc, argv))
        return 1;
    bench::RatioReporter reporter(bench::RatioReporter::Keep::Fastest);
    bench::RunBenchmarks(reporter);
    reporter.printRatio("insertSorted in order / std::list push_back", "InsertSortedInOrder", "ReferencePushBack", 2,
                        "at most 2");
    reporter.printRatio("sort of shuffled input / std::list::sort", "SortShuffled", "ReferenceListSort", 2,
                        "at most 3");
    return 0;
}
