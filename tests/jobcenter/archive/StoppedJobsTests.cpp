// A job stopped before it ended (killed, crashed) left its record in its archive folder and copies
// under hidden names carrying its UUID. The next start keeps the record and tells the folders,
// counts and sizes; the user's "no" keeps everything for the next start, "yes" removes those copies
// and nothing else beside them, then the record. A record that reaches outside its job's folders, or
// is not its folder's, is never used; one whose job left nothing goes once every folder is there.

#include "foundation/QvString.h"
#include "jobcenter/archive/ArchiveList.h"
#include "jobcenter/archive/JobRunRecord.h"
#include "jobcenter/archive/StoppedJobs.h"
#include "jobcenter/engine/TemporaryCopyName.h"
#include "support/RecordingShellServices.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mavrel::test {
namespace {

constexpr const char* kUUID = "0F0E0D0C-1111-4222-8333-444455556666";
constexpr const char* kOtherUUID = "0F0E0D0C-1111-4222-8333-999999999999";

// Every entry below the folder (links not followed): its path below the folder, its kind and size.
std::map<std::string, std::string> Entries(const std::string& folder)
{
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string kind = entry.is_symlink() ? "link" : entry.is_directory() ? "folder" : "file";
        entries[entry.path().string().substr(folder.size())] =
            kind + (kind == "file" ? " " + std::to_string(entry.file_size()) : std::string());
    }
    return entries;
}

class StoppedJobTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The job's hidden copies: three in its card folder (one under a later attempt's name), one
        // of a single-file source in the destination itself.
        WriteFile(fCard + "/A001/." + std::string("C001.mov.") + kUUID + ".partial", std::string(3000, 'a'));
        WriteFile(fCard + "/A001/." + std::string("C002.mov.") + kUUID + "-1.partial", std::string(10, 'b'));
        WriteFile(fCard + "/.C005.xml." + std::string(kUUID) + ".partial", std::string(300, 'c'));
        WriteFile(fDestination + "/.single.bin." + std::string(kUUID) + ".partial", std::string(50, 'd'));
        fCopies = {fCard + "/A001/.C001.mov." + kUUID + ".partial", fCard + "/A001/.C002.mov." + kUUID + "-1.partial",
                   fCard + "/.C005.xml." + kUUID + ".partial", fDestination + "/.single.bin." + kUUID + ".partial"};
        // Beside them, what is not theirs: the user's files, another job's hidden copy, names that
        // only look alike, a link under the job's own hidden name to a card's file, a folder under
        // such a name, and the job's name form in a folder the job did not make.
        WriteFile(fCard + "/A001/C000.mov", "named copy");
        WriteFile(fCard + "/notes.txt", "the user's");
        WriteFile(fCard + "/A001/.C002.mov." + std::string(kOtherUUID) + ".partial", "another job's");
        for (const std::string& name :
             {".C003.mov." + std::string(kUUID) + ".partial.bak", "C003.mov." + std::string(kUUID) + ".partial",
              ".C003.mov." + std::string(kUUID) + "-01.partial", "." + std::string(kUUID) + ".partial",
              ".C003.mov." + std::string(kUUID) + ".Partial"})
            WriteFile(fCard + "/A001/" + name, "look-alike");
        WriteFile(fPlace / "card/CARD/C004.mov", "the card's file");
        std::filesystem::create_symlink(fPlace / "card/CARD/C004.mov",
                                        fCard + "/A001/.C004.mov." + std::string(kUUID) + ".partial");
        WriteFile(fCard + "/.C006.mov." + std::string(kUUID) + ".partial/inside.txt", "in a folder");
        WriteFile(fDestination + "/OTHER/.C001.mov." + std::string(kUUID) + ".partial", "not the job's folder");
        fKept = Entries(fDestination);
        for (const std::string& copy : fCopies)
            fKept.erase(copy.substr(fDestination.size()));

        fRecord = {kUUID, "Day 1", {fPlace / "card/CARD"}, {fDestination}, {fDestination}, {fCard}, true};
        fArchive = fJobs + "/" + kUUID;
        WriteFile(fArchive + "/metadata/C001.plist", "clip work");
        ASSERT_EQ(QvWriteJobRunRecord(fArchive, fRecord), 0);
    }

    // A start: the list loaded, each stopped job told.
    size_t start(ArchiveList& list)
    {
        EXPECT_EQ(list.load(fJobs), 0);
        const size_t stopped = list.stoppedJobs().count();
        list.stoppedJobs().tell();
        return stopped;
    }

    size_t logged(const std::string& part) const
    {
        size_t count = 0;
        for (const std::string& text : fShell->loggedTexts())
            count += text.find(part) != std::string::npos;
        return count;
    }

    ScopedTempDir fPlace;
    const std::string fJobs = fPlace / "Jobs";
    const std::string fDestination = fPlace / "D";
    const std::string fCard = fDestination + "/CARD";
    std::vector<std::string> fCopies;
    std::map<std::string, std::string> fKept;
    QvJobRunRecord fRecord;
    std::string fArchive;
    std::shared_ptr<RecordingShellServices> fShell = std::make_shared<RecordingShellServices>();
    ScopedShellServices fScopedShell{fShell};
};

