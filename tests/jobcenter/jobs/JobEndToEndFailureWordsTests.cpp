// What the window reads of a failed job says where and why in words: each failed task's words (its
// row's tool tip), the job's words (its row's and its details' tool tip) and the line its page shows
// above the rows, for a destination that fills (the line naming the drive without a verified copy and
// listing what the job left there), a card that cannot be read or is unmounted during the copy, a
// card unmounted or pulled during its final check (the system's reason in the words and the log); a
// passed job whose drive turned read-only before its reports says which drive lacks which reports
// and why, in its row, its page and its alert; and the line names the folder a card went to when its
// own name was taken at the destination. The drives are named as `findmnt` names them (by the
// folder's path where the drive has no name), or, in the mount tests, by the drives mounted for them.

#include "foundation/QvError.h"
#include "foundation/QvString.h"
#include "jobcenter/common/FailureTexts.h"
#include "jobcenter/engine/JobTask.h"
#include "jobcenter/support/EndToEndRig.h"
#include "jobcenter/support/EngineFixture.h"
#include "jobcenter/support/FuseExfatDrive.h"
#include "support/MountNamespace.h"
#include "support/OffloadChecks.h"
#include "support/PacketOwner.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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

// What a failed job left at a destination, as the job's page lists it: its heading with the copies
// it left whole but not verified (`whole`, as the test knows them) and each hidden copy below the
// folder with its size, as they lie on the disk: unfinished ones, or, where `wrong`, copies its
// verification found wrong, moved off their names.
std::string LeftAt(const std::string& folder, const std::string& uuid, size_t whole, bool wrong = false)
{
    std::vector<std::pair<std::string, uint64_t>> hidden;
    for (const auto& [name, size] : FilesBelow(folder))
        if (name.find(uuid) != std::string::npos && name.ends_with(".partial"))
            hidden.emplace_back(name, size);
    std::string parts;
    if (whole > 0)
        parts = "whole copies under their names, not verified: " + std::to_string(whole);
    if (!hidden.empty())
        parts += std::string(parts.empty() ? "" : "; ") +
                 (wrong ? "copies that failed verification, moved to hidden names: "
                        : "unfinished copies under hidden names: ") +
                 std::to_string(hidden.size());
    std::string text = "\n" + DriveAndFolderWords(folder) + ": " + (parts.empty() ? "nothing" : parts) + ".";
    for (const auto& [name, size] : hidden)
        text += "\n    " + name + ", " + QvStringGetByteConvertedNSString(size) +
                (wrong ? ", failed its verification" : "");
    return text;
}

const std::string kLeftHeading = "\nNothing was deleted; what the job left at each destination:";

class JobEndToEndFailureWords : public DataHomeTest
{
};

