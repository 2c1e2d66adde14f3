// Sony clips' header facts read through the clip reader, held against ffprobe and mediainfo on
// MXF files written by FFmpeg and by our own MXF writer with chosen identifications and time
// codes.

#include "clips/sony/SonyAssertion.h"
#include "clips/sony/SonyClipFacts.h"
#include "clips/vendor/sony/SonyClipReader.h"
#include "clips/vendor/sony/SonyFfmpegHeader.h"
#include "mxf/support/MxfWriterTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <map>
#include <optional>
#include <sstream>

namespace {

using namespace mavrel::test;
using namespace mxfwtest;

// The header facts as the clip task gets them, or nothing when the file is no clip.
std::optional<SonyMasterMetadata> ReadClip(const std::string& path)
{
    // A file must pass three gates in turn: the leading key check, opening a stream, and a header
    // parse. A parse that throws counts as no clip.
    if (!SonyBeginsWithHeaderPartitionKey(path.c_str()))
        return std::nullopt;
    const std::shared_ptr<std::istream> stream = SonyOpenClipStream(path.c_str());
    if (!stream)
        return std::nullopt;
    try {
        return SonyReadMxfHeader(*stream);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::map<std::string, std::string> Probe(const std::string& path)
{
    // ffprobe prints one key=value line for each entry; format tags come out with a "TAG:" prefix,
    // as in "TAG:timecode".
    const auto output = RunShell("ffprobe -v error -select_streams v:0 -show_entries "
                                 "stream=width,height,time_base,duration_ts:format_tags=timecode -of default=nw=1 '" +
                                 path + "'");
    std::map<std::string, std::string> values;
    // If the command fails, the map is empty, and the tests' at() calls then throw.
    if (!output)
        return values;
    std::istringstream lines(*output);
    for (std::string line; std::getline(lines, line);) {
        const size_t equals = line.find('=');
        // Lines without '=' are skipped; only the first '=' splits a line into key and value.
        if (equals != std::string::npos)
            values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

// mediainfo's first time code of the material package.
std::string MediainfoTimecode(const std::string& path)
{
    // mediainfo's JSON is piped into a short Python script that prints TimeCode_FirstFrame of the
    // first track whose TimeCode_Settings is "Material Package".
    const auto output =
        RunShell("mediainfo --Output=JSON '" + path +
                 "' | python3 -c \"import json,sys\n"
                 "for t in json.load(sys.stdin)['media']['track']:\n"
                 "    if t.get('TimeCode_Settings') == 'Material Package': print(t['TimeCode_FirstFrame']); break\"");
    // Only the first line is kept; a failed command gives the empty string.
    return output ? output->substr(0, output->find('\n')) : std::string();
}

TEST(SonyClipReader, FfmpegClipsAgreeWithFfprobeAndMediainfo)
{
    const struct
    {
        const char* name;
        const char* rate;
        const char* timecode;
        double frameRate;
    } cases[] = {
        {"C0001.MXF", "25", "01:00:00:00", 25.0},
        {"C0002.MXF", "30000/1001", "01:00:00;00", 30000.0 / 1001},
    };
    ScopedTempDir folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder / c.name;
        // ffmpeg writes 12 frames of test pattern at the given rate, with the given start time
        // code.
        ASSERT_TRUE(RunShell(std::string("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=320x240:rate=") + c.rate +
                             " -frames:v 12 -c:v mpeg2video -timecode '" + c.timecode + "' '" + path + "'"));
        const auto metadata = ReadClip(path);
        ASSERT_TRUE(metadata.has_value());
        const auto probe = Probe(path);
        EXPECT_EQ(std::to_string(metadata->pictureWidth), probe.at("width"));
        EXPECT_EQ(std::to_string(metadata->pictureHeight), probe.at("height"));
        // time_base is the reciprocal of the edit rate, so the pair is printed denominator first:
        // a 30000/1001 rate gives "1001/30000".
        EXPECT_EQ(std::to_string(metadata->editRateDenominator) + "/" + std::to_string(metadata->editRateNumerator),
                  probe.at("time_base"));
        EXPECT_EQ(std::to_string(metadata->duration), probe.at("duration_ts"));
        // The frame rate must stay the exact ratio 30000/1001 rather than a rounded or whole
        // value.
        EXPECT_NEAR(SonyFrameRate(*metadata), c.frameRate, 1e-9);
        EXPECT_EQ(SonyStartTimecodeString(*metadata), probe.at("TAG:timecode"));
        EXPECT_EQ(SonyStartTimecodeString(*metadata), MediainfoTimecode(path));
        // The drop-frame case separates frames with ';'.
        EXPECT_EQ(SonyStartTimecodeString(*metadata), c.timecode);
    }
}

typedef std::array<uint8_t, 16> Uid;

struct WriterCase
{
    const char* name;
    arrimxf_rational_t rate;
    bool dropFrame;
    // A count of frames at the rounded time code base, not at the edit rate.
    uint64_t startTimecode; // frames at the rounded base
    Uid productUid;
    const char* camera;
    const char* timecode;
};

// The UID is taken by value, so each call returns a changed copy and leaves its argument alone.
Uid Changed(Uid uid, size_t byte, uint8_t value)
{
    uid[byte] = value;
    return uid;
}

// Clips of our writer with MPEG-2 pictures: the camera comes from the product UID, the time code
// from the rounded base through the 30, 25 or 24 frame time code.
TEST(SonyClipReader, WriterClipsGiveCameraAndTimecode)
{
    const Uid f55 = {0xce, 0xde, 0x11, 0x04, 0x82, 0x80, 0x11, 0xde, 0x8a, 0x39, 0x08, 0x00, 0x46, 0x78, 0x03, 0x1c};
    // This UID differs from f55 in bytes 2 and 3 only.
    const Uid studioDeck = Changed(Changed(f55, 2, 0x24), 3, 0x03);
    const Uid hdCamcorder = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x03,
                             0x0e, 0x06, 0x01, 0x20, 0x02, 0x01, 0x02, 0x00};
    // Worked rows: 48 * 3600 + 48 * 61 + 2 frames at base 48 is 1 hour, 61 seconds and 2 frames,
    // which the 24-frame time code shows as "01:01:01:01". 24 * 36000 + 23 is "10:00:00:23". 90000
    // frames at 25 is 3600 seconds, "01:00:00:00".
    const WriterCase cases[] = {
        // 01:00:00;00 at 60 with 4 frames dropped per minute: 216000 - 54 * 4.
        {"59.94 drop frame", {60000, 1001}, true, 215784, f55, "PMW-F55", "01:00:00;00"},
        {"47.95", {48000, 1001}, false, 48 * 3600 + 48 * 61 + 2, studioDeck, "XDS-(PD)1000", "01:01:01:01"},
        {"23.976",
         {24000, 1001},
         false,
         24 * 3600 * 10 + 23,
         Changed(hdCamcorder, 7, 0x7f),
         "PDW-F330/335/350/355",
         "10:00:00:23"},
        {"unknown product", {25, 1}, false, 90000, Changed(f55, 15, 0x1d), "", "01:00:00:00"},
        {"map-A UID with its byte 7 changed", {25, 1}, false, 0, Changed(f55, 7, 0x00), "", "00:00:00:00"},
    };
    ScopedTempDir folder;
    for (const WriterCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The same path is reused for every case; it is unlinked before each write.
        const std::string path = folder / "clip.MXF";
        {
            // The inner block ends the writer objects' lifetimes before the file is read back.
            WriterLibrary library;
            ASSERT_EQ(library.status(), 0);
            ClipLayout fields;
            fields.picture = Picture::Mpeg2;
            fields.clipVariant = 2;
            fields.rate = c.rate;
            fields.startTimecode = c.startTimecode;
            fields.configure = [&](arrimxf_builder_t* builder) {
                arrimxf_timecode_descriptor_t timecode{};
                timecode.edit_rate = c.rate;
                // A ceiling division: 60000/1001 gives (60000 + 1000) / 1001 = 60, 48000/1001
                // gives 48, and 25/1 gives 25.
                timecode.rounded_base = (c.rate.numerator + c.rate.denominator - 1) / c.rate.denominator;
                timecode.drop_frame = c.dropFrame ? 1 : 0;
                timecode.start_timecode = c.startTimecode;
                // The identification is set only when the time code descriptor was accepted, and
                // the first non-zero status is the one returned.
                int status = arrimxfb_timecode_descriptor_set(builder, &timecode);
                arrimxf_identification_t identification{};
                SetUtf16(identification.company_name, "Mavrel Tests");
                SetUtf16(identification.application_name, "camera");
                SetUtf16(identification.application_version_string, "1.0");
                std::copy(c.productUid.begin(), c.productUid.end(), identification.product_uid);
                identification.this_generation_uid[0] = 0x22;
                if (status == 0)
                    status = arrimxfb_identification_set_set(builder, &identification);
                return status;
            };
            ::unlink(path.c_str());
            Sink sink(Sink::Mode::File, path);
            // Ten frames are written, and the duration is later compared with ffprobe's
            // duration_ts.
            ASSERT_EQ(WriteClip(fields, 10, sink).status, 0);
        }
        const auto metadata = ReadClip(path);
        ASSERT_TRUE(metadata.has_value());
        ASSERT_TRUE(metadata->productUid.has_value());
        EXPECT_EQ(*metadata->productUid, c.productUid);
        // SonyProductName takes the raw 16 bytes, not the array.
        EXPECT_EQ(SonyProductName(metadata->productUid->data()), c.camera);
        EXPECT_EQ(metadata->dropFrame, c.dropFrame);
        EXPECT_EQ(SonyStartTimecodeString(*metadata), c.timecode);
        const auto probe = Probe(path);
        EXPECT_EQ(std::to_string(metadata->duration), probe.at("duration_ts"));
        EXPECT_EQ(std::to_string(metadata->pictureWidth) + "x" + std::to_string(metadata->pictureHeight),
                  probe.at("width") + "x" + probe.at("height"));
        EXPECT_EQ(std::to_string(metadata->editRateDenominator) + "/" + std::to_string(metadata->editRateNumerator),
                  probe.at("time_base"));
    }
}

TEST(SonyClipReader, FilesThatAreNoClipAreRefusedAfterSixteenBytesAtMost)
{
    ScopedTempDir folder;
    FixtureGenerator generator(34);
    // The explicit length keeps the trailing zero byte, which the constructor would drop if it
    // read the literal as a C string.
    const std::string key = std::string("\x06\x0E\x2B\x34\x02\x05\x01\x01\x0D\x01\x02\x01\x01\x02\x04\x00", 16);
    WriteFile(folder / "empty.MXF", "");
    WriteFile(folder / "random.MXF", generator.bytes(70000));
    WriteFile(folder / "key-then-garbage.MXF", key + generator.bytes(70000));
    WriteFile(folder / "key-only.MXF", key);
    // A named pipe, which the stream opener must refuse; the check at the end shows it returns
    // null.
    ASSERT_EQ(::mkfifo((folder / "fifo.MXF").c_str(), 0600), 0);
    {
        WriterLibrary library;
        ClipLayout fields;
        fields.picture = Picture::None;
        fields.soundStreams = 2;
        fields.clipVariant = 3; // a data stream beside the sound, and no picture
        Sink sink(Sink::Mode::File, folder / "sound-only.MXF");
        ASSERT_EQ(WriteClip(fields, 5, sink).status, 0);
    }
    // The whole file must read, while its first 3000 bytes alone must be refused.
    ASSERT_TRUE(RunShell("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=64x64:rate=25 -frames:v 25 -c:v "
                         "mpeg2video '" +
                         folder / "whole.MXF" + "' && head -c 3000 '" + folder / "whole.MXF" + "' > '" +
                         folder / "cut.MXF" + "'"));
    for (const char* name : {"empty.MXF", "random.MXF", "key-then-garbage.MXF", "key-only.MXF", "fifo.MXF",
                             "sound-only.MXF", "cut.MXF", "missing.MXF"}) {
        EXPECT_FALSE(ReadClip(folder / name).has_value()) << name;
    }
    EXPECT_TRUE(ReadClip(folder / "whole.MXF").has_value());
    // The key check looks only at the leading bytes: key-only.MXF passes it, yet ReadClip still
    // refuses that file once the header parse fails.
    EXPECT_FALSE(SonyBeginsWithHeaderPartitionKey((folder / "random.MXF").c_str()));
    EXPECT_TRUE(SonyBeginsWithHeaderPartitionKey((folder / "key-only.MXF").c_str()));
    EXPECT_EQ(SonyOpenClipStream((folder / "fifo.MXF").c_str()), nullptr);
}

TEST(SonyClipFacts, FrameRateIsNotCutToWholeFrames)
{
    const struct
    {
        int32_t numerator, denominator;
        double rate;
    } cases[] = {{24000, 1001, 23.976023976}, {25, 1, 25.0}, {30000, 1001, 29.97002997}, {25, 0, 0.0}, {0, 1, 0.0}};
    for (const auto& c : cases) {
        SonyMasterMetadata metadata;
        metadata.editRateNumerator = c.numerator;
        metadata.editRateDenominator = c.denominator;
        // 24000/1001 stays at 23.976..., not 23. A zero numerator or a zero denominator gives 0.0
        // instead of dividing.
        EXPECT_NEAR(SonyFrameRate(metadata), c.rate, 1e-8) << c.numerator << "/" << c.denominator;
    }
}

TEST(SonyClipFacts, TimecodeNeedsABaseOf24_25Or30Frames)
{
    const struct
    {
        int32_t numerator, denominator;
        bool dropFrame;
        uint64_t start;
        const char* text; // null: refused
    } cases[] = {
        {50, 1, false, 50 * 3600, "01:00:00:00"},
        {30000, 1001, true, 17982, "00:10:00;00"},
        {30000, 1001, true, 1800, "00:01:00;02"},
        {120000, 1001, false, 0, "00:00:00:00"},
        {25, 0, false, 0, nullptr},
        {20, 1, false, 0, nullptr},
        {0, 1, false, 0, nullptr},
        {-25, 1, false, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.numerator) + "/" + std::to_string(c.denominator));
        SonyMasterMetadata metadata;
        metadata.editRateNumerator = c.numerator;
        metadata.editRateDenominator = c.denominator;
        metadata.dropFrame = c.dropFrame;
        metadata.startTimecode = c.start;
        // A refused rate throws util::assertion_failure rather than returning text; the refused
        // rates here are a zero denominator, 20, 0 and -25.
        if (c.text != nullptr)
            EXPECT_EQ(SonyStartTimecodeString(metadata), c.text);
        else
            EXPECT_THROW(SonyStartTimecodeString(metadata), util::assertion_failure);
    }
}

TEST(SonyClipFacts, ProductNamesOfBothTables)
{
    const struct
    {
        Uid uid;
        const char* name;
    } cases[] = {
        {{0xc3, 0x37, 0x14, 0x05, 0x62, 0x1f, 0x11, 0xdf, 0xa1, 0x0f, 0x08, 0x00, 0x46, 0x78, 0x03, 0x1c}, "PWS-4500"},
        {{0x6f, 0x2e, 0x01, 0x01, 0xfb, 0xc6, 0x11, 0xe0, 0xbe, 0x50, 0x08, 0x00, 0x20, 0x0c, 0x9a, 0x66},
         "MXF Export (SMDK)"},
        {{0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x03, 0x0e, 0x06, 0x01, 0x20, 0x05, 0x01, 0x01, 0x00},
         "MediaVenue"},
        {{0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x0d, 0x0e, 0x06, 0x01, 0x20, 0x03, 0x01, 0x01, 0x00}, "Xpri"},
        {{0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x03, 0x0e, 0x06, 0x01, 0x20, 0x03, 0x01, 0x01, 0x01}, ""},
        {{}, ""},
    };
    // Each table is checked, and UIDs matching neither table give the empty name.
    for (const auto& c : cases)
        EXPECT_EQ(SonyProductName(c.uid.data()), c.name) << c.name;
}

} // namespace
