// What the window reads of a failed job says where and why in words: each failed task's words (its
// row's tool tip), the job's words (its row's and its details' tool tip) and the line its page shows
// above the rows, for a destination that fills, a card that cannot be read or is unmounted during the
// copy, and a card unmounted during its final check; and the line names the folder a card went to
// when its own name was taken at the destination. The drives are named as `findmnt` names them, or,
// in the mount tests, by the tmpfs mounted for them.

#include "foundation/QvError.h"
#include "foundation/QvString.h"
#include "jobcenter/engine/JobTask.h"
#include "jobcenter/jobs/FailureTexts.h"
#include "jobcenter/support/EndToEndRig.h"
#include "jobcenter/support/EngineFixture.h"
#include "support/MountNamespace.h"
#include "support/OffloadChecks.h"
#include "support/PacketOwner.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

namespace mavrel::test {
namespace {

using namespace std::chrono_literals;

// What the window reads of one job through the job center.
struct Told
{
    std::map<std::string, std::string> taskWords; // by file name; "" for a task without words
    std::string jobWords;                         // the job list row's kFailureDescriptionKey
    std::string line;                             // the job page's result line
};

std::string Text(QvPacketRec* packet, const char* frame, const char* key)
{
    const void* data = QvPacketGetPayloadDataForKeyPath(packet, frame, key, nullptr);
    return data != nullptr ? static_cast<const char*>(data) : "";
}

Told ReadTold(const std::string& uuid)
{
    Told told;
    JobCenter& center = *JobCenter::shared();
    QvError code = kQvNoError;
    const uint32_t count = center.taskCountForJob(uuid.c_str(), &code);
    for (uint32_t index = 0; index < count; ++index) {
        PacketOwner task(center.getTaskAt(index, uuid.c_str(), &code));
        const std::string source = Text(task.get(), "kTaskFrameType", "kSourcePathKey");
        told.taskWords[std::filesystem::path(source).filename()] =
            Text(task.get(), "kTaskFrameType", kFailureDescriptionKey);
    }
    for (uint32_t index = 0; index < center.getNumberOfJobs(); ++index) {
        PacketOwner row(center.getMinimalJobDataForJobAt(index, &code));
        if (Text(row.get(), "kUUIDFrameType", "kUUIDKey") == uuid)
            told.jobWords = Text(row.get(), "kErrorCodeFrameType", kFailureDescriptionKey);
    }
    PacketOwner job(center.getAllJobData(uuid.c_str(), &code));
    told.line = Text(job.get(), kJobResultFrameType, kJobResultLineKey);
    return told;
}

class JobEndToEndFailureWords : public DataHomeTest
{
};

// A fault injected at one file of a card copied to two destinations: the failed task's row, the
// job's row and the page's line name the drive or card, the system's words and the path; the other
// task says nothing; the line tells what each destination holds. A copy that cannot be read back is
// blamed on its destination, never on the card.
TEST_F(JobEndToEndFailureWords, AFailedCopyOrReadSaysWhereAndWhy)
{
    enum class Where
    {
        kCopyOnB, // b.bin's copy on B
        kCard,    // b.bin on the card
    };
    struct Row
    {
        const char* name;
        Where where;
        IOOperation operation;
        int error;
        std::optional<uint64_t> reportedSize; // the copy's size as its status reports it
        std::string words;                    // "<drive>" and "<path>" stand for the drive and the path
    };
    const Row rows[] = {
        {"a destination that fills",
         Where::kCopyOnB,
         IOOperation::kWrite,
         ENOSPC,
         {},
         "<drive> is full: No space left on device (<path>)"},
        {"a card that cannot be read",
         Where::kCard,
         IOOperation::kRead,
         ENOTCONN,
         {},
         "<drive> could not be read: Transport endpoint is not connected (<path>)"},
        {"a copy that cannot be read back",
         Where::kCopyOnB,
         IOOperation::kRead,
         EIO,
         {},
         "The copy on <drive> did not pass its verification: Input/output error (<path>)"},
        {"a copy that ends before its size as it is read back", Where::kCopyOnB, IOOperation::kStatDescriptor, 0, 9000,
         "The copy on <drive> did not pass its verification: " +
             std::string(QvErrorGetDescription(kQvTaskCopyReadBackFailed)) + " (<path>)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScopedTempDir place;
        const std::string card = place / "CARD";
        WriteFile(card + "/a.bin", std::string(5000, 'a'));
        WriteFile(card + "/b.bin", std::string(7000, 'b'));
        for (const char* destination : {"A", "B"})
            std::filesystem::create_directories(place / destination);
        EndToEndRig rig;
        ASSERT_EQ(rig.open(), 0);
        const bool onCopy = row.where == Where::kCopyOnB;
        const std::string file = onCopy ? place / "B/CARD/b.bin" : card + "/b.bin";
        IOFault fault;
        fault.operation = row.operation;
        // The copy is written under a hidden name and read back under its own.
        fault.pattern = onCopy && row.operation == IOOperation::kWrite ? TemporaryCopyPattern(file) : file;
        fault.count = 0;
        fault.error = row.error;
        fault.reportedSize = row.reportedSize;
        rig.io().addFault(fault);
        std::string uuid;
        ASSERT_EQ(rig.createJob("Words", {card}, {place / "A", place / "B"}, &uuid), 0);
        ASSERT_TRUE(rig.waitForEnd(uuid)) << rig.traceText(uuid);
        ASSERT_EQ(rig.job(uuid)->statusCode(), kQvStatusErrored);

        const std::string a = DriveName(place / "A");
        const std::string b = DriveName(place / "B");
        // The row names the file; the job, the destination or source that was chosen.
        const auto reason = [&](const std::string& path) {
            std::string words = row.words;
            words.replace(words.find("<drive>"), 7, onCopy ? b : DriveName(card));
            words.replace(words.find("<path>"), 6, path);
            return words;
        };
        const std::string chosen = onCopy ? place / "B" : card;
        const std::string holds =
            onCopy ? a + " holds every copy, verified, with its TXT report, checksum list and MHL file. " + b +
                         " holds 1 of 2 copies, verified."
                   : a + " holds 1 of 2 copies, verified. " + b + " holds 1 of 2 copies, verified.";
        const Told told = ReadTold(uuid);
        EXPECT_EQ(told.taskWords.at("b.bin"), reason(file) + ".");
        EXPECT_EQ(told.taskWords.at("a.bin"), "");
        EXPECT_EQ(told.jobWords, reason(chosen) + ".");
        EXPECT_EQ(told.line, "Failed: " + reason(chosen) + ". " + holds);
        rig.close();
    }
}

// The same card offloaded twice to one destination: the second job's copies go to "CARD_1", and its
// page says so.
TEST_F(JobEndToEndFailureWords, TheLineNamesTheFolderACardWentToWhenItsNameWasTaken)
{
    ScopedTempDir place;
    const std::string card = place / "CARD";
    WriteFile(card + "/a.bin", "a");
    std::filesystem::create_directories(place / "A");
    EndToEndRig rig;
    rig.settings.resolveNamingConflicts = true;
    ASSERT_EQ(rig.open(), 0);
    std::string first;
    std::string second;
    ASSERT_EQ(rig.createJob("First", {card}, {place / "A"}, &first), 0);
    ASSERT_TRUE(rig.waitForEnd(first));
    ASSERT_EQ(rig.createJob("Second", {card}, {place / "A"}, &second), 0);
    ASSERT_TRUE(rig.waitForEnd(second));
    ASSERT_EQ(rig.job(second)->statusCode(), kQvStatusFinished);
    ASSERT_TRUE(std::filesystem::is_regular_file(place / "A/CARD_1/a.bin"));
    EXPECT_EQ(ReadTold(first).line, "");
    EXPECT_EQ(ReadTold(second).line,
              "The copies of CARD are in 'CARD_1' on " + DriveName(place / "A") + ": 'CARD' was taken there.");
    rig.close();
}

// ---- With real drives and cards (tmpfs in a private mount namespace) ----

enum class Happening
{
    kDestinationFills,  // FULL is filled as the copy starts
    kCardLeavesInCopy,  // CARD is unmounted (lazily) just before its last file is opened
    kCardLeavesInCheck, // CARD is unmounted (lazily) as the job checks its sources after the copy
};

struct MountCase
{
    const char* name;
    Happening happening;
};

void PrintTo(const MountCase& test, std::ostream* out)
{
    *out << test.name;
}

class JobEndToEndFailureWordsMount : public ::testing::TestWithParam<MountCase>
{
};

// Compares and adds a line to the problems when they differ.
void Expect(std::string& problems, const std::string& what, const std::string& seen, const std::string& wanted)
{
    if (seen != wanted)
        problems += what + ":\n  seen:   " + seen + "\n  wanted: " + wanted + "\n";
}

TEST_P(JobEndToEndFailureWordsMount, TheWindowSaysWhereAndWhy)
{
    const MountCase& test = GetParam();
    ScopedTempDir place;
    const auto body = [&](std::string& message) {
        const std::string card = place / "CARD";
        const std::string full = place / "FULL";
        const std::string raid = place / "RAID";
        if (!MountTmpfs(card, "16m", message) || !MountTmpfs(raid, "16m", message))
            return false;
        const bool twoDrives = test.happening == Happening::kDestinationFills;
        if (twoDrives && !MountTmpfs(full, "16m", message))
            return false;
        for (const char* name : {"a.bin", "b.bin", "c.bin"})
            WriteFile(card + "/" + name, std::string(256 * 1024, name[0]));

        EndToEndRig rig;
        rig.settings.alertOnSourceChanges = true;
        if (rig.open() != 0) {
            message = "open";
            return false;
        }
        if (test.happening == Happening::kDestinationFills) {
            rig.onStatus(kQvStatusCopying, [full](const JobRef&) {
                RunShell("head -c 16M /dev/zero > " + ShellQuoted(full + "/filler") + " 2>/dev/null");
            });
        } else if (test.happening == Happening::kCardLeavesInCopy) {
            // Once the other files are open (their descriptors outlive the unmount), c.bin's open
            // finds the card gone. Its folder was opened before the unmount, and a lazily unmounted
            // file system still answers through it, so the open's answer is the one a card that
            // left gives.
            IOFault leave;
            leave.operation = IOOperation::kOpenSource;
            leave.pattern = card + "/c.bin";
            leave.error = ENOENT;
            FaultInjectingFileIO* io = &rig.io();
            leave.before = [io, card] {
                const auto limit = std::chrono::steady_clock::now() + 20s;
                while ((io->calls(IOOperation::kOpenSource, "*/a.bin").empty() ||
                        io->calls(IOOperation::kOpenSource, "*/b.bin").empty()) &&
                       std::chrono::steady_clock::now() < limit)
                    std::this_thread::sleep_for(5ms);
                umount2(card.c_str(), MNT_DETACH);
            };
            rig.io().addFault(leave);
        } else {
            rig.onStatus(kQvStatusSourceChanges, [card](const JobRef&) { umount2(card.c_str(), MNT_DETACH); });
        }
        std::string uuid;
        const std::vector<std::string> destinations =
            twoDrives ? std::vector<std::string>{full, raid} : std::vector<std::string>{raid};
        if (rig.createJob("Words", {card}, destinations, &uuid) != 0 || !rig.waitForEnd(uuid)) {
            message = "the job did not run";
            return false;
        }
        const JobRef job = rig.job(uuid);
        const Told told = ReadTold(uuid);
        std::string problems;
        if (job->statusCode() != kQvStatusErrored)
            problems += "not failed: trace " + rig.traceText(uuid) + "\n";
        switch (test.happening) {
        case Happening::kDestinationFills: {
            // Every copy on FULL failed for want of room, and so did its TXT report and MHL (its
            // checksum list, of no verified copy, is empty and fits).
            if (!FilesMatching(full + "/*.mhl").empty() || !FilesMatching(full + "/Words_Reports/*.txt").empty())
                problems += "FULL holds a report\n";
            const std::string reports = "The TXT report and MHL file could not be written to FULL.";
            for (const char* name : {"a.bin", "b.bin", "c.bin"})
                Expect(problems, std::string("row ") + name, told.taskWords.at(name),
                       "FULL is full: No space left on device (" + full + "/CARD/" + name + ").\n" + reports);
            const std::string reason = "FULL is full: No space left on device (" + full + ")";
            Expect(problems, "job", told.jobWords, reason + ".\n" + reports);
            Expect(problems, "line", told.line,
                   "Failed: " + reason +
                       ". RAID holds every copy, verified, with its TXT report, checksum list and MHL file. " +
                       reports);
            break;
        }
        case Happening::kCardLeavesInCopy: {
            const std::string gone = "CARD is no longer mounted: it was unmounted or removed during the job (";
            Expect(problems, "row a.bin", told.taskWords.at("a.bin"), "");
            Expect(problems, "row b.bin", told.taskWords.at("b.bin"), "");
            Expect(problems, "row c.bin", told.taskWords.at("c.bin"), gone + card + "/c.bin).");
            Expect(problems, "job", told.jobWords, gone + card + ").");
            Expect(problems, "line", told.line, "Failed: " + gone + card + "). RAID holds 2 of 3 copies, verified.");
            break;
        }
        case Happening::kCardLeavesInCheck: {
            // Every copy was verified before the card left: the rows say nothing, the job why it failed.
            const std::string reason = "CARD was unmounted or removed during its final check (" + card + ")";
            for (const char* name : {"a.bin", "b.bin", "c.bin"})
                Expect(problems, std::string("row ") + name, told.taskWords.at(name), "");
            Expect(problems, "job", told.jobWords, reason + ".");
            Expect(problems, "line", told.line, "Failed: " + reason + ". Every copy was verified.");
            break;
        }
        }
        rig.close();
        message = problems;
        return problems.empty();
    };
    MAVREL_IN_MOUNT_NAMESPACE(body);
}

INSTANTIATE_TEST_SUITE_P(Happenings, JobEndToEndFailureWordsMount,
                         ::testing::Values(MountCase{"DestinationFills", Happening::kDestinationFills},
                                           MountCase{"CardLeavesInCopy", Happening::kCardLeavesInCopy},
                                           MountCase{"CardLeavesInCheck", Happening::kCardLeavesInCheck}),
                         [](const ::testing::TestParamInfo<MountCase>& info) { return info.param.name; });

} // namespace
} // namespace mavrel::test
