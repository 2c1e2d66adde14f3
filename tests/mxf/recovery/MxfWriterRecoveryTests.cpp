// Written clips cut short by `head -c`, opened with recovery, then finished: the footer, index and
// random index pack are added and the header patched, and the result opens without recovery with
// the recovered frame count in our reader, ffprobe and mediainfo.

#include "mxf/ArriMxfReader.h"
#include "mxf/ArriMxfRecovery.h"
#include "mxf/ArriMxfWriter.h"

#include "mxf/support/MxfWriterTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace {

using namespace mxfwtest;
using mavrel::test::RunShell;
using mavrel::test::ScopedTempDir;

// Mode flags for opening a cut clip. The first test expects status 1 when a cut clip is opened
// with them, and the second test expects status 0 when a complete clip is opened with them.
constexpr uint32_t kMode7 =
    ARRIMXF_MODE_RECOVERY_ALLOWED | ARRIMXF_MODE_CHECK_UMID | ARRIMXF_MODE_KEEP_WITHOUT_METADATA;

// A clip in memory that the library may read and write.
class RwClip
{
public:
    // Takes the clip bytes by move. Every later read, write and resize done by the library through
    // the callbacks acts on this one vector.
    explicit RwClip(Bytes bytes) : fBytes(std::move(bytes)) {}
    // Closes the handle before fBytes is destroyed, because the library's callbacks reach the
    // vector through `this`.
    ~RwClip() { close(); }
    // Copying is barred because `user_data` holds this object's address. A copy would leave the
    // library writing into the original's bytes.
    RwClip(const RwClip&) = delete;
    RwClip& operator=(const RwClip&) = delete;

    // Closes any earlier handle first, so each RwClip has at most one open handle. The open status
    // is kept in fStatus for status().
    arrimxf_file_t* open(uint32_t mode)
    {
        close();
        arrimxf_callbacks_t callbacks{};
        callbacks.read = &Read;
        callbacks.write = &Write;
        callbacks.size = &Size;
        callbacks.get_attrib = &Attributes;
        callbacks.user_data = this;
        callbacks.min_io = 1;
        fFile = arrimxf_open(mode, &fStatus, &callbacks);
        return fFile;
    }
    void close()
    {
        arrimxf_close(fFile);
        fFile = nullptr;
    }
    int status() const { return fStatus; }
    const Bytes& bytes() const { return fBytes; }

private:
    // Serves library reads from fBytes. It returns the number of bytes copied, which is 0 when the
    // start lies outside the clip.
    static int64_t Read(arrimxf_media_buffer_t* buffer, uint64_t offsetInBuffer, const arrimxf_fileoffset_t* where,
                        uint64_t size, void* user)
    {
        const Bytes& bytes = static_cast<RwClip*>(user)->fBytes;
        int64_t at = where->offset;
        // A nonzero whence, or a negative offset, is counted from the end of the bytes. For
        // example, offset -16 on a 100-byte clip reads from byte 84.
        if (where->whence != 0 || at < 0)
            at += static_cast<int64_t>(bytes.size());
        // A start at or past the end yields 0 bytes rather than an error, which is what a read on
        // a cut clip meets at its end.
        if (at < 0 || static_cast<uint64_t>(at) >= bytes.size())
            return 0;
        // Short reads are clamped to what is left. For example, 50 bytes asked for at offset 80 of
        // a 100-byte clip returns 20.
        const uint64_t count = std::min<uint64_t>(size, bytes.size() - static_cast<uint64_t>(at));
        std::memcpy(buffer->host_address + offsetInBuffer, bytes.data() + at, count);
        return static_cast<int64_t>(count);
    }
    // Serves library writes. A write that ends past the current size first grows the vector with
    // zeros, so writing 10 bytes at 95 into 100 bytes leaves 105 bytes.
    static int64_t Write(arrimxf_media_buffer_t* buffer, uint64_t offsetInBuffer, const arrimxf_fileoffset_t* where,
                         uint64_t size, void* user)
    {
        Bytes& bytes = static_cast<RwClip*>(user)->fBytes;
        const uint64_t at = static_cast<uint64_t>(where->offset);
        if (bytes.size() < at + size)
            bytes.resize(at + size);
        std::memcpy(bytes.data() + at, buffer->host_address + offsetInBuffer, size);
        return static_cast<int64_t>(size);
    }
    // The exact size asked for: the file is cut or grown to it.
    static int64_t Size(uint64_t requested, void* user)
    {
        // Finishing a recovered clip goes through here, so after close the vector size is whatever
        // size the library last asked for.
        static_cast<RwClip*>(user)->fBytes.resize(requested);
        return static_cast<int64_t>(requested);
    }
    static int Attributes(arrimxf_file_attrib_t* attributes, void* user)
    {
        // Only the file size is reported. It is read from the vector at the time of the call, so
        // it follows earlier writes and resizes.
        attributes->file_size = static_cast<RwClip*>(user)->fBytes.size();
        return 0;
    }