// A fault injected at one file of a card copied to two destinations: the failed task's row, the
// job's row and the page's line name the drive or card, the system's words and the path; the other
// task says nothing; the line tells what each destination holds. A copy that cannot be read back is
// blamed on its destination, never on the card. A copy written wrong (a byte flipped on its way to
// the drive, its write and sync reporting success) or unreadable when read back leaves the card's
// name for a hidden one, which the words name and the page lists; the other drive's copy keeps its
// name, verified, and no report claims the wrong one.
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
        bool flipped;                         // writes: the first byte reaches the drive inverted, unseen
        QvError jobError;
        // "<drive>" stands for the drive, "<hidden>" for the hidden name the copy found wrong now has;
        // the path follows in brackets.
        std::string words;
    };
    const std::string movedOff = "; it was moved off its name and now lies under the hidden name '<hidden>'";
    const Row rows[] = {
        {"a destination that fills",
         Where::kCopyOnB,
         IOOperation::kWrite,
         ENOSPC,
         {},
         false,
         kQvTaskDestinationWriteFailed,
         "<drive> is full: No space left on device"},
        {"a card that cannot be read",
         Where::kCard,
         IOOperation::kRead,
         ENOTCONN,
         {},
         false,
         kQvTaskShortRead,
         "<drive> could not be read: Transport endpoint is not connected"},
        {"a copy written wrong",
         Where::kCopyOnB,
         IOOperation::kWrite,
         0,
         {},
         true,
         kQvChecksumMismatch,
         "The copy on <drive> did not pass its verification: " +
             std::string(QvErrorGetDescription(kQvChecksumMismatch)) + movedOff},
        {"a copy that cannot be read back",
         Where::kCopyOnB,
         IOOperation::kRead,
         EIO,
         {},
         false,
         kQvTaskCopyReadBackFailed,
         "The copy on <drive> did not pass its verification: Input/output error" + movedOff},
        {"a copy that ends before its size as it is read back", Where::kCopyOnB, IOOperation::kStatDescriptor, 0, 9000,
         false, kQvTaskCopyReadBackFailed,
         "The copy on <drive> did not pass its verification: " +
             std::string(QvErrorGetDescription(kQvTaskCopyReadBackFailed)) + movedOff},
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
        // The copy is written and read back under a hidden name: it takes its own once verified.
        fault.pattern = onCopy ? TemporaryCopyPattern(file) : file;
        fault.count = 0;
        fault.error = row.error;
        fault.reportedSize = row.reportedSize;
        fault.flipFirstByte = row.flipped;
        rig.io().addFault(fault);
        std::string uuid;
        ASSERT_EQ(rig.createJob("Words", {card}, {place / "A", place / "B"}, &uuid), 0);
        ASSERT_TRUE(rig.waitForEnd(uuid)) << rig.traceText(uuid);
        ASSERT_EQ(rig.job(uuid)->statusCode(), kQvStatusErrored);
        EXPECT_EQ(rig.job(uuid)->jobError(), row.jobError);

        // A copy its verification found wrong: no file under its name on B, the hidden copy with the
        // bytes it was written with; A's copy whole under its name.
        const bool wrong = QvCopyFoundWrong(row.jobError);
        std::string hidden;
        if (wrong) {
            const std::vector<std::string> hiddenCopies = FilesMatching(TemporaryCopyPattern(file));
            ASSERT_EQ(hiddenCopies.size(), 1u);
            hidden = hiddenCopies[0];
            EXPECT_FALSE(std::filesystem::exists(file));
            std::string bytes = ReadFile(card + "/b.bin");
            if (row.flipped)
                bytes[0] = static_cast<char>(bytes[0] ^ 0xFF);
            EXPECT_EQ(ReadFile(hidden), bytes);
            EXPECT_TRUE(SameFiles(card + "/b.bin", place / "A/CARD/b.bin"));
            // The log: the move, and the copy among what the failed job left.
            EXPECT_TRUE(rig.logged("The copy '" + file + "' failed its verification (error " +
                                   std::to_string(row.jobError) +
                                   "); nothing was deleted: it now lies under the hidden name '" + hidden + "'"));
            EXPECT_TRUE(rig.logged("Copy that failed verification, under a hidden name: '" + hidden + "' (" +
                                   std::to_string(bytes.size()) + " bytes)"));
            // The reports name the copy by its card's name with its failure and where it lies now.
            const std::string txt = ReadFile(place / "A/Words_Reports/Words.txt");
            EXPECT_NE(txt.find("Status: " + QvErrorCodeText(row.jobError) +
                               " (the copy failed its verification and was moved to the hidden name '" + hidden +
                               "')\n"),
                      std::string::npos)
                << txt;
            std::string problem;
            const auto tasks = ReadArchivedTasks(rig.archiveFolder(uuid) + "/Task.plist", &problem);
            const ClaimCheck claims =
                CheckNothingClaimsVerified(tasks, {place / "A", place / "B", rig.archiveFolder(uuid)});
            EXPECT_EQ(problem + claims.problems, "");
            EXPECT_GT(claims.claims, 0u);
        }

        // A drive without a name of its own is named by the folder's path, which is then not
        // repeated in brackets.
        const std::string a = DriveWords(place / "A");
        const std::string b = DriveWords(place / "B");
        const std::string chosen = onCopy ? place / "B" : card;
        const std::string drive = DriveWords(chosen);
        // The row names the file; the job, the destination or source that was chosen.
        const auto reason = [&](const std::string& path) {
            std::string words = row.words;
            words.replace(words.find("<drive>"), 7, drive);
            if (const size_t at = words.find("<hidden>"); at != std::string::npos)
                words.replace(at, 8, std::filesystem::path(hidden).filename().string());
            return path == drive ? words : words + " (" + path + ")";
        };
        const std::string holds =
            onCopy ? a + " holds every copy, verified, with its TXT report, checksum list and MHL file. " + b +
                         " holds 1 of 2 copies, verified."
                   : a + " holds 1 of 2 copies, verified. " + b + " holds 1 of 2 copies, verified.";
        // What the job left, as it lies on the disk: a copy found wrong under the hidden name it was
        // moved to, an unfinished one under its hidden name.
        const std::string left = kLeftHeading + LeftAt(place / "A", uuid, 0) + LeftAt(place / "B", uuid, 0, wrong);
        const Told told = ReadTold(uuid);
        EXPECT_EQ(told.taskWords.at("b.bin"), reason(file) + ".");
        EXPECT_EQ(told.taskWords.at("a.bin"), "");
        EXPECT_EQ(told.jobWords, reason(chosen) + ".");
        EXPECT_EQ(told.line, "Failed: " + reason(chosen) + ". " + holds + left);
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
              "The copies of CARD are in 'CARD_1' on " + DriveWords(place / "A") + ": 'CARD' was taken there.");
    rig.close();
}

