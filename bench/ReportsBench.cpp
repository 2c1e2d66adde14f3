// Reports of a 10,000-task archive with two destinations (built by the tests' archive fixture),
// against reading its Task.plist into a packet, the work every reporter must do anyway. Each
// report (from reading the archive to the closed file) takes at most 2 times that; more points at
// quadratic frame look-ups, string growth or set handling.
// One task in 40 is a clip with four thumbnails, shown in the PDF, where drawing is slowest. The
// PDF report (about 2,000 pages) is measured against the TXT report of the same archive, the
// plainest human-readable report.

#include "foundation/QvPacket.h"
#include "jobcenter/archive/ArchivedTaskRecords.h"
#include "jobcenter/archive/JobArchive.h"
// The tests' archive builder (it needs nothing but the back end).
#include "jobcenter/support/ArchiveFixture.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr size_t kTasks = 10000;
constexpr size_t kTasksPerClip = 40;

std::string gArchiveFolder;

void ReadTaskPlist(benchmark::State& state)
{
    QvError code = 0;
    JobArchive archive(gArchiveFolder.c_str(), &code);
    for (auto _ : state) {
        QvPacketRec* tasks = archive.createTaskArchiveDataPacket(&code);
        if (tasks == nullptr)
            state.SkipWithError("Task.plist cannot be read");
        QvPacketDestroyPacket(tasks);
    }
}
BENCHMARK(ReadTaskPlist)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(1);

// What the reports read now: Task.plist as a stream, each frame packed as it is read.
void StreamTaskPlist(benchmark::State& state)
{
    QvError code = 0;
    JobArchive archive(gArchiveFolder.c_str(), &code);
    for (auto _ : state)
        if (!ArchivedTaskRecords::read(archive.taskDataPath(), &code))
            state.SkipWithError("Task.plist cannot be read");
}
BENCHMARK(StreamTaskPlist)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(1);

void Report(benchmark::State& state, QvReportFormat format)
{
    QvError code = 0;
    JobArchive archive(gArchiveFolder.c_str(), &code);
    for (auto _ : state)
        if (archive.generateReport(format, {}) != 0)
            state.SkipWithError("the report failed");
}

void ChecksumList(benchmark::State& state)
{
    Report(state, kQvReportFormatChecksumList);
}
BENCHMARK(ChecksumList)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(1);

void MHL(benchmark::State& state)
{
    Report(state, kQvReportFormatMHL);
}
BENCHMARK(MHL)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(1);

void TXT(benchmark::State& state)
{
    Report(state, kQvReportFormatTXT);
}
BENCHMARK(TXT)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(1);

void CSV(benchmark::State& state)
{
    Report(state, kQvReportFormatCSV);
}
BENCHMARK(CSV)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(1);

// About 2,000 pages a run.
void PDF(benchmark::State& state)
{
    Report(state, kQvReportFormatPDF);
}
BENCHMARK(PDF)->Unit(benchmark::kMillisecond)->Repetitions(3)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    // The PDF report lays out text through the application's fonts; no window is ever shown.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    char folderTemplate[] = "/tmp/mavrel-reports-bench-XXXXXX";
    if (mkdtemp(folderTemplate) == nullptr)
        return 1;
    const std::string root = folderTemplate;
    mavrel::test::FixtureJob job;
    job.templateRec.checksumType = 1;
    job.destinations = {"Shuttle A", "Shuttle B"};
    job.writeFiles = false;
    job.templateRec.thumbnailOption = 2;
    job.tasks = mavrel::test::FixturePlainTasks(kTasks, 1 << 20);
    for (size_t index = 0; index < kTasks; ++index) {
        mavrel::test::FixtureTask& task = job.tasks[index];
        task.relativePath = "DCIM/" + std::to_string(index / 500) + "/A001C" + std::to_string(index) + ".mov";
        if (index % kTasksPerClip == 0) {
            task.clip.metadata = mavrel::test::FixtureMetadata::Valid;
            task.clip.thumbnails.assign(4, mavrel::test::FixtureThumbnail::Jpeg);
        }
    }
    try {
        gArchiveFolder = mavrel::test::BuildArchive(job, root + "/Jobs", root).folder;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }

    if (!bench::InitializeBenchmarks(&argc, argv))
        return 1;
    bench::RatioReporter reporter(bench::RatioReporter::Keep::Fastest);
    bench::RunBenchmarks(reporter);
    for (const char* name : {"ChecksumList", "MHL", "TXT", "CSV"})
        reporter.printRatio((std::string(name) + " / reading Task.plist").c_str(), name, "ReadTaskPlist", 2,
                            "at most 2");
    reporter.printRatio("PDF / reading Task.plist", "PDF", "ReadTaskPlist", 2, "");
    reporter.printRatio("reading Task.plist as a stream / whole", "StreamTaskPlist", "ReadTaskPlist", 2, "at most 1");
    reporter.printRatio("PDF / TXT", "PDF", "TXT", 2, "");
    std::filesystem::remove_all(root);
    return 0;
}
