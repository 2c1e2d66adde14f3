/*
 * Drives the clip writer in tests, from a builder setup to the finished file bytes, and supplies
 * tools to check those bytes. WriteClip fills a BuilderFixture through MakeBuilder, which
 * registers the Sink's static write and size call-backs and the counting UUID source. It then
 * applies the request's configure step, creates a file or stream handle, and starts the clip. For
 * each frame it lays out a content package, adds its structures, then adds the frame. Finally it
 * finalises the clip, collects the written partitions and takes the sink's contents. Every writer
 * call that can answer busy goes through Retry, which hands the sink's buffers back between
 * attempts. WriterLibrary resets the shared UUID counter, so it must be constructed before any
 * builder for the UIDs to repeat between runs. WalkKlv, IsFill, Hex and ReadBe inspect the
 * finished bytes.
 */
#pragma once
// Helpers of the clip writer tests: deterministic UUIDs and time stamps, three write sinks (memory,
// file with pwrite, and a deferring sink that completes the buffers later in a shuffled order),
// builders for the essence kinds the tests write, and a driver that writes N frames and finalises,
// retrying every -16 after handing the buffers back.

#include "mxf/ArriMxfReader.h"
#include "mxf/ArriMxfWriter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace mxfwtest {

using Bytes = std::vector<uint8_t>;

// Counter-based UUIDs: the same test gives the same UIDs on every run.
inline std::atomic<uint32_t>& UuidCounter()
{
    // One counter is shared by every builder in the process and advances with each UUID requested.
    static std::atomic<uint32_t> counter{0};
    return counter;
}

inline void CountingUuid(unsigned char* out16)
{
    // Pre-increment, so the first UUID after WriterLibrary resets the counter carries 1. The
    // counter fills the last four bytes big-endian, so the third call ends in 00 00 00 03. The
    // other bytes are fixed.
    const uint32_t n = ++UuidCounter();
    std::memset(out16, 0, 16);
    out16[0] = 0x5a;
    out16[6] = 0x40;
    out16[8] = 0x80;
    out16[12] = static_cast<uint8_t>(n >> 24);
    out16[13] = static_cast<uint8_t>(n >> 16);
    out16[14] = static_cast<uint8_t>(n >> 8);
    out16[15] = static_cast<uint8_t>(n);
}

// The same 8-byte stamp is passed as both creation and modification time, so repeated runs produce
// identical files.
constexpr uint8_t kStamp[8] = {0x07, 0xea, 12, 10, 16, 0, 0, 0};

inline Bytes TestUmid(uint8_t seed = 1)
{
    // Sixteen fixed bytes, followed by 16 bytes of seed × 31 + i × 7 truncated to 8 bits, for 32
    // bytes in all. Seed 1 gives 31, 38, 45, … up to 136.
    Bytes umid = {0x06, 0x0a, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01, 0x0d, 0x20, 0x13, 0x00, 0x00, 0x00};
    for (uint8_t i = 0; i < 16; ++i)
        umid.push_back(static_cast<uint8_t>(seed * 31 + i * 7));
    return umid;
}

// One write handed to the sink and not yet given back.
struct Handed
{
    // A copy of the buffer record. Its host address still points into the writer's memory, so the
    // bytes must be read before the buffer is handed back.
    arrimxf_media_buffer_t buffer;
    uint64_t offsetInBuffer;
    uint64_t position;
    uint64_t count;
};

class Sink
{
public:
    enum class Mode
    {
        Memory,
        File,
        Deferred
    };

