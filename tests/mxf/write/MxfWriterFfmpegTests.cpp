// The clip writer against independent tools: MPEG-2 and ProRes frames with their PCM sound, made by
// ffmpeg, re-wrapped by our writer; ffprobe and ffmpeg must read and decode what we wrote exactly
// as they read the source, and mediainfo's trace must show the structure the writer recorded.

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

// Reads the whole file in binary mode, so bytes are not translated. A file that cannot be opened
// yields an empty buffer rather than an exception.
Bytes ReadAll(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// Splits on newline with getline. A trailing newline adds no empty last entry, and any carriage
// return stays in the line.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// Runs a command and returns its output. If RunShell gives no value, the failure is recorded
// without stopping the test, and an empty string comes back, so callers go on parsing nothing.
std::string Shell(const std::string& command)
{
    const auto output = RunShell(command);
    EXPECT_TRUE(output.has_value()) << command;
    return output.value_or("");
}

// Frames of an ffmpeg-made source: each picture packet, its key flag, and the mono 24-bit sound.
struct Source
{
    // The ffmpeg-made file that the decoded and copied output of our clip is compared against.
    std::string path;
    // One entry per video packet, in ffprobe's packet order, cut from the raw video stream.
    std::vector<Bytes> pictures;
    // Parallel to pictures: true where ffprobe's flags column holds K.
    std::vector<bool> keys;
    // Raw little-endian 24-bit mono samples, 3 bytes each, consumed in order by Rewrap.
    Bytes sound;
};

// Builds the source in three steps: encode a 64x64 test pattern and a 1 kHz sine into an MXF, copy
// its video and sound out as raw streams, then cut the raw video at the packet sizes ffprobe
// lists. The cut is only right if the raw stream is exactly the packets back to back; the check
// after the loop compares the summed sizes with the file size.
Source MakeSource(const ScopedTempDir& folder, const std::string& name, const std::string& videoOptions,
                  const std::string& rawFormat, uint32_t frames)
{
    Source source;
    source.path = folder / (name + ".mxf");
    // The bitexact flags keep the encoder output free of varying fields, so hashes of source and
    // rewrap can be compared.
    const std::string bitexact = " -fflags +bitexact -flags:v +bitexact -flags:a +bitexact ";
    // std::to_string of a double gives six decimals: 30 frames make "1.200000", the same text the
    // probe checks later look for.
    const std::string seconds = std::to_string(frames / 25.0);
    Shell("ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc=size=64x64:rate=25:duration=" + seconds +
          " -f lavfi -i sine=frequency=1000:sample_rate=48000:duration=" + seconds + " " + videoOptions +
          " -c:a pcm_s24le -ac 1" + bitexact + source.path + " && echo made");
    const std::string video = folder / (name + ".video");
    const std::string audio = folder / (name + ".audio");
    // Stream copy with -c copy, so the raw files hold the packet bytes unchanged rather than a
    // re-encode.
    Shell("ffmpeg -nostdin -hide_banner -loglevel error -i " + source.path + " -map 0:v -c copy -f " + rawFormat + " " +
          video + " && ffmpeg -nostdin -hide_banner -loglevel error -i " + source.path + " -map 0:a -c copy -f s24le " +
          audio + " && echo split");
    const Bytes all = ReadAll(video);
    source.sound = ReadAll(audio);
    uint64_t at = 0;
    for (const std::string& line : Lines(
             Shell("ffprobe -v error -select_streams v -show_entries packet=size,flags -of csv=p=0 " + source.path))) {
        // Each csv line is "size,flags". The text before the first comma is the packet size, e.g.
        // "1834,K__" gives 1834.
        const uint64_t size = std::stoull(line.substr(0, line.find(',')));
        source.pictures.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(at),
                                     all.begin() + static_cast<std::ptrdiff_t>(at + size));
        source.keys.push_back(line.find('K') != std::string::npos);
        at += size;
    }
    EXPECT_EQ(at, all.size());
    EXPECT_EQ(source.pictures.size(), frames);
    return source;
}

