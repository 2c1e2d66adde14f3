// Packets through their stored form and back: every accepted data type, long lists and frames,
// plistlib as the independent reader of the files, and the clip metadata file to the byte.

#include "foundation/CFUtilities.h"
#include "foundation/PacketPlistTestSupport.h"
#include "foundation/QvPacketPlist.h"
#include "platform/PlistTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using namespace mavrel::test;

namespace {

// Uses each data type the reader accepts, with edge values: INT32_MIN, INT64_MIN and UINT64_MAX. A
// number list holds 0, 2^63 and the largest uint64, and a choice has index -1. The texts include
// multi-byte UTF-8, the XML-special & < >, an empty path and an empty tag.
PacketOwner EveryAcceptedTypePacket()
{
    std::vector<QvPayloadRec*> job;
    QvPayloadRec* payload = NewPayload(kQvDataTypeString, "kJobIDKey", "kJobIDDescription");
    QvPayloadSetStringData(payload, "A001 \xE2\x80\x93 \xC3\xA9t\xC3\xA9 & <card>");
    job.push_back(payload);
    payload = NewPayload(kQvDataTypeInteger, "kMaxArchiveKey");
    QvPayloadSetIntegerData(payload, std::numeric_limits<int32_t>::min());
    job.push_back(payload);
    payload = NewPayload(kQvDataTypeBoolean, "kAutoEjectCardsKey");
    QvPayloadSetBooleanData(payload, true);
    job.push_back(payload);
    payload = NewPayload(kQvDataTypeChoice, "kChecksumTypeKey", "kSelectChecksumTypeDescription");
    QvPayloadSetIntegerData(payload, 4);
    QvPayloadSetList(payload, NewStringList({"xxHash-64", "MD5", "SHA-1", "SHA-2 256", "SHA-2 512"}));
    job.push_back(payload);
    payload = NewPayload(kQvDataTypeChoice, "kSizesKey");
    QvPayloadSetIntegerData(payload, -1);
    QvPayloadSetList(payload, NewNumberList({0, uint64_t(1) << 63, std::numeric_limits<uint64_t>::max()}));
    job.push_back(payload);

    std::vector<QvPayloadRec*> task;
    payload = NewPayload(kQvDataTypePath, "kSourcePathKey");
    QvPayloadSetStringData(payload, "/media/card/DCIM/A001C002_230101_R1AB.mov");
    task.push_back(payload);
    payload = NewPayload(kQvDataTypeLongLong, "kOffsetKey");
    const int64_t offset = std::numeric_limits<int64_t>::min();
    // The 8 raw bytes of INT64_MIN are stored directly as the data.
    QvPayloadSetData(payload, &offset, sizeof offset);
    task.push_back(payload);
    payload = NewPayload(kQvDataTypeULongLong, "kFileSizeKey");
    QvPayloadSetULongLongData(payload, std::numeric_limits<uint64_t>::max());
    task.push_back(payload);
    payload = NewPayload(kQvDataTypeDescriptivePath, "kSaveReportToReportFoldersKey_fix3", "/srv/reports/day 1");
    // This descriptive path payload carries boolean data false, with its path in the description.
    QvPayloadSetBooleanData(payload, false);
    task.push_back(payload);
    payload = NewPayload(kQvDataTypeMissingPath, "kDestinationKey");
    QvPayloadSetStringData(payload, "");
    task.push_back(payload);
    payload = NewPayload(kQvDataTypeTags, "kTagsKey");
    QvPayloadSetStringData(payload, "camera A, day 1");
    QvPayloadSetList(payload, NewStringList({"camera A", "day 1", ""}));
    task.push_back(payload);

    // Frames in an order that is not sorted, so the test sees that order survives.
    return NewPacket({NewFrame("kTaskFrameType", task), NewFrame("kJobFrameType", job)});
}

// packet -> dictionary -> file -> plistlib's check -> file -> packet.
PacketOwner ThroughFile(QvPacketRec* packet, const std::string& path, QvError& code)
{
    // When the writer fails, an empty owner is returned and `code` keeps the writer's code.
    const QvPlistValue dictionary = QvPacketCreateCFDictionaryRef(packet, &code);
    if (code != kQvNoError)
        return PacketOwner();
    EXPECT_TRUE(SetContentsOfFileToCFDictionary(path.c_str(), dictionary));
    // Only when Python is present, plistlib reads the file. Its canonical dump must equal the one
    // made from the dictionary, so an independent reader sees the same values.
    if (ToolExists(kPython)) {
        const CommandResult checked = RunCommand({kPython, "-c", kPythonPlistScript, "canon", path});
        EXPECT_EQ(checked.exitCode, 0) << checked.output;
        EXPECT_EQ(checked.output, Canonical(dictionary));
    }
    // `code` is then set by QvPacketCreate reading the file back.
    return PacketOwner(QvPacketCreate(CreateCFDictionaryWithContentsOfFile(path.c_str()), &code));
}

} // namespace