    // The seed drives only the deferred shuffles. The path is opened only in File mode; if the
    // open fails, fFd stays -1 and the later pwrite and pread checks fail.
    explicit Sink(Mode mode = Mode::Memory, const std::string& path = {}, uint32_t seed = 7) : fMode(mode), fRng(seed)
    {
        if (mode == Mode::File)
            fFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
    ~Sink()
    {
        if (fFd >= 0)
            ::close(fFd);
    }
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    // Every accepted write is queued in fHanded in all three modes, so complete must run for the
    // writer to get its buffers back. Memory and File modes copy the bytes at once, while Deferred
    // mode copies them only on completion.
    static int64_t WriteCallback(arrimxf_media_buffer_t* buffer, uint64_t offsetInBuffer,
                                 const arrimxf_fileoffset_t* position, uint64_t count, void* user)
    {
        auto* sink = static_cast<Sink*>(user);
        ++sink->fWriteCalls;
        // A short write answers one byte less than asked (511 for 512) and neither queues nor
        // stores anything.
        if (sink->fShortWrite)
            return static_cast<int64_t>(count) - 1;
        Handed handed{*buffer, offsetInBuffer, static_cast<uint64_t>(position->offset), count};
        sink->fHanded.push_back(handed);
        if (sink->fMode != Mode::Deferred)
            sink->store(handed);
        return static_cast<int64_t>(count);
    }
    // Records every size request. It grants the requested amount unless a test installed its own
    // answer.
    static int64_t SizeCallback(uint64_t requested, void* user)
    {
        auto* sink = static_cast<Sink*>(user);
        sink->fRequests.push_back(requested);
        if (sink->fSizeAnswer)
            return sink->fSizeAnswer(requested);
        return static_cast<int64_t>(requested);
    }

    // Writes caller bytes (a content package) at a position, as the caller's own I/O.
    void put(uint64_t position, const uint8_t* bytes, uint64_t count)
    {
        // In File mode the whole count must be written. fSize keeps the highest end offset so that
        // contents() knows how much to read back.
        if (fMode == Mode::File) {
            ASSERT_EQ(::pwrite(fFd, bytes, count, static_cast<off_t>(position)), static_cast<ssize_t>(count));
            fSize = std::max(fSize, position + count);
            return;
        }
        // The buffer grows to cover the write and any gap is zero-filled; a later write to the
        // same range overwrites the earlier bytes.
        if (fBytes.size() < position + count)
            fBytes.resize(position + count);
        std::memcpy(fBytes.data() + position, bytes, count);
    }

    // Completes the handed buffers (all, or a shuffled part for the deferring sink) and tells the
    // writer that they are free again.
    void complete(arrimxf_file_t* file, bool all)
    {
        if (fHanded.empty())
            return;
        std::vector<Handed> now;
        // Shuffles the pending writes and keeps a random head of keep = rng % (n + 1) of them,
        // completing the rest. With 4 pending and a draw of 10, keep is 0 and all 4 complete. Any
        // count from none to all can complete.
        if (fMode == Mode::Deferred && !all) {
            std::shuffle(fHanded.begin(), fHanded.end(), fRng);
            const size_t keep = fRng() % (fHanded.size() + 1);
            now.assign(fHanded.begin() + static_cast<std::ptrdiff_t>(keep), fHanded.end());
            fHanded.resize(keep);
        } else {
            // Completing all still shuffles in Deferred mode, so the bytes land in a random order.
            if (fMode == Mode::Deferred)
                std::shuffle(fHanded.begin(), fHanded.end(), fRng);
            // The swap leaves fHanded empty.
            now.swap(fHanded);
        }
        for (Handed& handed : now) {
            // Deferred writes reach storage only now, in completion order, and their bytes are
            // copied out before the buffer goes back through arrimxf_notify_write_done.
            if (fMode == Mode::Deferred)
                store(handed);
            ASSERT_EQ(arrimxf_notify_write_done(file, &handed.buffer), 0);
        }
    }

    Bytes contents() const
    {
        // Memory mode returns a copy of its buffer; File mode reads back fSize bytes from the
        // start.
        if (fMode != Mode::File)
            return fBytes;
        Bytes all(fSize);
        EXPECT_EQ(::pread(fFd, all.data(), all.size(), 0), static_cast<ssize_t>(all.size()));
        return all;
    }

    Mode mode() const { return fMode; }
    size_t handedCount() const { return fHanded.size(); }
    uint32_t writeCalls() const { return fWriteCalls; }
    const std::vector<uint64_t>& requests() const { return fRequests; }
    void setShortWrite(bool on) { fShortWrite = on; }
    void setSizeAnswer(std::function<int64_t(uint64_t)> answer) { fSizeAnswer = std::move(answer); }
    // Bytes as first handed to the sink, before any later write replaced them.
    const std::vector<std::pair<uint64_t, Bytes>>& history() const { return fHistory; }

private:
    // Records each stored write in store order, so earlier bytes stay visible even after a later
    // write replaces them.
    void store(const Handed& handed)
    {
        const uint8_t* source = handed.buffer.host_address + handed.offsetInBuffer;
        fHistory.emplace_back(handed.position, Bytes(source, source + handed.count));
        put(handed.position, source, handed.count);
    }

    Mode fMode;
    std::mt19937 fRng;
    int fFd = -1;
    uint64_t fSize = 0;
    Bytes fBytes;
    std::vector<Handed> fHanded;
    std::vector<uint64_t> fRequests;
    std::vector<std::pair<uint64_t, Bytes>> fHistory;
    std::function<int64_t(uint64_t)> fSizeAnswer;
    uint32_t fWriteCalls = 0;
    bool fShortWrite = false;
};

// Deleters that let unique_ptr destroy builders and close file handles on every early return.
struct BuilderDeleter
{
    void operator()(arrimxf_builder_t* builder) const { arrimxf_builder_destroy(builder); }
};
using BuilderPtr = std::unique_ptr<arrimxf_builder_t, BuilderDeleter>;

struct FileDeleter
{
    void operator()(arrimxf_file_t* file) const { arrimxf_close(file); }
};
using WriteFilePtr = std::unique_ptr<arrimxf_file_t, FileDeleter>;

// Library start for the writer tests: dynamic mode, 1 MiB metadata buffers, a small header byte
// count so that files stay small.
class WriterLibrary
{
public:
    // Initialises the library with the given header byte count, then resets the UUID counter so
    // numbering restarts at 1 for each scope.
    explicit WriterLibrary(uint32_t headerByteCount = 65536)
    {
        const arrimxf_init_block_t block{1u << 20, 16384, headerByteCount, 0, 0, 0};
        fStatus = arrimxf_init(&block);
        UuidCounter() = 0;
    }
    ~WriterLibrary() { arrimxf_exit(); }
    int status() const { return fStatus; }

private:
    int fStatus = 0;
};

enum class Picture
{
    ArriRaw,
    Mpeg2, // XDCAM coding: clip variant 2 only
    ProRes,
    None,
    ArriRawHde, // packages of varying size
    Mpeg2Main   // MPEG-2 main profile, for the variants other than XDCAM
};

struct ClipLayout
{
    Picture picture = Picture::ArriRaw;
    uint32_t width = 64;
    uint32_t height = 32;
    // Layout, clip variant, alignments, the min_io of 0 and the start timecode are passed to the
    // builder unchanged by MakeBuilder.
    uint32_t layout = ARRIMXF_LAYOUT_SEGMENTED;
    uint32_t soundStreams = 0;
    uint32_t hwStreams = 0;
    uint32_t soundBits = 24;
    uint32_t clipVariant = 3;
    arrimxf_rational_t rate{25, 1};
    uint32_t partitionSeconds = 1;
    arrimxf_alignments_t alignments{512, 0, 0, 0, 0, 0};
    uint64_t minIo = 0;
    bool timecode = true;
    uint64_t startTimecode = 90000;
    uint64_t bitRate = 400000;                           // VBE pictures: about 2 KB a frame at 25 fps
    bool streaming = false;                              // made with arrimxf_stream_create
    std::vector<std::pair<std::string, std::string>> dm; // name, JSON payload
    // Runs after MakeBuilder has succeeded and before the handle is created; its nonzero status
    // ends WriteClip.
    std::function<int(arrimxf_builder_t*)> configure;    // last builder step before the handle
};

// The clip of a table row: picture kind, layout, sound streams and metadata variant (3: with the
// RDD 55 data stream).
inline ClipLayout SpecFor(Picture picture, uint32_t layout, uint32_t sound, uint32_t variant)
{
    // Leaves every other field at its ClipLayout default.
    ClipLayout clipSpec;
    clipSpec.picture = picture;
    clipSpec.layout = layout;
    clipSpec.soundStreams = sound;
    clipSpec.clipVariant = variant;
    return clipSpec;
}

inline void SetUtf16(arrimxf_utf16_string_t& string, const char* text)
{
    // The conversion status is not checked.
    arrimxf_cstr_ascii_to_utf16(text, &string);
}

inline const uint8_t* ProResCoding()
{
    // The label is kept in function-static storage, so the returned pointer stays valid after the
    // call.
    static const uint8_t coding[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x0d,
                                       0x04, 0x01, 0x02, 0x02, 0x03, 0x06, 0x03, 0x00};
    return coding;
}

inline const uint8_t* Mpeg2Coding()
{
    static const uint8_t coding[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x03,
                                       0x04, 0x01, 0x02, 0x02, 0x01, 0x04, 0x03, 0x00};
    return coding;
}

inline const uint8_t* Mpeg2MainCoding()
{
    static const uint8_t coding[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x03,
                                       0x04, 0x01, 0x02, 0x02, 0x01, 0x01, 0x11, 0x00};
    return coding;
}

// Keeps the records a builder points at alive as long as the builder.
struct BuilderFixture
{
    arrimxf_picture_essence_processing_subdescriptor_t processing{};
    arrimxf_picture_essence_descriptor_t picture{};
    arrimxf_identification_t identification{};
    std::vector<std::string> payloads;
    arrimxf_dm_list_t dm{};
    arrimxf_callbacks_t callbacks{};
};

// A configured builder for the clipSpec; status of the first failing step in `status`.
inline BuilderPtr MakeBuilder(const ClipLayout& clipSpec, Sink& sink, BuilderFixture& fixture, int* status)
{
    BuilderPtr builder(arrimxf_builder_create());
    // -3 stands for a builder that could not be created, and no steps run then.
    int result = builder ? 0 : -3;
    // Keeps the first failing status. Later steps still run, but their status is dropped.
    auto step = [&](int code) {
        if (result == 0)
            result = code;
    };
    if (builder) {
        step(arrimxfb_file_layout(builder.get(), clipSpec.layout));
        step(arrimxfb_constraints_alignments_set(builder.get(), &clipSpec.alignments));
        step(arrimxfb_set_partition_duration(builder.get(), clipSpec.partitionSeconds));
        // The call-back block lives in the fixture because the builder is given its address, so
        // the fixture must outlive the builder.
        fixture.callbacks.write = &Sink::WriteCallback;
        fixture.callbacks.size = &Sink::SizeCallback;
        fixture.callbacks.uuid = &CountingUuid;
        fixture.callbacks.user_data = &sink;
        fixture.callbacks.min_io = clipSpec.minIo;
        step(arrimxfb_callbacks(builder.get(), &fixture.callbacks));
        SetUtf16(fixture.identification.company_name, "Mavrel Tests");
        SetUtf16(fixture.identification.application_name, "clip writer tests");
        SetUtf16(fixture.identification.application_version_string, "1.0");
        fixture.identification.product_uid[0] = 0x11;
        fixture.identification.this_generation_uid[0] = 0x22;
        fixture.identification.this_generation_uid[15] = 0x01;
        step(arrimxfb_identification_set_set(builder.get(), &fixture.identification));
        // Variant 3 carries the RDD 55 data stream.
        const bool data = clipSpec.clipVariant == 3;
        // The third argument is 3 for variant 3, 2 for variant 2, and 1 otherwise; for example,
        // variant 1 is sent as (1, 1).
        step(arrimxfb_metadata_variants_set(builder.get(), clipSpec.clipVariant,
                                            data                        ? 3
                                            : clipSpec.clipVariant == 2 ? 2
                                                                        : 1));
        arrimxf_timecode_descriptor_t timecode{};
        timecode.edit_rate = clipSpec.rate;
        // The edit rate rounded up: 25/1 gives 25, and 30000/1001 gives 31000 / 1001 = 30. A clip
        // without timecode gets 0.
        timecode.rounded_base =
            clipSpec.timecode ? (clipSpec.rate.numerator + clipSpec.rate.denominator - 1) / clipSpec.rate.denominator
                              : 0;
        timecode.start_timecode = clipSpec.startTimecode;
        step(arrimxfb_timecode_descriptor_set(builder.get(), &timecode));

        arrimxf_picture_essence_descriptor_t& picture = fixture.picture;
        picture.stored_width = clipSpec.width;
        picture.stored_height = clipSpec.height;
        picture.aspect_ratio = {clipSpec.width, clipSpec.height};
        // Both ARRIRAW kinds share the 12-bit depth and the processing subdescriptor, and differ
        // only in coding label.
        if (clipSpec.picture == Picture::ArriRaw || clipSpec.picture == Picture::ArriRawHde) {
            std::memcpy(picture.picture_essence_coding,
                        clipSpec.picture == Picture::ArriRaw
                            ? arrimxf_key_arriraw_essence_12_bit_coding.ul
                            : arrimxf_key_arriraw_essence_12_bit_high_density_coding.ul,
                        16);
            picture.component_depth = 12;
            fixture.processing.cfa_layout_present = 1;
            std::memcpy(fixture.processing.cfa_layout, arrimxf_key_cfa_order_green_red_blue_green.ul, 16);
            fixture.processing.flip_present = 1;
            fixture.processing.flip = 1;
            fixture.processing.flop_present = 1;
            fixture.processing.flop = 0;
            picture.processing = &fixture.processing;
        } else if (clipSpec.picture == Picture::ProRes) {
            std::memcpy(picture.picture_essence_coding, ProResCoding(), 16);
            picture.component_depth = 10;
            picture.horizontal_subsampling = 2;
            picture.vertical_subsampling = 1;
        } else if (clipSpec.picture == Picture::Mpeg2 || clipSpec.picture == Picture::Mpeg2Main) {
            std::memcpy(picture.picture_essence_coding,
                        clipSpec.picture == Picture::Mpeg2 ? Mpeg2Coding() : Mpeg2MainCoding(), 16);
            picture.component_depth = 8;
            picture.horizontal_subsampling = 2;
            picture.vertical_subsampling = 1;
            picture.closed_gop = 1;
            picture.maximum_gop_size = 12;
            picture.bit_rate = static_cast<uint32_t>(clipSpec.bitRate);
        }
        // A clip with Picture::None gets no picture descriptor at all.
        if (clipSpec.picture != Picture::None)
            step(arrimxfb_picture_essence_descriptor_set(builder.get(), &picture));
        // Every picture kind except plain ARRIRAW and None, including the high-density ARRIRAW
        // kind, is configured as variable-size essence at the request's bit rate.
        if (clipSpec.picture != Picture::ArriRaw && clipSpec.picture != Picture::None)
            step(arrimxfb_vbe_data_set(builder.get(), clipSpec.bitRate, 0));
        if (clipSpec.soundStreams != 0) {
            // The hardware stream count falls back to the sound stream count when it is 0.
            step(arrimxfb_number_of_audio_streams_set(builder.get(), clipSpec.soundStreams,
                                                      clipSpec.hwStreams != 0 ? clipSpec.hwStreams
                                                                              : clipSpec.soundStreams));
            for (uint32_t i = 0; i < clipSpec.soundStreams; ++i) {
                arrimxf_sound_essence_descriptor_t sound{};
                sound.sample_rate = {48000, 1};
                sound.quantization_bits = clipSpec.soundBits;
                sound.locked = 1;
                step(arrimxfb_aes3_sound_essence_descriptor_set(builder.get(), i, &sound));
            }
        }
        // Only variant 3 gets the data essence descriptor with one stream.
        if (data) {
            arrimxf_data_essence_descriptor_t descriptor{};
            descriptor.stream_count = 1;
            std::memcpy(descriptor.streams[0].set_ul, arrimxf_key_data_stream_subdescriptor.ul, 16);
            SetUtf16(descriptor.streams[0].data_scheme_uri, "urn:test:rdd55");
            descriptor.streams[0].linked_data_stream_id[0] = 0x77;
            step(arrimxfb_data_essence_descriptor_set(builder.get(), 0, &descriptor));
        }
        if (!clipSpec.dm.empty()) {
            fixture.dm.count = static_cast<uint32_t>(clipSpec.dm.size());
            // All payloads are copied in before any pointer is taken, because push_back can
            // reallocate and move the strings. Taking data() inside the same loop could leave
            // earlier sets pointing at freed memory.
            for (size_t i = 0; i < clipSpec.dm.size(); ++i) {
                fixture.payloads.push_back(clipSpec.dm[i].second);
            }
            for (size_t i = 0; i < clipSpec.dm.size(); ++i) {
                arrimxf_dm_set_t& set = fixture.dm.sets[i];
                SetUtf16(set.name, clipSpec.dm[i].first.c_str());
                SetUtf16(set.media_type, "application/json");
                set.payload = reinterpret_cast<const uint8_t*>(fixture.payloads[i].data());
                set.payload_length = static_cast<uint32_t>(fixture.payloads[i].size());
            }
            step(arrimxfb_descriptive_metadata_set(builder.get(), &fixture.dm));
        }
        // Closing the essence configuration comes last, after every descriptor is set.
        step(arrimxfb_essence_configuration_done_trigger(builder.get()));
    }
    // status may be null. The builder is returned even after a failed step, so the caller must
    // check the status.
    if (status != nullptr)
        *status = result;
    return builder;
}

// Calls `call` until it stops answering -16, handing the buffers back in between.
inline int Retry(Sink& sink, arrimxf_file_t* file, const std::function<int()>& call)
{
    // Gives up after 1000 busy answers and returns busy itself.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const int status = call();
        // After a final answer, only a random part of the pending writes is completed, so a
        // Deferred sink can still hold buffers into the next call.
        if (status != ARRIMXF_ERR_BUSY) {
            sink.complete(file, false);
            return status;
        }
        // After a busy answer, every pending buffer is handed back before the next attempt.
        sink.complete(file, true);
    }
    return ARRIMXF_ERR_BUSY;
}