// Our clip of the source's frames and sound.
WrittenClip Rewrap(const Source& source, Picture picture, uint32_t layout, const std::string& path,
                   const std::function<void(arrimxf_file_t*)>& beforeStart = {})
{
    // clipVariant follows the rule that XDCAM-coded MPEG-2 is written as variant 2 and the other
    // pictures as variant 1.
    ClipLayout spec;
    spec.picture = picture;
    spec.width = 64;
    spec.height = 64;
    spec.layout = layout;
    spec.soundStreams = 1;
    spec.clipVariant = picture == Picture::Mpeg2 ? 2 : 1;
    FrameSource frames;
    // These call-backs capture the source, soundAt and lastKey by reference. They are valid only
    // while WriteClip at the end of this function runs.
    frames.picture = [&](uint64_t n) { return source.pictures.at(n); };
    uint64_t soundAt = 0;
    // Hands out the next samples * 3 bytes of the mono sound, consuming it front to back. For
    // example, 1920 samples take 5760 bytes.
    frames.sound = [&](uint64_t, uint32_t samples) {
        const uint64_t bytes = samples * 3ull;
        std::vector<Bytes> streams{Bytes(source.sound.begin() + static_cast<std::ptrdiff_t>(soundAt),
                                         source.sound.begin() + static_cast<std::ptrdiff_t>(soundAt + bytes))};
        soundAt += bytes;
        return streams;
    };
    uint64_t lastKey = 0;
    // lastKey follows the latest key frame, so key_frame_offset is the negative distance back to
    // it. With a key at frame 0, frame 3 gets -3. This relies on frames being indexed in
    // increasing order.
    frames.index = [&](arrimxf_cp_record_t& record, uint64_t n) {
        if (source.keys.at(n))
            lastKey = n;
        record.flags = source.keys.at(n) ? 0xC0 : 0x22;
        record.key_frame_offset = static_cast<int8_t>(-static_cast<int64_t>(n - lastKey));
    };
    // File mode, so the external tools can read the clip from path.
    Sink sink(Sink::Mode::File, path);
    return WriteClip(spec, source.pictures.size(), sink, &frames, beforeStart);
}

// Lines starting with '#' are the framemd5 header and are dropped, so only the per-frame hash
// lines are compared. With copy the hashes cover the packets; without it they cover the decoded
// frames.
std::string FrameMd5(const std::string& path, const std::string& map, bool copy)
{
    std::string lines;
    for (const std::string& line : Lines(Shell("ffmpeg -nostdin -hide_banner -loglevel error -i " + path + " -map " +
                                               map + (copy ? " -c copy" : "") + " -f framemd5 -"))) {
        if (!line.empty() && line[0] != '#')
            lines += line + "\n";
    }
    return lines;
}

// Each test gets a fresh temporary folder and its own writer library object.
class MxfWriterFfmpeg : public ::testing::Test
{
protected:
    ScopedTempDir fFolder;
    WriterLibrary fLibrary;
};

