// Whole jobs on real mounts, each in a private mount namespace: the full run with cards on tmpfs
// and on loop-mounted ext4, FAT and exFAT images to two tmpfs destinations, a destination too small
// for the card, a destination filling up or going away under the copy, and the auto-eject of the
// card after the job. Skips where mounting is refused or the kernel lacks the file system.

#include "foundation/QvFileSystem.h"
#include "foundation/QvPacketPlist.h"
#include "jobcenter/archive/ArchivedRecords.h"
#include "jobcenter/config/PlistHandler.h"
#include "jobcenter/support/EndToEndRig.h"
#include "jobcenter/support/FullOffload.h"
#include "jobcenter/support/FuseExfatDrive.h"
#include "jobcenter/support/JobCenterRig.h"
#include "support/CardGenerator.h"
#include "support/MountNamespace.h"
#include "support/OffloadChecks.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

namespace mavrel::test {
namespace {

bool Mounted(const std::string& folder)
{
    return RunShell("findmnt -n " + ShellQuoted(folder) + " >/dev/null").has_value();
}

struct CardPlace
{
    const char* name;
    const char* type;   // "" for tmpfs
    const char* format; // mkfs command
};

class JobEndToEndCardMount : public ::testing::TestWithParam<CardPlace>
{
};

// Scenario 1 with the card on its own file system and two tmpfs destinations.
TEST_P(JobEndToEndCardMount, FullRunToTwoTmpfsDestinations)
{
    const CardPlace card = GetParam();
    if (*card.type != '\0' && !KernelKnows(card.type))
        GTEST_SKIP() << "the kernel cannot mount " << card.type;
    ScopedTempDir place;
    const auto body = [&](std::string& message) {
        const std::string cardFolder = place / "card";
        if (*card.type == '\0' ? !MountTmpfs(cardFolder, "32m", message)
                               : !MountImage(place / "card.img", 64, card.format, cardFolder, message))
            return false;
        if (!MountTmpfs(place / "D1", "32m", message) || !MountTmpfs(place / "D2", "32m", message))
            return false;
        FullOffloadCase offload;
        offload.cardParent = cardFolder;
        offload.destinations = {place / "D1", place / "D2"};
        message = FullOffloadProblems(offload);
        return message.empty();
    };
    MAVREL_IN_MOUNT_NAMESPACE(body);
}

INSTANTIATE_TEST_SUITE_P(Places, JobEndToEndCardMount,
                         ::testing::Values(CardPlace{"tmpfs", "", ""}, CardPlace{"ext4", "ext4", "mkfs.ext4 -q -F"},
                                           CardPlace{"vfat", "vfat", "mkfs.vfat"},
                                           CardPlace{"exfat", "exfat", "mkfs.exfat"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A 64 MiB destination: a 100 MiB card is refused before anything is made (alert 28); a card that
// fits but meets a destination filled meanwhile ends errored with the engine's write failure.
TEST(JobEndToEndSpaceMount, SmallDestinationRefusedOrFillingUp)
{
    ScopedTempDir place;
    const auto body = [&](std::string& message) {
        if (!MountTmpfs(place / "small", "64m", message))
            return false;
        EndToEndRig rig;
        if (rig.open() != 0) {
            message = "open";
            return false;
        }
        FixtureGenerator generator(3);
        generator.writeFile(place / "big/CARD/a.bin", 1);
        if (::truncate((place / "big/CARD/a.bin").c_str(), 100ll << 20) != 0) {
            message = "truncate";
            return false;
        }
        std::string problems;
        if (rig.createJob("Too big", {place / "big/CARD"}, {place / "small"}) != 250)
            problems += "a 100 MiB card was admitted to 64 MiB; ";
        const auto alerts = rig.shell().callsTo("Alert");
        if (alerts.size() != 1 || alerts[0].alertType != 28 || alerts[0].code != 250)
            problems += "no alert 28; ";
        if (*RunShell("ls -A " + ShellQuoted(place / "small") + " | wc -l") != "0")
            problems += "something was made on the refused destination; ";

        // Fits at admission; the observer fills the volume as copying starts.
        generator.writeFile(place / "fits/CARD/b.bin", 20 << 20);
        rig.onStatus(kQvStatusCopying, [&](const JobRef&) {
            RunShell("dd if=/dev/zero of=" + ShellQuoted(place / "small/filler") + " bs=1M 2>/dev/null; sync");
        });
        std::string uuid;
        if (rig.createJob("Filling", {place / "fits/CARD"}, {place / "small"}, &uuid) != 0 || !rig.waitForEnd(uuid))
            problems += "the filling job did not run; ";
        else {
            if (rig.job(uuid)->statusCode() != kQvStatusErrored)
                problems += "trace " + rig.traceText(uuid) + "; ";
            if (rig.job(uuid)->jobError() != 281)
                problems += "job error " + std::to_string(rig.job(uuid)->jobError()) + "; ";
            std::string read;
            const std::string archive = rig.archiveFolder(uuid);
            const auto tasks = ReadArchivedTasks(archive + "/Task.plist", &read);
            problems += read + CheckNothingClaimsVerified(tasks, {place / "small", archive}).problems;
        }
        rig.close();
        message = problems;
        return problems.empty();
    };
    MAVREL_IN_MOUNT_NAMESPACE(body);
}

struct VanishRow
{
    const char* name;
    QvStatus at; // the status at which the drive is lazily unmounted
    QvStatus end;
    QvError jobError;
    QvError cleanUpError;
    bool singleFiles; // the sources are single files, copied straight into the destination folders
};

// A destination lazily unmounted while the job runs leaves its empty mount-point folder on the
// system disk: nothing may land there, also not the copies of single files, whose folder is that
// mount point. Gone during the copy, the job ends errored and its record names the drive (the other
// drive's reports read it) while the other drive still receives every copy whole; gone as the
// reports start, the copies were verified and the job's clean-up error names the drive that
// received no report.
TEST(JobEndToEndSpaceMount, DestinationUnmountedUnderTheJobReceivesNothingMore)
{
    const VanishRow rows[] = {
        {"during the copy", kQvStatusCopying, kQvStatusErrored, 2907, 0, false},
        {"single files during the copy", kQvStatusCopying, kQvStatusErrored, 2907, 0, true},
        {"as the reports start", kQvStatusReports, kQvStatusFinished, 0, 2907, false},
    };
    for (const VanishRow& row : rows) {
        SCOPED_TRACE(row.name);
        ScopedTempDir place;
        const auto body = [&](std::string& message) {
            if (!MountTmpfs(place / "gone", "32m", message))
                return false;
            ::mkdir((place / "kept").c_str(), 0755);
            GeneratedCard card;
            if (!GenerateCard(place / "src/CARD", CardOptions{}, card, &message))
                return false;
            // What the job copies, and where each copy lands on the drive that stays.
            std::vector<std::string> sources{card.root};
            std::map<std::string, std::string> copies;
            for (const std::string& file : card.copiedFiles(false))
                copies[card.root + "/" + file] = place / ("kept/CARD/" + file);
            if (row.singleFiles) {
                sources.clear();
                copies.clear();
                FixtureGenerator generator(3);
                for (const char* name : {"A001.mov", "A002.mov", "A003.mov", "A004.mov"}) {
                    const std::string source = place / ("src/" + std::string(name));
                    generator.writeFile(source, 3 * 1024 * 1024);
                    sources.push_back(source);
                    copies[source] = place / ("kept/" + std::string(name));
                }
            }
            EndToEndRig rig;
            rig.templateRecord.reportFormat = 2;
            rig.templateRecord.checksumStorageOption = 1;
            rig.templateRecord.generateMHLReport = true;
            if (rig.open() != 0)
                return false;
            rig.onStatus(row.at, [&](const JobRef&) { ::umount2((place / "gone").c_str(), MNT_DETACH); });
            std::string uuid;
            std::string problems;
            if (rig.createJob("Gone", sources, {place / "gone", place / "kept"}, &uuid) != 0 || !rig.waitForEnd(uuid)) {
                message = "the job did not run";
                return false;
            }
            const JobRef job = rig.job(uuid);
            if (job->statusCode() != row.end || job->jobError() != row.jobError ||
                job->cleanUpError() != row.cleanUpError)
                problems += "trace " + rig.traceText(uuid) + ", error " + std::to_string(job->jobError()) +
                            ", clean-up " + std::to_string(job->cleanUpError()) + "; ";
            if (Mounted(place / "gone"))
                problems += "still mounted; ";
            if (*RunShell("ls -A " + ShellQuoted(place / "gone") + " | wc -l") != "0")
                problems += "something was written to the mount-point folder on the system disk; ";
            if (!rig.logged("(Job ID: Gone) The destination '" + place / "gone" +
                            "' no longer lies on the drive it was on when the job started"))
                problems += "no log line names the drive; ";
            for (const auto& [source, copy] : copies)
                if (!RunShell("cmp -s " + ShellQuoted(source) + " " + ShellQuoted(copy)))
                    problems += "the drive that stayed lacks a whole " + copy + "; ";
            const std::string record = ReadFile(rig.archiveFolder(uuid) + "/Job.plist");
            const bool named = record.find("kVanishedDestinationsFrameType") != std::string::npos;
            if (named != (row.jobError != 0))
                problems += "the job record names the drive: " + std::to_string(named) + "; ";
            if (row.cleanUpError != 0 &&
                job->cleanUpErrorDescription() != "The drive of the destination " + place / "gone" +
                                                      " was unmounted or replaced before the reports were written: it "
                                                      "received no report, checksum list or MHL.")
                problems += "description '" + job->cleanUpErrorDescription() + "'; ";
            // Copies verified before the drive left are claimed rightly, but can no longer be checked.
            if (row.jobError != 0) {
                std::string read;
                const std::string archive = rig.archiveFolder(uuid);
                const auto tasks = ReadArchivedTasks(archive + "/Task.plist", &read);
                problems += read + CheckNothingClaimsVerified(tasks, {place / "kept", archive}).problems;
            }
            rig.close();
            message = problems;
            return problems.empty();
        };
        MAVREL_IN_MOUNT_NAMESPACE(body);
    }
}

// A destination made read-only as the reports start: the checksum list cannot reach it, and the
// job, finished with its copies verified, says which list failed for which destination.
TEST(JobEndToEndSpaceMount, ReportNotCopiedToOneDestinationIsNamed)
{
    ScopedTempDir place;
    const auto body = [&](std::string& message) {
        if (!MountTmpfs(place / "B", "32m", message))
            return false;
        ::mkdir((place / "A").c_str(), 0755);
        WriteFile(place / "src/CARD/a.mov", "clip");
        EndToEndRig rig;
        if (rig.open() != 0) {
            message = "open";
            return false;
        }
        rig.onStatus(kQvStatusReports, [&](const JobRef&) {
            ::mount(nullptr, (place / "B").c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr);
        });
        std::string uuid;
        if (rig.createJob("Read-only", {place / "src/CARD"}, {place / "A", place / "B"}, &uuid) != 0 ||
            !rig.waitForEnd(uuid)) {
            message = "the job did not run";
            return false;
        }
        std::string problems;
        const JobRef job = rig.job(uuid);
        if (job->statusCode() != kQvStatusFinished || job->cleanUpError() == 0)
            problems += "trace " + rig.traceText(uuid) + ", clean-up " + std::to_string(job->cleanUpError()) + "; ";
        // Neither the checksum list, written first, nor the TXT report's folder reach B; the first
        // failure is the job's clean-up error.
        const std::string expected = "The checksum list could not be copied to " + place / "B" + " (error ";
        const std::string description = job->cleanUpErrorDescription();
        if (!description.starts_with(expected))
            problems += "description '" + description + "'; ";
        // The alert and the log line say which drive lacks which reports, and why.
        const std::string words = "Passed, but B did not receive its TXT report, checksum list and MHL file: "
                                  "Read-only file system (" +
                                  place / "B" + "). Make Reports Again can write them.";
        const auto alerts = rig.shell().callsTo("Alert");
        if (alerts.size() != 1 || alerts[0].alertType != 10 || alerts[0].text != "Job 'Read-only': " + words)
            problems += "alert 10 does not say what B lacks: '" + (alerts.empty() ? "" : alerts[0].text) + "'; ";
        if (!rig.logged("Clean up error: " + std::to_string(job->cleanUpError()) + " (" + words + ")"))
            problems += "no log line names the lists and the destination; ";
        rig.close();
        message = problems;
        return problems.empty();
    };
    MAVREL_IN_MOUNT_NAMESPACE(body);
}

// A job whose second drive fills once its copies are verified, with room left for two small files:
// the checksum list and the MHL, the proof, are written first and reach it; the TXT report does not.
// The job passes with a warning, and its archive says so too. The stored status is a finished job's
// (13, the status its record is written in), never a failed one's; the archive's row keeps it and
// carries the words the job's row gives ("Passed, but B did not receive its TXT report ..."), which
// the archive list shows as "Passed, with a warning".
TEST(JobEndToEndSpaceMount, ADriveFilledAfterItsCopiesLeavesAnArchiveThatPassedWithItsWarning)
{
    ScopedTempDir place;
    const auto body = [&](std::string& message) {
        if (!MountTmpfs(place / "B", "8m", message))
            return false;
        ::mkdir((place / "A").c_str(), 0755);
        WriteFile(place / "src/CARD/a.mov", std::string(100000, 'c'));
        EndToEndRig rig;
        if (rig.open() != 0) {
            message = "open";
            return false;
        }
        rig.onStatus(kQvStatusReports, [&](const JobRef&) {
            // Fills B to its last two pages.
            struct statvfs room = {};
            if (::statvfs((place / "B").c_str(), &room) == 0 && room.f_bavail > 2)
                RunShell("head -c " + std::to_string((room.f_bavail - 2) * room.f_bsize) + " /dev/zero > " +
                         ShellQuoted(place / "B/filler"));
        });
        std::string uuid;
        if (rig.createJob("Filled", {place / "src/CARD"}, {place / "A", place / "B"}, &uuid) != 0 ||
            !rig.waitForEnd(uuid)) {
            message = "the job did not run";
            return false;
        }
        std::string problems;
        const JobRef job = rig.job(uuid);
        const std::string words = job->failureDescription();
        if (job->statusCode() != kQvStatusFinished || job->jobError() != 0 || job->cleanUpError() == 0)
            problems += "trace " + rig.traceText(uuid) + ", clean-up " + std::to_string(job->cleanUpError()) + "; ";
        if (words != "Passed, but B did not receive its TXT report: No space left on device (" +
                         place / "B/Filled_Reports" + "). Make Reports Again can write them.")
            problems += "the row's words '" + words + "'; ";
        if (ReadFile(place / "B/CARD/a.mov") != std::string(100000, 'c'))
            problems += "B lacks its verified copy; ";
        if (ReadFile(place / "B/Filled.mhl").find("<file>CARD/a.mov</file>") == std::string::npos)
            problems += "B's MHL does not list the copy; ";
        if (ReadFile(place / "B/xxhash64ChecksumFile.xxhash64").find(place / "B/CARD/a.mov") == std::string::npos)
            problems += "B's checksum list does not list the copy; ";

        QvError code = 0;
        const QvPlistValue record = PlistHandler().getInfo((rig.archiveFolder(uuid) + "/Job.plist").c_str(), &code);
        const auto stored = QvPacketDictionaryGetPayloadCFData(record, "kStatusCodeFrameType", "kStatusCodeKey", &code);
        if (code != 0 || stored.int64() != kQvStatusArchiving)
            problems += "stored status " + std::to_string(stored.int64().value_or(-1)) + "; ";

        JobCenter* center = JobCenter::shared();
        bool listed = false;
        for (uint32_t index = 0; center != nullptr && index < center->getArchiveListCount(); ++index) {
            QvError rowCode = 0;
            QvPacketRec* row = center->getArchiveDataAt(index, &rowCode);
            QvFrameRec* frame = row != nullptr ? QvPacketGetFrameAtIndex(row, 0, nullptr) : nullptr;
            if (frame != nullptr && uuid == frame->fKey) {
                listed = true;
                QvPayloadRec* status = QvFrameGetPayloadForKey(frame, "kStatusCodeKey", nullptr);
                long long shown = -1;
                if (status == nullptr || !QvStoredPayloadNumber(status, &shown) || shown != kQvStatusArchiving)
                    problems += "the row's status " + std::to_string(shown) + "; ";
                if (status != nullptr && status->fDescription != words)
                    problems += "the row's warning '" + status->fDescription + "'; ";
            }
            QvPacketDestroyPacket(row);
        }
        if (!listed)
            problems += "not listed; ";
        rig.close();
        message = problems;
        return problems.empty();
    };
    MAVREL_IN_MOUNT_NAMESPACE(body);
}

// Auto-eject: the loop-mounted card is unmounted after the job and dropped from the interface's
// stacks; a file held open on it keeps it mounted (2903).
TEST(JobEndToEndEjectMount, CardUnmountedAfterTheJobUnlessBusy)
{
    if (!KernelKnows("ext4"))
        GTEST_SKIP() << "the kernel cannot mount ext4";
    for (const bool busy : {false, true}) {
        ScopedTempDir place;
        const auto body = [&](std::string& message) {
            const std::string cardFolder = place / "CARD";
            if (!MountImage(place / "card.img", 64, "mkfs.ext4 -q -F", cardFolder, message))
                return false;
            FixtureGenerator(9).writeFile(cardFolder + "/A001/clip.bin", 5000);
            ::mkdir((place / "D").c_str(), 0755);
            EndToEndRig rig;
            rig.settings.autoEjectCards = true;
            if (rig.open() != 0)
                return false;
            int held = -1;
            if (busy)
                held = ::open((cardFolder + "/A001/clip.bin").c_str(), O_RDONLY);
            std::string uuid;
            std::string problems;
            if (rig.createJob("Eject", {cardFolder}, {place / "D"}, &uuid) != 0 || !rig.waitForEnd(uuid)) {
                message = "the job did not run";
                return false;
            }
            const auto removed = rig.shell().callsTo("RemovePathFromFileSystemStacks");
            if (!busy) {
                if (Mounted(cardFolder))
                    problems += "the card is still mounted; ";
                if (removed.size() != 1 || removed[0].text != cardFolder)
                    problems += "the card was not dropped from the stacks; ";
                if (rig.job(uuid)->cleanUpError() != 0)
                    problems += "clean-up error " + std::to_string(rig.job(uuid)->cleanUpError()) + "; ";
            } else {
                if (!Mounted(cardFolder))
                    problems += "a busy card was unmounted; ";
                if (!removed.empty())
                    problems += "a busy card was dropped from the stacks; ";
                if (rig.job(uuid)->cleanUpError() != 2903)
                    problems += "clean-up error " + std::to_string(rig.job(uuid)->cleanUpError()) + "; ";
                ::close(held);
            }
            if (rig.job(uuid)->statusCode() != kQvStatusFinished)
                problems += "trace " + rig.traceText(uuid) + "; ";
            rig.close();
            message = problems;
            return problems.empty();
        };
        MAVREL_IN_MOUNT_NAMESPACE(body);
    }
}

// The card lazily unmounted while the job copies from it, auto-eject on: the file being read when
// the card went finishes from its open descriptor, later files cannot be opened (137) and the job
// ends errored; the auto-eject then finds the card gone and counts it as ejected without alert 10.
TEST(JobEndToEndEjectMount, CardUnmountedMidJobEndsErroredAndEjectFindsItGone)
{
    if (!KernelKnows("ext4"))
        GTEST_SKIP() << "the kernel cannot mount ext4 (this kernel mounts no FAT or exFAT image either)";
    ScopedTempDir place;
    const auto body = [&](std::string& message) {
        const std::string cardFolder = place / "CARD";
        if (!MountImage(place / "card.img", 64, "mkfs.ext4 -q -F", cardFolder, message))
            return false;
        // The card's files are kept outside it too: after the unmount only these show the content.
        FixtureGenerator generator(17);
        std::map<std::string, std::string> saved;
        // Twice as many files as copy workers: at most one file per worker is open when the first
        // read pulls the card, so some files are always left to fail. The files are larger than the
        // small-file limit, so the workers kept for small files take none of them.
        for (const char* name : {"a.bin", "b.bin", "c.bin", "d.bin", "e.bin", "f.bin", "g.bin", "h.bin"}) {
            generator.writeFile(place / ("orig/" + std::string(name)), 2 << 20);
            saved[cardFolder + "/A001/" + name] = place / ("orig/" + std::string(name));
        }
        if (!RunShell("mkdir -p " + ShellQuoted(cardFolder + "/A001") + " && cp " + ShellQuoted(place / "orig") +
                      "/* " + ShellQuoted(cardFolder + "/A001/"))) {
            message = "cannot fill the card";
            return false;
        }
        ::mkdir((place / "D").c_str(), 0755);
        EndToEndRig rig;
        rig.settings.autoEjectCards = true;
        if (rig.open() != 0) {
            message = "open";
            return false;
        }
        IOFault unmount;
        unmount.operation = IOOperation::kRead;
        unmount.pattern = cardFolder + "/*";
        unmount.before = [&] { ::umount2(cardFolder.c_str(), MNT_DETACH); };
        rig.io().addFault(unmount);
        std::string uuid;
        if (rig.createJob("Pulled", {cardFolder}, {place / "D"}, &uuid) != 0 || !rig.waitForEnd(uuid)) {
            message = "the job did not run";
            return false;
        }
        std::string problems;
        const JobRef job = rig.job(uuid);
        if (job->statusCode() != kQvStatusErrored)
            problems += "trace " + rig.traceText(uuid) + "; ";
        if (job->jobError() != 137)
            problems += "job error " + std::to_string(job->jobError()) + "; ";
        // Every file that was open when the card went was copied whole.
        size_t opened = 0;
        for (const IOCall& call : rig.io().calls(IOOperation::kOpenSource, cardFolder + "/*")) {
            if (call.result < 0)
                continue;
            ++opened;
            const std::string copy = place / ("D/CARD/A001/" + call.path.substr(call.path.rfind('/') + 1));
            if (!RunShell("cmp -s " + ShellQuoted(copy) + " " + ShellQuoted(saved[call.path])))
                problems += "the open file " + call.path + " was not copied whole; ";
        }
        if (opened == 0 || opened == saved.size())
            problems += std::to_string(opened) + " files opened: the unmount landed outside the copy; ";
        if (job->cleanUpError() != 0)
            problems += "clean-up error " + std::to_string(job->cleanUpError()) + "; ";
        if (!rig.logged("was already unmounted"))
            problems += "no \"was already unmounted\" line; ";
        rig.pump(std::chrono::milliseconds(100));
        for (const RecordedShellCall& alert : rig.shell().callsTo("Alert"))
            if (alert.alertType == 10)
                problems += "alert 10 for a card that was already out; ";
        if (rig.notifications(uuid).size() != 1)
            problems += "not one end notification; ";
        std::string read;
        const std::string archive = rig.archiveFolder(uuid);
        const auto tasks = ReadArchivedTasks(archive + "/Task.plist", &read);
        problems += read + CheckNothingClaimsVerified(tasks, {place / "D", archive}, saved).problems;
        rig.close();
        if (!rig.noThreadLeft())
            problems += "a thread was left; ";
        message = problems;
        return problems.empty();
    };
    MAVREL_IN_MOUNT_NAMESPACE(body);
}

enum class CardChange
{
    kMountedAgain,          // the card unmounted and mounted again, unchanged
    kMountedAgainRewritten, // mounted again, then a file rewritten in place at its size
    kFileReplacedUnderName, // a file put in another's place under its name, its size and time kept
};

struct RemountRow
{
    const char* name;
    CardChange change;
    QvError jobError;
    const char* logged; // a part of the log line of the changed file; "" for none
};

// An exFAT card (through FUSE, whose files come back under other inode numbers once the card is
// mounted again) changed as the job starts its check for changes. A card mounted again unchanged is
// no changed card: the job passes. A file rewritten on the card mounted again, or a file put under
// another's name on the card that stayed mounted, is a changed source (2904).
TEST(JobEndToEndRemountMount, ACardMountedAgainUnchangedIsNoChange)
{
    const RemountRow rows[] = {
        {"mounted again unchanged", CardChange::kMountedAgain, 0, ""},
        {"mounted again, a file rewritten", CardChange::kMountedAgainRewritten, 2904, "modified"},
        {"a file replaced under its name", CardChange::kFileReplacedUnderName, 2904, "another file now has its name"},
    };
    for (const RemountRow& row : rows) {
        SCOPED_TRACE(row.name);
        ScopedTempDir place;
        const auto body = [&](std::string& message) {
            const std::string cardFolder = place / "card";
            FuseExfatDrive drive;
            if (!drive.mount(place / "card.img", cardFolder, message, "CARD"))
                return false;
            const std::string clips = cardFolder + "/DCIM/A001";
            FixtureGenerator generator(23);
            std::vector<std::string> files;
            for (int index = 0; index < 12; ++index) {
                files.push_back(clips + "/C" + std::to_string(index) + ".MOV");
                generator.writeFile(files.back(), 1000 + static_cast<size_t>(index) * 3001);
            }
            // As a card comes from a camera: its times are those on the medium.
            if (!drive.remount(message) || !MountTmpfs(place / "D", "32m", message))
                return false;
            EndToEndRig rig;
            if (rig.open() != 0) {
                message = "open";
                return false;
            }
            std::string problems;
            const std::string changed = files[3];
            rig.onStatus(kQvStatusSourceChanges, [&](const JobRef&) {
                std::map<std::string, ino_t> before;
                struct stat info = {};
                for (const std::string& file : files)
                    if (::stat(file.c_str(), &info) == 0)
                        before[file] = info.st_ino;
                if (row.change == CardChange::kFileReplacedUnderName) {
                    if (!RunShell("cp -p " + ShellQuoted(changed) + " " + ShellQuoted(clips + "/new.tmp") + " && mv " +
                                  ShellQuoted(clips + "/new.tmp") + " " + ShellQuoted(changed)))
                        problems += "cannot replace the file; ";
                    return;
                }
                std::string failed;
                if (!drive.remount(failed)) {
                    problems += failed + "; ";
                    return;
                }
                // The driver numbers files in the order they are looked up: looked up the other way
                // round, they come back under other numbers.
                size_t renumbered = 0;
                for (auto file = files.rbegin(); file != files.rend(); ++file)
                    if (::stat(file->c_str(), &info) == 0 && info.st_ino != before[*file])
                        ++renumbered;
                if (renumbered == 0)
                    problems += "no file came back under another number: the case is not made; ";
                // exFAT keeps times to two seconds: the rewrite is dated as a camera's an hour on (both
                // times given, as exFAT through FUSE takes the current time for one given alone).
                if (row.change == CardChange::kMountedAgainRewritten &&
                    !RunShell("printf changed | dd of=" + ShellQuoted(changed) +
                              " conv=notrunc 2>/dev/null && touch -d @$(($(stat -c %Y " + ShellQuoted(changed) +
                              ") + 3600)) " + ShellQuoted(changed)))
                    problems += "cannot rewrite the file; ";
            });
            std::string uuid;
            if (rig.createJob("Again", {cardFolder + "/DCIM"}, {place / "D"}, &uuid) != 0 || !rig.waitForEnd(uuid)) {
                message = "the job did not run";
                return false;
            }
            const JobRef job = rig.job(uuid);
            if (job->jobError() != row.jobError)
                problems += "job error " + std::to_string(job->jobError()) + ", trace " + rig.traceText(uuid) + "; ";
            size_t changedLines = 0;
            for (const std::string& line : rig.jobLog("Again"))
                if (line.find("changed after it was copied") != std::string::npos) {
                    ++changedLines;
                    if (line.find(changed) == std::string::npos || line.find(row.logged) == std::string::npos)
                        problems += "log: " + line + "; ";
                }
            if (changedLines != (row.jobError != 0 ? 1u : 0u))
                problems += std::to_string(changedLines) + " files logged as changed; ";
            rig.close();
            message = problems;
            return problems.empty();
        };
        MAVREL_IN_MOUNT_NAMESPACE(body);
    }
}

// A card that another job still needs stays mounted when the first job auto-ejects: a job waiting
// for its turn with a source on it, and a job copying onto it as its destination.
TEST(JobEndToEndEjectMount, CardNeededByAnotherJobStaysMounted)
{
    if (!KernelKnows("ext4"))
        GTEST_SKIP() << "the kernel cannot mount ext4";
    struct Row
    {
        const char* name;
        bool concurrent;      // the second job runs beside the first instead of waiting for its turn
        QvStatus heldAt;      // the second job's status while the first one ends
        bool secondReadsCard; // else it writes to the card
    };
    const Row rows[] = {
        {"waiting job reading the card", false, kQvStatusWaiting, true},
        {"job writing to the card", true, kQvStatusCopying, false},
    };
    for (const Row& row : rows) {
        ScopedTempDir place;
        const auto body = [&](std::string& message) {
            const std::string cardFolder = place / "CARD";
            if (!MountImage(place / "card.img", 64, "mkfs.ext4 -q -F", cardFolder, message))
                return false;
            FixtureGenerator generator(5);
            generator.writeFile(cardFolder + "/A001/clip.bin", 5000);
            generator.writeFile(place / "OTHER/B001/other.bin", 5000);
            ::mkdir((place / "D").c_str(), 0755);
            ::mkdir((place / "E").c_str(), 0755);
            EndToEndRig rig;
            rig.settings.autoEjectCards = true;
            rig.settings.jobExecutionType = row.concurrent;
            // The second job's offload folder on the card is a new item in the first job's source,
            // which the source-change check rightly reports (251); this test is about the eject.
            rig.settings.alertOnSourceChanges = row.secondReadsCard;
            if (rig.open() != 0) {
                message = "open";
                return false;
            }
            // The first job waits in copying until the second is where the row needs it; the second
            // waits in copying (when it gets there) until the first has ended.
            Gate firstMayGo, secondMayGo;
            rig.onStatus(kQvStatusCopying, [&](const JobRef& job) {
                if (job->jobID() == "First")
                    firstMayGo.wait();
                else
                    secondMayGo.wait();
            });
            std::string first, second;
            if (rig.createJob("First", {cardFolder}, {place / "D"}, &first) != 0 ||
                !rig.waitForStatus(first, kQvStatusCopying)) {
                message = "the first job did not start";
                return false;
            }
            // The second job leaves the card alone at its own end.
            rig.settings.autoEjectCards = false;
            rig.rewriteSettings();
            const std::vector<std::string> sources = {row.secondReadsCard ? cardFolder : place / "OTHER"};
            const std::vector<std::string> destinations = {row.secondReadsCard ? place / "E" : cardFolder};
            std::string problems;
            if (rig.createJob("Second", sources, destinations, &second) != 0 ||
                !rig.waitForStatus(second, row.heldAt)) {
                problems += "the second job did not reach " + std::to_string(row.heldAt) + "; ";
            }
            firstMayGo.open();
            if (!rig.waitForEnd(first))
                problems += "the first job did not end; ";
            if (!Mounted(cardFolder))
                problems += "the card was unmounted under the second job; ";
            // A waiting job takes its turn as soon as the first one ends; a copying one is held.
            if (row.concurrent && rig.job(second) != nullptr && rig.job(second)->statusCode() != row.heldAt)
                problems += "the second job moved on: the row proves nothing; ";
            secondMayGo.open();
            if (!rig.waitForEnd(second))
                problems += "the second job did not end; ";
            for (const std::string& uuid : {first, second})
                if (rig.job(uuid) != nullptr && rig.job(uuid)->statusCode() != kQvStatusFinished)
                    problems +=
                        "trace " + rig.traceText(uuid) + ", error " + std::to_string(rig.job(uuid)->jobError()) + "; ";
            if (rig.job(first)->cleanUpError() != 0)
                problems += "clean-up error " + std::to_string(rig.job(first)->cleanUpError()) + "; ";
            if (!rig.shell().callsTo("RemovePathFromFileSystemStacks").empty())
                problems += "the card was dropped from the stacks; ";
            if (!Mounted(cardFolder))
                problems += "findmnt no longer lists the card; ";
            rig.close();
            message = problems.empty() ? "" : std::string(row.name) + ": " + problems;
            return problems.empty();
        };
        MAVREL_IN_MOUNT_NAMESPACE(body);
    }
}

} // namespace
} // namespace mavrel::test
