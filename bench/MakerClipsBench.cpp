// The costs the maker clip formats add, each against a reference measured in the same run:
// - the Canon index of a synthetic CRM with 100,000 samples per track, against reading its movie
//   box into memory (at most 3 wanted);
// - task making of 10,000 small plain files with the clip formats installed (every file meets the
//   Sony test: one open and a 16-byte read), against without (at most 1.5 wanted);
// - task making of 2,000 empty ".R3D" files (every RED task looks for the decoder again), against
//   the same files named ".bin" (at most 2 wanted);
// - Sony metadata of 200 small MXF clips, against ffprobe asked for the same fields once per clip
//   (at most 1.0 wanted).

#include "clips/JobTaskFileVideo.h"
#include "clips/canon/CNUtils.h"
#include "clips/red/RedDecoderSupport.h"
#include "clips/sony/JobTaskFileVideoSony.h"
#include "clips/support/CrmBoxWriter.h"
#include "jobcenter/engine/CameraClipHook.h"
#include "jobcenter/engine/JobTaskFile.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The folder that MakeFiles creates; Path builds every benchmark path under it, and main removes
// it once the runs are over or the files could not be made.
std::string gRoot;
// Where the movie box sits in the written CRM, found by the box walk in MakeFiles;
// ReferenceReadMoov preads exactly these bytes, and a size left at zero makes MakeFiles fail.
uint64_t gMoovOffset = 0;
uint32_t gMoovSize = 0;
constexpr int kPlainFiles = 10000;
constexpr int kRedFiles = 2000;
constexpr int kSonyClips = 200;

std::string Path(const std::string& name)
{
    return gRoot + "/" + name;
}

bool MakeFiles()
{
    // mkdtemp replaces the six X's in place with a unique name, so after the call the array holds
    // the new folder's path.
    char pattern[] = "/tmp/mavrel-maker-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        return false;
    gRoot = pattern;
    crm::Movie movie;
    // 100,000 samples in each track, which is the frame count CanonIndex checks after loading.
    movie.video.sampleSizes.assign(100000, 16);
    movie.meta.sampleSizes.assign(100000, 8);
    movie.video.runs = {{1, 4}};
    movie.meta.runs = {{1, 4}};
    const crm::Written written = crm::Write(movie);
    crm::Save(Path("A001.CRM"), written.file);
    // The movie box is last.
    for (uint64_t at = 0; at + 8 <= written.file.size();) {
        const uint32_t size = uint32_t(written.file[at]) << 24 | uint32_t(written.file[at + 1]) << 16 |
                              uint32_t(written.file[at + 2]) << 8 | written.file[at + 3];
        if (std::string(written.file.begin() + long(at + 4), written.file.begin() + long(at + 8)) == "moov") {
            gMoovOffset = at;
            gMoovSize = size;
        }
        // A size below 8 would leave the walk in place (size 0) or land it inside the box's own
        // header, so the file is rejected instead of looping.
        if (size < 8)
            return false;
        at += size;
    }
    fs::create_directories(Path("plain"));
    fs::create_directories(Path("red"));
    fs::create_directories(Path("bin"));
    fs::create_directories(Path("sony"));
    for (int i = 0; i < kPlainFiles; ++i)
        std::ofstream(Path("plain/file" + std::to_string(i) + ".dat")) << "small plain file " << i;
    for (int i = 0; i < kRedFiles; ++i) {
        // Each temporary stream creates an empty file and closes it at the end of the statement.
        // The .R3D and .bin sets use the same names, so the two runs differ only in the extension.
        std::ofstream(Path("red/A" + std::to_string(i) + ".R3D"));
        std::ofstream(Path("bin/A" + std::to_string(i) + ".bin"));
    }
    const std::string clip = Path("sony/C0.MXF");
    // ffmpeg writes one short MXF clip of five frames with a timecode. The path is single-quoted
    // for the shell, and a missing or failing ffmpeg makes MakeFiles return false, so main reports
    // the benchmark as not measured.
    const std::string command = "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=64x64:rate=25 -frames:v 5 "
                                "-c:v mpeg2video -timecode 01:00:00:00 '" +
                                clip + "'";
    if (std::system(command.c_str()) != 0)
        return false;
    // The other clips are copies of C0, which gives C0 to C199.
    for (int i = 1; i < kSonyClips; ++i)
        fs::copy_file(clip, Path("sony/C" + std::to_string(i) + ".MXF"));
    return gMoovSize != 0;
}

void CanonIndex(benchmark::State& state)
{
    for (auto _ : state) {
        CNUtilsMovie* movie = nullptr;
        // The iteration is marked failed when loading returns non-zero or the index does not count
        // all 100,000 samples.
        if (CNUtilsLoad(&movie, Path("A001.CRM").c_str()) != 0 || CNUtilsGetFrameCount(movie) != 100000)
            state.SkipWithError("the movie was not indexed");
        CNUtilsClose(movie);
    }
}
BENCHMARK(CanonIndex)->Unit(benchmark::kMillisecond);

void ReferenceReadMoov(benchmark::State& state)
{
    for (auto _ : state) {
        // One open and one pread of the movie box: the bytes any indexing has to read, with
        // nothing parsed.
        const int descriptor = ::open(Path("A001.CRM").c_str(), O_RDONLY | O_CLOEXEC);
        std::vector<uint8_t> moov(gMoovSize);
        if (::pread(descriptor, moov.data(), moov.size(), off_t(gMoovOffset)) != ssize_t(moov.size()))
            state.SkipWithError("the movie box was not read");
        ::close(descriptor);
        benchmark::DoNotOptimize(moov.data());
    }
}
BENCHMARK(ReferenceReadMoov)->Unit(benchmark::kMillisecond);

