// An archive's Task.plist read frame by frame: the frames the reports get are those of the file
// read whole, from the XML the jobs write and from a binary property list, and a file that is not
// a property list of task frames is refused whole, with the code of the whole read and a log line.

#include "foundation/QvPacketPlist.h"
#include "jobcenter/archive/ArchivedTaskRecords.h"
#include "jobcenter/support/ReportTestBase.h"
#include "platform/QvPlistCodec.h"
#include "support/PacketOwner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mavrel::test {
namespace {

// The packet of the file read whole, as reports read it before.
QvPacketOwner WholePacket(const std::string& path, QvError* code)
{
    // Reads the file into memory and parses it as a property list; only a dictionary at the top
    // becomes a packet, so any other top-level value yields an empty owner and leaves *code as it
    // was.
    const std::string bytes = ReadFile(path);
    const QvPlistValue dictionary = QvPlistRead(bytes.data(), bytes.size());
    return QvPacketOwner(dictionary.isDictionary() ? QvPacketCreate(dictionary, code) : nullptr);
}

// Every frame's key and stored form, in order.
std::vector<std::pair<std::string, QvPlistValue>> FramesOf(const TaskRecords& records)
{
    // Builds, in index order, each frame's key paired with its stored form; this is the side that
    // must match the whole read.
    std::vector<std::pair<std::string, QvPlistValue>> frames;
    for (uint32_t index = 0; index < records.count(); ++index) {
        // made is declared inside the loop, and the frame from frameAt is used only in the same
        // pass, while made is still alive.
        QvFrameOwner made;
        QvError code = 0;
        QvFrameRec* frame = records.frameAt(index, made, &code);
        // EXPECT rather than ASSERT: a missing frame is reported with its index and code, then
        // skipped, so the shorter vector also fails the comparison.
        EXPECT_NE(frame, nullptr) << index << " " << code;
        if (frame != nullptr)
            frames.emplace_back(frame->fKey, QvFrameCreateCFArrayRef(frame, &code));
    }
    return frames;
}

std::vector<std::pair<std::string, QvPlistValue>> FramesOf(QvPacketRec* packet)
{
    std::vector<std::pair<std::string, QvPlistValue>> frames;
    QvError code = 0;
    for (uint32_t index = 0; index < QvPacketGetCount(packet); ++index) {
        // The index stays below QvPacketGetCount, so each lookup is in range and no code is asked
        // for.
        QvFrameRec* frame = QvPacketGetFrameAtIndex(packet, index, nullptr);
        frames.emplace_back(frame->fKey, QvFrameCreateCFArrayRef(frame, &code));
    }
    return frames;
}

class ArchivedTaskRecordsTest : public ReportTestBase
{
protected:
    // An archive of plain files, a clip with thumbnails, a folder and an unfinished copy, written as
    // the jobs write it; its Task.plist.
    std::string writtenTaskPlist()
    {
        // No files are written; only the archive's records matter here.
        FixtureJob job;
        job.destinations = {"A", "B"};
        job.writeFiles = false;
        job.tasks = FixturePlainTasks(6, 1000);
        // A name with an ampersand, angle brackets and non-ASCII bytes, so the XML has to escape
        // and encode it.
        job.tasks[1].relativePath = "clip & <one> \xC3\xA9.mov";
        job.tasks[1].clip.metadata = FixtureMetadata::Valid;
        job.tasks[1].clip.thumbnails.assign(2, FixtureThumbnail::Jpeg);
        job.tasks[2].folder = true;
        // Per-destination state for task 3: A and B differ in state and error, and only B has a
        // temporary path, giving an unfinished copy.
        job.tasks[3].copyStates = {4, 2};
        job.tasks[3].copyErrors = {0, 9};
        job.tasks[3].temporaryPaths = {"", "B/.partial"};
        return build(job).folder + "/Task.plist";
    }

    size_t loggedAbout(const std::string& path) const
    {
        size_t count = 0;
        for (const std::string& text : fShell->loggedTexts())
            count += text.find("The task records '" + path + "' cannot be read") != std::string::npos;
        return count;
    }
};

TEST_F(ArchivedTaskRecordsTest, GivesTheFramesOfTheWholeReadFromXmlAndFromABinaryPropertyList)
{
    const std::string xml = writtenTaskPlist();
    QvError code = 0;
    const QvPacketOwner whole = WholePacket(xml, &code);
    ASSERT_TRUE(whole) << code;
    // Six fixture tasks give six frames in the whole read.
    ASSERT_EQ(QvPacketGetCount(whole.get()), 6u);
    const auto expected = FramesOf(whole.get());

    std::vector<std::string> files = {xml};
    // The binary case runs only when python3 is found; otherwise only the XML file is checked.
    if (RunShell("command -v python3")) {
        const std::string binary = filesRoot() + "/Task.bplist";
        // sort_keys=False keeps the dictionary's key order, so the binary file's frames come in
        // the same order as the XML's.
        ASSERT_TRUE(RunShell("python3 -c 'import plistlib,sys; d=plistlib.load(open(sys.argv[1],\"rb\")); "
                             "plistlib.dump(d, open(sys.argv[2],\"wb\"), fmt=plistlib.FMT_BINARY, sort_keys=False)' " +
                             Quoted(xml) + " " + Quoted(binary)));
        // The "bplist00" header confirms the converted file really is a binary property list.
        ASSERT_EQ(ReadFile(binary).substr(0, 8), "bplist00");
        files.push_back(binary);
    }
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const auto records = ArchivedTaskRecords::read(file, &code);
        ASSERT_TRUE(records) << code;
        EXPECT_EQ(code, 0);
        EXPECT_EQ(FramesOf(*records), expected);
        QvFrameOwner made;
        // Index 6 is one past the last frame: it gives no frame and code 65.
        EXPECT_EQ(records->frameAt(6, made, &code), nullptr);
        EXPECT_EQ(code, 65);
    }
}

