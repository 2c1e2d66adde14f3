// The Sony clip task's frame requests over a scripted reader and developer of our own: which
// picture a frame index develops, what comes back when there is none, and 279 for whatever fails.

#include "clips/sony/JobTaskFileVideoSony.h"
#include "clips/support/ClipTaskRun.h"
#include "clips/support/SonyDevelopmentFakes.h"
#include "support/RecordingShellServices.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QColorSpace>

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>

namespace {

using namespace mavrel::test;
using namespace sonytest;

// Each test gets its own temporary folder holding C0001.MXF, recording shell services installed
// for the test's lifetime, and the scripted reader and developer in fFakes, set to the
// three-picture script before the test body runs.
class SonyClipDevelopment : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The header partition pack key, then anything: the scripted reader reads no bytes.
        std::string bytes = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                             0x0D, 0x01, 0x02, 0x01, 0x01, 0x02, 0x04, 0x00};
        // Only the leading sixteen bytes are given; the file is padded out to 512 bytes with
        // zeros.
        bytes.resize(512, '\0');
        WriteFile(fPath, bytes);
        // FrameRequests calls resetScript again at the top of every case, so one case's script
        // changes never carry into the next.
        resetScript();
    }

    // Three edit units of one Sony RAW picture each (named 10, 11, 12), 25 frames a second, F5x
    // RAW quality 0x20 at 4096 x 2160 without a camera set.
    void resetScript()
    {
        SonyMasterMetadata header;
        header.editRateNumerator = 25;
        header.editRateDenominator = 1;
        // The duration matches the three edit units set below, so frame index 3 in FrameRequests
        // is one past the last picture.
        header.duration = 3;
        header.pictureWidth = 4096;
        header.pictureHeight = 2160;
        // The cases vary this value: 0x0500 for the X-OCN case and 0x0521 for the case the tables
        // lack.
        header.compression = 0x0321;
        fFakes.reader.header = header;
        // Only the first edit unit also carries an 8-byte sound element; the picture names 10, 11
        // and 12 are what ExpectDevelopedPicture compares the developed samples against.
        fFakes.reader.editUnits = {{Picture(10), Element{kSoundKey, Bytes(8), false}}, {Picture(11)}, {Picture(12)}};
    }

    std::unique_ptr<JobTaskFileVideoSonyMxf> makeTask()
    {
        QvError error = -1;
        // The error is preset to -1, so a constructor that never writes it fails the check below;
        // the task is returned even then, so later calls still run.
        auto task = std::make_unique<JobTaskFileVideoSonyMxf>(fPath, nullptr, &error);
        EXPECT_EQ(error, 0);
        return task;
    }

    // Members initialise in declaration order: fServices exists before fShell installs it, and
    // fFolder exists before fPath is built from it.
    std::shared_ptr<RecordingShellServices> fServices = std::make_shared<RecordingShellServices>();
    ScopedShellServices fShell{fServices};
    ScopedTempDir fFolder;
    std::string fPath = fFolder / "C0001.MXF";
    SonyFakes fFakes;
};

// The task must hand back a 4 x 2 picture whose red, green and blue at each pixel equal FakeSample
// of the picture name, the plane (0, 1, 2) and the row-major pixel index; pixel (1, 1), for
// example, has index 1 * 4 + 1 = 5.
void ExpectDevelopedPicture(const QImage& image, uint8_t name)
{
    // A failed ASSERT returns only from this helper, so the pixel loop never reads past a smaller
    // image.
    ASSERT_EQ(image.size(), QSize(4, 2));
    EXPECT_EQ(image.format(), QImage::Format_RGBX64) << "16 bits per component";
    EXPECT_EQ(image.colorSpace(), QColorSpace(QColorSpace::SRgbLinear));
    for (int y = 0; y < 2; ++y) {
        // Format_RGBX64 stores 8 bytes per pixel, so each scan line is read as QRgba64 values.
        const auto* row = reinterpret_cast<const QRgba64*>(image.constScanLine(y));
        for (int x = 0; x < 4; ++x) {
            const size_t i = static_cast<size_t>(y * 4 + x);
            EXPECT_EQ(row[x].red(), FakeSample(name, 0, i));
            EXPECT_EQ(row[x].green(), FakeSample(name, 1, i));
            EXPECT_EQ(row[x].blue(), FakeSample(name, 2, i));
        }
    }
}

