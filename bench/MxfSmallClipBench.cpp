// A clip of 3,000 small frames (variable-size pictures of 1.5 to 3 KB and one sound stream, the
// index of each ten-second segment in the partition after it), on tmpfs, as the program opens it:
// mode 7 through a read call-back that counts the reads and the bytes.
//  - open and locate every frame (package offset and length) against `ffprobe -show_packets` of
//    the same file, and the bytes read against the index table segments' bytes;
//  - recovery of the same clip cut in its last tenth against `ffprobe -show_packets` of the cut
//    file, and the bytes read against the index segments left in it plus the key of every
//    package no index covers.
// Times are ratios measured in the same run; nothing is asserted.

#include "mxf/ArriMxfReader.h"
#include "mxf/ArriMxfRecovery.h"

#include "BenchSupport.h"
#include "MxfBenchFiles.h"

// The test composer writes the clip; it is compiled into this program as it stands.
#include "mxf/support/MxfComposer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr uint32_t kFrames = 3000;
constexpr uint32_t kSegmentDuration = 250; // ten seconds at 25 frames per second
constexpr uint32_t kCutFrame = kFrames * 19 / 20;
constexpr uint32_t kMode7 =
    ARRIMXF_MODE_RECOVERY_ALLOWED | ARRIMXF_MODE_CHECK_UMID | ARRIMXF_MODE_KEEP_WITHOUT_METADATA;

using bench::MxfClipFile;

struct Clips
{
    mxfcompose::Clip clip;
    MxfClipFile whole;
    MxfClipFile cut;
    uint64_t indexBytes = 0;    // every index table segment of the whole clip
    uint64_t cutMustRead = 0;   // index segments in the cut file and the keys of the packages behind them
    uint64_t wholePackages = 0; // in the cut file
};

Clips& TheClips()
{
    static Clips clips = [] {
        Clips made;
        mxfcompose::ClipLayout clipShape;
        clipShape.layout = 3;
        clipShape.constantSize = false;
        clipShape.frames = kFrames;
        clipShape.segmentDuration = kSegmentDuration;
        clipShape.soundStreams = 1;
        clipShape.quantizationBits = 16;
        clipShape.pictureSizeOf = [](uint32_t frame) { return 1500 + frame * 37 % 1500; };
        made.clip = mxfcompose::Compose(clipShape);
        const mxfcompose::FrameTruth& cutFrame = made.clip.frames[kCutFrame];
        const uint64_t cut = cutFrame.pictureOffset + cutFrame.pictureSize / 2;
        made.whole.place(made.clip.bytes, made.clip.bytes.size(), "mavrel-small-clip.mxf");
        made.cut.place(made.clip.bytes, cut, "mavrel-small-clip-cut.mxf");
        uint64_t indexedInCut = 0;
        for (const mxfcompose::PartitionTruth& partition : made.clip.partitions) {
            made.indexBytes += partition.indexByteCount;
            if (partition.offset + partition.packSize + partition.headerByteCount + partition.indexByteCount <= cut &&
                partition.indexByteCount != 0) {
                made.cutMustRead += partition.indexByteCount;
                indexedInCut += kSegmentDuration;
            }
        }
        made.wholePackages = kCutFrame;
        made.cutMustRead += (made.wholePackages - std::min<uint64_t>(indexedInCut, made.wholePackages)) * 16;
        made.clip.bytes.clear();
        made.clip.bytes.shrink_to_fit();
        return made;
    }();
    return clips;
}

arrimxf_file_t* Open(MxfClipFile& file, int& status)
{
    return bench::MxfOpen(file, kMode7, status);
}

// Open in mode 7 and the offset and length of every package: false when the clip does not open
// whole or a package is not where the composer put it.
bool OpenAndLocateOnce(Clips& clips)
{
    int status = 0;
    arrimxf_file_t* file = Open(clips.whole, status);
    bool good = file != nullptr && status == 0;
    for (uint32_t f = 0; good && f < kFrames; ++f) {
        uint64_t offset = 0;
        uint64_t length = 0;
        good = arrimxf_get_cp_offset(file, f, &offset) == 0 && arrimxf_get_cp_length(file, f, &length) == 0 &&
               offset == clips.clip.frames[f].packageOffset && length == clips.clip.frames[f].packageLength;
    }
    arrimxf_close(file);
    return good;
}

