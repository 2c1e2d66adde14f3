// The pieces of the Sony RAW development path that are ours: the stream over a byte vector, the
// big-endian readers of the ANC frame, the collection of acquisition metadata, and the type,
// quality and bitstream tables.

#include "clips/sony/SonyAssertion.h"
#include "clips/sony/SonyMxfValues.h"
#include "clips/sony/SonyRawTables.h"
#include "clips/support/SonyDevelopmentFakes.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <stdexcept>
#include <string>

namespace {

using sonytest::AcquisitionPayload;
using sonytest::AncFrame;
using sonytest::AncPacket;
using sonytest::Bytes;

// Returns the text of a thrown std::exception, or "" when the call returns normally.
std::string FailureOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& failure) {
        return failure.what();
    }
    return "";
}

TEST(SonyVectorStream, SeeksUpToAndIncludingTheSize)
{
    const Bytes four = {1, 2, 3, 4};
    const Bytes none;
    const struct
    {
        const Bytes* bytes;
        std::streamoff offset;
        std::ios_base::seekdir way;
        std::streamoff result; // -1: refused, position unchanged (at 1)
    } cases[] = {
        {&four, 0, std::ios_base::beg, 0},   {&four, 4, std::ios_base::beg, 4},  {&four, 5, std::ios_base::beg, -1},
        {&four, -1, std::ios_base::beg, -1}, {&four, 3, std::ios_base::cur, 4},  {&four, 4, std::ios_base::cur, -1},
        {&four, -4, std::ios_base::end, 0},  {&four, 1, std::ios_base::end, -1}, {&none, 0, std::ios_base::beg, -1},
        {&none, 0, std::ios_base::end, -1},
    };
    // Each buffer is moved to position 1 first, so a refused seek, which leaves the position
    // unchanged, can be told from one that lands on 0.
    for (const auto& c : cases) {
        util::vector_streambuf buffer(*c.bytes);
        if (!c.bytes->empty())
            buffer.pubseekpos(1);
        // From position 1, an offset of 3 from the current position reaches 4, the size, which is
        // allowed; an offset of 4 would reach 5 and is refused. An empty buffer refuses even
        // offset 0.
        const auto result = buffer.pubseekoff(c.offset, c.way);
        EXPECT_EQ(std::streamoff(result), c.result) << c.offset << " from " << c.way << " of " << c.bytes->size();
        if (c.result == -1 && !c.bytes->empty()) {
            EXPECT_EQ(std::streamoff(buffer.pubseekoff(0, std::ios_base::cur)), 1);
        }
    }
    util::vector_istream stream(four);
    unsigned int value = 0;
    // The four bytes 1, 2, 3, 4 make one word, read most significant first. The stream is then at
    // its end, so the next read throws.
    mxfutil::internalize(stream, value);
    EXPECT_EQ(value, 0x01020304u) << "most significant byte first";
    EXPECT_EQ(FailureOf([&] { mxfutil::internalize(stream, value); }), "assertion failure: successful get()");
}