TEST_F(ArchivedTaskRecordsTest, AFrameKeyGivenTwiceKeepsItsFirstFrameAndPlace)
{
    const std::string frame = "<array><dict><key>Key</key><string>kUUIDKey</string><key>DataType</key>"
                              "<integer>2</integer><key>Data</key><string>%</string></dict></array>";
    // Each frame is the same template with its % replaced by the given UUID text.
    const auto withUUID = [&](const std::string& uuid) {
        std::string text = frame;
        text.replace(text.find('%'), 1, uuid);
        return text;
    };
    const std::string path = filesRoot() + "/Task.plist";
    // The top dictionary names key "a" twice, with "b" between them.
    WriteFile(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>a</key>" +
                        withUUID("first") + "<key>b</key>" + withUUID("second") + "<key>a</key>" + withUUID("third") +
                        "</dict></plist>");
    QvError code = 0;
    const QvPacketOwner whole = WholePacket(path, &code);
    ASSERT_TRUE(whole);
    const auto records = ArchivedTaskRecords::read(path, &code);
    ASSERT_TRUE(records) << code;
    // The frame reader must agree with the whole read on a duplicated key.
    EXPECT_EQ(FramesOf(*records), FramesOf(whole.get()));
    // Two frames: the second "a" adds none, and the first "a" stays at index 0 with its payload
    // "first".
    ASSERT_EQ(records->count(), 2u);
    QvFrameOwner made;
    QvFrameRec* first = records->frameAt(0, made, &code);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->fKey, "a");
    EXPECT_STREQ(static_cast<const char*>(QvFrameGetPayloadDataForKey(first, "kUUIDKey", nullptr)), "first");
}

// What a user's editor may leave: each refused whole, with the code reports gave before.
TEST_F(ArchivedTaskRecordsTest, RefusesAFileThatIsNotAPropertyListOfTaskFramesWithItsCodeAndALogLine)
{
    const std::string written = ReadFile(writtenTaskPlist());
    const std::string badPayload = "<key>kTaskFrameType_9</key><array><dict><key>Key</key><string>kX</string>"
                                   "<key>DataType</key><integer>10</integer><key>Data</key><real>1.5</real></dict>"
                                   "</array>";
    std::string withBadFrame = written;
    // Adding 6, the length of "<dict>", puts the bad frame first inside the top dictionary; its
    // DataType 10 carries a real number.
    withBadFrame.insert(withBadFrame.find("<dict>") + 6, badPayload);
    std::string badFrameThenBrokenXml = withBadFrame;
    // The string element is never closed before the last </dict>, so the XML breaks after the bad
    // frame; the expected 14 shows the broken XML decides the code.
    badFrameThenBrokenXml.insert(badFrameThenBrokenXml.rfind("</dict>"), "<key>x</key><string>unclosed</dict>");
    struct Case
    {
        const char* name;
        std::optional<std::string> content; // none: no file
        QvError code;
    };
    const Case cases[] = {
        {"no file", std::nullopt, 137},
        {"empty", std::string(), 14},
        {"plain text", std::string("Task list\n"), 14},
        {"a list at the top", std::string("<plist version=\"1.0\"><array><string>a</string></array></plist>"), 14},
        {"cut short", written.substr(0, written.size() / 2), 14},
        {"a binary header on XML", "bplist00" + written, 14},
        {"an own entity", "<!DOCTYPE plist [<!ENTITY a \"b\">]>" + written.substr(written.find("<plist")), 14},
        {"a payload of a type no reader takes", withBadFrame, kQvPacketErrorDataType},
        {"that, then broken XML", badFrameThenBrokenXml, 14},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const std::string path = filesRoot() + "/" + row.name + ".plist";
        // A row with no content writes no file, which gives the "no file" code.
        if (row.content)
            WriteFile(path, *row.content);
        QvError code = 0;
        EXPECT_FALSE(ArchivedTaskRecords::read(path, &code));
        EXPECT_EQ(code, row.code);
        // Every refusal, the missing file included, logs exactly one line naming the path.
        EXPECT_EQ(loggedAbout(path), 1u);
        // The whole read is compared only where a file was written.
        if (!row.content)
            continue;
        // As the file read whole: refused, and with the same code.
        QvError wholeCode = 0;
        EXPECT_FALSE(WholePacket(path, &wholeCode));
        // WholePacket sets a code only through QvPacketCreate, so only rows with a negative
        // expected code compare it.
        if (row.code < 0) {
            EXPECT_EQ(wholeCode, row.code);
        }
    }
}

} // namespace
} // namespace mavrel::test