TEST_F(MxfWriterFfmpeg, RewrappedMpeg2AndProResDecodeLikeTheSource)
{
    struct Case
    {
        const char* name;
        Picture picture;
        std::string options;
        std::string raw;
        std::string codec;
        uint32_t layout;
    };
    // -bf 0 asks for no B-frames, so decode order equals display order and packet n is frame n.
    const Case cases[] = {
        {"MPEG-2 4:2:2 high level", Picture::Mpeg2, "-c:v mpeg2video -pix_fmt yuv422p -profile:v 0 -level:v 2 -bf 0",
         "mpeg2video", "mpeg2video", ARRIMXF_LAYOUT_SEGMENTED_FOOTER_INDEX},
        {"ProRes 422", Picture::ProRes, "-c:v prores_aw -profile:v 2 -pix_fmt yuv422p10le", "rawvideo", "prores",
         ARRIMXF_LAYOUT_SEGMENTED},
    };
    // 30 frames at 25 fps last 1.2 s, the duration expected from ffprobe below.
    const uint32_t frames = 30;
    for (const Case& c : cases) {
        const Source source = MakeSource(fFolder, c.codec, c.options, c.raw, frames);
        ASSERT_EQ(source.pictures.size(), frames) << c.name;
        const std::string ours = fFolder / (c.codec + "-ours.mxf");
        const WrittenClip clip = Rewrap(source, c.picture, c.layout, ours);
        ASSERT_EQ(clip.status, 0) << c.name;

        // The JSON is searched as plain text, so these checks depend on ffprobe's exact spacing
        // and quoting.
        const std::string probe = Shell("ffprobe -v error -count_packets -show_entries "
                                        "stream=codec_name,width,height,nb_read_packets,r_frame_rate:format=duration "
                                        "-of json " +
                                        ours);
        EXPECT_NE(probe.find("\"codec_name\": \"" + c.codec + "\""), std::string::npos) << c.name << probe;
        EXPECT_NE(probe.find("\"width\": 64"), std::string::npos) << probe;
        EXPECT_NE(probe.find("\"height\": 64"), std::string::npos) << probe;
        EXPECT_NE(probe.find("\"nb_read_packets\": \"" + std::to_string(frames) + "\""), std::string::npos) << probe;
        EXPECT_NE(probe.find("\"r_frame_rate\": \"25/1\""), std::string::npos) << probe;
        EXPECT_NE(probe.find("\"duration\": \"1.200000\""), std::string::npos) << probe;
        EXPECT_NE(probe.find("\"codec_name\": \"pcm_s24le\""), std::string::npos) << probe;

        // The compressed packets must be identical, then the decoded pictures, then the decoded
        // sound.
        EXPECT_EQ(FrameMd5(ours, "0:v", true), FrameMd5(source.path, "0:v", true)) << c.name;
        EXPECT_EQ(FrameMd5(ours, "0:v", false), FrameMd5(source.path, "0:v", false)) << c.name;
        EXPECT_EQ(FrameMd5(ours, "0:a", false), FrameMd5(source.path, "0:a", false)) << c.name;
    }
}

// Values of the mediainfo trace lines "<offset>  <name>:  <value> (0x...)".
std::vector<uint64_t> TraceValues(const std::string& trace, const std::string& name)
{
    // Takes the first run of digits after " name:", e.g. "ThisPartition:  1234 (0x4D2)" gives
    // 1234; stoull stops at the space. Values keep the trace's order.
    std::vector<uint64_t> values;
    for (const std::string& line : Lines(trace)) {
        // The leading space stops the name from matching as the tail of a longer name.
        const size_t at = line.find(" " + name + ":");
        if (at == std::string::npos)
            continue;
        // at points to the leading space, so skipping name.size() + 2 starts just past the colon.
        const size_t digits = line.find_first_of("0123456789", at + name.size() + 2);
        if (digits != std::string::npos)
            values.push_back(std::stoull(line.substr(digits)));
    }
    return values;
}

// The numbers N of "<text> - N" lines (index segment items).
std::vector<uint64_t> TraceItemValues(const std::string& trace, const std::string& text)
{
    // For "Index Duration - 60" with text "Index Duration", the number after " - " is 60.
    std::vector<uint64_t> values;
    for (const std::string& line : Lines(trace)) {
        const size_t at = line.find(text + " - ");
        if (at != std::string::npos)
            values.push_back(std::stoull(line.substr(at + text.size() + 3)));
    }
    return values;
}