TEST(SonyAncFrame, AcquisitionPacketsAreJoinedInOrder)
{
    // AncPacket's second argument is the payload sample coding. Codings 4, 5 and 12 are joined, 7,
    // 8 and 9 are skipped without a sequence check, and 0, 3 and 13 are refused. Joined packets
    // must be numbered 1, 2, 3 in order, and a frame with no bytes gives an empty payload.
    const struct
    {
        const char* name;
        Bytes frame;
        Bytes payload;
        const char* failure;
    } cases[] = {
        {"1, 2, 3 joined",
         AncFrame({AncPacket(AcquisitionPayload(1, {0xA1, 0xA2}), 4), AncPacket(AcquisitionPayload(2, {0xB1}), 5),
                   AncPacket(AcquisitionPayload(3, {0xC1}), 12)}),
         {0xA1, 0xA2, 0xB1, 0xC1},
         ""},
        {"3 after 1",
         AncFrame({AncPacket(AcquisitionPayload(1, {0xA1}), 4), AncPacket(AcquisitionPayload(3, {0xC1}), 4)}),
         {},
         "assertion failure: correct ANC acquisition meatadata packet sequence number"},
        {"10-bit packets skipped",
         AncFrame({AncPacket(AcquisitionPayload(5, {1}), 7), AncPacket(AcquisitionPayload(1, {2}), 8),
                   AncPacket(AcquisitionPayload(9, {3}), 9), AncPacket(AcquisitionPayload(1, {0xD1}), 4)}),
         {0xD1},
         ""},
        {"other packets ignored",
         AncFrame({AncPacket({0x41, 0x05, 2, 1, 0}, 4), AncPacket({0x43, 0x05, 0, 1, 0}, 4)}),
         {},
         ""},
        {"coding 0",
         AncFrame({AncPacket(AcquisitionPayload(1, {1}), 0)}),
         {},
         "assertion failure: valid ANC payloadSampleCoding"},
        {"coding 3",
         AncFrame({AncPacket(AcquisitionPayload(1, {1}), 3)}),
         {},
         "assertion failure: valid ANC payloadSampleCoding"},
        {"coding 13",
         AncFrame({AncPacket(AcquisitionPayload(1, {1}), 13)}),
         {},
         "assertion failure: valid ANC payloadSampleCoding"},
        {"data count beyond the payload",
         AncFrame({AncPacket({0x43, 0x05, 9, 1, 0}, 4)}),
         {},
         "assertion failure: correct ANC acquisition meatadata dataCount"},
        {"bytes after the frame",
         [] {
             Bytes frame = AncFrame({AncPacket(AcquisitionPayload(1, {1}), 4)});
             frame.push_back(0);
             return frame;
         }(),
         {},
         "assertion failure: valid external length"},
        {"cut inside a packet", Bytes{0x00, 0x01, 0x00}, {}, "assertion failure: successful get()"},
        {"no bytes at all", Bytes{}, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes payload;
        // Both reading the frame and collecting its payload can throw, so both run inside
        // FailureOf.
        const std::string failure = FailureOf([&] {
            MXFANCFrameValue frame;
            mxfutil::internalize(c.frame, frame);
            payload = SonyCollectAcquisitionPayload(frame);
        });
        EXPECT_EQ(failure, c.failure);
        // A payload is only compared when no failure was expected.
        if (*c.failure == '\0') {
            EXPECT_EQ(payload, c.payload);
        }
    }
}

TEST(SonyAncFrame, ElementKeysIgnoreTheVersionByte)
{
    const unsigned char xocn[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x06,
                                    0x0e, 0x06, 0x0d, 0x03, 0x19, 0x01, 0x45, 0x00};
    unsigned char other[16];
    std::copy(xocn, xocn + 16, other);
    // Byte 7 differs and the keys still match; once byte 8 differs they do not.
    other[7] = 0x0d;
    EXPECT_TRUE(SonySameKey(xocn, other));
    other[8] = 0x0f;
    EXPECT_FALSE(SonySameKey(xocn, other));
}

// Builds a camera set identifier with the model in byte 11 and the given byte 7, the layout
// CameraSet in the developer tests uses with byte 10 set to 0.
std::array<uint8_t, 16> CameraKey(uint8_t model, uint8_t version = 0x1c)
{
    return {0x96, 0x69, 0x08, 0x00, 0x46, 0x78, 0x03, version, 0x20, 0x50, 0x00, model, 0xf0, 0xc0, 0x11, 0x81};
}

TEST(SonyRawTables, TypeQualityAndBitstream)
{
    const std::array<uint8_t, 16> none{};
    // An F55 key with byte 7 set to 0x7f still gives type 16, since byte 7 is not compared.
    // Without a camera set, RAW coded 0x3xx gives type 0, while 0x5xx is refused. The CV, CV 8K
    // and CB cases each accept only their one display size.
    const struct
    {
        const char* name;
        bool xocn;
        uint16_t compression;
        std::array<uint8_t, 16> key;
        std::pair<uint32_t, uint32_t> size;
        uint32_t type;
        const char* failure;
    } cases[] = {
        {"F55 RAW quality 0x20 at width 0", false, 0x0021, CameraKey(0x02), {0, 0}, 16, ""},
        {"F55 RAW at 4096", false, 0x0021, CameraKey(0x02, 0x7f), {4096, 2160}, 16, ""},
        {"F55 RAW at 2048", false, 0x0021, CameraKey(0x02), {2048, 1080}, 17, ""},
        {"F55 RAW at 1920", false, 0x0021, CameraKey(0x02), {1920, 1080}, 0, "unsupported display width"},
        {"F65 RAW variant 2", false, 0x0032, CameraKey(0x00), {4096, 2160}, 1, ""},
        {"F5 X-OCN grade 7", true, 0x0700, CameraKey(0x01), {4096, 2160}, 80, ""},
        {"X-OCN from the F65", true, 0x0600, CameraKey(0x00), {4096, 2160}, 0, "assertion failure: valid XOCN camera"},
        {"X-OCN from the FS700",
         true,
         0x0600,
         CameraKey(0x03),
         {4096, 2160},
         0,
         "assertion failure: valid XOCN camera"},
        {"X-OCN grade 4",
         true,
         0x0400,
         CameraKey(0x02),
         {4096, 2160},
         0,
         "assertion failure: recognised compression grade"},
        {"RAW quality 0x10", false, 0x0011, CameraKey(0x02), {4096, 2160}, 0, "assertion failure: recognised quality"},
        {"unknown camera",
         false,
         0x0021,
         CameraKey(0x05),
         {4096, 2160},
         0,
         "assertion failure: recognised Sony RAW camera metadata key"},
        {"no camera set, X-OCN", true, 0x0500, none, {4096, 2160}, 64, ""},
        {"no camera set, RAW coded 0x3xx", false, 0x0321, none, {4096, 2160}, 0, ""},
        {"no camera set, RAW coded 0x5xx",
         false,
         0x0521,
         none,
         {4096, 2160},
         0,
         "unsupported Sony Raw type and quality"},
        {"CV RAW 3840 x 2160", false, 0x0021, CameraKey(0x06), {3840, 2160}, 96, ""},
        {"CV RAW 1920 x 1080", false, 0x0021, CameraKey(0x06), {1920, 1080}, 0, "unsupported CV display size"},
        {"CV 8K X-OCN 8640 x 5760", true, 0x0600, CameraKey(0x09), {8640, 5760}, 337, ""},
        {"CV 8K X-OCN 4096 x 2160", true, 0x0600, CameraKey(0x09), {4096, 2160}, 0, "unsupported CV 8K display size"},
        {"CB X-OCN 4096 x 2160", true, 0x0500, CameraKey(0x0c), {4096, 2160}, 593, ""},
        {"CB X-OCN 1 x 1", true, 0x0500, CameraKey(0x0c), {1, 1}, 0, "unsupported CB display size"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t type = 0;
        // The type and quality code feeds getBitstreamType directly, so the failure may come from
        // either step.
        const std::string failure = FailureOf(
            [&] { type = getBitstreamType(getSonyRawTypeAndQuality(c.xocn, c.compression, c.key.data()), c.size); });
        EXPECT_EQ(failure, c.failure);
        if (*c.failure == '\0') {
            EXPECT_EQ(type, c.type);
        }
    }
    // F55 RAW with compression 0x0021 gives the code 0x421 that the thumbnail parameters use.
    EXPECT_EQ(getSonyRawTypeAndQuality(false, 0x0021, CameraKey(0x02).data()), 0x421);
}

} // namespace