// Each case scripts the fakes, then checks isType, loadVideo with its first pass, and one frame
// request with its error code and developed picture.
TEST_F(SonyClipDevelopment, FrameRequests)
{
    // 256 is the Sony RAW picture length; the same length is expected again for the picture
    // developed at the frame request.
    const std::vector<uint64_t> sonyRawFirstPass = {256, 256}; // edit units 1 and 2: the first is not wanted
    const struct
    {
        const char* name;
        std::function<void(FakeClipReader&, FakeDeveloper&)> script;
        uint64_t frame;
        bool recognised;
        QvError load;
        std::vector<uint64_t> firstPass;
        QvError code;
        // recognised is isType's answer, load is loadVideo's code, firstPass lists the picture
        // lengths delivered during loadVideo, and code is the frame request's error.
        int picture; // the developed picture's name, -1 for none
    } cases[] = {
        {"the first picture is the first edit unit's", nullptr, 0, true, 0, sonyRawFirstPass, 0, 10},
        {"the last picture", nullptr, 2, true, 0, sonyRawFirstPass, 0, 12},
        {"beyond the pictures", nullptr, 3, true, 0, sonyRawFirstPass, 0, -1},
        {"X-OCN: the developer is set up by the first pass's size questions",
         [](FakeClipReader& reader, FakeDeveloper&) {
             // With this coding the loop treats the case as X-OCN: exactly one createSonyRawDev is
             // expected during loadVideo, and 200-byte pictures are developed.
             reader.header->pictureCoding = kSonyPictureCodingXocn;
             reader.header->compression = 0x0500;
             reader.editUnits = {{Picture(20, kXocnKey)}, {Picture(21, kXocnKey)}, {Picture(22, kXocnKey)}};
         },
         1,
         true,
         0,
         {200, 200},
         0,
         21},
        {"the reader fails at the frame read", [](FakeClipReader& reader, FakeDeveloper&) { reader.failingRead = 0; },
         0, true, 0, sonyRawFirstPass, 279, -1},
        {"the development fails", [](FakeClipReader&, FakeDeveloper& developer) { developer.failing["develop"] = 0; },
         0, true, 0, sonyRawFirstPass, 279, -1},
        {"the planes disagree",
         [](FakeClipReader&, FakeDeveloper& developer) {
             // Plane 1's attributes become {2, 2, 2}, and the case expects development to end in
             // 279 with no image.
             developer.attributes.planes[1] = {2, 2, 2};
         },
         0, true, 0, sonyRawFirstPass, 279, -1},
        {"a type and quality the tables lack",
         [](FakeClipReader& reader, FakeDeveloper&) { reader.header->compression = 0x0521; }, 0, true, 0,
         sonyRawFirstPass, 279, -1},
        {"the whole-file pass fails",
         [](FakeClipReader& reader, FakeDeveloper&) { reader.failingRead = -1; },
         0,
         false,
         279,
         {},
         279,
         -1},
        {"the parser fails",
         [](FakeClipReader& reader, FakeDeveloper&) {
             // The extra ANC element in the second edit unit sends a tagged item to the parser;
             // the first pass stops after one 256-byte picture and isType answers false.
             reader.editUnits[1].push_back(Anc({0x00, 0x01, 0x00, 0x09, 0x01, 0x04, 0x00, 0x05, 0x00, 0x00, 0x00,
                                                0x05, 0x00, 0x00, 0x00, 0x01, 0x43, 0x05, 0x02, 0x01, 0x77}));
             // The throw has to come back from loadVideo as 279, not as an exception, or the
             // ASSERT on the load code fails.
             reader.parse = [](const SonyTaggedItem&) -> AcquisitionMetadataList {
                 throw std::runtime_error("scripted parser failure");
             };
         },
         0,
         false,
         279,
         {256},
         279,
         -1},
        {"no developer library", [](FakeClipReader&, FakeDeveloper&) { SonySetRawDevLibrary(nullptr); }, 0, true, 0,
         sonyRawFirstPass, 279, -1},
    };
    // Every piece of fake state a case may touch is put back here; the developer is also
    // reinstalled as the library because the last case removes it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetScript();
        fFakes.reader.failingRead.reset();
        fFakes.reader.parse = nullptr;
        fFakes.reader.deliveredPictures.clear();
        fFakes.developer = FakeDeveloper();
        SonySetRawDevLibrary(&fFakes.developer);
        if (c.script)
            c.script(fFakes.reader, fFakes.developer);

        QvError error = -1;
        // isType reports a clip it does not recognise only through its return value: every case
        // expects error 0.
        EXPECT_EQ(JobTaskFileVideoSony::isType(fPath.c_str(), &error), c.recognised);
        EXPECT_EQ(error, 0);
        // Whatever isType delivered or called is cleared, so firstPass and the createSonyRawDev
        // count below measure loadVideo alone.
        fFakes.reader.deliveredPictures.clear();
        fFakes.developer.calls.clear();
        const std::unique_ptr<JobTaskFileVideoSonyMxf> task = makeTask();
        // Even after a failed load the frame is still requested, and the request must answer 279
        // with a null image.
        ASSERT_EQ(task->loadVideo(), c.load);
        EXPECT_EQ(fFakes.reader.deliveredPictures, c.firstPass);
        const bool xocn = fFakes.reader.header->pictureCoding == kSonyPictureCodingXocn;
        EXPECT_EQ(fFakes.developer.count("createSonyRawDev"), xocn ? 1u : 0u) << "set up only when needed";

        error = -1;
        const QImage image = task->createImageDataAtFrameIndex(c.frame, &error);
        EXPECT_EQ(error, c.code);
        if (c.picture >= 0) {
            ExpectDevelopedPicture(image, static_cast<uint8_t>(c.picture));
            // The last development must have received the whole picture: 200 bytes for X-OCN, 256
            // for Sony RAW.
            EXPECT_EQ(fFakes.developer.developedLengths.back(), xocn ? 200u : 256u);
        } else {
            EXPECT_TRUE(image.isNull());
        }
        // Of these cases only frame 3 of the three-frame clip gets here: the request succeeds with
        // a null image, and writing that frame gives an empty path.
        if (c.code == 0 && c.picture < 0) {
            // No image without a code: the base makes it its own.
            QvError written = -1;
            EXPECT_EQ(task->processImageToFolderPath(fFolder.path(), c.frame, &written), "");
            EXPECT_EQ(written, kQvClipNoImage);
        }
        // Unloading each case's task releases its developer before the next case replaces
        // fFakes.developer.
        task->unloadVideo();
    }
}