// Open in mode 7 and the picture and sound span of every frame (each read checks the package's
// continuity count and UMID): false when a span is not the composer's.
bool SpansOnce(Clips& clips)
{
    int status = 0;
    arrimxf_file_t* file = Open(clips.whole, status);
    bool good = file != nullptr && status == 0;
    for (uint32_t f = 0; good && f < kFrames; ++f) {
        const mxfcompose::FrameTruth& truth = clips.clip.frames[f];
        uint64_t offset = 0;
        uint64_t size = 0;
        good = arrimxf_get_video_frame_span(file, f, &offset, &size) == 0 && offset == truth.pictureOffset &&
               size == truth.pictureSize && arrimxf_get_audio_frame_span(file, f, 0, &offset, &size) == 0 &&
               offset == truth.soundOffsets[0] && size == truth.soundSize;
    }
    arrimxf_close(file);
    return good;
}

// Open in mode 7 and recovery: false unless it finds exactly the whole packages.
bool RecoverOnce(Clips& clips)
{
    int status = 0;
    arrimxf_file_t* file = Open(clips.cut, status);
    arrimxf_recovery_result_t result{};
    const bool good = file != nullptr && status == 1 && arrimxf_attempt_recovery(file, &result) == 0 &&
                      result.frame_count == clips.wholePackages;
    arrimxf_close(file);
    return good;
}

void OpenAndLocateEveryFrame(benchmark::State& state)
{
    Clips& clips = TheClips();
    bench::MxfLibrary library;
    for (auto _ : state) {
        if (!OpenAndLocateOnce(clips)) {
            state.SkipWithError("the clip did not open whole, or a frame is misplaced");
            break;
        }
    }
}
BENCHMARK(OpenAndLocateEveryFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();

void RecoverCutClip(benchmark::State& state)
{
    Clips& clips = TheClips();
    bench::MxfLibrary library;
    for (auto _ : state) {
        if (!RecoverOnce(clips)) {
            state.SkipWithError("recovery did not find the whole packages");
            break;
        }
    }
}
BENCHMARK(RecoverCutClip)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();

void Ffprobe(benchmark::State& state, const MxfClipFile& file)
{
    const std::string command = "ffprobe -v error -show_packets '" + file.path + "' > /dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffprobe failed");
            break;
        }
    }
}
void FfprobeWholeClip(benchmark::State& state)
{
    Ffprobe(state, TheClips().whole);
}
BENCHMARK(FfprobeWholeClip)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(3)->UseRealTime();
void FfprobeCutClip(benchmark::State& state)
{
    Ffprobe(state, TheClips().cut);
}
BENCHMARK(FfprobeCutClip)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(3)->UseRealTime();

// One pass of `run`, with the reads and bytes it made of `file`.
void PrintCounts(const char* what, MxfClipFile& file, bool (*run)(Clips&), uint64_t mustRead, const char* mustWhat)
{
    bench::MxfLibrary library;
    file.reads = 0;
    file.bytes = 0;
    const bool good = run(TheClips());
    std::printf("%s: %s, %llu reads, %llu bytes read; %s %llu bytes: %.2f of it\n", what, good ? "correct" : "WRONG",
                static_cast<unsigned long long>(file.reads), static_cast<unsigned long long>(file.bytes), mustWhat,
                static_cast<unsigned long long>(mustRead),
                mustRead != 0 ? static_cast<double>(file.bytes) / static_cast<double>(mustRead) : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    if (!bench::InitializeBenchmarks(&argc, argv))
        return 1;
    bench::RatioReporter reporter(bench::RatioReporter::Keep::Fastest);
    bench::RunBenchmarks(reporter);
    Clips& clips = TheClips();
    std::printf("clip: %u frames, %llu bytes; cut at %llu bytes, %llu whole packages\n", kFrames,
                static_cast<unsigned long long>(clips.whole.size), static_cast<unsigned long long>(clips.cut.size),
                static_cast<unsigned long long>(clips.wholePackages));
    PrintCounts("open and locate every frame", clips.whole, &OpenAndLocateOnce, clips.indexBytes,
                "index table segments");
    PrintCounts("picture and sound span of every frame", clips.whole, &SpansOnce, clips.indexBytes,
                "index table segments");
    PrintCounts("recovery of the cut clip", clips.cut, &RecoverOnce, clips.cutMustRead,
                "index segments left and keys of the packages behind them");
    reporter.printRatio("open and locate every frame / ffprobe -show_packets", "OpenAndLocateEveryFrame",
                        "FfprobeWholeClip", 3, "");
    reporter.printRatio("recovery of the cut clip / ffprobe -show_packets of it", "RecoverCutClip", "FfprobeCutClip", 3,
                        "");
    clips.whole.remove();
    clips.cut.remove();
    return 0;
}
