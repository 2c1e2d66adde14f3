// What the splitter makes of the reader's call-backs: which elements it wants, and the acquisition
// metadata of the ANC frames as it reaches the developer. The reader and developer are scripted
// fakes of our own.

#include "clips/sony/RawDecoderSplitter.h"
#include "clips/support/SonyDevelopmentFakes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace sonytest;

// Runs the call and returns what() of any std::exception it throws, or an empty string when
// nothing is thrown; other exception types propagate.
std::string FailureOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& failure) {
        return failure.what();
    }
    return "";
}

// Every case builds a fresh splitter from these same arguments, so no edit-unit count or metadata
// carries between cases.
RawDecoderSplitter ThumbnailSplitter()
{
    return RawDecoderSplitter(false, 1024, 0, 0, 1);
}

// The key is taken by value, so the shared key constants stay unchanged.
Key WithByte(Key key, size_t index, uint8_t value)
{
    key[index] = value;
    return key;
}

// From the table: pictures are refused in the first edit unit and wanted afterwards, ANC packets
// are always wanted, byte 7 of a key may differ but bytes 8 and 15 may not, and sound is never
// wanted.
TEST(RawDecoderSplitter, WhichElementsAreWanted)
{
    const struct
    {
        const char* name;
        Key key;
        int editUnitsEnded;
        bool wanted;
    } cases[] = {
        {"Sony RAW picture of the first edit unit", kF65RawKey, 0, false},
        {"Sony RAW picture after it", kF65RawKey, 1, true},
        {"X-OCN picture of the first edit unit", kXocnKey, 0, false},
        {"X-OCN picture after it", kXocnKey, 3, true},
        {"ANC packets of the first edit unit", kAncKey, 0, true},
        {"ANC packets after it", kAncKey, 1, true},
        {"another label version (byte 7)", WithByte(kF65RawKey, 7, 0x0d), 1, true},
        {"ANC of another label version", WithByte(kAncKey, 7, 0x05), 0, true},
        {"byte 8 differs", WithByte(kXocnKey, 8, 0x0f), 1, false},
        {"byte 15 differs", WithByte(kF65RawKey, 15, 0x01), 1, false},
        {"sound", kSoundKey, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawDecoderSplitter splitter = ThumbnailSplitter();
        // Ending edit units is the only way a case moves the splitter past the first edit unit.
        for (int i = 0; i < c.editUnitsEnded; ++i)
            splitter.endEditUnit();
        EXPECT_EQ(splitter.wantsEssence(c.key.data(), 100), c.wanted);
    }
}

// The parser of the fake reader reads a camera unit's colour temperature from the payload's first
// two bytes (big-endian) and its white-balance mode from the third.
AcquisitionMetadataList ParseCameraUnit(const SonyTaggedItem& item)
{
    auto unit = std::make_shared<CameraUnitMetadata>();
    // For example, bytes {0x15, 0xE0, 0x01} give 0x15E0 = 5600 and mode 1, while {0x0F, 0xA0} give
    // 4000 and, lacking a third byte, mode 0xFF = 255.
    unit->whiteBalance = item.bytes.size() >= 2 ? uint32_t{item.bytes[0]} << 8 | item.bytes[1] : 0;
    unit->autoWhiteBalanceMode = item.bytes.size() >= 3 ? item.bytes[2] : 0xFF;
    return {unit};
}

// The acquisition metadata of each ANC frame replaces the last frame's and sets up the developer.
TEST(RawDecoderSplitter, AncFramesGiveTheAcquisitionMetadata)
{
    // Acquisition packets 1, 2 and 3 carry one payload byte each, and the splitter joins them into
    // the single item {0x15, 0xE0, 0x01}.
    const Bytes kelvin5600 =
        AncFrame({AncPacket(AcquisitionPayload(1, {0x15})), AncPacket(AcquisitionPayload(2, {0xE0})),
                  AncPacket(AcquisitionPayload(3, {0x01}), 12)});
    const Bytes noAcquisition = AncFrame({AncPacket({0x41, 0x05, 2, 1, 0})});
    const char* const sequence = "assertion failure: correct ANC acquisition meatadata packet sequence number";
    const char* const coding = "assertion failure: valid ANC payloadSampleCoding";
    const struct
    {
        const char* name;
        std::vector<Element> elements;
        const char* failure;
        std::vector<Bytes> parsed;
        // 3200 and 255 are what the development receives when no camera unit was parsed.
        uint32_t kelvin; // control-block word 5 of the development
        uint32_t mode;   // word 4
    } cases[] = {
        {"packets 1, 2, 3 joined", {Anc(kelvin5600)}, "", {{0x15, 0xE0, 0x01}}, 5600, 1},
        {"no acquisition packet", {Anc(noAcquisition)}, "", {}, 3200, 255},
        {"a later frame without acquisition packets",
         {Anc(kelvin5600), Anc(noAcquisition)},
         "",
         {{0x15, 0xE0, 0x01}},
         3200,
         255},
        {"a later frame without packets", {Anc(kelvin5600), Anc(AncFrame({}))}, "", {{0x15, 0xE0, 0x01}}, 5600, 1},
        {"10-bit packets skipped",
         {Anc(AncFrame({AncPacket(AcquisitionPayload(4, {0}), 7), AncPacket(AcquisitionPayload(1, {0x0F, 0xA0}), 4),
                        AncPacket(AcquisitionPayload(9, {0}), 8), AncPacket(AcquisitionPayload(2, {2}), 9)}))},
         "",
         {{0x0F, 0xA0}},
         4000,
         255},
        {"3 after 1",
         {Anc(AncFrame({AncPacket(AcquisitionPayload(1, {0x15})), AncPacket(AcquisitionPayload(3, {0xE0}))}))},
         sequence,
         {},
         0,
         0},
        {"coding 0", {Anc(AncFrame({AncPacket(AcquisitionPayload(1, {0x15}), 0)}))}, coding, {}, 0, 0},
        {"coding 3", {Anc(AncFrame({AncPacket(AcquisitionPayload(1, {0x15}), 3)}))}, coding, {}, 0, 0},
        {"coding 13", {Anc(AncFrame({AncPacket(AcquisitionPayload(1, {0x15}), 13)}))}, coding, {}, 0, 0},
        {"bytes after the frame",
         {Anc([&] {
             Bytes b = kelvin5600;
             b.push_back(0);
             return b;
         }())},
         "assertion failure: valid external length",
         {},
         0,
         0},
        {"data of another element", {Element{kSoundKey, {1, 2, 3}, false}}, "", {}, 3200, 255},
    };
    // Each case gets fresh fakes, so fakes.reader.parsed holds only the items that case's elements
    // handed to ParseCameraUnit.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SonyFakes fakes;
        fakes.reader.parse = ParseCameraUnit;
        RawDecoderSplitter splitter = ThumbnailSplitter();
        SonyMasterMetadata header;
        header.compression = 0x0321;
        // The splitter is given the same compression as the frame-request script before any
        // element arrives.
        splitter.model(header);
        // All of a case's elements go through one FailureOf, so a throw at any element ends the
        // case with that message.
        const std::string failure = FailureOf([&] {
            for (const Element& element : c.elements)
                splitter.dataElement(element.key.data(), element.bytes.data(), element.bytes.size());
        });
        EXPECT_EQ(failure, c.failure);
        // After a failure neither the parsed items nor the development are checked.
        if (*c.failure != '\0')
            continue;
        ASSERT_EQ(fakes.reader.parsed.size(), c.parsed.size());
        for (size_t i = 0; i < c.parsed.size(); ++i) {
            // Every item handed to the parser must carry tag 0x88.
            EXPECT_EQ(fakes.reader.parsed[i].tag, 0x88);
            EXPECT_EQ(fakes.reader.parsed[i].bytes, c.parsed[i]);
        }
        // Developing one picture shows which metadata the developer was set up with: a later ANC
        // frame without acquisition packets resets it to 3200 and 255, while an empty ANC frame
        // leaves the earlier 5600 and 1.
        splitter.wantPicture(0);
        const Element picture = Picture(7);
        splitter.pictureElement(picture.key.data(), picture.bytes.data(), picture.bytes.size());
        EXPECT_FALSE(splitter.takeImage().isNull());
        EXPECT_EQ(fakes.developer.control.colourTemperature, c.kelvin);
        EXPECT_EQ(fakes.developer.control.whiteBalanceMode, c.mode);
    }
}

} // namespace