// Picture bytes of frame n: seeded, so that runs compare equal.
inline Bytes FramePicture(uint32_t size, uint64_t frame)
{
    Bytes bytes(size);
    // The generator is seeded from the frame number through a fixed multiplier, so frame n has the
    // same bytes on every run.
    std::mt19937 rng(static_cast<uint32_t>(frame * 2654435761u + 17));
    for (uint8_t& byte : bytes)
        byte = static_cast<uint8_t>(rng());
    return bytes;
}

struct WrittenFrame
{
    // offset comes from arrimxf_add_frame, pictureStart from the layout query, and packageSize
    // from the record after the frame was added.
    uint64_t offset;
    uint32_t pictureStart;
    uint32_t packageSize;
    Bytes picture;
    std::vector<Bytes> sound;
};

struct WrittenClip
{
    int status = 0;
    Bytes file;
    uint64_t fileSize = 0;
    std::vector<WrittenFrame> frames;
    std::vector<arrimxf_written_partition_t> partitions;
};

// Picture and sound of one frame.
struct FrameSource
{
    std::function<Bytes(uint64_t)> picture;
    std::function<std::vector<Bytes>(uint64_t, uint32_t samples)> sound;          // one per stream
    std::function<void(arrimxf_cp_record_t&, uint64_t)> index;                    // temporal offsets, flags
    std::function<int(arrimxf_file_t*, arrimxf_cp_record_t&, uint64_t)> metadata; // after the structures
};