// Three files removed from the card after their copy, just before the job looks for changes: the
// job fails 251, the log names each removed file on a line of its own, the job's words name them,
// and the TXT report's row of each says it was removed while the file left on the card reads as
// replicated alone.
TEST_F(JobEndToEndFailureWords, FilesRemovedFromTheCardAfterTheirCopyAreEachNamed)
{
    ScopedTempDir place;
    const std::string card = place / "CARD";
    const std::vector<std::string> names = {"a.bin", "b.bin", "c.bin", "d.bin"};
    const std::vector<std::string> removed = {"b.bin", "c.bin", "d.bin"};
    for (const std::string& name : names)
        WriteFile(card + "/" + name, std::string(3000, name[0]));
    std::filesystem::create_directories(place / "A");
    EndToEndRig rig;
    rig.templateRecord.reportFormat = 2; // TXT
    ASSERT_EQ(rig.open(), 0);
    rig.onStatus(kQvStatusSourceChanges, [&](const JobRef&) {
        for (const std::string& name : removed)
            ASSERT_EQ(::unlink((card + "/" + name).c_str()), 0);
    });
    std::string uuid;
    ASSERT_EQ(rig.createJob("Removed", {card}, {place / "A"}, &uuid), 0);
    ASSERT_TRUE(rig.waitForEnd(uuid)) << rig.traceText(uuid);
    EXPECT_EQ(rig.job(uuid)->statusCode(), kQvStatusErrored);
    EXPECT_EQ(rig.job(uuid)->jobError(), 251);

    const std::vector<std::string> log = rig.jobLog("Removed");
    for (const std::string& name : names) {
        const std::string line = "Missing item: '" + card + "/" + name + "'";
        const bool gone = std::find(removed.begin(), removed.end(), name) != removed.end();
        EXPECT_EQ(std::count(log.begin(), log.end(), line), gone ? 1 : 0) << line;
    }

    const std::string drive = DriveWords(card);
    const std::string named =
        "3 items were removed from " + drive + " after their copy: CARD/b.bin, CARD/c.bin and CARD/d.bin.";
    const Told told = ReadTold(uuid);
    EXPECT_NE(told.jobWords.find(named), std::string::npos) << told.jobWords;
    EXPECT_NE(told.line.find(named), std::string::npos) << told.line;

    const std::string report = ReadFile(place / "A/Removed_Reports/Removed.txt");
    ASSERT_FALSE(report.empty());
    for (const std::string& name : names) {
        const std::string row = card + "/" + name + "\n";
        const size_t at = report.find(row);
        ASSERT_NE(at, std::string::npos) << name;
        const size_t status = report.find("Status", at);
        ASSERT_NE(status, std::string::npos) << name;
        const std::string line = report.substr(status, report.find('\n', status) - status);
        const bool gone = std::find(removed.begin(), removed.end(), name) != removed.end();
        EXPECT_EQ(line.find("removed from the source after its copy") != std::string::npos, gone) << line;
        EXPECT_NE(line.find("Replicated"), std::string::npos) << line;
    }
    rig.close();
}

