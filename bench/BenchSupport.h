// Pieces the benchmark programs share: wall-clock timing of hand-made rounds, and a console
// reporter that keeps a time per benchmark so main can print "ours / reference" afterwards.

#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU time of the calling thread: what a page costs the main thread, whatever else runs.
inline double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Gives the program started in this process its own data and configuration folders under `work`,
// offscreen.
inline void UsePrivateProgramFolders(const std::string& work)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::filesystem::create_directories(work + "/data");
    setenv("XDG_DATA_HOME", (work + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (work + "/data").c_str(), 1);
}

// Shows the usual console output and keeps each benchmark's real time per iteration.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    enum class Keep
    {
        Fastest, // best repetition: the one least disturbed by other work on the machine
        Latest,  // the run reported last
    };

    explicit RatioReporter(Keep keep) : fKeep(keep) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            const double time = run.GetAdjustedRealTime();
            const auto known = fTimes.find(run.run_name.function_name);
            if (fKeep == Keep::Latest || known == fTimes.end() || time < known->second)
                fTimes[run.run_name.function_name] = time;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Prints "<what>: <numerator time / denominator time> (<note>)"; the note is left out when
    // empty. Says "not measured" when either benchmark did not run or the divisor is not positive.
    void printRatio(const char* what, const std::string& numerator, const std::string& denominator, int decimals,
                    const char* note) const
    {
        const auto top = fTimes.find(numerator);
        const auto bottom = fTimes.find(denominator);
        if (top == fTimes.end() || bottom == fTimes.end() || bottom->second <= 0) {
            std::printf("%s: not measured (both benchmarks must run)\n", what);
            return;
        }
        const double ratio = top->second / bottom->second;
        if (note[0] == '\0')
            std::printf("%s: %.*f\n", what, decimals, ratio);
        else
            std::printf("%s: %.*f (%s)\n", what, decimals, ratio, note);
    }

private:
    Keep fKeep;
    std::map<std::string, double> fTimes;
};

// The usual benchmark main up to the run: false when the command line has unknown arguments.
inline bool InitializeBenchmarks(int* argc, char** argv)
{
    benchmark::Initialize(argc, argv);
    return !benchmark::ReportUnrecognizedArguments(*argc, argv);
}

// Runs the selected benchmarks through `reporter` and releases the library.
inline void RunBenchmarks(RatioReporter& reporter)
{
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}

} // namespace bench