TEST_F(StoppedJobTest, EachStartTellsItsHiddenCopiesUntilTheUserRemovesThemAndOnlyThem)
{
    // "No": told, and nothing goes.
    ArchiveList first;
    EXPECT_EQ(start(first), 1u);
    EXPECT_EQ(first.getArchiveListCount(), 0u);
    std::vector<RecordedShellCall> asked = fShell->callsTo("AskPermissionForType");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].alertType, kQvQuestionRemoveStoppedJobCopies);
    const std::string& prompt = asked[0].text;
    for (const std::string& part :
         {std::string("\"Day 1\""), "whole copies under hidden names ending in \"." + std::string(kUUID) + ".partial\"",
          "3 (" + QvStringGetByteConvertedNSString(3310) + ") in '" + fCard + "'",
          "1 (" + QvStringGetByteConvertedNSString(50) + ") in '" + fDestination + "'"})
        EXPECT_NE(prompt.find(part), std::string::npos) << part << " in: " << prompt;
    EXPECT_EQ(logged("it left 3 whole copies under hidden names, not verified (3310 bytes), in '" + fCard + "'"), 1u);
    EXPECT_EQ(logged("are kept; the next start tells them again"), 1u);
    for (const std::string& copy : fCopies)
        EXPECT_TRUE(std::filesystem::exists(copy)) << copy;
    EXPECT_TRUE(QvHasJobRunRecord(fArchive));
    EXPECT_TRUE(std::filesystem::exists(fArchive + "/metadata/C001.plist"));

    // A destination refused for room names them.
    const std::string words = first.stoppedJobs().copiesOnFileSystemOf(fDestination);
    EXPECT_NE(words.find(QvStringGetByteConvertedNSString(3310) +
                         " of whole copies of the earlier stopped job \"Day "
                         "1\" lie hidden in '" +
                         fCard + "' (files: 3)."),
              std::string::npos)
        << words;

    // The next start asks again; "yes" removes the job's copies, then its record and its half-made
    // folder, and nothing else.
    fShell->queuePermissionAnswer(true);
    ArchiveList second;
    EXPECT_EQ(start(second), 1u);
    EXPECT_EQ(fShell->callsTo("AskPermissionForType").size(), 2u);
    for (const std::string& copy : fCopies)
        EXPECT_FALSE(std::filesystem::exists(copy)) << copy;
    EXPECT_EQ(Entries(fDestination), fKept);
    EXPECT_EQ(ReadFile(fPlace / "card/CARD/C004.mov"), "the card's file");
    EXPECT_FALSE(std::filesystem::exists(fArchive));
    EXPECT_EQ(logged("Removed 3 hidden copies of the stopped job 'Day 1' (" + std::string(kUUID) + ") from '" + fCard +
                     "' (3310 bytes)"),
              1u);
    EXPECT_EQ(second.stoppedJobs().count(), 0u);
    EXPECT_EQ(second.stoppedJobs().copiesOnFileSystemOf(fDestination), "");

    // Then no start tells it again.
    ArchiveList third;
    EXPECT_EQ(start(third), 0u);
    EXPECT_EQ(fShell->callsTo("AskPermissionForType").size(), 2u);
}