inline uint32_t SamplesOfFrame(const arrimxf_rational_t& rate, uint64_t frame)
{
    arrimxf_audio_sample_sequence_t sequence{};
    const arrimxf_rational_t sampleRate{48000, 1};
    arrimxf_setup_audio_sample_sequence(&sequence, &sampleRate, &rate);
    // The pattern bit at frame % cycle adds one sample to the base count. When cycle is 0, every
    // frame has exactly the base count.
    const uint32_t extra = sequence.cycle != 0 ? (sequence.pattern >> (frame % sequence.cycle)) & 1u : 0u;
    return sequence.base + extra;
}

// Writes `frames` frames of the clipSpec through a new handle and finalises it.
inline WrittenClip WriteClip(const ClipLayout& clipSpec, uint64_t frames, Sink& sink,
                             const FrameSource* source = nullptr,
                             const std::function<void(arrimxf_file_t*)>& beforeStart = {})
{
    WrittenClip clip;
    BuilderFixture fixture;
    int status = 0;
    BuilderPtr builder = MakeBuilder(clipSpec, sink, fixture, &status);
    // The request's configure step runs only when the standard setup succeeded.
    if (status == 0 && clipSpec.configure)
        status = clipSpec.configure(builder.get());
    if (status != 0) {
        clip.status = status;
        return clip;
    }
    const Bytes umid = TestUmid();
    // On a failed create, the status the library reported becomes the clip's status and nothing is
    // written.
    WriteFilePtr file(clipSpec.streaming ? arrimxf_stream_create(builder.get(), umid.data(), &status)
                                         : arrimxf_file_create(builder.get(), umid.data(), &status));
    if (!file) {
        clip.status = status;
        return clip;
    }
    arrimxf_creation_time(file.get(), kStamp);
    arrimxf_modification_time(file.get(), kStamp);
    if (beforeStart)
        beforeStart(file.get());
    // start_clip can answer busy like the other writer calls, so it goes through Retry.
    clip.status = Retry(sink, file.get(), [&] { return arrimxf_start_clip(file.get(), 0); });
    arrimxf_builder_cp_sizes_t sizes{};
    // The status is not checked. A picture_bytes of 0 makes the default frame size cycle through
    // 1000, 1037, 1074, 1111 and 1148 bytes over n % 5.
    arrimxfb_cp_sizes(builder.get(), &sizes);
    for (uint64_t n = 0; n < frames && clip.status == 0; ++n) {
        WrittenFrame frame;
        frame.picture =
            source != nullptr && source->picture
                ? source->picture(n)
                : FramePicture(
                      sizes.picture_bytes != 0 ? sizes.picture_bytes : 1000 + 37 * static_cast<uint32_t>(n % 5), n);
        // A source-supplied picture is dropped too when the clip has no picture.
        if (clipSpec.picture == Picture::None)
            frame.picture.clear();
        uint32_t pictureStart = 0;
        uint32_t soundStart = 0;
        uint32_t packageSize = 0;
        // The writer gives the picture and sound offsets and the package size for this picture
        // size; the package is zero-filled to that size.
        arrimxf_cp_layout_for(file.get(), static_cast<uint32_t>(frame.picture.size()), &pictureStart, &soundStart,
                              &packageSize);
        Bytes package(packageSize);
        std::memcpy(package.data() + pictureStart, frame.picture.data(), frame.picture.size());
        const uint32_t samples = clipSpec.soundStreams != 0 ? SamplesOfFrame(clipSpec.rate, n) : 0;
        for (uint32_t k = 0; k < clipSpec.soundStreams; ++k) {
            Bytes sound = source != nullptr && source->sound
                              ? source->sound(n, samples)[k]
                              : FramePicture(samples * clipSpec.soundBits / 8, n * 100 + k);
            // Each stream's bytes go 20 bytes into its own slot, with slots sound_slot_size apart
            // from soundStart.
            std::memcpy(package.data() + soundStart + k * sizes.sound_slot_size + 20, sound.data(), sound.size());
            frame.sound.push_back(std::move(sound));
        }
        arrimxf_cp_record_t record{};
        record.buffer.host_address = package.data();
        record.buffer.size = package.size();
        record.buffer.address_valid = 1;
        record.picture_bytes = static_cast<uint32_t>(frame.picture.size());
        // 0xC0 is the default flags value, and the index hook may overwrite it together with the
        // temporal offsets.
        record.flags = 0xC0;
        if (source != nullptr && source->index)
            source->index(record, n);
        // The structures are added before the metadata hook runs, and a failure of either ends the
        // loop before the frame is added.
        clip.status = arrimxf_add_cp_structures(file.get(), &record, samples);
        if (clip.status == 0 && source != nullptr && source->metadata)
            clip.status = source->metadata(file.get(), record, n);
        if (clip.status != 0)
            break;
        uint64_t offset = 0;
        clip.status = Retry(sink, file.get(), [&] { return arrimxf_add_frame(file.get(), &record, &offset); });
        if (clip.status != 0)
            break;
        // The package is written as the caller's own I/O at the offset the writer chose, not
        // through the write call-back.
        sink.put(offset, package.data(), package.size());
        frame.offset = offset;
        frame.pictureStart = pictureStart;
        frame.packageSize = record.package_size;
        clip.frames.push_back(std::move(frame));
    }
    // The clip is finalised only if every frame went in.
    if (clip.status == 0)
        clip.status = Retry(sink, file.get(), [&] { return arrimxf_finalize_clip(file.get(), &clip.fileSize); });
    // Hands back everything still pending, so deferred writes are stored before the contents are
    // read.
    sink.complete(file.get(), true);
    uint32_t count = 0;
    // The first call asks only for the count; the second fills a vector of that size.
    arrimxf_written_partitions_get(file.get(), nullptr, 0, &count);
    clip.partitions.resize(count);
    arrimxf_written_partitions_get(file.get(), clip.partitions.data(), count, &count);
    clip.file = sink.contents();
    return clip;
}

