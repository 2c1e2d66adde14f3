// Pieces the benchmark programs share: wall-clock timing of hand-made rounds, and a console
// reporter that keeps a time per benchmark so main can print "ours / reference" afterwards.

#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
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
