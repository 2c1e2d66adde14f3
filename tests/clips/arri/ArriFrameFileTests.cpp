// Frame files read from their header: the answers for a table of header values, and the reading
// of the image, which must never trust the header's sizes before they are checked against the file.

#include "clips/arri/ArriFrameAnswers.h"
#include "clips/arri/ArriFrameFileRead.h"
#include "clips/support/ArriFrameFileBuilder.h"
#include "clips/support/LargestAllocation.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using ArriImageSdk::ArriFileHeaderV3;
using ArriImageSdk::Rational;
using mavrel::test::ScopedTempDir;

namespace {

// Builds only the header bytes for the fields and copies them into a V3 header, so header answers
// can be tested without any file.
ArriFileHeaderV3 HeaderOf(const arritest::FrameFileFields& fields)
{
    ArriFileHeaderV3 header;
    const std::vector<uint8_t> bytes = arritest::BuildHeader(fields);
    std::copy(bytes.begin(), bytes.end(), header.bytes().begin());
    return header;
}

TEST(ArriFrameHeader, TimeCodeWordsAsText)
{
    // Each byte of the word holds two decimal digits, tens in the high nibble, with hours in the
    // top byte: 0x23595923 reads 23:59:59:23. Any nibble above 9 gives 252 and leaves the text as
    // it was.
    const struct
    {
        uint32_t word;
        QvError error;
        const char* text;
    } cases[] = {
        {0x01020304, 0, "01:02:03:04"}, {0x23595923, 0, "23:59:59:23"},
        {0x00000000, 0, "00:00:00:00"}, {0x9A000000, 252, nullptr}, // a units nibble above 9
        {0x010203F0, 252, nullptr},                                 // a tens nibble above 9
        {0xFFFFFFFF, 252, nullptr},
    };
    for (const auto& c : cases) {
        std::string text = "N/A";
        EXPECT_EQ(QvArriFrameTimeCodeText(c.word, &text), c.error) << std::hex << c.word;
        EXPECT_EQ(text, c.text != nullptr ? c.text : "N/A") << std::hex << c.word;
    }
}

TEST(ArriFrameHeader, FrameRateKeepsTheFraction)
{
    char text[32];
    // The rate word is in thousandths: 23976 gives 23.976, printed as 23.98, and 25000 gives
    // exactly 25.
    std::snprintf(text, sizeof text, "%.2f", QvArriFrameRate(23976));
    EXPECT_STREQ(text, "23.98");
    EXPECT_DOUBLE_EQ(QvArriFrameRate(25000), 25.0);
    // A rate word of 0 is a rate of 0, never a division.
    EXPECT_EQ(QvArriFrameRate(0), 0.0);
}

TEST(ArriFrameHeader, AspectRatioFromSqueezeAndSize)
{
    // The ratio is squeeze × width / height, reduced: 1.3 × 3840 / 2160 = 4992 / 2160 = 104/45,
    // and 2.0 × 2880 / 2160 = 8/3. For 1.33 with 3 by 4 the product is 0.9975, yet 1/1 is
    // expected, so the result is rounded and not kept exact. Failing cases leave the ratio
    // unchecked.
    const struct
    {
        float squeeze;
        uint32_t width;
        uint32_t height;
        QvError error;
        Rational ratio;
    } cases[] = {
        {1.0f, 2880, 1620, 0, {16, 9}}, {1.3f, 3840, 2160, 0, {104, 45}}, {2.0f, 2880, 2160, 0, {8, 3}},
        {1.33f, 3, 4, 0, {1, 1}},       {1.1f, 2880, 1620, 272, {}}, // no lens has this factor
        {1.0f, 2880, 0, 272, {}},                                    // no height
        {NAN, 2880, 1620, 272, {}},                                  // a damaged float
        {1e30f, 2880, 1620, 272, {}},                                // too large to round
    };
    for (const auto& c : cases) {
        arritest::FrameFileFields fields;
        fields.squeeze = c.squeeze;
        fields.aspectWidth = c.width;
        fields.aspectHeight = c.height;
        // The ratio starts as 0/0, so a success that left it untouched would fail the comparison.
        Rational ratio{0, 0};
        EXPECT_EQ(QvArriAspectRatioFromV3Header(HeaderOf(fields), &ratio), c.error) << c.squeeze << " " << c.height;
        if (c.error == 0) {
            EXPECT_TRUE(ratio.equals(c.ratio)) << c.squeeze << ": " << ratio.numerator << "/" << ratio.denominator;
        }
    }
}

TEST(ArriFrameHeader, ClipNameIsTheBaseNameUpToItsFirstDot)
{
    // Only the base name is cut, at its first dot: a dot in a folder name such as "x.y" is
    // ignored. "/media/CARD/.ari" gives an empty name, and a base name with no dot gives 252 with
    // the name unchanged.
    const struct
    {
        const char* path;
        QvError error;
        const char* name;
    } cases[] = {
        {"/media/CARD/CLIP/A001C003_200101_R1AB.0000123.ari", 0, "A001C003_200101_R1AB"},
        {"/media/CARD/x.y/A001C003_200101_R1AB.0000124.arx", 0, "A001C003_200101_R1AB"},
        {"relative.ari", 0, "relative"},
        {"/media/CARD/.ari", 0, ""}, // one empty clip name for all such files of the folder
        {"/media/CARD.d/noextension", 252, nullptr},
    };
    for (const auto& c : cases) {
        std::string name = "unchanged";
        EXPECT_EQ(QvArriExtractClipNameFromPath(c.path, &name), c.error) << c.path;
        EXPECT_EQ(name, c.name != nullptr ? c.name : "unchanged") << c.path;
    }
}

TEST(ArriFrameHeader, CameraNameStopsAtTheHeaderEndWithoutTerminator)
{
    arritest::FrameFileFields fields;
    fields.camera = "Lark 35";
    EXPECT_EQ(HeaderOf(fields).cameraName(), "Lark 35");
    fields.cameraTerminated = false;
    // Without a terminator, the expected name is 3336 'C's: the whole rest of the 4096-byte header
    // from the field's start at byte 760.
    EXPECT_EQ(HeaderOf(fields).cameraName(), std::string(4096 - 760, 'C'));
}

TEST(ArriFrameFileRead, ImageReassembledAcrossPieces)
{
    ScopedTempDir dir;
    arritest::FrameFileFields fields;
    // More than two read pieces, and one byte beyond a whole piece.
    fields.image.resize(2500001);
    // A varied byte pattern, so a piece placed at a wrong offset changes the bytes that cmp
    // compares.
    for (size_t i = 0; i < fields.image.size(); ++i)
        fields.image[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    // The image need not follow the header directly.
    fields.imageOffset = 5000;
    arritest::WriteFrameFile(dir / "A.0000000.ari", fields);
    arritest::WriteBytes(dir / "expected", fields.image);

    ArriFileHeaderV3 header;
    std::vector<uint8_t> image;
    ASSERT_EQ(QvReadArriFrameFile(dir / "A.0000000.ari", &header, &image), 0);
    EXPECT_EQ(header.version(), 3u);
    EXPECT_EQ(header.imageSize(), 2500001u);
    arritest::WriteBytes(dir / "read", image);
    // cmp exits 0 only when the two files are equal byte for byte, and std::system then gives 0.
    const std::string command = "cmp '" + (dir / "expected") + "' '" + (dir / "read") + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST(ArriFrameFileRead, DamagedFilesFailBeforeAnythingIsAllocated)
{
    ScopedTempDir dir;
    arritest::FrameFileFields base;
    base.image.assign(1000, 7);
    const std::vector<uint8_t> whole = arritest::BuildFrameFile(base);
    // Each case is written over the same path. A failing read must give 79, leave the image empty,
    // and allocate no more than the file's length.
    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
        QvError error;
    } cases[] = {
        {"100 bytes", std::vector<uint8_t>(whole.begin(), whole.begin() + 100), 79},
        {"header only, one byte short", std::vector<uint8_t>(whole.begin(), whole.begin() + 4095), 79},
        {"image cut short", std::vector<uint8_t>(whole.begin(), whole.end() - 1), 79},
        {"size 0xFFFFFFFF",
         [&] {
             auto fields = base;
             fields.imageSize = 0xFFFFFFFF;
             return arritest::BuildFrameFile(fields);
         }(),
         79},
        {"offset and size wrap in 32 bits",
         [&] {
             // 0xFFFFFF00 + 0x200 = 0x100000100, which is 0x100 in 32 bits. A check summed in 32
             // bits would therefore place the image inside this 4096-byte file made of only the
             // header.
             auto fields = base;
             fields.imageOffset = 0xFFFFFF00;
             fields.imageSize = 0x200;
             return arritest::BuildHeader(fields);
         }(),
         79},
        {"offset beyond the file",
         [&] {
             auto fields = base;
             // 1 << 30 is an offset of 1 GiB, in a file that holds only the header.
             fields.imageOffset = 1u << 30;
             return arritest::BuildHeader(fields);
         }(),
         79},
        {"image size 0",
         [&] {
             // An image size of 0 is no fault: the read succeeds, and its image is not checked.
             auto fields = base;
             fields.imageSize = 0;
             return arritest::BuildFrameFile(fields);
         }(),
         0},
    };
    for (const auto& c : cases) {
        const std::string path = dir / "frame.0000000.ari";
        arritest::WriteBytes(path, c.bytes);
        ArriFileHeaderV3 header;
        // The image is filled with three bytes so that an empty image afterwards shows the failing
        // read cleared it.
        std::vector<uint8_t> image(3, 1);
        mavrel::test::LargestAllocationWatch watch;
        EXPECT_EQ(QvReadArriFrameFile(path, &header, &image), c.error) << c.name;
        if (c.error != 0) {
            EXPECT_TRUE(image.empty()) << c.name;
            // The header's sizes are checked against the file before the image is allocated.
            EXPECT_LE(watch.largest(), c.bytes.size()) << c.name;
        }
    }
}

// A FIFO, a folder and a missing path all give 137, from both the whole read and the header read.
// Opening the FIFO must not wait for a writer, or the test hangs.
TEST(ArriFrameFileRead, WhatIsNoReadableFileGives137WithoutBlocking)
{
    ScopedTempDir dir;
    const std::string fifo = dir / "A.0000000.ari";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkdir((dir / "B.0000000.ari").c_str(), 0700), 0);
    for (const std::string& path : {fifo, dir / "B.0000000.ari", dir / "missing.0000000.ari"}) {
        ArriFileHeaderV3 header;
        std::vector<uint8_t> image;
        EXPECT_EQ(QvReadArriFrameFile(path, &header, &image), 137) << path;
        EXPECT_EQ(QvReadArriFrameHeader(path, &header), 137) << path;
    }
}

} // namespace
