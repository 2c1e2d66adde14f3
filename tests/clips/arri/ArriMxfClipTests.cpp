// ARRI MXF clips written by our own MXF writer, recognised and read back through the ARRI clip
// reader: what the writer was given comes back, and clips that are no ARRI clips are refused.

#include "clips/arri/ArriMxfAccess.h"
#include "clips/arri/ArriMxfClipReader.h"
#include "clips/support/ArriFrameFileBuilder.h"
#include "clips/support/ArriMxfClipWriter.h"
#include "clips/support/ArriMxfPackageLength.h"
#include "clips/support/FileOpens.h"
#include "clips/support/LargestAllocation.h"
#include "clips/vendor/arri/ArriImageTypes.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

using mavrel::test::ScopedTempDir;
using namespace ArriImageSdk;

namespace {

// The library is started for reading once the clips are written.
class ArriMxfClip : public ::testing::Test
{
protected:
    // Each test calls this only after its clips are written. A failed ASSERT returns from this
    // helper before fStarted is set, so TearDown then does not stop a library that never started.
    void startReading()
    {
        ASSERT_EQ(QvArriMxfStart(), 0);
        fStarted = true;
    }
    void TearDown() override
    {
        if (fStarted)
            QvArriMxfStop();
    }
    ScopedTempDir fDir;
    bool fStarted = false;
};

// Two 240-frame clips must read back the same counts, sizes and picture bytes. One is ARRIRAW at
// the default rate; the other is ProRes at 30000/1001 with a drop-frame start and another camera.
TEST_F(ArriMxfClip, WriterClipsReadBack)
{
    arritest::MxfClipRequest arriraw;
    arriraw.frames = 240;
    const arritest::MxfClipFile arrirawFile = arritest::WriteMxfClip(fDir / "A001.mxf", arriraw);
    ASSERT_EQ(arrirawFile.status, 0);
    arritest::MxfClipRequest prores = arriraw;
    prores.picture = mxfwtest::Picture::ProRes;
    prores.rate = {30000, 1001};
    // In drop-frame counting at 30000/1001, one hour is 108000 − 2 × 54 = 107892 frames. This
    // start therefore reads 01:00:00:00, the same as the ARRIRAW clip's.
    prores.startTimecode = 107892;
    prores.dropFrame = true;
    prores.camera = "Lark 35";
    const arritest::MxfClipFile proresFile = arritest::WriteMxfClip(fDir / "B001.mxf", prores);
    ASSERT_EQ(proresFile.status, 0);
    startReading();

    // Duration is frames × frame duration: 240 × 1001 / 24000 = 10.01 s, and 240 × 1001 / 30000 =
    // 8.008 s, printed as 8.01. The ProRes clip reports its codec as "Unknown".
    const struct
    {
        const char* name;
        const arritest::MxfClipFile* file;
        const char* rate;
        const char* duration;
        const char* codec;
        const char* camera;
        Rational frameDuration;
    } cases[] = {
        {"A001.mxf", &arrirawFile, "23.98", "10.01", "ARRIRAW", "Wren Mini", {1001, 24000}},
        {"B001.mxf", &proresFile, "29.97", "8.01", "Unknown", "Lark 35", {1001, 30000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(QvArriMxfIsType(fDir / c.name, nullptr));
        QvArriMxfClipReader reader(fDir / c.name);
        ASSERT_EQ(reader.load(), 0);
        uint64_t frames = 0;
        EXPECT_EQ(reader.frameCount(&frames), 0);
        EXPECT_EQ(frames, 240u);
        double rate = 0, seconds = 0;
        EXPECT_EQ(reader.frameRate(&rate), 0);
        EXPECT_EQ(reader.duration(&seconds), 0);
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", rate);
        EXPECT_STREQ(text, c.rate);
        std::snprintf(text, sizeof text, "%.2f", seconds);
        EXPECT_STREQ(text, c.duration);
        uint32_t width = 0, height = 0;
        // 60 by 30 is the display area, not the 64 by 32 stored size that the track test below
        // reads.
        EXPECT_EQ(reader.dimensions(&width, &height), 0);
        EXPECT_EQ(width, 60u);
        EXPECT_EQ(height, 30u);
        std::string value;
        EXPECT_EQ(reader.codec(&value), 0);
        EXPECT_EQ(value, c.codec);
        EXPECT_EQ(reader.camera(&value), 0);
        EXPECT_EQ(value, c.camera);
        EXPECT_EQ(reader.timecode(&value), 0);
        EXPECT_EQ(value, "01:00:00:00");
        // The first, second and last frames must match the bytes the writer recorded for each.
        for (uint64_t frame : {uint64_t{0}, uint64_t{1}, uint64_t{239}}) {
            ArriImageSdk::Sample sample;
            ASSERT_EQ(reader.readSample(frame, &sample), 0) << frame;
            EXPECT_EQ(sample.frameIndex, frame);
            EXPECT_TRUE(sample.duration.equals(c.frameDuration))
                << sample.duration.numerator << "/" << sample.duration.denominator;
            EXPECT_TRUE(sample.bytes == c.file->pictures[frame]) << frame;
        }
        ArriImageSdk::Sample sample;
        // Frame 240 is one past the last frame and gives 270.
        EXPECT_EQ(reader.readSample(240, &sample), 270);
        reader.unload();
        EXPECT_FALSE(reader.isLoaded());
    }
}

// A sample lasts the rate's denominator over its numerator: the frames' sensor rate when they
// carry one, else the clip's edit rate. A rate of numerator 0 gives no duration, and no sample
// (the writer refuses an edit rate of 0, so the frames' rate carries it).
TEST_F(ArriMxfClip, SampleDurationFromTheRate)
{
    const struct
    {
        const char* name;
        arrimxf_rational_t rate;
        std::optional<arrimxf_rational_t> sensorRate;
        QvError error;
        Rational duration;
    } cases[] = {
        {"half a frame a second", {1, 2}, std::nullopt, 0, {2, 1}},
        {"120 frames a second", {120, 1}, std::nullopt, 0, {1, 120}},
        {"the sensor rate first", {25, 1}, arrimxf_rational_t{50, 1}, 0, {1, 50}},
        {"sensor rate 0/1", {24000, 1001}, arrimxf_rational_t{0, 1}, 270, {}},
    };
    // All clips are written before the library is started, as the fixture requires; each case gets
    // its own numbered file.
    for (size_t i = 0; i < std::size(cases); ++i) {
        arritest::MxfClipRequest request;
        request.frames = 2;
        request.rate = cases[i].rate;
        request.sensorRate = cases[i].sensorRate;
        ASSERT_EQ(arritest::WriteMxfClip(fDir / (std::to_string(i) + ".mxf"), request).status, 0) << cases[i].name;
    }
    startReading();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        QvArriMxfClipReader reader(fDir / (std::to_string(i) + ".mxf"));
        ASSERT_EQ(reader.load(), 0);
        ArriImageSdk::Sample sample;
        // Frame 1, the second of the two frames written, is read.
        ASSERT_EQ(reader.readSample(1, &sample), c.error);
        if (c.error == 0) {
            EXPECT_TRUE(sample.duration.equals(c.duration))
                << sample.duration.numerator << "/" << sample.duration.denominator;
        } else {
            EXPECT_TRUE(sample.bytes.empty());
        }
    }
}

} // namespace

namespace {

// Runs the fixture script that makes clips with ffmpeg in the folder. It returns the folder, or an
// empty string when the script exits nonzero, which the caller asserts against.
std::string RunFfmpegClips(const std::string& folder, const std::string& names)
{
    const std::string command =
        "sh '" + mavrel::test::TestsSourceDir() + "/mxf/fixtures/make_ffmpeg_clips.sh' '" + folder + "' " + names;
    return std::system(command.c_str()) == 0 ? folder : std::string();
}

void CutFile(const std::string& from, const std::string& to, uint64_t bytes)
{
    // head keeps only the first bytes of the file, which makes the truncated clips that the load
    // must refuse.
    const std::string command = "head -c " + std::to_string(bytes) + " '" + from + "' > '" + to + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
}

// Which ".mxf" files are ARRI clips, and how far each loads.
TEST_F(ArriMxfClip, RecognitionAndLoad)
{
    // Each clip differs from the one before in one setting: picture coding, camera set, clip
    // variant or subdescriptors.
    arritest::MxfClipRequest request;
    ASSERT_EQ(arritest::WriteMxfClip(fDir / "arriraw.mxf", request).status, 0);
    request.picture = mxfwtest::Picture::ProRes;
    ASSERT_EQ(arritest::WriteMxfClip(fDir / "prores.mxf", request).status, 0);
    request.picture = mxfwtest::Picture::ArriRawHde;
    ASSERT_EQ(arritest::WriteMxfClip(fDir / "hde.mxf", request).status, 0);
    request.picture = mxfwtest::Picture::ArriRaw;
    request.camera.reset();
    ASSERT_EQ(arritest::WriteMxfClip(fDir / "nocamera.mxf", request).status, 0);
    request.camera = "Kite Large";
    request.clipVariant = 1;
    ASSERT_EQ(arritest::WriteMxfClip(fDir / "legacy.mxf", request).status, 0);
    request.clipVariant = 3;
    request.subdescriptors = false;
    ASSERT_EQ(arritest::WriteMxfClip(fDir / "nosubdescriptors.mxf", request).status, 0);
    struct stat status = {};
    ASSERT_EQ(stat((fDir / "arriraw.mxf").c_str(), &status), 0);
    // Half the ARRIRAW clip, and then its first 3000 bytes, give clips cut in the body and in the
    // header.
    CutFile(fDir / "arriraw.mxf", fDir / "cut.mxf", static_cast<uint64_t>(status.st_size) / 2);
    CutFile(fDir / "arriraw.mxf", fDir / "header.mxf", 3000);
    arritest::WriteBytes(fDir / "text.mxf", std::vector<uint8_t>(5000, 'x'));
    ASSERT_EQ(mkfifo((fDir / "fifo.mxf").c_str(), 0600), 0);
    const std::string ffmpeg = RunFfmpegClips(fDir / "ffmpeg", "a c e");
    ASSERT_FALSE(ffmpeg.empty());
    startReading();

    // The full ARRIRAW clip's size bounds every allocation in the cases that give a false package
    // length.
    const uint64_t arrirawSize = static_cast<uint64_t>(status.st_size);
    // arri is whether the path is recognised, and load and camera are the codes expected; the
    // camera is checked only for clips that load. Recognition and loading can differ: c.mxf and
    // nosubdescriptors.mxf are recognised yet refuse to load.
    const struct
    {
        std::string path;
        bool arri;
        QvError load;
        QvError camera;
        uint64_t packageLength = 0; // the index's own when 0
    } cases[] = {
        {fDir / "arriraw.mxf", true, 0, 0},
        {fDir / "prores.mxf", true, 0, 0},
        {fDir / "nocamera.mxf", true, 0, 252},
        {fDir / "legacy.mxf", true, 0, 252},           // legacy clips carry no camera set
        {fDir / "nosubdescriptors.mxf", true, 270, 0}, // no legacy header without the ARRI subdescriptors
        {fDir / "hde.mxf", false, 270, 0},
        {ffmpeg + "/a.mxf", false, 270, 0}, // MPEG-2
        {ffmpeg + "/c.mxf", true, 270, 0},  // ProRes without ARRI subdescriptors
        {ffmpeg + "/e.mxf", false, 270, 0}, // needs recovery
        {fDir / "cut.mxf", false, 270, 0},
        {fDir / "header.mxf", false, 270, 0},
        {fDir / "text.mxf", false, 270, 0},
        {fDir / "fifo.mxf", false, 137, 0},
        {fDir / "missing.mxf", false, 137, 0},
        // An index whose first package runs past the end of the file: refused before the package
        // is held, so no request near its length is made.
        {fDir / "arriraw.mxf", true, 270, 0, arrirawSize},
        {fDir / "arriraw.mxf", true, 270, 0, uint64_t{1} << 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + (c.packageLength != 0 ? " with package length " + std::to_string(c.packageLength) : ""));
        QvError error = -99;
        EXPECT_EQ(QvArriMxfIsType(c.path, &error), c.arri);
        // Recognition answers only yes or no, and error stays 0 even for the FIFO and the missing
        // file.
        EXPECT_EQ(error, 0);
        QvArriMxfClipReader reader(c.path);
        if (c.packageLength != 0) {
            // For the load below, the index's first package is given this length: either the whole
            // file's size or 2^40. The load must refuse it with every allocation staying below the
            // file's size.
            const arritest::PackageLengthAnswer index(c.packageLength);
            mavrel::test::LargestAllocationWatch watch;
            EXPECT_EQ(reader.load(), c.load);
            EXPECT_LT(watch.largest(), arrirawSize);
            // These cases check only the load and its largest allocation, not the camera.
            continue;
        }
        EXPECT_EQ(reader.load(), c.load);
        if (c.load == 0) {
            std::string camera;
            EXPECT_EQ(reader.camera(&camera), c.camera);
        }
    }
}

TEST_F(ArriMxfClip, FrameFilesNeverReachTheMxfReader)
{
    // An MXF clip is written under a frame-file name. Recognition goes by the name alone: no name
    // here is taken as an ARRI clip, not ".MXF" in capitals nor ".mxf" followed by ".ari", and no
    // file in the folder is opened.
    arritest::MxfClipRequest request;
    ASSERT_EQ(arritest::WriteMxfClip(fDir / "A.0000000.ari", request).status, 0);
    startReading();
    mavrel::test::FileOpenCount opens(fDir.path());
    for (const char* name : {"A.0000000.ari", "A.0000000.arx", "A.MXF", "A.mxf.ari"})
        EXPECT_FALSE(QvArriMxfIsType(fDir / name, nullptr)) << name;
    EXPECT_EQ(opens.opens(), 0u);
}

} // namespace

namespace {

// The track description holds what the writer was given, through the label tables.
TEST_F(ArriMxfClip, TrackDescriptionIsWhatTheWriterWasGiven)
{
    arritest::MxfClipRequest request;
    ASSERT_EQ(arritest::WriteMxfClip(fDir / "gen2.mxf", request).status, 0);
    // The gen3 clip changes three labels of the default source: processing generation 3, the
    // green-blue-red-green order, and a transfer label filled with 0x7f that no table holds.
    request.adjust = [](mxfsubtest::SubdescriptorSource& source) {
        std::memcpy(source.processing.image_processing_model, arrimxf_key_image_processing_generation_3.ul, 16);
        std::memcpy(source.processing.cfa_layout, arrimxf_key_cfa_order_green_blue_red_green.ul, 16);
        // A label of no table.
        std::memset(source.clip.color_processing.scene_color_encoding.transfer_characteristic, 0x7f, 16);
    };
    ASSERT_EQ(arritest::WriteMxfClip(fDir / "gen3.mxf", request).status, 0);
    startReading();

    // The source the writer used, built again so that its calibration, tables and texture data can
    // be compared.
    const mxfsubtest::SubdescriptorSource given(true);
    {
        QvArriMxfClipReader reader(fDir / "gen2.mxf");
        ASSERT_EQ(reader.load(), 0);
        ArriImageSdk::ArriRawPictureTrackDescriptor track;
        ASSERT_EQ(reader.trackMetadata(&track), 0);
        EXPECT_EQ(track.storedWidth, 64u);
        EXPECT_EQ(track.storedHeight, 32u);
        // The offsets 2 and 1 place a 60 by 30 display inside the 64 by 32 stored picture.
        EXPECT_EQ(track.displayXOffset, 2u);
        EXPECT_EQ(track.displayYOffset, 1u);
        EXPECT_EQ(track.displayWidth, 60u);
        EXPECT_EQ(track.displayHeight, 30u);
        EXPECT_EQ(track.colorimetricDataSet, ColorimetricDataSet::a3_rev_c);
        EXPECT_EQ(track.pictureEssenceCoding, PictureEssenceCoding::arriraw_uncompressed_12bit);
        EXPECT_EQ(track.colorFilterArrayLayout, ColorFilterArrayLayout::grbg);
        EXPECT_EQ(track.flip, uint8_t{1});
        EXPECT_EQ(track.flop, uint8_t{0});
        EXPECT_EQ(track.unitCalibrationData, given.calibration);
        ASSERT_EQ(track.tbccForwardFilterMap.size(), 2u);
        EXPECT_EQ(track.tbccForwardFilterMap[1], 1u);
        ASSERT_EQ(track.tbccForwardDataSets.size(), 2u);
        EXPECT_EQ(track.tbccForwardDataSets[0], given.tables[0]);
        EXPECT_EQ(track.tbccForwardDataSets[1], given.tables[1]);
        EXPECT_EQ(track.imageProcessingModel, ImageProcessingModel::gen2);
        // Generation 2 describes its texture with the first texture element.
        ASSERT_TRUE(track.textureGen1);
        EXPECT_FALSE(track.textureGen2);
        EXPECT_EQ(track.minimumRequiredImageProcessingVersion, "2.10.0");
        EXPECT_EQ(track.colorSpace.colorPrimaries, ColorPrimaries::awg3);
        EXPECT_EQ(track.colorSpace.whitePoint, WhitePoint::d65);
        EXPECT_EQ(track.colorSpace.transferCurve, TransferCurve::logc3);
        EXPECT_TRUE(track.aspectRatio.equals(Rational{2, 1}));
        EXPECT_FALSE(track.exposureIndex); // variant 3
    }
    {
        QvArriMxfClipReader reader(fDir / "gen3.mxf");
        ASSERT_EQ(reader.load(), 0);
        ArriImageSdk::ArriRawPictureTrackDescriptor track;
        ASSERT_EQ(reader.trackMetadata(&track), 0);
        // The green-blue-red-green order written above reads back as gbrg.
        EXPECT_EQ(track.colorFilterArrayLayout, ColorFilterArrayLayout::gbrg);
        EXPECT_EQ(track.imageProcessingModel, ImageProcessingModel::gen3);
        ASSERT_TRUE(track.textureGen2);
        EXPECT_EQ(track.textureGen2->textureData, given.textureData);
        // The unknown transfer label leaves the curve unset instead of failing the load.
        EXPECT_FALSE(track.colorSpace.transferCurve);
    }
}

} // namespace