TEST_F(MxfWriterFfmpeg, MediainfoTraceShowsTheWrittenStructure)
{
    const Source source = MakeSource(fFolder, "mpeg2", "-c:v mpeg2video -pix_fmt yuv422p -profile:v 0 -level:v 2 -bf 0",
                                     "mpeg2video", 60);
    // Each layout must show every written partition pack's fields in the trace, in the order the
    // writer recorded them.
    for (uint32_t layout : {ARRIMXF_LAYOUT_SINGLE_BODY, ARRIMXF_LAYOUT_SEGMENTED, ARRIMXF_LAYOUT_SEGMENTED_FOOTER_INDEX,
                            ARRIMXF_LAYOUT_TRIADS}) {
        const std::string ours = fFolder / ("layout" + std::to_string(layout) + ".mxf");
        const WrittenClip clip = Rewrap(source, Picture::Mpeg2, layout, ours);
        ASSERT_EQ(clip.status, 0) << layout;
        const std::string trace = Shell("mediainfo --Details=1 " + ours);
        // "rror" matches both "Error" and "error".
        EXPECT_EQ(trace.find("Problem"), std::string::npos) << layout;
        EXPECT_EQ(trace.find("rror"), std::string::npos) << layout;
        std::vector<uint64_t> expected;
        for (const arrimxf_written_partition_t& p : clip.partitions)
            expected.push_back(p.this_partition);
        EXPECT_EQ(TraceValues(trace, "ThisPartition"), expected) << layout;
        expected.clear();
        for (const arrimxf_written_partition_t& p : clip.partitions)
            expected.push_back(p.previous_partition);
        EXPECT_EQ(TraceValues(trace, "PreviousPartition"), expected) << layout;
        expected.clear();
        for (const arrimxf_written_partition_t& p : clip.partitions)
            expected.push_back(p.header_byte_count);
        EXPECT_EQ(TraceValues(trace, "HeaderByteCount"), expected) << layout;
        expected.clear();
        for (const arrimxf_written_partition_t& p : clip.partitions)
            expected.push_back(p.index_byte_count);
        EXPECT_EQ(TraceValues(trace, "IndexByteCount"), expected) << layout;
        // BodySID: the partition packs, then the random index pack's entries; ByteOffset: the entries.
        expected.clear();
        // BodySID is listed twice: once in each partition pack, then again in the random index
        // pack's entries. So the expected list is the partition list repeated.
        for (int pass = 0; pass < 2; ++pass) {
            for (const arrimxf_written_partition_t& p : clip.partitions)
                expected.push_back(p.body_sid);
        }
        EXPECT_EQ(TraceValues(trace, "BodySID"), expected) << layout;
        expected.clear();
        // The random index pack's ByteOffset entries must equal the offsets of the partitions
        // themselves.
        for (const arrimxf_written_partition_t& p : clip.partitions)
            expected.push_back(p.this_partition);
        EXPECT_EQ(TraceValues(trace, "ByteOffset"), expected) << layout;
        expected.clear();
        for (const arrimxf_written_partition_t& p : clip.partitions)
            expected.push_back(p.footer_partition);
        EXPECT_EQ(TraceValues(trace, "FooterPartition"), expected) << layout;
        expected.clear();
        for (const arrimxf_written_partition_t& p : clip.partitions)
            expected.push_back(p.index_sid);
        EXPECT_EQ(TraceValues(trace, "IndexSID"), expected) << layout;
        // Index segments: every frame indexed once (layouts 4 and 5 repeat them in the footer).
        uint64_t indexed = 0;
        // 60 frames are indexed once, or twice where a layout repeats the segments in the footer,
        // which gives 120.
        for (uint64_t duration : TraceItemValues(trace, "Index Duration"))
            indexed += duration;
        EXPECT_EQ(indexed,
                  layout == ARRIMXF_LAYOUT_SEGMENTED_FOOTER_INDEX || layout == ARRIMXF_LAYOUT_TRIADS ? 120u : 60u)
            << layout;
        // Some index segment must report an edit unit byte count of 0.
        EXPECT_EQ(trace.find("Edit Unit Byte Count - 0 (0x0)") != std::string::npos, true) << layout;
        expected.clear();
        for (const arrimxf_written_partition_t& p : clip.partitions)
            expected.push_back(p.kag);
        EXPECT_EQ(TraceValues(trace, "KAGSize"), expected) << layout;

        const std::string json = Shell("mediainfo --Output=JSON " + ours);
        EXPECT_NE(json.find("\"FrameCount\": \"60\""), std::string::npos) << layout;
    }
}