// A record whose job left nothing goes once every folder it copied into could be searched; one whose
// drive is not there is kept. A record that is not its folder's, or names a card folder outside its
// offload folders, is never used: its folder goes as any half-made one, and nothing is removed.
TEST_F(StoppedJobTest, RecordsWithNothingToTellOrNotToBeTrusted)
{
    struct Row
    {
        const char* name;
        std::function<void(QvJobRunRecord&)> change;
        bool removeCopies;  // the copies are gone before the start (copied again, removed by hand)
        bool recordKept;    // the record is there after the start
        const char* logged; // part of a log line of the start
    };
    const std::string elsewhere = fPlace / "elsewhere";
    const Row rows[] = {
        {"its copies gone, every folder there", [](QvJobRunRecord&) {}, true, false,
         "stopped before it ended and left no copy under a hidden name"},
        {"its copies gone, its drive not connected",
         [&](QvJobRunRecord& record) { record.offloadFolders.push_back(fPlace / "unplugged"); }, true, true,
         "is not there to be searched for its hidden copies: its record is kept"},
        {"a card folder outside its offload folders",
         [&](QvJobRunRecord& record) { record.cardFolders.push_back(elsewhere + "/CARD"); }, false, false,
         "a card folder lies outside its offload folders"},
        {"another folder's record", [](QvJobRunRecord& record) { record.uuid = kOtherUUID; }, false, false,
         "its UUID is not its folder's name"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QvJobRunRecord record = fRecord;
        row.change(record);
        std::filesystem::create_directories(fArchive);
        ASSERT_EQ(QvWriteJobRunRecord(fArchive, record), 0);
        if (row.removeCopies)
            for (const std::string& copy : fCopies)
                std::filesystem::remove(copy);
        const size_t logLines = fShell->loggedTexts().size();
        ArchiveList list;
        start(list);
        EXPECT_EQ(fShell->callsTo("AskPermissionForType").size(), 0u);
        EXPECT_EQ(QvHasJobRunRecord(fArchive), row.recordKept);
        size_t lines = 0;
        const std::vector<std::string> texts = fShell->loggedTexts();
        for (size_t index = logLines; index < texts.size(); ++index)
            lines += texts[index].find(row.logged) != std::string::npos;
        EXPECT_EQ(lines, 1u);
        if (!row.removeCopies) {
            for (const std::string& copy : fCopies)
                EXPECT_TRUE(std::filesystem::exists(copy)) << copy;
        }
        std::filesystem::remove_all(fArchive);
        for (const std::string& copy : fCopies)
            if (!std::filesystem::exists(copy))
                WriteFile(copy, "whole copy");
    }
}

// The UUID picks the files a removal takes: a record whose folder bears the same name is still
// refused when that name is no UUID, which would match other names.
TEST_F(StoppedJobTest, ARecordWhoseUUIDIsNoUUIDIsRefused)
{
    for (const std::string uuid : {"x", "0F0E0D0C-1111-4222-8333-44445555666G", "0F0E0D0C_1111_4222_8333_444455556666",
                                   "0F0E0D0C-1111-4222-8333-4444555566667", "0F0E0D0C-1111-4222-8333-44445555666"}) {
        SCOPED_TRACE(uuid);
        const std::string archive = fJobs + "/" + uuid;
        QvJobRunRecord record = fRecord;
        record.uuid = uuid;
        std::filesystem::create_directories(archive);
        ASSERT_EQ(QvWriteJobRunRecord(archive, record), 0);
        std::string problem;
        EXPECT_FALSE(QvReadJobRunRecord(archive, &problem).has_value());
        EXPECT_EQ(problem, "its UUID is not its folder's name");
    }
    QvJobRunRecord lower = fRecord;
    lower.uuid = "0f0e0d0c-1111-4222-8333-444455556666";
    const std::string archive = fJobs + "/" + lower.uuid;
    std::filesystem::create_directories(archive);
    ASSERT_EQ(QvWriteJobRunRecord(archive, lower), 0);
    EXPECT_TRUE(QvReadJobRunRecord(archive, nullptr).has_value()) << "small letters are a UUID too";
}

// A card's names may be any bytes, and a job ID any text: the record keeps them as they are.
TEST_F(StoppedJobTest, TheRecordKeepsNamesThatAreNotPlainText)
{
    QvJobRunRecord record = fRecord;
    record.jobID = "Day <1> & \"2\"";
    record.sources = {fPlace / "card/caf\xE9", fPlace / "card/tab\there"};
    record.cardFolders = {fDestination + "/caf\xE9", fDestination + "/line\nbreak"};
    record.copiesWhole = false;
    ASSERT_EQ(QvWriteJobRunRecord(fArchive, record), 0);
    std::string problem;
    const std::optional<QvJobRunRecord> read = QvReadJobRunRecord(fArchive, &problem);
    ASSERT_TRUE(read.has_value()) << problem;
    EXPECT_EQ(read->jobID, record.jobID);
    EXPECT_EQ(read->sources, record.sources);
    EXPECT_EQ(read->destinations, record.destinations);
    EXPECT_EQ(read->offloadFolders, record.offloadFolders);
    EXPECT_EQ(read->cardFolders, record.cardFolders);
    EXPECT_FALSE(read->copiesWhole);
}

// The hidden names a job gives its copies, and no other name, are that job's.
TEST(StoppedJobCopyNames, OnlyTheJobsOwnHiddenNameFormIsItsCopy)
{
    const std::string uuid = kUUID;
    for (const std::string& name :
         {QvTemporaryCopyName("C001.mov", uuid), QvTemporaryCopyName("C001.mov", uuid, 1),
          QvTemporaryCopyName("C001.mov", uuid, 12), QvTemporaryCopyName(std::string(300, 'x'), uuid),
          QvTemporaryCopyName(".hidden", uuid), QvTemporaryCopyName("a.partial", uuid)})
        EXPECT_TRUE(QvIsTemporaryCopyNameOf(name, uuid)) << name;
    for (const std::string& name :
         {QvTemporaryCopyName("C001.mov", kOtherUUID), "C001.mov." + uuid + ".partial", ".C001.mov." + uuid + ".part",
          ".C001.mov." + uuid + ".partial.bak", "." + uuid + ".partial", ".." + uuid + ".partial",
          ".C001.mov" + uuid + ".partial", ".C001.mov." + uuid + "-0.partial", ".C001.mov." + uuid + "-01.partial",
          ".C001.mov." + uuid + "-.partial", ".C001.mov." + uuid + "-1a.partial", ".C001.mov.x" + uuid + ".partial",
          ".C001.mov." + uuid.substr(1) + ".partial", std::string(".partial"), std::string()})
        EXPECT_FALSE(QvIsTemporaryCopyNameOf(name, uuid)) << name;
    EXPECT_FALSE(QvIsTemporaryCopyNameOf(QvTemporaryCopyName("C001.mov", uuid), ""));
}

} // namespace
} // namespace mavrel::test