// A file removed from the card once the job is prepared but before its copy began: its copy fails
// (137), and its row and the job's words say it was removed before it was copied, never after.
TEST_F(JobEndToEndFailureWords, AFileRemovedBeforeItsCopyIsNotToldAsRemovedAfterIt)
{
    ScopedTempDir place;
    const std::string card = place / "CARD";
    for (const char* name : {"a.bin", "b.bin"})
        WriteFile(card + "/" + name, std::string(3000, name[0]));
    std::filesystem::create_directories(place / "A");
    EndToEndRig rig;
    rig.templateRecord.reportFormat = 2; // TXT
    ASSERT_EQ(rig.open(), 0);
    rig.onStatus(kQvStatusCopying, [&](const JobRef&) { ASSERT_EQ(::unlink((card + "/b.bin").c_str()), 0); });
    std::string uuid;
    ASSERT_EQ(rig.createJob("Early", {card}, {place / "A"}, &uuid), 0);
    ASSERT_TRUE(rig.waitForEnd(uuid)) << rig.traceText(uuid);
    EXPECT_EQ(rig.job(uuid)->statusCode(), kQvStatusErrored);

    const Told told = ReadTold(uuid);
    const std::string named = "CARD/b.bin was removed from " + DriveWords(card) + " before it was copied.";
    EXPECT_NE(told.jobWords.find(named), std::string::npos) << told.jobWords;
    EXPECT_EQ(told.jobWords.find("after its copy"), std::string::npos) << told.jobWords;

    const std::string report = ReadFile(place / "A/Early_Reports/Early.txt");
    const size_t at = report.find(card + "/b.bin\n");
    ASSERT_NE(at, std::string::npos) << report;
    const size_t status = report.find("Status", at);
    ASSERT_NE(status, std::string::npos);
    const std::string line = report.substr(status, report.find('\n', status) - status);
    EXPECT_NE(line.find("(removed from the source before it was copied)"), std::string::npos) << line;
    EXPECT_EQ(line.find("after its copy"), std::string::npos) << line;
    rig.close();
}

// ---- With real drives and cards in a private mount namespace ----