TEST(PacketPlist, EveryAcceptedTypeComesBackEqualInFrameOrder)
{
    ScopedTempDir folder;
    PacketOwner packet = EveryAcceptedTypePacket();
    QvError code = -1;
    PacketOwner back = ThroughFile(packet.get(), folder / "packet.plist", code);
    ASSERT_EQ(code, kQvNoError);
    ExpectSamePackets(packet.get(), back.get());

    // A size is stored as an unsigned integer: never negative in the file.
    const QvPlistValue dictionary = QvPacketCreateCFDictionaryRef(packet.get(), nullptr);
    const QvPlistValue size = QvPacketDictionaryGetPayloadCFData(dictionary, "kTaskFrameType", "kFileSizeKey", nullptr);
    // The largest uint64 is stored as an unsigned integer and appears in the file as
    // 18446744073709551615, not as -1.
    EXPECT_EQ(size.kind(), QvPlistKind::kUnsignedInteger);
    EXPECT_NE(ReadFile(folder / "packet.plist").find("<integer>18446744073709551615</integer>"), std::string::npos);

    // A payload without a description or list still carries both keys that say so.
    const QvPlistValue plain =
        QvPacketDictionaryGetPayloadDictionary(dictionary, "kJobFrameType", "kMaxArchiveKey", nullptr);
    // Even without a description or list, the packet writer stores an empty Description and list
    // kind 0. The clip file below has neither key.
    EXPECT_EQ(*plain.dictionary()->get(kQvPayloadDescriptionKey).string(), "");
    EXPECT_EQ(*plain.dictionary()->get(kQvPayloadListDataTypeKey).int64(), 0);
}

TEST(PacketPlist, DoublesAreWrittenButRefusedWhenTheWholePacketIsRead)
{
    QvPayloadRec* payload = NewPayload(kQvDataTypeDouble, "kUpdateTimeCheckInterval");
    const double interval = 86400.5;
    QvPayloadSetData(payload, &interval, sizeof interval);
    PacketOwner packet = NewPacket({NewFrame("kUpdatesFrameType", {payload})});

    QvError code = -1;
    const QvPlistValue dictionary = QvPacketCreateCFDictionaryRef(packet.get(), &code);
    ASSERT_EQ(code, kQvNoError);
    const QvPlistValue stored =
        QvPacketDictionaryGetPayloadDictionary(dictionary, "kUpdatesFrameType", "kUpdateTimeCheckInterval", &code);
    double read = 0;
    // The stored double reads back exactly, 86400.5.
    EXPECT_EQ(QvPayloadDictionaryGetDoubleData(stored, &read), kQvNoError);
    EXPECT_EQ(read, interval);

    PacketOwner back(QvPacketCreate(dictionary, &code));
    // The packet reader refuses the dictionary the writer has just made.
    EXPECT_EQ(back, nullptr);
    EXPECT_EQ(code, kQvPacketErrorDataType);
}

TEST(PacketPlist, LongListsAndFramesComeBackWhole)
{
    ScopedTempDir folder;
    // The counts straddle the largest one-byte count, 255.
    for (size_t count : {255u, 256u, 300u}) {
        SCOPED_TRACE(count);
        std::vector<uint64_t> numbers;
        for (size_t i = 0; i < count; ++i)
            numbers.push_back(i * 0x0101010101010101u);
        QvPayloadRec* choices = NewPayload(kQvDataTypeChoice, "kChoicesKey");
        // Index count-1 selects the last choice.
        QvPayloadSetIntegerData(choices, static_cast<int32_t>(count - 1));
        QvPayloadSetList(choices, NewStringList(NumberedTexts(count, "choice ")));
        QvPayloadRec* sizes = NewPayload(kQvDataTypeChoice, "kSizesKey");
        QvPayloadSetIntegerData(sizes, 0);
        QvPayloadSetList(sizes, NewNumberList(numbers));
        QvPayloadRec* tags = NewPayload(kQvDataTypeTags, "kTagsKey");
        QvPayloadSetStringData(tags, "tags");
        QvPayloadSetList(tags, NewStringList(NumberedTexts(count, "tag ")));

        std::vector<QvPayloadRec*> tasks;
        for (const std::string& key : NumberedTexts(count, "kTask")) {
            QvPayloadRec* task = NewPayload(kQvDataTypeULongLong, key.c_str());
            // Each task's data is its own index, so kTask0 holds 0 and so on.
            QvPayloadSetULongLongData(task, tasks.size());
            tasks.push_back(task);
        }
        PacketOwner packet =
            NewPacket({NewFrame("kListsFrameType", {choices, sizes, tags}), NewFrame("kTasksFrameType", tasks)});
        QvError code = -1;
        PacketOwner back = ThroughFile(packet.get(), folder / "lists.plist", code);
        ASSERT_EQ(code, kQvNoError);
        ExpectSamePackets(packet.get(), back.get());

        // Sweep visits every payload of a long frame, in order.
        const QvPlistValue dictionary = QvPacketCreateCFDictionaryRef(packet.get(), nullptr);
        std::vector<std::string> visited;
        // The visitor appends each key through its context, so the order of the vector is the
        // order of the visits.
        const QvError swept = Sweep(
            dictionary, "kTasksFrameType",
            [](const QvPlistValue&, const std::string& key, void* context) -> QvError {
                static_cast<std::vector<std::string>*>(context)->push_back(key);
                return kQvNoError;
            },
            &visited);
        EXPECT_EQ(swept, kQvNoError);
        EXPECT_EQ(visited, NumberedTexts(count, "kTask"));
    }
}

