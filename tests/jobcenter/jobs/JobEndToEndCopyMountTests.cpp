// Whole jobs whose copies meet a changing card or an unusual destination, each in a private mount
// namespace: a clip rewritten in place on the card while it is copied is never certified, and an
// exFAT drive mounted through FUSE (no no-replace flag, no hard links, times kept to the second)
// still receives every copy, list, MHL and report, and its report says what it did with the times;
// its clusters are what the space check counts, and its case-blind names never merge two cards.

#include "jobcenter/support/EndToEndRig.h"
#include "jobcenter/support/FuseExfatDrive.h"
#include "support/MountNamespace.h"
#include "support/OffloadChecks.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace mavrel::test {
namespace {

constexpr uint64_t kChunk = 16777216;
// The card's files carry this time, well before any job, so a time replaced is told from one kept.
constexpr const char* kCardTime = "2001-09-09 01:46:40.5";
constexpr time_t kCardSeconds = 1000000000;

struct timespec ModificationTime(const std::string& path)
{
    struct stat info = {};
    ::stat(path.c_str(), &info);
    return info.st_mtim;
}

bool Same(const std::string& first, const std::string& second)
{
    return RunShell("cmp -s " + ShellQuoted(first) + " " + ShellQuoted(second)).has_value();
}

// The problems found, one "<what>; " each.
struct Problems
{
    std::string text;
    void expect(bool condition, const std::string& what)
    {
        if (!condition)
            text += what + "; ";
    }
};

// The work folder and the drive "T" in memory, and the exFAT drive "X" through FUSE on an image in
// the work folder; false with why in `message`.
bool MountDrives(const ScopedTempDir& place, const char* workSize, const char* tmpfsSize, FuseExfatDrive& drive,
                 std::string& message)
{
    return MountTmpfs(place / "work", workSize, message) && MountTmpfs(place / "T", tmpfsSize, message) &&
           drive.mount(place / "work/exfat.img", place / "X", message);
}

// Runs the job to its end; "" or why it did not run.
std::string RunJob(EndToEndRig& rig, const std::string& jobID, const std::vector<std::string>& sources,
                   const std::vector<std::string>& destinations, std::string& uuid)
{
    if (rig.createJob(jobID, sources, destinations, &uuid) != 0 || !rig.waitForEnd(uuid))
        return "the job did not run: " + rig.traceText(uuid);
    return "";
}

// Files (not folders) below the folder, relative to it.
std::vector<std::string> Files(const std::string& folder)
{
    std::vector<std::string> files;
    for (const auto& [file, size] : FilesBelow(folder))
        files.push_back(file);
    return files;
}

// A clip of two chunks and a bit is rewritten in place (6 KB inside its first chunk, same size)
// after its first chunk was read: the job ends errored with 2904 and its log says which file
// changed; on both drives the clip's name stays free, its copy keeps its temporary name holding the
// bytes that were read, takes no time, and no report, list or MHL claims it. The other clip is
// copied, verified and dated as usual.
TEST(JobEndToEndSourceChangeMount, ClipRewrittenInPlaceDuringTheCopyIsNeverCertified)
{
    ScopedTempDir place;
    const auto body = [&](std::string& message) {
        if (!MountTmpfs(place / "card", "128m", message) || !MountTmpfs(place / "D1", "64m", message) ||
            !MountTmpfs(place / "D2", "64m", message))
            return false;
        const std::string root = place / "card/CARD";
        const std::string clip = root + "/A001/A001C001.mov";
        const std::string other = root + "/A001/A001C002.mov";
        FixtureGenerator generator(31);
        generator.writeFile(clip, 2 * kChunk + 100);
        generator.writeFile(other, 5000);
        const std::string saved = place / "card/saved.mov";
        if (!RunShell("cp " + ShellQuoted(clip) + " " + ShellQuoted(saved) + " && find " + ShellQuoted(root) +
                      " -exec touch -d '" + kCardTime + "' {} +")) {
            message = "cannot prepare the card";
            return false;
        }

        EndToEndRig rig;
        rig.settings.keepOriginalFileModificationDate = true;
        if (rig.open() != 0) {
            message = "open";
            return false;
        }
        IOFault rewrite;
        rewrite.operation = IOOperation::kRead;
        rewrite.pattern = clip;
        rewrite.firstCall = 2;
        rewrite.before = [&clip] {
            const int descriptor = ::open(clip.c_str(), O_WRONLY);
            const std::string bytes(6 * 1024, 'X');
            // The writer's clock says a year later, so every time the copies could take is told apart.
            const struct timespec later[2] = {{kCardSeconds + 31536000, 0}, {kCardSeconds + 31536000, 0}};
            if (::pwrite(descriptor, bytes.data(), bytes.size(), 1 << 20) != ssize_t(bytes.size()) ||
                ::futimens(descriptor, later) != 0)
                std::abort();
            ::close(descriptor);
        };
        rig.io().addFault(rewrite);
        std::string uuid;
        message = RunJob(rig, "Rewritten", {root}, {place / "D1", place / "D2"}, uuid);
        if (!message.empty())
            return false;
        Problems problems;
        const JobRef job = rig.job(uuid);
        problems.expect(job->statusCode() == kQvStatusErrored, "trace " + rig.traceText(uuid));
        problems.expect(job->jobError() == 2904, "job error " + std::to_string(job->jobError()));
        problems.expect(rig.logged("The source '" + clip + "' changed while it was being copied (modified " +
                                   "2001-09-09 01:46:40.500000000 -> 2002-09-09 01:46:40.000000000, status changed "),
                        "no log line names the changed clip");
        problems.expect(rig.logged("Job Errored: 2904 (the source file changed while it was being copied)"),
                        "the job's error has no words");
        problems.expect(!Same(clip, saved), "the rewrite did not happen");
        // One alert, once the job has ended: it names the job, says it failed and names the clip,
        // as the row's tool tip and the page do.
        const std::string words = job->failureDescription();
        problems.expect(words.find("the source file changed while it was being copied (" + clip + ")") !=
                            std::string::npos,
                        "the job's words do not name the clip: " + words);
        problems.expect(job->resultLine().find(clip) != std::string::npos,
                        "the page does not name the clip: " + job->resultLine());
        const std::vector<RecordedShellCall> alerts = rig.shell().callsTo("Alert");
        problems.expect(alerts.size() == 1 && alerts[0].alertType == 40 && alerts[0].code == 2904 &&
                            alerts[0].text == "Job 'Rewritten' failed: " + words,
                        "not one alert naming the job and the clip: " +
                            (alerts.empty() ? std::string("none") : alerts[0].text));
        for (const std::string& drive : {place / "D1", place / "D2"}) {
            const std::string copy = drive + "/CARD/A001/A001C001.mov";
            problems.expect(::access(copy.c_str(), F_OK) != 0, copy + " carries the changed clip's name");
            const std::vector<std::string> leftovers = FilesMatching(drive + "/CARD/A001/.A001C001.mov.*.partial");
            if (leftovers.size() != 1) {
                problems.expect(false, drive + ": " + std::to_string(leftovers.size()) + " temporary copies");
                continue;
            }
            problems.expect(leftovers[0].find(uuid) != std::string::npos,
                            leftovers[0] + " does not carry the job's UUID");
            problems.expect(Same(leftovers[0], saved), leftovers[0] + " is not the bytes that were read");
            const time_t leftoverTime = ModificationTime(leftovers[0]).tv_sec;
            problems.expect(leftoverTime != kCardSeconds && leftoverTime != kCardSeconds + 31536000,
                            leftovers[0] + " took a time of the clip");
            const std::string otherCopy = drive + "/CARD/A001/A001C002.mov";
            problems.expect(Same(other, otherCopy), otherCopy + " differs");
            const struct timespec otherTime = ModificationTime(otherCopy);
            problems.expect(otherTime.tv_sec == kCardSeconds && otherTime.tv_nsec == 500000000,
                            otherCopy + " does not carry the card's time");
            const std::string list = ReadFile(drive + "/xxhash64ChecksumFile.xxhash64");
            problems.expect(list.find("A001C002.mov") != std::string::npos &&
                                list.find("A001C001.mov") == std::string::npos,
                            "the checksum list of " + drive + " is wrong: " + list);
        }
        std::string read;
        const std::string archive = rig.archiveFolder(uuid);
        const auto tasks = ReadArchivedTasks(archive + "/Task.plist", &read);
        const ClaimCheck claims =
            CheckNothingClaimsVerified(tasks, {place / "D1", place / "D2", archive}, {{clip, saved}});
        problems.text += read + claims.problems;
        problems.expect(claims.claims > 0, "nothing was claimed: the other clip should be");
        rig.close();
        message = problems.text;
        return message.empty();
    };
    MAVREL_IN_MOUNT_NAMESPACE(body);
}

// A whole job to an exFAT drive through FUSE and a tmpfs drive: the job finishes with no clean-up
// error, the exFAT drive holds every copy under its final name (no temporary or reserved name
// left), the checksum list, a well-formed MHL and the report. Its times are kept to the second at
// least; what it did not keep exactly is said once in the log and in the reports, for it alone.
TEST(JobEndToEndExfatMount, ExfatDestinationThroughFuseGetsEveryProof)
{
    if (std::string reason; !CanMountFuseExfat(reason))
        GTEST_SKIP() << reason;
    ScopedTempDir place;
    const auto body = [&](std::string& message) {
        FuseExfatDrive drive;
        const std::string exfat = place / "X";
        if (!MountDrives(place, "192m", "64m", drive, message))
            return false;
        const std::string root = place / "work/CARD";
        FixtureGenerator generator(41);
        for (const auto& [name, size] : {std::pair<const char*, uint64_t>{"A001/A001C001.mov", kChunk + 5},
                                         {"A001/A001C002.mov", 1000},
                                         {"A001/B/deep.bin", 77},
                                         {"empty.bin", 0}})
            generator.writeFile(root + "/" + name, size);
        if (!RunShell("find " + ShellQuoted(root) + " -exec touch -d '" + kCardTime + "' {} +")) {
            message = "touch";
            return false;
        }

        EndToEndRig rig;
        rig.settings.keepOriginalFileModificationDate = true;
        if (rig.open() != 0) {
            message = "open";
            return false;
        }
        std::string uuid;
        message = RunJob(rig, "Shuttle", {root}, {exfat, place / "T"}, uuid);
        if (!message.empty())
            return false;
        Problems problems;
        const JobRef job = rig.job(uuid);
        problems.expect(job->statusCode() == kQvStatusFinished && job->cleanUpError() == 0,
                        "trace " + rig.traceText(uuid) + ", clean-up " + std::to_string(job->cleanUpError()) + " " +
                            job->cleanUpErrorDescription());
        const std::vector<std::string> cardFiles = Files(root);
        bool exact = true;
        for (const std::string& destination : {exfat, place / "T"}) {
            problems.expect(Files(destination + "/CARD") == cardFiles, "the files at " + destination + " differ");
            for (const std::string& file : cardFiles) {
                const std::string copy = destination + "/CARD/" + file;
                problems.expect(Same(root + "/" + file, copy), copy + " differs");
                const struct timespec time = ModificationTime(copy);
                const bool keptExactly = time.tv_sec == kCardSeconds && time.tv_nsec == 500000000;
                problems.expect(time.tv_sec == kCardSeconds || keptExactly, copy + " lost the card's time");
                if (destination == exfat)
                    exact = exact && keptExactly;
                else
                    problems.expect(keptExactly, copy + " on tmpfs lost the card's time");
            }
            problems.expect(
                *RunShell("find " + ShellQuoted(destination) + " -name '*.partial' -o -name '*.tmp' | wc -l") == "0",
                "a temporary name is left at " + destination);
            problems.expect(RunShell("xmllint --noout " + ShellQuoted(destination + "/Shuttle.mhl")).has_value(),
                            "no well-formed MHL on " + destination);
            const std::string list = ReadFile(destination + "/xxhash64ChecksumFile.xxhash64");
            problems.expect(list.find(destination + "/CARD/A001/A001C001.mov") != std::string::npos,
                            "the checksum list on " + destination + " lacks the clip");
        }
        const std::string report = ReadFile(exfat + "/Shuttle_Reports/Shuttle.txt");
        const std::string noted = "Modification Times:\n\t" + exfat +
                                  ": The file system keeps modification times "
                                  "only to its own resolution: '" +
                                  exfat + "/CARD";
        if (!exact) {
            problems.expect(report.find(noted) != std::string::npos,
                            "the exFAT drive's report does not say it rounded times");
            problems.expect(
                rig.logged("The file system keeps modification times only to its own resolution: '" + exfat),
                "no log line for the rounded times");
        }
        problems.expect(report.find(place / "T: ") == std::string::npos,
                        "the tmpfs drive is named as not keeping times");
        std::string read;
        const std::string archive = rig.archiveFolder(uuid);
        const auto tasks = ReadArchivedTasks(archive + "/Task.plist", &read);
        const ClaimCheck claims = CheckNothingClaimsVerified(tasks, {exfat, place / "T", archive});
        problems.text += read + claims.problems;
        problems.expect(claims.claims >= 3 * 2 * cardFiles.size(), std::to_string(claims.claims) + " claims");
        rig.close();
        message = problems.text;
        return message.empty();
    };
    MAVREL_IN_MOUNT_NAMESPACE(body);
}

// A card of files dated 1973 and 2200 to an exFAT drive through FUSE, which reads the given times back
// until it is mounted again but cannot hold them: the job's log says once for the drive how many
// copies were given an earlier and a later time than it holds, and so does the drive's report; the
// tmpfs drive, which holds them, is named in neither.
TEST(JobEndToEndExfatMount, TimesTheDriveCannotHoldAreToldOnceForTheDrive)
{
    if (std::string reason; !CanMountFuseExfat(reason))
        GTEST_SKIP() << reason;
    ScopedTempDir place;
    const auto body = [&](std::string& message) {
        FuseExfatDrive drive;
        const std::string exfat = place / "X";
        if (!MountDrives(place, "96m", "16m", drive, message))
            return false;
        const std::string root = place / "work/CARD";
        const std::pair<const char*, const char*> files[] = {{"old1.bin", "1973-03-03 09:46:40"},
                                                             {"old2.bin", "1975-01-01 00:00:00"},
                                                             {"new.bin", "2200-01-01 00:00:00"}};
        for (const auto& [name, time] : files) {
            WriteFile(root + "/" + name, name);
            if (!RunShell("touch -d '" + std::string(time) + "' " + ShellQuoted(root + "/" + name))) {
                message = "touch";
                return false;
            }
        }
        EndToEndRig rig;
        rig.settings.keepOriginalFileModificationDate = true;
        rig.templateRecord.reportFormat = 2; // TXT
        if (rig.open() != 0) {
            message = "open";
            return false;
        }
        std::string uuid;
        message = RunJob(rig, "Dates", {root}, {exfat, place / "T"}, uuid);
        if (!message.empty())
            return false;
        Problems problems;
        problems.expect(rig.job(uuid)->statusCode() == kQvStatusFinished, "trace " + rig.traceText(uuid));
        const std::string told = "exFAT holds modification times from 1980-01-01 to 2107-12-31 only: 2 copies were "
                                 "given an earlier time ('";
        const std::string later = "and 1 copy was given a later time ('";
        const std::vector<std::string> log = rig.jobLog("Dates");
        const auto lines = std::count_if(log.begin(), log.end(), [&](const std::string& line) {
            return line.rfind("The destination '" + exfat + "': " + told, 0) == 0 &&
                   line.find(later) != std::string::npos;
        });
        problems.expect(lines == 1, std::to_string(lines) + " log lines tell the exFAT drive's times");
        problems.expect(std::none_of(log.begin(), log.end(),
                                     [&](const std::string& line) {
                                         return line.find("The destination '" + place / "T") != std::string::npos;
                                     }),
                        "the tmpfs drive is told as not holding the times");
        const std::string report = ReadFile(exfat + "/Dates_Reports/Dates.txt");
        const size_t note = report.find("Modification Times:\n\t" + exfat + ": ");
        problems.expect(note != std::string::npos && report.find(told, note) != std::string::npos &&
                            report.find(later, note) != std::string::npos,
                        "the exFAT drive's report does not tell the times: " + report.substr(0, 1500));
        problems.expect(report.find(place / "T: ") == std::string::npos, "the tmpfs drive's times are noted");
        rig.close();
        message = problems.text;
        return message.empty();
    };
    MAVREL_IN_MOUNT_NAMESPACE(body);
}

// An exFAT drive of 1 MiB clusters with 59 MiB free: a card of 100 files of 1,000 bytes (100 KB of
// bytes, 100 MiB of clusters) is refused before anything is written, with the space alert; a card of
// 40 such files fits and is offloaded.
TEST(JobEndToEndExfatMount, SmallFilesAreCountedInTheDrivesClusters)
{
    if (std::string reason; !CanMountFuseExfat(reason))
        GTEST_SKIP() << reason;
    ScopedTempDir place;
    const auto body = [&](std::string& message) {
        if (!MountTmpfs(place / "work", "80m", message))
            return false;
        FuseExfatDrive drive;
        const std::string exfat = place / "X";
        if (!drive.mount(place / "work/exfat.img", exfat, message, "", "1M"))
            return false;
        FixtureGenerator generator(44);
        for (int index = 0; index < 100; ++index)
            generator.writeFile(place / ("work/big/CARD/" + std::to_string(index) + ".bin"), 1000);
        for (int index = 0; index < 40; ++index)
            generator.writeFile(place / ("work/small/CARD/" + std::to_string(index) + ".bin"), 1000);

        EndToEndRig rig;
        if (rig.open() != 0) {
            message = "open";
            return false;
        }
        Problems problems;
        problems.expect(rig.createJob("Many", {place / "work/big/CARD"}, {exfat}) == 250,
                        "100 MiB of clusters were admitted to 59 MiB");
        const auto alerts = rig.shell().callsTo("Alert");
        problems.expect(alerts.size() == 1 && alerts[0].alertType == 28 && alerts[0].code == 250, "no alert 28");
        problems.expect(*RunShell("ls -A " + ShellQuoted(exfat) + " | wc -l") == "0",
                        "something was written to the refused drive");
        std::string uuid;
        message = RunJob(rig, "Fewer", {place / "work/small/CARD"}, {exfat}, uuid);
        if (!message.empty())
            return false;
        problems.expect(rig.job(uuid)->statusCode() == kQvStatusFinished, "trace " + rig.traceText(uuid));
        problems.expect(Files(exfat + "/CARD") == Files(place / "work/small/CARD"), "the 40 files are not all there");
        rig.close();
        message = problems.text;
        return message.empty();
    };
    MAVREL_IN_MOUNT_NAMESPACE(body);
}

// exFAT knows "card" as "CARD". Two cards of those names offloaded in one job to an exFAT drive
// each keep a folder of their own there ("CARD" and "card_1"), and every copy is its own card's
// file, under its own name, verified; the tmpfs drive beside it, which tells the names apart, keeps
// both names as they are.
TEST(JobEndToEndExfatMount, CardsWhoseNamesDifferOnlyInCaseAreNotMergedOnACaseBlindDrive)
{
    if (std::string reason; !CanMountFuseExfat(reason))
        GTEST_SKIP() << reason;
    ScopedTempDir place;
    const auto body = [&](std::string& message) {
        FuseExfatDrive drive;
        const std::string exfat = place / "X";
        if (!MountDrives(place, "96m", "32m", drive, message))
            return false;
        const std::string upper = place / "work/a/CARD";
        const std::string lower = place / "work/b/card";
        FixtureGenerator generator(43);
        for (const std::string& card : {upper, lower})
            for (const auto& [name, size] : {std::pair<const char*, uint64_t>{"A001/A001C001.mov", 70000},
                                             {"A001/A001C002.mov", 1000},
                                             {"notes.txt", 10}})
                generator.writeFile(card + "/" + name, size);

        EndToEndRig rig;
        if (rig.open() != 0) {
            message = "open";
            return false;
        }
        std::string uuid;
        message = RunJob(rig, "Cases", {upper, lower}, {exfat, place / "T"}, uuid);
        if (!message.empty())
            return false;
        Problems problems;
        const JobRef job = rig.job(uuid);
        problems.expect(job->statusCode() == kQvStatusFinished, "trace " + rig.traceText(uuid));
        const std::vector<std::pair<std::string, std::string>> expected = {
            {exfat + "/CARD", upper}, {exfat + "/card_1", lower}, {place / "T/CARD", upper}, {place / "T/card", lower}};
        for (const auto& [copies, card] : expected) {
            problems.expect(Files(copies) == Files(card), "the files at " + copies + " are not those of " + card);
            for (const std::string& file : Files(card))
                problems.expect(Same(card + "/" + file, copies + "/" + file), copies + "/" + file + " differs");
        }
        problems.expect(*RunShell("ls -A " + ShellQuoted(exfat) + " | grep -c -i '^card'") == "2",
                        "the exFAT drive holds: " + *RunShell("ls -A " + ShellQuoted(exfat) + " | tr '\\n' ' '"));
        std::string read;
        const std::string archive = rig.archiveFolder(uuid);
        const auto tasks = ReadArchivedTasks(archive + "/Task.plist", &read);
        const ClaimCheck claims = CheckNothingClaimsVerified(tasks, {exfat, place / "T", archive});
        problems.text += read + claims.problems;
        // Six files to two drives, each copy claimed by the window's rows, the checksum list and the MHL.
        problems.expect(claims.claims >= 3 * 2 * 6, std::to_string(claims.claims) + " claims");
        rig.close();
        message = problems.text;
        return message.empty();
    };
    MAVREL_IN_MOUNT_NAMESPACE(body);
}

} // namespace
} // namespace mavrel::test
