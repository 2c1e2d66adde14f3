// One frame of a frame file or an MXF clip becomes an image through the image library's decoder and
// a temporary TIFF that never stays; the library is started by the first hold and ended by the last.

#include "clips/arri/ArriFrameDecoding.h"
#include "clips/arri/ArriFrameFileReader.h"
#include "clips/arri/ArriMxfAccess.h"
#include "clips/arri/ArriMxfClipReader.h"
#include "clips/arri/ArriSdkUse.h"
#include "clips/support/ArriFrameFileBuilder.h"
#include "clips/support/ArriMxfClipWriter.h"
#include "clips/support/ArriTestDecoder.h"
#include "foundation/ShellServices.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <functional>
#include <unistd.h>

using mavrel::test::ScopedTempDir;
namespace PixelFormat = ArriImageSdk::PixelFormat;

namespace {

// Frames pass through a temporary file in this folder, so each test checks that the folder is
// empty afterwards.
std::string TmpFolder()
{
    return std::string(ApplicationDataFolder(nullptr)) + "/tmp";
}

// Entries of the folder ("." and ".." left out); none when it does not exist.
std::vector<std::string> Entries(const std::string& folder)
{
    // The names are only tested for emptiness, so they are kept in the order readdir gives them.
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.push_back(entry->d_name);
        }
        closedir(dir);
    }
    return names;
}

// The frame is 16 by 9, with an aspect equal to its size. The first three image bytes carry the
// colour that the tests later read back from the decoded image; the other five bytes are zero.
arritest::FrameFileFields SmallFrame(uint8_t red, uint8_t green, uint8_t blue)
{
    arritest::FrameFileFields fields;
    fields.width = fields.aspectWidth = 16;
    fields.height = fields.aspectHeight = 9;
    fields.image = {red, green, blue, 0, 0, 0, 0, 0};
    return fields;
}

// Each of the four interleaved layouts (16-bit and float, with and without alpha) must come back
// as 8-bit 200/100/50 at the last pixel, (15, 8). Each pass must also leave the temporary folder
// empty.
TEST(ArriFrameDecoding, FrameFileInEveryDecodedLayoutGivesItsColour)
{
    ScopedTempDir dir;
    arritest::WriteFrameFile(dir / "A.0000000.ari", SmallFrame(200, 100, 50));
    arritest::TestDecoder decoder;
    for (const char* format : {PixelFormat::rgb_ushort_interleaved, PixelFormat::rgba_ushort_interleaved,
                               PixelFormat::rgb_float_interleaved, PixelFormat::rgba_float_interleaved}) {
        SCOPED_TRACE(format);
        decoder.fPixelFormat = format;
        // Padding of 10 is set on the decoder for every layout, and the colour is still expected
        // at the last pixel of the last row.
        decoder.fPadding = 10;
        QvArriFrameFileReader reader(dir / "A.0000000.ari");
        ASSERT_EQ(reader.load(), 0);
        // The value -99 is not the success code, so the check against 0 shows that the call wrote
        // the code itself.
        QvError error = -99;
        const QImage image = QvArriCreateImageDataAtFrameIndex(reader, 0, 16, 9, "A.0000000", "0123", &error);
        ASSERT_EQ(error, 0);
        ASSERT_EQ(image.size(), QSize(16, 9));
        const QColor colour = image.pixelColor(15, 8);
        EXPECT_EQ(colour.red(), 200);
        EXPECT_EQ(colour.green(), 100);
        EXPECT_EQ(colour.blue(), 50);
        EXPECT_TRUE(Entries(TmpFolder()).empty());
    }
}

