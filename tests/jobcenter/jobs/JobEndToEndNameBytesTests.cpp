// Names that are not UTF-8, end to end through the headless driver: a card whose own folder, a
// file, a folder and a destination hold bytes that no property list can carry. Every copy is
// made and checked, the checksum list finds every file with the coreutils tools, the MHL and the
// archive's property lists are well-formed, the archive keeps each name's bytes and loads at the
// next start. Names with line breaks and backslashes keep a checkable list. The driver's reports
// describe the machine it runs on.

#include "foundation/CFUtilities.h"
#include "foundation/QvPacket.h"
#include "foundation/QvPacketPlist.h"
#include "foundation/QvStoredText.h"
#include "foundation/QvString.h"
#include "jobcenter/archive/RawBytesKeys.h"
#include "jobcenter/config/TemplateHandler.h"
#include "jobcenter/support/DriverProcess.h"
#include "support/OffloadChecks.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace mavrel::test {
namespace {

const std::string kFFFD = "\xEF\xBF\xBD";

// The card's files below its folder: a 0xFF byte, a lone continuation byte, an over-long slash in a
// folder's name, and an ordinary name.
const std::vector<std::string> kCardFiles = {"A001\xFF"
                                             "C001.mov",
                                             "clip\x80.mov", "DIR\xC0\xAF/ok.bin", "plain.mov"};

struct PacketDestroyer
{
    void operator()(QvPacketRec* packet) const { QvPacketDestroyPacket(packet); }
};
using PacketOwner = std::unique_ptr<QvPacketRec, PacketDestroyer>;

PacketOwner ReadPacketFile(const std::string& path)
{
    QvError error = kQvNoError;
    return PacketOwner(QvPacketCreate(CreateCFDictionaryWithContentsOfFile(path.c_str()), &error));
}

std::string PayloadText(QvFrameRec* frame, const std::string& key)
{
    QvPayloadRec* payload = QvFrameGetPayloadForKey(frame, key.c_str(), nullptr);
    const char* data = payload != nullptr ? static_cast<const char*>(QvPayloadGetData(payload, nullptr)) : nullptr;
    return data != nullptr ? data : "";
}

std::vector<std::string> PayloadTexts(QvFrameRec* frame, const char* key)
{
    std::vector<std::string> texts;
    QvPayloadRec* payload = QvFrameGetPayloadForKey(frame, key, nullptr);
    QvListRec* list = payload != nullptr ? QvPayloadGetList(payload, nullptr) : nullptr;
    for (uint32_t index = 0; list != nullptr && index < list->fCount; ++index)
        texts.emplace_back(static_cast<const char*>(list->fElements[index]));
    return texts;
}

// The bytes of path frame payload `index` of Job.plist, from its text and its companion.
std::string JobRecordPathBytes(QvPacketRec* job, const std::string& frameKey, uint32_t index)
{
    QvFrameRec* paths = QvPacketGetFrameForKey(job, frameKey.c_str(), nullptr);
    QvPayloadRec* payload = paths != nullptr ? QvFrameGetPayloadAtIndex(paths, index, nullptr) : nullptr;
    const char* text = payload != nullptr ? static_cast<const char*>(QvPayloadGetData(payload, nullptr)) : nullptr;
    QvFrameRec* raw = QvPacketGetFrameForKey(job, kPathRawBytesFrameType, nullptr);
    return QvStoredBytes(text != nullptr ? text : "", PayloadText(raw, frameKey + "_" + std::to_string(index)));
}

class JobEndToEndNameBytes : public DataHomeTest
{
protected:
    // The user's template before the driver starts: TXT, a checksum list beside the copies, MHL.
    static void writeTemplate(int32_t checksumType)
    {
        ASSERT_EQ(WriteUserTemplate([&](QvTemplateRec& record) {
                      record.checksumType = checksumType;
                      record.reportFormat = 2;
                      record.checksumStorageOption = 1;
                      record.generateMHLReport = true;
                  }),
                  "");
    }