enum class Happening
{
    kDestinationFills,         // FULL is filled as the copy starts
    kCardLeavesInCopy,         // CARD is unmounted (lazily) just before its last file is opened
    kCardLeavesInCheck,        // CARD is unmounted (lazily) as the job checks its sources after the copy
    kCardPulledInSourceCheck,  // CARD (exFAT through FUSE) is pulled as its files are read again
    kCardPulledInChangeCheck,  // CARD (exFAT through FUSE) is pulled as the job looks for changes on it
    kDestinationTurnsReadOnly, // SHUTTLE (ext4, errors=remount-ro) fails read-only once its copies are verified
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

// The ext4 drive's switch that makes it fail as a drive with a fault does (mounted
// errors=remount-ro, it turns read-only).
std::string Ext4ErrorSwitch(const std::string& folder)
{
    const std::string device = RunShell("findmnt -n -o SOURCE " + ShellQuoted(folder)).value_or("");
    const std::string name = std::filesystem::path(device.substr(0, device.find_last_not_of(" \n") + 1)).filename();
    return "/sys/fs/ext4/" + name + "/trigger_fs_error";
}

TEST_P(JobEndToEndFailureWordsMount, TheWindowSaysWhereAndWhy)
{
    const MountCase& test = GetParam();
    const bool pulled =
        test.happening == Happening::kCardPulledInSourceCheck || test.happening == Happening::kCardPulledInChangeCheck;
    const bool readOnly = test.happening == Happening::kDestinationTurnsReadOnly;
    if (pulled && (::access("/dev/fuse", R_OK | W_OK) != 0 || !RunShell("command -v mount.exfat-fuse") ||
                   ReadFile("/proc/filesystems").find("\tfusectl\n") == std::string::npos))
        GTEST_SKIP() << "FUSE, its control file system or mount.exfat-fuse is missing here";
    if (readOnly &&
        (ReadFile("/proc/filesystems").find("\text4\n") == std::string::npos || !RunShell("command -v mkfs.ext4")))
        GTEST_SKIP() << "the kernel or the machine lacks ext4";
    ScopedTempDir place;
    const auto body = [&](std::string& message) {
        const std::string card = place / "CARD";
        const std::string full = place / "FULL";
        const std::string raid = place / "RAID";
        const std::string shuttle = place / "SHUTTLE";
        FuseExfatDrive exfatCard;
        if (!MountTmpfs(place / "images", "160m", message) || !MountTmpfs(raid, "16m", message))
            return false;
        if (pulled ? !exfatCard.mount(place / "images/card.img", card, message, "CARD")
                   : !MountTmpfs(card, "16m", message))
            return false;
        const bool twoDrives = test.happening == Happening::kDestinationFills || readOnly;
        if (test.happening == Happening::kDestinationFills && !MountTmpfs(full, "16m", message))
            return false;
        if (readOnly) {
            ::mkdir(shuttle.c_str(), 0755);
            const std::string image = place / "images/shuttle.img";
            if (!RunShell("truncate -s 32M " + ShellQuoted(image) + " && mkfs.ext4 -q -F -L SHUTTLE " +
                          ShellQuoted(image) + " >/dev/null 2>&1 && mount -o loop,errors=remount-ro " +
                          ShellQuoted(image) + " " + ShellQuoted(shuttle) + " 2>/dev/null")) {
                message = "cannot make or mount the ext4 image";
                return false;
            }
        }
        for (const char* name : {"a.bin", "b.bin", "c.bin"})
            WriteFile(card + "/" + name, std::string(256 * 1024, name[0]));

        EndToEndRig rig;
        rig.settings.alertOnSourceChanges = true;
        rig.settings.sourceIntegrityVerification = test.happening == Happening::kCardPulledInSourceCheck;
        if (rig.open() != 0) {
            message = "open";
            return false;
        }
        std::string pullProblem;
        switch (test.happening) {
        case Happening::kDestinationFills:
            rig.onStatus(kQvStatusCopying, [full](const JobRef&) {
                RunShell("head -c 16M /dev/zero > " + ShellQuoted(full + "/filler") + " 2>/dev/null");
            });
            break;
        case Happening::kCardLeavesInCopy: {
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
            break;
        }
        case Happening::kCardLeavesInCheck:
            rig.onStatus(kQvStatusSourceChanges, [card](const JobRef&) { umount2(card.c_str(), MNT_DETACH); });
            break;
        case Happening::kCardPulledInSourceCheck:
        case Happening::kCardPulledInChangeCheck:
            rig.onStatus(test.happening == Happening::kCardPulledInSourceCheck ? kQvStatusSourceIntegrity
                                                                               : kQvStatusSourceChanges,
                         [&exfatCard, &pullProblem](const JobRef&) { exfatCard.pull(pullProblem); });
            break;
        case Happening::kDestinationTurnsReadOnly:
            // The copies are named and verified; the job archives itself, then writes the reports.
            rig.onStatus(kQvStatusArchiving,
                         [shuttle](const JobRef&) { std::ofstream(Ext4ErrorSwitch(shuttle)) << "1"; });
            break;
        }
        std::string uuid;
        const std::vector<std::string> destinations =
            !twoDrives ? std::vector<std::string>{raid} : std::vector<std::string>{readOnly ? shuttle : full, raid};
        if (rig.createJob("Words", {card}, destinations, &uuid) != 0 || !rig.waitForEnd(uuid)) {
            message = "the job did not run";
            return false;
        }
        const JobRef job = rig.job(uuid);
        const Told told = ReadTold(uuid);
        std::string problems = pullProblem;
        if (job->statusCode() != (readOnly ? kQvStatusFinished : kQvStatusErrored))
            problems += "ended as " + std::to_string(job->statusCode()) + ": trace " + rig.traceText(uuid) + "\n";
        const auto logHolds = [&](const std::function<bool(const std::string&)>& wanted) {
            const std::vector<std::string> log = rig.jobLog("Words");
            return std::any_of(log.begin(), log.end(), wanted);
        };
        switch (test.happening) {
        case Happening::kDestinationFills: {
            // Every copy on FULL failed for want of room, and so did its TXT report and MHL (its
            // checksum list, of no verified copy, is empty and fits). The page names FULL, which
            // holds no verified copy, and lists what the job left there, as it lies on the disk.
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
                       ". FULL holds no verified copy. RAID holds every copy, verified, with its TXT report, "
                       "checksum list and MHL file. " +
                       reports + kLeftHeading + LeftAt(full, uuid, 0) + LeftAt(raid, uuid, 0));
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
        case Happening::kCardPulledInSourceCheck:
        case Happening::kCardPulledInChangeCheck: {
            // The card answers every call with the system's reason: the words and the log give it.
            const std::string why = "Transport endpoint is not connected";
            const std::string reason = "CARD could not be read during its final check: " + why + " (" + card + ")";
            const bool reread = test.happening == Happening::kCardPulledInSourceCheck;
            for (const char* name : {"a.bin", "b.bin", "c.bin"})
                Expect(problems, std::string("row ") + name, told.taskWords.at(name),
                       reread ? "CARD could not be read: " + why + " (" + card + "/" + name + ")." : "");
            Expect(problems, "job", told.jobWords, reason + ".");
            Expect(problems, "line", told.line, "Failed: " + reason + ". Every copy was verified.");
            if (!logHolds([&](const std::string& line) {
                    return line.find(card) != std::string::npos && line.find(": " + why) != std::string::npos;
                }))
                problems += "no line of the log names the card and gives its reason\n";
            break;
        }
        case Happening::kDestinationTurnsReadOnly: {
            // The job passed, its copies verified on both drives; SHUTTLE did not receive its
            // reports and lists, and the row, the page and the alert say so, with the reason the
            // first of them (the checksum list, written first) met.
            const std::string words = "Passed, but SHUTTLE did not receive its TXT report, checksum list and MHL "
                                      "file: Read-only file system (" +
                                      shuttle + "). Make Reports Again can write them.";
            for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
                Expect(problems, std::string("row ") + name, told.taskWords.at(name), "");
                if (!RunShell("cmp -s " + ShellQuoted(card + "/" + name) + " " +
                              ShellQuoted(shuttle + "/CARD/" + name)))
                    problems += std::string("SHUTTLE's copy of ") + name + " differs from the card\n";
            }
            Expect(problems, "job", told.jobWords, words);
            Expect(problems, "line", told.line, words);
            const std::vector<RecordedShellCall> alerts = rig.shell().callsTo("Alert");
            if (alerts.size() != 1 || alerts[0].alertType != 10)
                problems += "not one alert of type 10: " + std::to_string(alerts.size()) + "\n";
            else
                Expect(problems, "alert", alerts[0].text, "Job 'Words': " + words);
            if (FilesMatching(raid + "/*.mhl").size() != 1 || FilesMatching(raid + "/Words_Reports/*.txt").size() != 1)
                problems += "RAID lacks its MHL or TXT report\n";
            if (!logHolds([&](const std::string& line) {
                    return line.starts_with("Clean up error: ") && line.find(words) != std::string::npos;
                }))
                problems += "the log's clean-up line does not give the words\n";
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
                                           MountCase{"CardLeavesInCheck", Happening::kCardLeavesInCheck},
                                           MountCase{"CardPulledInSourceCheck", Happening::kCardPulledInSourceCheck},
                                           MountCase{"CardPulledInChangeCheck", Happening::kCardPulledInChangeCheck},
                                           MountCase{"DestinationTurnsReadOnly", Happening::kDestinationTurnsReadOnly}),
                         [](const ::testing::TestParamInfo<MountCase>& info) { return info.param.name; });

} // namespace
} // namespace mavrel::test
