// Writing a large clip with the clip writer (200 frames of 16 MiB constant-size pictures with four
// sound streams, layout 3, through a pwrite file sink on tmpfs) against writing the same bytes with
// pwrite in the same chunks, measured in the same run. The writer must reach at least 90 % of the
// reference's throughput: the ratio of times must stay at or below 1.11.

#include "mxf/ArriMxfWriter.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kFrames = 200;
constexpr uint32_t kWidth = 4096;
constexpr uint32_t kHeight = 2731; // 12 bits: 16,779,264 bytes, just above 16 MiB
constexpr uint32_t kSoundStreams = 4;

void Quiet(const char*, unsigned) {}

std::string TmpfsPath(const char* name)
{
    return std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : "/tmp/") + name;
}

struct FileSink
{
    int fd = -1;
    std::vector<std::pair<uint64_t, uint64_t>> chunks; // position, size: the reference replays them
    std::vector<arrimxf_media_buffer_t> handed;
};

int64_t WriteToFile(arrimxf_media_buffer_t* buffer, uint64_t offsetInBuffer, const arrimxf_fileoffset_t* at,
                    uint64_t size, void* user)
{
    auto* sink = static_cast<FileSink*>(user);
    const ssize_t written = pwrite(sink->fd, buffer->host_address + offsetInBuffer, size, at->offset);
    sink->chunks.emplace_back(static_cast<uint64_t>(at->offset), size);
    sink->handed.push_back(*buffer);
    return written;
}

void Uuid(unsigned char* out16)
{
    static uint32_t counter = 0;
    std::memset(out16, 0, 16);
    std::memcpy(out16 + 12, &++counter, 4);
}

void HandBack(FileSink& sink, arrimxf_file_t* file)
{
    for (arrimxf_media_buffer_t& buffer : sink.handed)
        arrimxf_notify_write_done(file, &buffer);
    sink.handed.clear();
}

// One clip; returns false on any writer error. The chunks written are kept for the reference.
bool WriteOneClip(const std::string& path, FileSink& sink, std::vector<uint8_t>& package)
{
    sink.fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    sink.chunks.clear();
    arrimxf_builder_t* builder = arrimxf_builder_create();
    arrimxf_alignments_t alignments{512, 0, 0, 0, 0, 0};
    arrimxf_callbacks_t callbacks{};
    callbacks.write = &WriteToFile;
    callbacks.uuid = &Uuid;
    callbacks.user_data = &sink;
    arrimxf_identification_t identification{};
    arrimxf_timecode_descriptor_t timecode{};
    timecode.edit_rate = {25, 1};
    timecode.rounded_base = 25;
    arrimxf_picture_essence_processing_subdescriptor_t processing{};
    processing.cfa_layout_present = 1;
    std::memcpy(processing.cfa_layout, arrimxf_key_cfa_order_green_red_blue_green.ul, 16);
    processing.flip_present = 1;
    processing.flop_present = 1;
    arrimxf_picture_essence_descriptor_t picture{};
    picture.stored_width = kWidth;
    picture.stored_height = kHeight;
    picture.component_depth = 12;
    std::memcpy(picture.picture_essence_coding, arrimxf_key_arriraw_essence_12_bit_coding.ul, 16);
    picture.processing = &processing;
    bool ok = builder != nullptr && arrimxfb_file_layout(builder, ARRIMXF_LAYOUT_SEGMENTED) == 0 &&
              arrimxfb_constraints_alignments_set(builder, &alignments) == 0 &&
              arrimxfb_callbacks(builder, &callbacks) == 0 &&
              arrimxfb_identification_set_set(builder, &identification) == 0 &&
              arrimxfb_metadata_variants_set(builder, 1, 1) == 0 &&
              arrimxfb_timecode_descriptor_set(builder, &timecode) == 0 &&
              arrimxfb_picture_essence_descriptor_set(builder, &picture) == 0 &&
              arrimxfb_number_of_audio_streams_set(builder, kSoundStreams, kSoundStreams) == 0;
    for (uint32_t i = 0; ok && i < kSoundStreams; ++i) {
        arrimxf_sound_essence_descriptor_t sound{};
        sound.sample_rate = {48000, 1};
        sound.quantization_bits = 24;
        ok = arrimxfb_aes3_sound_essence_descriptor_set(builder, i, &sound) == 0;
    }
    ok = ok && arrimxfb_essence_configuration_done_trigger(builder) == 0;
    uint8_t umid[32] = {0x06, 0x0a, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01, 0x0d, 0x20, 0x13};
    int status = 0;
    arrimxf_file_t* file = ok ? arrimxf_file_create(builder, umid, &status) : nullptr;
    ok = file != nullptr && arrimxf_start_clip(file, 0) == 0;
    if (ok)
        HandBack(sink, file);
    uint32_t pictureStart = 0;
    uint32_t soundStart = 0;
    uint32_t packageSize = 0;
    ok = ok && arrimxf_cp_layout_for(file, 0, &pictureStart, &soundStart, &packageSize) == 0;
    if (ok && package.size() != packageSize)
        package.assign(packageSize, 0x5a);
    for (uint64_t n = 0; ok && n < kFrames; ++n) {
        arrimxf_cp_record_t record{};
        record.buffer.host_address = package.data();
        record.buffer.size = package.size();
        record.buffer.address_valid = 1;
        uint64_t offset = 0;
        ok = arrimxf_add_cp_structures(file, &record, 1920) == 0 && arrimxf_add_frame(file, &record, &offset) == 0;
        HandBack(sink, file);
        ok = ok && pwrite(sink.fd, package.data(), package.size(), static_cast<off_t>(offset)) ==
                       static_cast<ssize_t>(package.size());
        sink.chunks.emplace_back(offset, package.size());
    }
    uint64_t size = 0;
    for (int attempt = 0; ok && attempt < 10; ++attempt) {
        status = arrimxf_finalize_clip(file, &size);
        HandBack(sink, file);
        if (status != ARRIMXF_ERR_BUSY)
            break;
    }
    ok = ok && status == 0;
    arrimxf_close(file);
    if (builder != nullptr)
        arrimxf_builder_destroy(builder);
    close(sink.fd);
    unlink(path.c_str());
    return ok;
}

