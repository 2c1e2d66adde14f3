// Opening a long clip and locating its frames, on tmpfs: a composer clip of 90,000 variable-size
// frames in layout 4 (the whole index in the footer). Each reader figure is set against a pread
// loop over the same bytes, in the same run:
//  - arrimxf_open plus arrimxf_get_cp_offset of every frame against reading the same index table
//    segments with pread and walking their entries: at most 2;
//  - arrimxf_get_video_frame_span of every frame in mode 7 against preading the same package
//    heads: at most 2.

#include "mxf/ArriMxfReader.h"

#include "BenchSupport.h"
#include "MxfBenchFiles.h"

// The test composer writes the clip; it is compiled into this program as it stands.
#include "mxf/support/MxfComposer.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kFrames = 90000;
constexpr uint32_t kSegmentDuration = 250; // ten seconds at 25 frames per second
constexpr uint32_t kMode7 =
    ARRIMXF_MODE_RECOVERY_ALLOWED | ARRIMXF_MODE_CHECK_UMID | ARRIMXF_MODE_KEEP_WITHOUT_METADATA;

struct BenchClip
{
    bench::MxfClipFile file;
    mxfcompose::Clip clip;
    uint64_t indexOffset = 0; // the footer's index table segments
    uint64_t indexLength = 0;
};

BenchClip& TheClip()
{
    static BenchClip clip = [] {
        BenchClip made;
        mxfcompose::ClipLayout clipShape;
        clipShape.layout = 4;
        clipShape.constantSize = false;
        clipShape.frames = kFrames;
        clipShape.segmentDuration = kSegmentDuration;
        clipShape.kag = 1;
        clipShape.pictureSizeOf = [](uint32_t frame) { return 200 + frame * 37 % 300; };
        made.clip = mxfcompose::Compose(clipShape);
        made.file.place(made.clip.bytes, made.clip.bytes.size(), "mavrel-reader-bench.mxf");
        const mxfcompose::PartitionTruth& footer = made.clip.partitions.back();
        made.indexOffset = footer.offset + footer.packSize + footer.headerByteCount;
        made.indexLength = footer.indexByteCount;
        made.clip.bytes.clear();
        made.clip.bytes.shrink_to_fit();
        return made;
    }();
    return clip;
}

arrimxf_file_t* OpenClip(BenchClip& clip, int& status)
{
    return bench::MxfOpen(clip.file, kMode7, status);
}

uint64_t Be(const uint8_t* bytes, unsigned width)
{
    uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i)
        value = value << 8 | bytes[i];
    return value;
}

void OpenAndLocateEveryPackage(benchmark::State& state)
{
    BenchClip& clip = TheClip();
    bench::MxfLibrary library;
    for (auto _ : state) {
        int status = 0;
        arrimxf_file_t* file = OpenClip(clip, status);
        if (file == nullptr || status != 0) {
            state.SkipWithError("the clip did not open");
            break;
        }
        uint64_t sum = 0;
        for (uint32_t f = 0; f < kFrames; ++f) {
            uint64_t offset = 0;
            if (arrimxf_get_cp_offset(file, f, &offset) != 0 || offset != clip.clip.frames[f].packageOffset) {
                state.SkipWithError("a package offset is wrong");
                break;
            }
            sum += offset;
        }
        benchmark::DoNotOptimize(sum);
        arrimxf_close(file);
    }
}
BENCHMARK(OpenAndLocateEveryPackage)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();

// Reads the footer's index segments with pread, segment by segment, and walks every entry's stream
// offset.
void ReferenceIndexWalk(benchmark::State& state)
{
    const BenchClip& clip = TheClip();
    std::vector<uint8_t> buffer(clip.indexLength);
    for (auto _ : state) {
        uint64_t sum = 0;
        uint64_t at = 0;
        while (at + 20 <= clip.indexLength) {
            uint8_t head[20];
            if (pread(clip.file.fd, head, sizeof head, static_cast<off_t>(clip.indexOffset + at)) != sizeof head)
                break;
            if (head[16] != 0x83)
                break;
            const uint64_t length = Be(head + 17, 3);
            if (pread(clip.file.fd, buffer.data(), length, static_cast<off_t>(clip.indexOffset + at + 20)) !=
                static_cast<ssize_t>(length))
                break;
            // Local items: 2-byte tag, 2-byte length; the index entry array is tag 3f0a.
            for (uint64_t item = 0; item + 4 <= length;) {
                const uint64_t tag = Be(buffer.data() + item, 2);
                const uint64_t itemLength = Be(buffer.data() + item + 2, 2);
                if (tag == 0x3f0a) {
                    const uint64_t count = Be(buffer.data() + item + 4, 4);
                    const uint64_t entryLength = Be(buffer.data() + item + 8, 4);
                    for (uint64_t e = 0; e < count; ++e)
                        sum += Be(buffer.data() + item + 12 + e * entryLength + 3, 8);
                }
                item += 4 + itemLength;
            }
            at += 20 + length;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(ReferenceIndexWalk)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();

void SpanOfEveryFrame(benchmark::State& state)
{
    BenchClip& clip = TheClip();
    bench::MxfLibrary library;
    int status = 0;
    arrimxf_file_t* file = OpenClip(clip, status);
    if (file == nullptr) {
        state.SkipWithError("the clip did not open");
        return;
    }
    for (auto _ : state) {
        uint64_t sum = 0;
        for (uint32_t f = 0; f < kFrames; ++f) {
            uint64_t offset = 0;
            uint64_t size = 0;
            if (arrimxf_get_video_frame_span(file, f, &offset, &size) != 0 || size != clip.clip.frames[f].pictureSize) {
                state.SkipWithError("a picture span is wrong");
                break;
            }
            sum += offset + size;
        }
        benchmark::DoNotOptimize(sum);
    }
    arrimxf_close(file);
}
BENCHMARK(SpanOfEveryFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();

// Preads each package's head up to the picture element's value, as the reader must.
void ReferencePackageHeads(benchmark::State& state)
{
    const BenchClip& clip = TheClip();
    std::vector<uint8_t> head(4096);
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const mxfcompose::FrameTruth& t : clip.clip.frames) {
            const uint64_t size = t.pictureElementOffset - t.packageOffset + 20;
            if (pread(clip.file.fd, head.data(), size, static_cast<off_t>(t.packageOffset)) !=
                static_cast<ssize_t>(size))
                break;
            sum += head[size - 1];
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(ReferencePackageHeads)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (!bench::InitializeBenchmarks(&argc, argv))
        return 1;
    bench::RatioReporter reporter(bench::RatioReporter::Keep::Fastest);
    bench::RunBenchmarks(reporter);
    reporter.printRatio("open and every package offset / pread of the index segments", "OpenAndLocateEveryPackage",
                        "ReferenceIndexWalk", 2, "at most 2");
    reporter.printRatio("picture span of every frame / pread of the package heads", "SpanOfEveryFrame",
                        "ReferencePackageHeads", 2, "at most 2");
    TheClip().file.remove();
    return 0;
}