void MakeTasks(benchmark::State& state, const std::string& folder, const std::string& prefix,
               const std::string& extension, int count, bool formats)
{
    // Installed in the without-formats case, so task making runs with an empty hook.
    QvCameraClipHook empty;
    for (auto _ : state) {
        // Installing the formats and starting or closing camera support happen outside the timed
        // region, so each iteration times only making and deleting the tasks.
        state.PauseTiming();
        if (formats)
            QvInstallCameraClipFormats();
        else
            QvInstallCameraClipHook(empty);
        QvCameraClipInitCameraSupport();
        state.ResumeTiming();
        for (int i = 0; i < count; ++i) {
            QvError error = 0;
            // The unique_ptr deletes each task at the end of its loop pass, so the time includes
            // destroying it.
            std::unique_ptr<JobTaskFile> task(JobTaskFile::createJobTaskFile(
                Path(folder + "/" + prefix + std::to_string(i) + extension), nullptr, &error));
            if (!task)
                state.SkipWithError("a task was not made");
        }
        state.PauseTiming();
        QvCameraClipCloseCameraSupport();
        state.ResumeTiming();
    }
}

void PlainFilesWithFormats(benchmark::State& state)
{
    MakeTasks(state, "plain", "file", ".dat", kPlainFiles, true);
}
BENCHMARK(PlainFilesWithFormats)->Unit(benchmark::kMillisecond);

void PlainFilesWithoutFormats(benchmark::State& state)
{
    MakeTasks(state, "plain", "file", ".dat", kPlainFiles, false);
}
BENCHMARK(PlainFilesWithoutFormats)->Unit(benchmark::kMillisecond);

void EmptyRedFiles(benchmark::State& state)
{
    MakeTasks(state, "red", "A", ".R3D", kRedFiles, true);
}
BENCHMARK(EmptyRedFiles)->Unit(benchmark::kMillisecond);

void SameFilesAsBin(benchmark::State& state)
{
    MakeTasks(state, "bin", "A", ".bin", kRedFiles, false);
}
BENCHMARK(SameFilesAsBin)->Unit(benchmark::kMillisecond);

void SonyMetadata(benchmark::State& state)
{
    for (auto _ : state) {
        for (int i = 0; i < kSonyClips; ++i) {
            QvError error = 0;
            const std::string path = Path("sony/C" + std::to_string(i) + ".MXF");
            std::unique_ptr<JobTaskFile> made(
                JobTaskFileVideoSony::createJobTaskFileVideoSony(path.c_str(), nullptr, &error));
            // The factory returns a JobTaskFile; a failed cast to JobTaskFileVideo is treated the
            // same as a failed load.
            auto* clip = dynamic_cast<JobTaskFileVideo*>(made.get());
            if (clip == nullptr || clip->loadVideo() != 0) {
                state.SkipWithError("a clip was not read");
                break;
            }
            uint32_t width = 0, height = 0;
            clip->dimensions(&width, &height);
            benchmark::DoNotOptimize(clip->frameRate(&error) + clip->duration(&error) + float(width + height));
            // The strings returned by timecode and camera are released with std::free here.
            std::free(clip->timecode(0, &error));
            std::free(clip->camera(&error));
            clip->unloadVideo();
        }
    }
}
// One iteration, a single pass over the 200 clips, matching the single pass of the ffprobe
// reference.
BENCHMARK(SonyMetadata)->Unit(benchmark::kMillisecond)->Iterations(1);

void ReferenceFfprobe(benchmark::State& state)
{
    for (auto _ : state) {
        for (int i = 0; i < kSonyClips; ++i) {
            // The same fields are requested for each clip, and the output goes to /dev/null, so
            // the time covers starting ffprobe and reading the file.
            const std::string command = "ffprobe -v error -select_streams v:0 -show_entries "
                                        "stream=width,height,time_base,duration_ts:format_tags=timecode,product_uid "
                                        "-of default=nw=1 '" +
                                        Path("sony/C" + std::to_string(i) + ".MXF") + "' > /dev/null";
            if (std::system(command.c_str()) != 0) {
                state.SkipWithError("ffprobe failed");
                break;
            }
        }
    }
}
BENCHMARK(ReferenceFfprobe)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    // A false return from the benchmark setup ends the program with status 1 before any files are
    // made.
    if (!bench::InitializeBenchmarks(&argc, argv))
        return 1;
    if (!MakeFiles()) {
        std::printf("maker clips: not measured (the files cannot be made)\n");
        fs::remove_all(gRoot);
        return 1;
    }
    bench::RatioReporter reporter(bench::RatioReporter::Keep::Latest);
    bench::RunBenchmarks(reporter);
    // The folder is removed before the ratios are printed, since the printing uses only the times
    // recorded by the reporter.
    fs::remove_all(gRoot);
    reporter.printRatio("Canon index / movie box read", "CanonIndex", "ReferenceReadMoov", 2, "at most 3 wanted");
    reporter.printRatio("plain files with / without clip formats", "PlainFilesWithFormats", "PlainFilesWithoutFormats",
                        2, "at most 1.5 wanted");
    reporter.printRatio("empty R3D / same as .bin", "EmptyRedFiles", "SameFilesAsBin", 2, "at most 2 wanted");
    reporter.printRatio("Sony metadata / ffprobe", "SonyMetadata", "ReferenceFfprobe", 3, "at most 1.0 wanted");
    return 0;
}