TEST_F(MxfWriterFfmpeg, MediainfoTraceShowsTheRepeatedHeadersOfAStream)
{
    // A streaming ProRes clip with one sound stream, written as 60 frames.
    ClipLayout spec = SpecFor(Picture::ProRes, ARRIMXF_LAYOUT_SEGMENTED, 1, 1);
    spec.streaming = true;
    const std::string path = fFolder / "stream.mxf";
    Sink sink(Sink::Mode::File, path);
    const WrittenClip clip = WriteClip(spec, 60, sink);
    ASSERT_EQ(clip.status, 0);
    const std::string trace = Shell("mediainfo --Details=1 " + path);
    EXPECT_EQ(trace.find("Problem"), std::string::npos);
    EXPECT_EQ(trace.find("rror"), std::string::npos);
    std::vector<uint64_t> expected;
    uint32_t repetitions = 0;
    // Every partition's header byte count must match the trace. Separately, exactly two partitions
    // of kind 3 must carry header metadata.
    for (const arrimxf_written_partition_t& p : clip.partitions) {
        expected.push_back(p.header_byte_count);
        repetitions += p.kind == 3 && p.header_byte_count != 0 ? 1 : 0;
    }
    EXPECT_EQ(repetitions, 2u);
    EXPECT_EQ(TraceValues(trace, "HeaderByteCount"), expected);
}

TEST_F(MxfWriterFfmpeg, IdentificationNamesTheToolkitVersion)
{
    const Source source =
        MakeSource(fFolder, "prores", "-c:v prores_aw -profile:v 2 -pix_fmt yuv422p10le", "rawvideo", 5);
    const std::string ours = fFolder / "ours.mxf";
    ASSERT_EQ(Rewrap(source, Picture::ProRes, ARRIMXF_LAYOUT_SINGLE_BODY, ours).status, 0);
    const std::string trace = Shell("mediainfo --Details=1 " + ours);
    // Searches the trace for this literal identification string.
    EXPECT_NE(trace.find("4.1.16.0"), std::string::npos);
}

TEST_F(MxfWriterFfmpeg, FfprobeAcceptsEveryLayoutAndVariant)
{
    struct Case
    {
        Picture picture;
        uint32_t layout;
        uint32_t sound;
        uint32_t variant;
    };
    // ARRIRAW-type pictures are unknown to FFmpeg: only its exit status and the stream count count.
    const Case cases[] = {
        {Picture::ArriRaw, 1, 0, 1}, {Picture::ArriRaw, 2, 4, 3}, {Picture::ArriRaw, 3, 2, 2},
        {Picture::ArriRaw, 4, 0, 3}, {Picture::ArriRaw, 5, 4, 1}, {Picture::ProRes, 2, 2, 1},
        {Picture::ProRes, 3, 0, 3},  {Picture::Mpeg2, 4, 2, 2},   {Picture::ProRes, 5, 2, 3},
    };
    // Gives each case its own file name: clip0.mxf, clip1.mxf and so on.
    int index = 0;
    for (const Case& c : cases) {
        const ClipLayout spec = SpecFor(c.picture, c.layout, c.sound, c.variant);
        const std::string path = fFolder / ("clip" + std::to_string(index++) + ".mxf");
        Sink sink(Sink::Mode::File, path);
        const WrittenClip clip = WriteClip(spec, 30, sink);
        ASSERT_EQ(clip.status, 0) << path;
        const auto probe = RunShell("ffprobe -v error -count_packets -show_entries "
                                    "stream=codec_type,nb_read_packets:format=duration -of json " +
                                    path);
        ASSERT_TRUE(probe.has_value()) << "ffprobe failed on layout " << c.layout;
        // 30 frames at 25 fps must probe as 1.2 s for every case, ARRIRAW included.
        EXPECT_NE(probe->find("\"duration\": \"1.200000\""), std::string::npos) << *probe;
        if (c.picture == Picture::ArriRaw)
            continue; // FFmpeg reads no packets of the placeholder picture element
        EXPECT_NE(probe->find("\"nb_read_packets\": \"30\""), std::string::npos) << *probe;
        size_t audio = 0;
        // Counts "audio" occurrences. Only codec_type, nb_read_packets and duration are requested,
        // so each one is a sound stream's codec_type, and the count must equal the streams
        // written.
        for (size_t at = probe->find("\"audio\""); at != std::string::npos; at = probe->find("\"audio\"", at + 1))
            ++audio;
        EXPECT_EQ(audio, c.sound) << *probe;
    }
}

} // namespace