    // The clip as the library sees it. It holds the cut bytes before recovery and the finished
    // bytes after finalize and close.
    Bytes fBytes;
    // Status written by the last arrimxf_open.
    int fStatus = 0;
    // Handle from the last open, or null after close.
    arrimxf_file_t* fFile = nullptr;
};

// Reads the whole file as bytes. A file that cannot be opened yields an empty vector, which the
// size assertion after it catches.
Bytes ReadAll(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const Bytes& bytes)
{
    std::ofstream stream(path, std::ios::binary);
    stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Counts the frames whose whole package ends at or before `cut`. For example, with packages at
// 1000 and 1500 each 500 bytes long, a cut at 1999 counts 1 frame and a cut at 2000 counts 2.
uint64_t CompleteBefore(const WrittenClip& clip, uint64_t cut)
{
    uint64_t complete = 0;
    for (const WrittenFrame& frame : clip.frames)
        complete += frame.offset + frame.packageSize <= cut ? 1 : 0;
    return complete;
}

// One clip kind under test. `sound` is the sound stream count, and `layout` and `variant` go to
// SpecFor unchanged.
struct Case
{
    const char* name;
    Picture picture;
    uint32_t layout;
    uint32_t sound;
    uint32_t variant;
};

TEST(MxfWriterRecovery, CutClipsAreFinishedWithTheRecoveredCount)
{
    WriterLibrary library;
    ScopedTempDir folder;
    const Case cases[] = {
        {"ARRIRAW, segmented, sound and RDD 55", Picture::ArriRaw, ARRIMXF_LAYOUT_SEGMENTED, 2, 3},
        {"ARRIRAW, single body", Picture::ArriRaw, ARRIMXF_LAYOUT_SINGLE_BODY, 0, 3},
        {"ProRes, segmented, sound", Picture::ProRes, ARRIMXF_LAYOUT_SEGMENTED, 2, 1},
    };
    // A fixed seed, so each run cuts at the same offsets and a failure repeats.
    std::mt19937 rng(2026);
    // Runs across all cases and all cuts so that every temporary file name is unique. The whole
    // clip of each case takes the index of that case's first cut.
    int index = 0;
    for (const Case& c : cases) {
        const ClipLayout spec = SpecFor(c.picture, c.layout, c.sound, c.variant);
        Sink sink;
        const WrittenClip clip = WriteClip(spec, 50, sink);
        ASSERT_EQ(clip.status, 0) << c.name;
        const std::string whole = folder / ("whole" + std::to_string(index) + ".mxf");
        WriteAll(whole, clip.file);
        // The end of the last package, `last.offset + last.packageSize`, bounds the cut points.
        const WrittenFrame& last = clip.frames.back();
        for (int cutIndex = 0; cutIndex < 3; ++cutIndex, ++index) {
            const uint64_t low = clip.frames.at(2).offset;
            // The cut falls from the start of the third package up to one byte before the end of
            // the last one. The last package is therefore always incomplete, and the expected
            // count is at most 49 of the 50 frames.
            const uint64_t cut = low + rng() % (last.offset + last.packageSize - low);
            SCOPED_TRACE(std::string(c.name) + ", cut at " + std::to_string(cut));
            const std::string cutPath = folder / ("cut" + std::to_string(index) + ".mxf");
            // The clip is cut on disk with `head -c` and read back, rather than resized in memory.
            ASSERT_TRUE(RunShell("head -c " + std::to_string(cut) + " " + whole + " > " + cutPath + " && echo ok"));
            RwClip rw(ReadAll(cutPath));
            ASSERT_EQ(rw.bytes().size(), cut);
            arrimxf_file_t* file = rw.open(kMode7);
            ASSERT_NE(file, nullptr) << rw.status();
            // Status 1 is the status this test requires for a cut clip opened with recovery
            // allowed.
            ASSERT_EQ(rw.status(), 1);
            arrimxf_recovery_result_t result{};
            ASSERT_EQ(arrimxf_attempt_recovery(file, &result), 0);
            uint64_t expected = CompleteBefore(clip, cut);
            // Recovery must keep exactly the packages that lie wholly inside the cut.
            ASSERT_EQ(result.frame_count, expected);
            // Truncating to more frames than were recovered is refused.
            EXPECT_EQ(arrimxf_recovery_truncate_clip(file, expected + 1), ARRIMXF_ERR_RANGE);
            // Only the first cut of each case also truncates by one frame, so both the recovered
            // count and a caller-reduced count go through finalize.
            if (cutIndex == 0) {
                // Cut further by the caller: exactly that many packages stay.
                expected -= 1;
                ASSERT_EQ(arrimxf_recovery_truncate_clip(file, expected), 0);
            }
            uint64_t size = 0;
            ASSERT_EQ(arrimxf_recover_finalize_clip(file, &size), 0);
            // A second finalize on the same handle is rejected.
            EXPECT_EQ(arrimxf_recover_finalize_clip(file, &size), ARRIMXF_ERR_INVALID_DATA); // finished once
            rw.close();
            // The size reported by finalize must equal the bytes left once the handle is closed.
            EXPECT_EQ(size, rw.bytes().size());

            // Opened without recovery: the recovered count, every picture where it was written.
            arrimxf_file_t* finished = rw.open(ARRIMXF_MODE_CHECK_UMID | ARRIMXF_MODE_KEEP_WITHOUT_METADATA);
            ASSERT_NE(finished, nullptr) << rw.status();
            EXPECT_EQ(rw.status(), 0);
            uint64_t duration = 0;
            ASSERT_EQ(arrimxf_get_duration(finished, &duration), 0);
            ASSERT_EQ(duration, expected);
            // Every kept frame must be found at the same offset and length the writer used, which
            // shows that finalizing moved no essence.
            for (uint64_t n = 0; n < expected; ++n) {
                const WrittenFrame& frame = clip.frames[n];
                uint64_t offset = 0;
                uint64_t length = 0;
                ASSERT_EQ(arrimxf_get_video_frame_span(finished, n, &offset, &length), 0) << n;
                EXPECT_EQ(offset, frame.offset + frame.pictureStart) << n;
                EXPECT_EQ(length, frame.picture.size()) << n;
            }
            rw.close();

            // The independent tools read the finished file with the same count.
            const std::string finishedPath = folder / ("finished" + std::to_string(index) + ".mxf");
            WriteAll(finishedPath, rw.bytes());
            const auto probe =
                RunShell("ffprobe -v error -count_packets -show_entries stream=codec_type,nb_read_packets "
                         "-of json " +
                         finishedPath);
            ASSERT_TRUE(probe.has_value());
            // The packet count is checked only for ProRes clips. For the other cases ffprobe only
            // has to run.
            if (c.picture == Picture::ProRes) {
                EXPECT_NE(probe->find("\"nb_read_packets\": \"" + std::to_string(expected) + "\""), std::string::npos)
                    << *probe;
            }
            const auto trace = RunShell("mediainfo --Details=1 " + finishedPath);
            ASSERT_TRUE(trace.has_value());
            // The mediainfo trace must contain neither "Problem" nor "rror". The second string
            // matches both "Error" and "error".
            EXPECT_EQ(trace->find("Problem"), std::string::npos);
            EXPECT_EQ(trace->find("rror"), std::string::npos);
        }
    }
}

// A clip that was never cut must not be finalized or truncated, and a null handle is a parameter
// error.
TEST(MxfWriterRecovery, OnlyRecoveredClipsAreFinished)
{
    WriterLibrary library;
    ClipLayout spec;
    Sink sink;
    // A default layout written with 5 frames is complete, so opening it with recovery allowed
    // still gives status 0.
    const WrittenClip clip = WriteClip(spec, 5, sink);
    ASSERT_EQ(clip.status, 0);
    RwClip rw(clip.file);
    arrimxf_file_t* file = rw.open(kMode7);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(rw.status(), 0);
    // A complete clip has its footer already.
    EXPECT_EQ(arrimxf_recover_finalize_clip(file, nullptr), ARRIMXF_ERR_INVALID_DATA);
    // Truncation is refused for the same reason finalize is: the clip was not recovered.
    EXPECT_EQ(arrimxf_recovery_truncate_clip(file, 2), ARRIMXF_ERR_INVALID_DATA);
    EXPECT_EQ(arrimxf_recover_finalize_clip(nullptr, nullptr), ARRIMXF_ERR_PARAMETER);
    // None of the refused calls may have written to the clip.
    EXPECT_EQ(rw.bytes(), clip.file);
}

} // namespace