FileSink gLastSink;

// The package buffer of the clips, touched once before any run so that no run pays its page faults.
std::vector<uint8_t> gPackage;

bool StartLibrary()
{
    arrimxf_log_init(0, &Quiet);
    const arrimxf_init_block_t block{1u << 20, 16384, 65536, 0, 0, 0};
    return arrimxf_init(&block) == 0;
}

void ClipWriter(benchmark::State& state)
{
    StartLibrary();
    const std::string path = TmpfsPath("mavrel-writer-bench.mxf");
    for (auto _ : state) {
        if (!WriteOneClip(path, gLastSink, gPackage)) {
            state.SkipWithError("the clip writer failed");
            break;
        }
    }
    arrimxf_exit();
}
// Repetitions of the two benchmarks are interleaved (see main): load from other work on the
// machine then falls on both alike.
BENCHMARK(ClipWriter)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(1)->UseRealTime();

void ReferencePwrite(benchmark::State& state)
{
    const std::string path = TmpfsPath("mavrel-writer-reference.bin");
    uint64_t largest = 0;
    for (const auto& [position, size] : gLastSink.chunks)
        largest = std::max(largest, size);
    std::vector<uint8_t> bytes(largest, 0x5a);
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        for (const auto& [position, size] : gLastSink.chunks) {
            if (pwrite(fd, bytes.data(), size, static_cast<off_t>(position)) != static_cast<ssize_t>(size))
                state.SkipWithError("pwrite failed");
        }
        close(fd);
        unlink(path.c_str());
    }
}
BENCHMARK(ReferencePwrite)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Interleaved repetitions unless the command line says otherwise.
    std::vector<char*> arguments(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave.data());
    int count = static_cast<int>(arguments.size());
    if (!bench::InitializeBenchmarks(&count, arguments.data()))
        return 1;
    // One untimed clip first: it records the chunks that the reference replays (whichever runs
    // first) and touches the package buffer.
    const bool warm = StartLibrary() && WriteOneClip(TmpfsPath("mavrel-writer-bench.mxf"), gLastSink, gPackage);
    arrimxf_exit();
    if (!warm) {
        std::fprintf(stderr, "the clip writer failed\n");
        return 1;
    }
    bench::RatioReporter reporter(bench::RatioReporter::Keep::Fastest);
    bench::RunBenchmarks(reporter);
    reporter.printRatio("clip writer / pwrite of the same chunks", "ClipWriter", "ReferencePwrite", 3, "at most 1.11");
    return 0;
}