// A clip named as long as a file name may be: the temporary file's name is shortened, its identifier
// kept, and the frame still passes through it.
TEST(ArriFrameDecoding, LongClipNamesStillPassThroughTheTemporaryFile)
{
    ScopedTempDir dir;
    arritest::WriteFrameFile(dir / "A.0000000.ari", SmallFrame(200, 100, 50));
    arritest::TestDecoder decoder;
    QvArriFrameFileReader reader(dir / "A.0000000.ari");
    ASSERT_EQ(reader.load(), 0);
    QvError error = -99;
    // 250 'A's plus ".0000000" make a 258-character name, longer than the usual 255-byte limit for
    // one file name. The identifier here has 32 characters.
    const QImage image = QvArriCreateImageDataAtFrameIndex(reader, 0, 16, 9, std::string(250, 'A') + ".0000000",
                                                           "0123456789abcdef0123456789abcdef", &error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(image.pixelColor(15, 8).red(), 200);
    EXPECT_TRUE(Entries(TmpFolder()).empty());
}

TEST(ArriFrameDecoding, FailuresGiveTheirCodeAndLeaveNoFile)
{
    ScopedTempDir dir;
    arritest::TestDecoder decoder;
    // Each case changes the frame's fields and may first change the shared decoder or the folder.
    // The cases run in order on one decoder, so a change made by `before` stays for the cases
    // after it.
    struct Case
    {
        const char* name;
        std::function<void(arritest::FrameFileFields&)> change;
        std::function<void()> before;
        QvError error;
    };
    // Every fault of the header, the image or the decoder's layout gives 272. Only the unusable
    // temporary folder gives 144.
    const Case cases[] = {
        {"rate word 0", [](auto& s) { s.sampleRateMilli = 0; }, {}, 272},
        {"squeeze of no lens", [](auto& s) { s.squeeze = 1.1f; }, {}, 272},
        {"height 0 for the aspect ratio", [](auto& s) { s.aspectHeight = 0; }, {}, 272},
        {"no image size", [](auto& s) { s.width = 0; }, {}, 272},
        {"no Bayer layout", [](auto& s) { s.layout = "XYZW"; }, {}, 272},
        {"image too short to decode", [](auto& s) { s.image = {1}; }, {}, 272},
        {"pixel format of no layout", [](auto&) {}, [&] { decoder.fPixelFormat = "yuv_ushort_planar"; }, 272},
        {"tmp is a file", [](auto&) {},
         [&] {
             // The previous case left an unknown pixel format on the shared decoder. Without
             // resetting it here, this case would fail on the format instead of on the folder.
             decoder.fPixelFormat = PixelFormat::rgb_ushort_interleaved;
             // The folder must be removed before a plain file can take its path. This is the last
             // case, so no later case needs the folder back.
             rmdir(TmpFolder().c_str());
             std::ofstream(TmpFolder()) << "in the way";
         },
         144},
    };
    for (const Case& c : cases) {
        arritest::FrameFileFields fields = SmallFrame(1, 2, 3);
        c.change(fields);
        if (c.before)
            c.before();
        arritest::WriteFrameFile(dir / "A.0000000.ari", fields);
        QvArriFrameFileReader reader(dir / "A.0000000.ari");
        ASSERT_EQ(reader.load(), 0) << c.name;
        // The code starts at 0, so a passing check shows that the call set a nonzero code.
        QvError error = 0;
        const QImage image = QvArriCreateImageDataAtFrameIndex(reader, 0, 16, 9, "A.0000000", "0123", &error);
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_TRUE(image.isNull()) << c.name;
        // When tmp is a plain file, opendir fails, so Entries gives no names anyway. The 144 case
        // is excused all the same.
        EXPECT_TRUE(Entries(TmpFolder()).empty() || c.error == 144) << c.name;
    }
}

// No TestDecoder is made here, and the same 272 comes back as for a damaged frame, with no
// temporary file left behind.
TEST(ArriFrameDecoding, WithoutTheImageLibraryArrirawGivesNoImage)
{
    ScopedTempDir dir;
    arritest::WriteFrameFile(dir / "A.0000000.ari", SmallFrame(1, 2, 3));
    QvArriFrameFileReader reader(dir / "A.0000000.ari");
    ASSERT_EQ(reader.load(), 0);
    QvError error = 0;
    EXPECT_TRUE(QvArriCreateImageDataAtFrameIndex(reader, 0, 16, 9, "A", "0", &error).isNull());
    EXPECT_EQ(error, 272);
    EXPECT_TRUE(Entries(TmpFolder()).empty());
}

TEST(ArriFrameDecoding, MxfFramesAreReadFromTheirOwnPackage)
{
    ScopedTempDir dir;
    arritest::MxfClipRequest request;
    request.frames = 5;
    request.pictureBytes = [](uint64_t n) {
        // 64 by 32 samples at 12 bits each make 64 × 32 × 12 / 8 = 3072 bytes. Byte 0 is 10n + 5,
        // so frames 0, 1 and 4 carry 5, 15 and 45, which the test expects as the red of pixel (0,
        // 0).
        std::vector<uint8_t> bytes(64 * 32 * 12 / 8, 0);
        bytes[0] = static_cast<uint8_t>(10 * n + 5);
        bytes[1] = 7;
        bytes[2] = 9;
        return bytes;
    };
    ASSERT_EQ(arritest::WriteMxfClip(dir / "A001.mxf", request).status, 0);
    // The MXF library is started before any reader opens the clip. It is stopped only after the
    // block below has destroyed the reader and the decoder.
    ASSERT_EQ(QvArriMxfStart(), 0);
    {
        arritest::TestDecoder decoder;
        QvArriMxfClipReader reader(dir / "A001.mxf");
        ASSERT_EQ(reader.load(), 0);
        for (uint64_t frame : {0, 1, 4}) {
            QvError error = -99;
            // 60 by 30 is the clip's display size, smaller than its 64 by 32 stored picture.
            const QImage image = QvArriCreateImageDataAtFrameIndex(reader, frame, 60, 30, "A001", "ab", &error);
            ASSERT_EQ(error, 0) << frame;
            EXPECT_EQ(image.pixelColor(0, 0).red(), static_cast<int>(10 * frame + 5)) << frame;
        }
    }
    QvArriMxfStop();
}

TEST(ArriFrameDecoding, LibraryStartsWithTheFirstHoldAndEndsWithTheLast)
{
    arritest::TestDecoder decoder;
    EXPECT_EQ(QvArriSdkLoad(), 253); // support not started
    ASSERT_EQ(QvArriSdkSupportStart(), 0);
    // A second start is refused with 253 instead of being counted.
    EXPECT_EQ(QvArriSdkSupportStart(), 253);
    ASSERT_EQ(QvArriSdkLoad(), 0);
    ASSERT_EQ(QvArriSdkLoad(), 0);
    // Two holds give one initialisation: only the first hold starts the library, while the count
    // records both holds.
    EXPECT_EQ(decoder.fInitializations.load(), 1);
    EXPECT_EQ(QvArriSdkUseCount(), 2u);
    QvArriSdkUnload();
    // The first release leaves one hold, so the library stays initialised until the second
    // release.
    EXPECT_EQ(decoder.fUninitializations.load(), 0);
    QvArriSdkUnload();
    EXPECT_EQ(decoder.fUninitializations.load(), 1);
    // Again from 0: a second start of the library in the same run.
    ASSERT_EQ(QvArriSdkLoad(), 0);
    EXPECT_EQ(decoder.fInitializations.load(), 2);
    QvArriSdkUnload();
    // With initialisation made to fail, the load gives 252 and takes no hold, so the count stays
    // at 0.
    decoder.fInitializes = false;
    EXPECT_EQ(QvArriSdkLoad(), 252);
    EXPECT_EQ(QvArriSdkUseCount(), 0u);
    // Support is closed so that it is not left started when the test ends; the first check of this
    // test needs it not started.
    QvArriSdkSupportClose();
}

} // namespace
