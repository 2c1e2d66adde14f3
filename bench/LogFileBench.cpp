// What logging costs a copy thread, and how fast the lines reach the disk.
// - Caller cost: four threads making 100,000 WriteString calls each, mean time per call, against
//   snprintf of the same message into a 1 KiB stack buffer by four threads.
// - Drain: the time until those 400,000 lines are in the file (on tmpfs), against writing the same
//   formatted lines with one write(2) each to an appending file.
// - QvLog: one call through the headless services object's logger (it waits for the line).
// Best of three rounds each, all in the same run; the ratios are printed at the end.

#include "foundation/CFUtilities.h"
#include "foundation/HeadlessShellServices.h"
#include "foundation/LogFile.h"
#include "foundation/Logger.h"

#include "BenchSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using bench::Clock;
using bench::SecondsSince;

constexpr int kThreads = 4;
constexpr int kCallsPerThread = 100000;
constexpr int kRounds = 3;
constexpr const char* kClip = "/media/CARD/CLIPS/A001C003_230412_R1ZA.mxf";

// Runs `body(thread)` on four threads at once; the mean of their times per call, in seconds.
template <typename Body>
double MeanPerCall(Body body)
{
    std::vector<double> times(kThreads);
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread)
        threads.emplace_back([&, thread] {
            const Clock::time_point start = Clock::now();
            body(thread);
            times[size_t(thread)] = SecondsSince(start);
        });
    for (std::thread& thread : threads)
        thread.join();
    double total = 0;
    for (double time : times)
        total += time;
    return total / (kThreads * double(kCallsPerThread));
}

struct WriterRound
{
    double perCall;
    double drain;
};

WriterRound MeasureWriter(const std::string& folder)
{
    const std::string path = folder + "/bench.log";
    unlink(path.c_str());
    LogFile log;
    log.Init(path.c_str());
    log.SetDisplayProcessName(true);
    const Clock::time_point start = Clock::now();
    const double perCall = MeanPerCall([&](int thread) {
        for (int call = 0; call < kCallsPerThread; ++call)
            log.WriteString("thread %d copied chunk %d of %s", thread, call, kClip);
    });
    LogFile::Flush();
    return {perCall, SecondsSince(start)};
}

double MeasureSnprintf()
{
    return MeanPerCall([&](int thread) {
        for (int call = 0; call < kCallsPerThread; ++call) {
            char buffer[1024];
            snprintf(buffer, sizeof buffer, "thread %d copied chunk %d of %s", thread, call, kClip);
            asm volatile("" : : "r"(buffer) : "memory");
        }
    });
}

// The same lines, formatted as the writer does, one write(2) each.
double MeasureDirectWrites(const std::string& folder)
{
    const std::string path = folder + "/direct.log";
    unlink(path.c_str());
    const int descriptor = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0664);
    const Clock::time_point start = Clock::now();
    for (int thread = 0; thread < kThreads; ++thread)
        for (int call = 0; call < kCallsPerThread; ++call) {
            char line[1024];
            ConvertTimeStampToString(line, sizeof line, 1);
            size_t length = strlen(line);
            length += size_t(snprintf(line + length, sizeof line - length,
                                      " - bench: thread %d copied chunk %d of %s\n", thread, call, kClip));
            if (write(descriptor, line, length) < 0)
                break;
        }
    const double elapsed = SecondsSince(start);
    close(descriptor);
    return elapsed;
}

double MeasureQvLog(int calls)
{
    const Clock::time_point start = Clock::now();
    for (int call = 0; call < calls; ++call)
        QvLog("copied chunk %d of %s", call, kClip);
    return SecondsSince(start) / calls;
}

} // namespace

int main()
{
    char pattern[] = "/dev/shm/mavrel-log-bench-XXXXXX";
    const char* folder = mkdtemp(pattern);
    if (folder == nullptr) {
        char fallback[] = "/tmp/mavrel-log-bench-XXXXXX";
        folder = mkdtemp(fallback);
        if (folder == nullptr)
            return 1;
        std::printf("no /dev/shm: measuring in %s\n", folder);
    }
    const std::string base = folder;
    setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
    LogFile::SetLockFilePathname((base + "/bench.logging.lock").c_str());

    double writerCall = 1e9, writerDrain = 1e9, snprintfCall = 1e9, directDrain = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        const WriterRound writer = MeasureWriter(base);
        writerCall = std::min(writerCall, writer.perCall);
        writerDrain = std::min(writerDrain, writer.drain);
        snprintfCall = std::min(snprintfCall, MeasureSnprintf());
        directDrain = std::min(directDrain, MeasureDirectWrites(base));
    }

    auto headless = std::make_shared<QvHeadlessShellServices>();
    double qvLogCall = 0;
    if (headless->openLogger() == kQvNoError) {
        QvShellServicesInstall(headless);
        qvLogCall = 1e9;
        for (int round = 0; round < kRounds; ++round)
            qvLogCall = std::min(qvLogCall, MeasureQvLog(2000));
        QvShellServicesInstall(nullptr);
    }

    std::printf("WriteString per call: %.1f ns; snprintf per call: %.1f ns\n", writerCall * 1e9, snprintfCall * 1e9);
    std::printf("drain of %d lines: %.3f s; direct write(2) per line: %.3f s\n", kThreads * kCallsPerThread,
                writerDrain, directDrain);
    std::printf("WriteString / snprintf: %.2f (at most 3)\n", writerCall / snprintfCall);
    std::printf("drain / direct writes: %.2f (at most 3)\n", writerDrain / directDrain);
    if (qvLogCall > 0)
        std::printf("QvLog per call (waits for its line): %.1f us\n", qvLogCall * 1e6);
    else
        std::printf("QvLog: not measured (no logger)\n");

    std::string command = "rm -rf '" + base + "'";
    return system(command.c_str()) == 0 ? 0 : 1;
}