// Eight string payloads, written with no description, no list and kind 0, must give this exact
// XML. It is indented with tabs, and the keys come in the order Key, DataType, Data,
// kListDataTypeKey.
TEST(PacketPlist, ClipMetadataFileHasItsExactForm)
{
    const char* const keys[] = {"kFrameRateKey", "kTimeCodeKey",  "kCameraTypeKey", "kDimensionKey",
                                "kDurationKey",  "kCodecNameKey", "kSourcePathKey", "kUUIDKey"};
    const char* const values[] = {
        "25.000",   "01:00:00:00", "Camera & <Model>",         "3840 x 2160",
        "00:01:30", "ProRes 4444", "/media/card/A001C002.mov", "0123456789ABCDEFGHIJKLMNOPQRSTUV"};
    QvPlistValue array = QvPlistValue::MakeArray();
    for (size_t i = 0; i < 8; ++i) {
        QvError code = -1;
        array.array()->append(
            QvPayloadCreateCFDictionaryRef(keys[i], kQvDataTypeString, values[i], nullptr, QvPlistValue(), 0, &code));
        ASSERT_EQ(code, kQvNoError) << keys[i];
    }
    QvPlistValue file = QvPlistValue::MakeDictionary();
    file.dictionary()->add("kVideoInfomationFrameType", array);

    std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                           "<plist version=\"1.0\">\n"
                           "<dict>\n"
                           "\t<key>kVideoInfomationFrameType</key>\n"
                           "\t<array>\n";
    // Only &, < and > change in the file. The rest is written as given.
    const char* const escapedValues[] = {
        "25.000",   "01:00:00:00", "Camera &amp; &lt;Model&gt;", "3840 x 2160",
        "00:01:30", "ProRes 4444", "/media/card/A001C002.mov",   "0123456789ABCDEFGHIJKLMNOPQRSTUV"};
    for (size_t i = 0; i < 8; ++i)
        expected += std::string("\t\t<dict>\n") + "\t\t\t<key>Key</key>\n\t\t\t<string>" + keys[i] + "</string>\n" +
                    "\t\t\t<key>DataType</key>\n\t\t\t<integer>2</integer>\n" +
                    "\t\t\t<key>Data</key>\n\t\t\t<string>" + escapedValues[i] + "</string>\n" +
                    "\t\t\t<key>kListDataTypeKey</key>\n\t\t\t<integer>0</integer>\n" + "\t\t</dict>\n";
    expected += "\t</array>\n</dict>\n</plist>\n";

    ScopedTempDir folder;
    // The file is named with the kUUIDKey value.
    const std::string path = folder / "0123456789ABCDEFGHIJKLMNOPQRSTUV.plist";
    ASSERT_TRUE(SetContentsOfFileToCFDictionary(path.c_str(), file));
    EXPECT_EQ(ReadFile(path), expected);

    // Field by field, as the reports read it back.
    const QvPlistValue read = CreateCFDictionaryWithContentsOfFile(path.c_str());
    for (size_t i = 0; i < 8; ++i) {
        char text[1024];
        const QvPlistValue payload =
            QvPacketDictionaryGetPayloadDictionary(read, "kVideoInfomationFrameType", keys[i], nullptr);
        EXPECT_EQ(QvPayloadDictionaryGetStringData(payload, text, sizeof text), kQvNoError) << keys[i];
        EXPECT_STREQ(text, values[i]);
        // The Description and List keys stay absent after the file is read.
        EXPECT_FALSE(payload.dictionary()->contains(kQvPayloadDescriptionKey));
        EXPECT_FALSE(payload.dictionary()->contains(kQvPayloadListKey));
    }
}