// Sony RAW sets up no developer while loading, so the first frame request meets the failing set-up
// and the second request makes a new one.
TEST_F(SonyClipDevelopment, FailedSetUpIsMadeAgainAtTheNextRequest)
{
    fFakes.developer.failing["initialize"] = 1;
    const std::unique_ptr<JobTaskFileVideoSonyMxf> task = makeTask();
    // Loading succeeds because nothing here asks the developer to initialise yet.
    ASSERT_EQ(task->loadVideo(), 0);
    QvError error = -1;
    EXPECT_TRUE(task->createImageDataAtFrameIndex(1, &error).isNull());
    EXPECT_EQ(error, 279);
    // The half-made developer was not kept: the next request makes a whole one and develops.
    const QImage image = task->createImageDataAtFrameIndex(1, &error);
    EXPECT_EQ(error, 0);
    ExpectDevelopedPicture(image, 11);
    // Two creations come from the failed set-up and the retry; the first destruction releases the
    // half-made developer, and unloadVideo releases the second.
    EXPECT_EQ(fFakes.developer.count("createSonyRawDev"), 2u);
    EXPECT_EQ(fFakes.developer.count("destroySonyRawDev"), 1u);
    task->unloadVideo();
    EXPECT_EQ(fFakes.developer.count("destroySonyRawDev"), 2u);
}

// sRGB of a linear value.
double Encoded(double linear)
{
    // For example, linear 0.002 gives 12.92 * 0.002 = 0.0258, and linear 0.5 gives 1.055 * 0.7492
    // - 0.055 = 0.735.
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

TEST_F(SonyClipDevelopment, ThumbnailsAreTheDevelopedPictures)
{
    // Three distinct names, so each thumbnail can be matched to its picture in order.
    fFakes.reader.editUnits = {{Picture(0x20)}, {Picture(0x80)}, {Picture(0xF0)}};
    const std::unique_ptr<JobTaskFileVideoSonyMxf> task = makeTask();
    const ClipTaskRun run = RunClipTask(*task, fFolder / "out", 4);
    ASSERT_EQ(run.code, 0);
    EXPECT_EQ(run.metadata.at("kFrameRateKey"), "25.00");
    EXPECT_EQ(run.metadata.at("kDimensionKey"), "4096 x 2160");
    // Three frames: the count shrinks to three, one thumbnail per picture in order.
    ASSERT_EQ(run.thumbnails.size(), 3u);
    const uint8_t names[] = {0x20, 0x80, 0xF0};
    for (size_t i = 0; i < 3; ++i) {
        const std::vector<int> colour = JpegCentreColour(run.thumbnails[i]);
        ASSERT_EQ(colour.size(), 3u);
        for (int p = 0; p < 3; ++p) {
            // Each 16-bit fake sample is scaled to 0..1, sRGB-encoded, then scaled to 0..255; a
            // tolerance of 6 leaves room for JPEG loss.
            const double expected = 255 * Encoded(FakeSample(names[i], p, 0) / 65535.0);
            EXPECT_NEAR(colour[static_cast<size_t>(p)], expected, 6) << "thumbnail " << i << ", plane " << p;
        }
    }
}

} // namespace