    // The card's files, each of its own size and bytes, and the empty destination folders.
    static void writeCard(const std::string& card, const std::vector<std::string>& files,
                          const std::vector<std::string>& destinations)
    {
        for (size_t index = 0; index < files.size(); ++index)
            WriteFile(card + "/" + files[index], std::string(1000 + 700 * index, char('a' + index)));
        for (const std::string& destination : destinations)
            std::filesystem::create_directories(destination);
    }
};

struct ChecksumRow
{
    int32_t type;
    const char* shortName;
    // The check of the list as it is written, by the tool that reads the type's lists.
    const char* check;
};

TEST_F(JobEndToEndNameBytes, EveryNameKeepsItsProof)
{
    ASSERT_EQ(::access(Driver().c_str(), X_OK), 0) << Driver();
    const ChecksumRow rows[] = {
        {1, "md5", "md5sum -c --strict"},
        {0, "xxhash64", "xxhsum -c --strict"},
    };
    for (const ChecksumRow& row : rows) {
        SCOPED_TRACE(row.shortName);
        ScopedTempDir place;
        const std::string card = place / "CARD\xFF";
        const std::vector<std::string> destinations = {place / "D1", place / "D2\xFE"};
        writeCard(card, kCardFiles, destinations);
        writeTemplate(row.type);

        const std::string jobID = std::string("Names ") + row.shortName;
        DriverProcess driver(
            {"--job-id", jobID, "--source", card, "--dest", destinations[0], "--dest", destinations[1]});
        std::string line;
        ASSERT_TRUE(driver.readUntil("job ", &line)) << driver.lines();
        const std::string uuid = line.substr(4);
        ASSERT_EQ(driver.wait(), 1) << driver.lines();
        EXPECT_NE(driver.lines().find("end 1 finished error 0 clean-up 0\n"), std::string::npos) << driver.lines();
        EXPECT_EQ(driver.lines().find("alert "), std::string::npos) << driver.lines();

        for (const std::string& destination : destinations) {
            SCOPED_TRACE(destination);
            const std::string copies = destination + "/CARD\xFF";
            for (const std::string& name : kCardFiles)
                EXPECT_TRUE(RunShell("cmp " + ShellQuoted(card + "/" + name) + " " + ShellQuoted(copies + "/" + name)))
                    << name;

            // Every task's line for this destination checks out with the reference tool.
            const std::string list = destination + "/" + row.shortName + "ChecksumFile." + row.shortName;
            ASSERT_TRUE(std::filesystem::exists(list)) << list;
            const auto checked = RunShell(std::string(row.check) + " " + ShellQuoted(list) + " | grep -c ': OK$'");
            EXPECT_EQ(checked.value_or("the check failed"), std::to_string(kCardFiles.size()));

            const std::string mhl = destination + "/" + jobID + ".mhl";
            EXPECT_TRUE(RunShell("xmllint --noout " + ShellQuoted(mhl))) << mhl;
            EXPECT_NE(ReadFile(mhl).find("<file>CARD" + kFFFD + "/A001" + kFFFD + "C001.mov</file>"),
                      std::string::npos);
            const std::string txt = ReadFile(destination + "/" + jobID + "_Reports/" + jobID + ".txt");
            // The TXT names each copy by its bytes, those that are no text as visible codes.
            EXPECT_NE(txt.find("/CARD⟨0xFF⟩/DIR⟨0xC0⟩⟨0xAF⟩/ok.bin"), std::string::npos) << txt;
            EXPECT_NE(txt.find("/D2⟨0xFE⟩/CARD⟨0xFF⟩/A001⟨0xFF⟩C001.mov"), std::string::npos) << txt;
            EXPECT_NE(txt.find("Full Path: " + place / "CARD⟨0xFF⟩\n"), std::string::npos) << txt;
            EXPECT_EQ(txt.find(kFFFD), std::string::npos) << txt;
            EXPECT_TRUE(QvStringIsValidUTF8(txt));
        }

        // The archive reads with plistutil and keeps the bytes of every name beside its text.
        const std::string archive = applicationDataFolder() + "/Archives/Jobs/" + uuid;
        for (const char* name : {"/Job.plist", "/Task.plist"})
            EXPECT_EQ(CheckPlistReadsBackAsPacket(archive + name), "") << name;
        PacketOwner job = ReadPacketFile(archive + "/Job.plist");
        ASSERT_TRUE(job);
        EXPECT_EQ(JobRecordPathBytes(job.get(), "kSourcesFrameType", 0), card);
        EXPECT_EQ(JobRecordPathBytes(job.get(), "kDestinationFrameType", 1), destinations[1]);
        EXPECT_EQ(JobRecordPathBytes(job.get(), "kOffloadPathsFrameType", 1), destinations[1]);

        PacketOwner tasks = ReadPacketFile(archive + "/Task.plist");
        ASSERT_TRUE(tasks);
        std::vector<std::string> sources;
        for (uint32_t index = 0; index < QvPacketGetCount(tasks.get()); ++index) {
            QvFrameRec* task = QvPacketGetFrameAtIndex(tasks.get(), index, nullptr);
            const std::string source =
                QvStoredBytes(PayloadText(task, "kSourcePathKey"), PayloadText(task, kSourcePathRawBytesKey));
            sources.push_back(source);
            const std::vector<std::string> texts = PayloadTexts(task, "kJobTaskDestinationListKey");
            std::vector<std::string> raws = PayloadTexts(task, kJobTaskDestinationListRawBytesKey);
            raws.resize(texts.size());
            ASSERT_EQ(texts.size(), destinations.size()) << source;
            const std::string relative = source.substr(card.size());
            for (size_t d = 0; d < texts.size(); ++d)
                EXPECT_EQ(QvStoredBytes(texts[d], raws[d]), destinations[d] + "/CARD\xFF" + relative);
        }
        for (const std::string& name : kCardFiles)
            EXPECT_NE(std::find(sources.begin(), sources.end(), card + "/" + name), sources.end()) << name;

        // The MHL names such copies by their text, with U+FFFD: the log says so once for the job's MHL.
        const std::string log = ReadFile(applicationDataFolder() + "/Logs/Mavrel.log");
        const std::string repair =
            "MHL report of job " + jobID + ": a name holds bytes XML cannot carry and shows U+FFFD instead: ";
        size_t repairs = 0;
        for (size_t at = log.find(repair); at != std::string::npos; at = log.find(repair, at + 1))
            ++repairs;
        EXPECT_EQ(repairs, 1u);

        DriverProcess next({"--open-only"});
        EXPECT_EQ(next.wait(), 0) << next.lines();
        EXPECT_NE(next.lines().find("archive " + uuid + " status 13\n"), std::string::npos) << next.lines();
    }
}

// Names that break a line or hold a backslash, on the card and in a destination: each checksum list
// keeps one line per copy, and md5sum -c and its siblings find every copy through it. A line whose
// name needs no escape stays exactly "<checksum> TAB <path> LF" ("<checksum>  <path> LF" for
// xxHash-64). xxhsum, which knows no escapes, reads every line whose name holds no line break.
TEST_F(JobEndToEndNameBytes, LineBreaksAndBackslashesKeepTheListCheckable)
{
    ASSERT_EQ(::access(Driver().c_str(), X_OK), 0) << Driver();
    const std::vector<std::string> files = {"line\nbreak.mov", "back\\slash.mov", "both\\n\n.mov",
                                            "ends in CR\r",    "DIR\nA/clip.mov", "plain.mov"};
    const size_t unbroken = 2; // back\slash.mov, plain.mov
    struct Row
    {
        int32_t type;
        const char* shortName;
        const char* tool;
        bool readsEscapes;
    };
    const Row rows[] = {
        {1, "md5", "md5sum", true},       {2, "sha1", "sha1sum", true},     {3, "sha256", "sha256sum", true},
        {4, "sha512", "sha512sum", true}, {0, "xxhash64", "xxhsum", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shortName);
        ScopedTempDir place;
        const std::string card = place / "CARD";
        const std::vector<std::string> destinations = {place / "D1", place / "D\\2"};
        writeCard(card, files, destinations);
        writeTemplate(row.type);

        DriverProcess driver(
            {"--job-id", "Lines", "--source", card, "--dest", destinations[0], "--dest", destinations[1]});
        ASSERT_EQ(driver.wait(), 1) << driver.lines();

        for (const std::string& destination : destinations) {
            SCOPED_TRACE(destination);
            const std::string list = destination + "/" + row.shortName + "ChecksumFile." + row.shortName;
            const std::string text = ReadFile(list);
            // The copies on this destination, each on one line.
            const size_t copies = files.size();
            EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')), copies) << text;

            std::string readable = list;
            size_t expectedOK = copies;
            if (!row.readsEscapes) {
                // --strict refuses the escaped lines xxhsum cannot read: those are left out.
                readable = place / "readable.list";
                ASSERT_TRUE(RunShell("grep -v '^\\\\' " + ShellQuoted(list) + " > " + ShellQuoted(readable)));
                expectedOK = unbroken;
            }
            const std::optional<std::string> checked =
                RunShell(std::string(row.tool) + " -c --strict " + ShellQuoted(readable));
            ASSERT_TRUE(checked.has_value()) << text;
            size_t ok = 0;
            for (size_t at = checked->find(": OK"); at != std::string::npos; at = checked->find(": OK", at + 1))
                ++ok;
            EXPECT_EQ(ok, expectedOK) << *checked;

            const std::string plain = destination + "/CARD/plain.mov";
            const std::string line =
                ReferenceChecksum(row.type, plain) + (row.readsEscapes ? "\t" : "  ") + plain + "\n";
            // The backslash of "D\\2" escapes the line for the tools that read escapes.
            const bool asItStands = destination == destinations[0] || !row.readsEscapes;
            EXPECT_EQ(text.find(line) != std::string::npos, asItStands) << line << text;
        }
    }
}

// The TXT report of a driver's job names this machine's processors and memory.
TEST_F(JobEndToEndNameBytes, DriverReportsTheMachineItRunsOn)
{
    ScopedTempDir place;
    WriteFile(place / "CARD/a.mov", "a");
    std::filesystem::create_directories(place / "D");
    writeTemplate(0);
    DriverProcess driver({"--job-id", "Machine", "--source", place / "CARD", "--dest", place / "D"});
    ASSERT_EQ(driver.wait(), 1) << driver.lines();

    const std::string txt = ReadFile(place / "D/Machine_Reports/Machine.txt");
    const auto processors = RunShell("getconf _NPROCESSORS_ONLN");
    const auto kilobytes = RunShell("awk '/^MemTotal:/ { print $2 }' /proc/meminfo");
    ASSERT_TRUE(processors && kilobytes);
    EXPECT_NE(txt.find("Logical Processors: " + *processors + "\n"), std::string::npos) << txt;
    const std::string memory = QvStringGetByteConvertedNSString(std::stoull(*kilobytes) * 1024);
    EXPECT_NE(txt.find("Total System RAM: " + memory + "\n"), std::string::npos) << memory << "\n" << txt;
    EXPECT_EQ(txt.find("Test System"), std::string::npos) << txt;
}

} // namespace
} // namespace mavrel::test
