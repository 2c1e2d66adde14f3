// A packet written straight to XML, frame by frame in pieces: the same bytes as the whole
// dictionary through the XML writer, and the same refusals.

#include "foundation/PacketPlistTestSupport.h"
#include "foundation/QvPacketPlist.h"
#include "platform/QvPlistCodec.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace mavrel::test;

namespace {

QvPayloadRec* Text(QvDataType type, const char* key, const char* text, const char* description = nullptr)
{
    QvPayloadRec* payload = NewPayload(type, key, description);
    QvPayloadSetStringData(payload, text);
    return payload;
}

QvPayloadRec* Count(const char* key, uint64_t value)
{
    QvPayloadRec* payload = NewPayload(kQvDataTypeULongLong, key);
    QvPayloadSetULongLongData(payload, value);
    return payload;
}

// One task record's worth of payloads: texts that need escaping, lists, numbers, a double.
QvFrameRec* TaskFrame(const std::string& key, size_t index)
{
    QvPayloadRec* destinations = NewPayload(kQvDataTypeChoice, "kJobTaskDestinationListKey");
    QvPayloadSetIntegerData(destinations, 0);
    QvPayloadSetList(destinations, NewStringList(NumberedTexts(2, "/dst/<A&B>\r/clip" + std::to_string(index) + "_")));
    QvPayloadRec* sizes = NewPayload(kQvDataTypeChoice, "kJobTaskDestinationFileSizeKey");
    QvPayloadSetIntegerData(sizes, 0);
    QvPayloadSetList(sizes, NewNumberList({index, UINT64_MAX}));
    QvPayloadRec* rate = NewPayload(kQvDataTypeDouble, "kRateKey");
    const double value = 23.976 + double(index);
    QvPayloadSetData(rate, &value, sizeof value);
    QvPayloadRec* flag = NewPayload(kQvDataTypeBoolean, "kFlagKey");
    QvPayloadSetBooleanData(flag, index % 2 == 0);
    return NewFrame(key.c_str(), {Text(kQvDataTypePath, "kSourcePathKey", "/card/\xC3\xA9t\xC3\xA9 & <day 1>", "d"),
                                  destinations, Count("kSourceFileSizeKey", index << 20), sizes, rate, flag,
                                  Text(kQvDataTypeString, "kHashDateKey", "")});
}

PacketOwner TaskPacket(size_t count)
{
    std::vector<QvFrameRec*> frames;
    for (size_t index = 0; index < count; ++index)
        frames.push_back(TaskFrame("kTaskFrameType_" + std::to_string(index), index));
    return NewPacket(frames);
}

// The packet calls refuse an empty frame key; a record damaged in memory can still have one.
PacketOwner WithoutSecondFrameKey(PacketOwner packet)
{
    QvPacketGetFrameAtIndex(packet.get(), 1, nullptr)->fKey[0] = '\0';
    return packet;
}

struct Written
{
    bool whole = false;
    QvError code = -1;
    std::string text;
    size_t pieces = 0;
};

// Pieces collected; `failAt` makes that piece's write fail.
Written WriteXml(QvPacketRec* packet, size_t failAt = SIZE_MAX)
{
    Written written;
    written.whole = QvPacketWriteXml(
        packet,
        [&](std::string_view piece) {
            if (written.pieces++ == failAt)
                return false;
            written.text.append(piece);
            return true;
        },
        &written.code);
    return written;
}

std::string WholeDictionaryXml(QvPacketRec* packet)
{
    QvError code = -1;
    const QvPlistValue dictionary = QvPacketCreateCFDictionaryRef(packet, &code);
    EXPECT_EQ(code, kQvNoError);
    std::string text;
    EXPECT_TRUE(QvPlistWriteXml(dictionary, text));
    return text;
}

} // namespace

// Written whole: the dictionary's bytes. Refused: the dictionary form's code, or 0 where only the
// XML writer refuses.
TEST(PacketXmlWrite, SameBytesAsTheWholeDictionaryAndTheSameRefusals)
{
    struct Case
    {
        const char* name;
        std::function<PacketOwner()> packet;
        bool whole;
        QvError code;
        size_t minimumPieces;
    };
    const auto oneText = [](const char* text) {
        return NewPacket({NewFrame("kTaskFrameType_0", {Text(kQvDataTypeString, "kSourcePathKey", text)})});
    };
    const Case cases[] = {
        {"no frames", [] { return PacketOwner(QvPacketCreate(1u, nullptr)); }, true, kQvNoError, 1},
        {"one task", [] { return TaskPacket(1); }, true, kQvNoError, 1},
        // Of two frames with one key the first stays, as in the dictionary.
        {"repeated key",
         [] {
             return NewPacket(
                 {TaskFrame("kTaskFrameType", 1), TaskFrame("kJobFrameType", 2), TaskFrame("kTaskFrameType", 3)});
         },
         true, kQvNoError, 1},
        // Several megabytes: handed over in more than one piece.
        {"many tasks", [] { return TaskPacket(4000); }, true, kQvNoError, 2},
        {"null packet", [] { return PacketOwner(); }, false, kQvPacketErrorNullData, 0},
        {"empty frame key",
         [] {
             return WithoutSecondFrameKey(NewPacket({TaskFrame("kTaskFrameType_0", 0), TaskFrame("x", 1)}));
         },
         false, kQvPacketPlistErrorEmptyKey, 0},
        {"text not UTF-8", [&] { return oneText("\xFF"); }, false, kQvPacketPlistErrorText, 0},
        {"control character", [&] { return oneText("a\x01"); }, false, kQvNoError, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        PacketOwner packet = test.packet();
        const Written written = WriteXml(packet.get());
        EXPECT_EQ(written.whole, test.whole);
        EXPECT_EQ(written.code, test.code);
        if (!test.whole)
            continue;
        EXPECT_GE(written.pieces, test.minimumPieces);
        EXPECT_TRUE(written.text == WholeDictionaryXml(packet.get()));
    }
}

TEST(PacketXmlWrite, StopsAtTheFirstFailedWrite)
{
    PacketOwner packet = TaskPacket(4000);
    const Written written = WriteXml(packet.get(), 0);
    EXPECT_FALSE(written.whole);
    EXPECT_EQ(written.code, kQvNoError);
    EXPECT_EQ(written.pieces, 1u);
}