// Every KLV of a file in order; each fill item at least 20 bytes, no byte left over.
struct Klv
{
    // The offset of the key, the 16 key bytes, the value length and the size of the BER length
    // field.
    uint64_t offset;
    Bytes key;
    uint64_t length;
    uint32_t lengthSize;
};

inline std::vector<Klv> WalkKlv(const Bytes& file, std::string* error)
{
    std::vector<Klv> items;
    uint64_t at = 0;
    while (at < file.size()) {
        // Each item needs at least 17 bytes: a 16-byte key and one length byte. A shorter tail is
        // reported and the items found so far are returned.
        if (file.size() - at < 17) {
            *error = "trailing " + std::to_string(file.size() - at) + " bytes at " + std::to_string(at);
            return items;
        }
        uint8_t field[9] = {};
        // Copies up to 9 length bytes, zero-padded near the end of the file, so the parser never
        // reads past it.
        std::memcpy(field, file.data() + at + 16, std::min<uint64_t>(9, file.size() - at - 16));
        uint64_t length = 0;
        uint32_t size = 0;
        // Rejects a length field the library cannot parse, and any value that would run past the
        // end of the file. error must be non-null whenever this can happen.
        if (arrimxf_parse_length(field, &length, &size) != 0 || length > file.size() - at - 16 - size) {
            *error = "bad length at " + std::to_string(at);
            return items;
        }
        items.push_back(
            {at,
             Bytes(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at) + 16),
             length, size});
        // Moves past key, length field and value. A 16-byte key with a 1-byte field holding 3
        // advances 20 bytes.
        at += 16 + size + length;
    }
    return items;
}

inline bool IsFill(const Bytes& key)
{
    static const uint8_t prefix[12] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x02, 0x03, 0x01, 0x02, 0x10};
    // Compares the first 7 bytes and bytes 8 to 11 with the prefix. Byte 7 and the last four bytes
    // are not checked, so keys that differ only there still count as fill.
    return key.size() == 16 && std::memcmp(key.data(), prefix, 7) == 0 &&
           std::memcmp(key.data() + 8, prefix + 8, 4) == 0;
}

inline std::string Hex(const Bytes& bytes)
{
    // Two lowercase digits per byte, high nibble first: 0xa5 gives "a5".
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

inline uint64_t ReadBe(const Bytes& bytes, uint64_t at, uint32_t width)
{
    uint64_t value = 0;
    // Big-endian: {0x01, 0x02} with width 2 gives 258. bytes.at throws std::out_of_range past the
    // end, and widths above 8 lose the high bytes.
    for (uint32_t i = 0; i < width; ++i)
        value = value << 8 | bytes.at(at + i);
    return value;
}

} // namespace mxfwtest
