// Whole jobs onto loop-mounted drives, each in a private mount namespace: what is on the medium
// the moment copies count (their names, times and folders), and a drive that turns read-only before
// its names are synced. Skips where mounting is refused or the kernel lacks the file system.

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
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace mavrel::test {
namespace {

struct DurableDrive
{
    const char* type;
    const char* format;
    int megabytes;
    const char* options = "loop,commit=600";
    const char* name = type; // of its image and folders
};

// The <file> entries of an MHL, in order.
std::vector<std::string> MhlFiles(const std::string& mhl)
{
    std::vector<std::string> files;
    for (size_t at = mhl.find("<file>"); at != std::string::npos; at = mhl.find("<file>", at)) {
        at += 6;
        files.push_back(mhl.substr(at, mhl.find("</file>", at) - at));
    }
    return files;
}

// Drives that commit their journal only every ten minutes, as a drive does that is pulled or loses
// power right after the job: about 400 small files to an ext4 and a Btrfs image, each image copied
// while still mounted the moment the job has ended. Mounted again, the copy of each image holds every
// file its MHL lists under its final name with its source's bytes: each copy's name was on the medium
// before the job counted it. (Names that never reach the medium are lost only when no later sync
// happens to carry them, so old code that left them there did not fail every run.)
TEST(JobEndToEndDurableMount, EveryCopyTheMHLListsIsOnTheMediumTheMomentTheJobEnds)
{
    const DurableDrive drives[] = {{"ext4", "mkfs.ext4 -q -F", 64}, {"btrfs", "mkfs.btrfs -q -f", 160}};
    for (const DurableDrive& drive : drives)
        if (!KernelKnows(drive.type))
            GTEST_SKIP() << "the kernel cannot mount " << drive.type;
    if (!RunShell("command -v mkfs.btrfs"))
        GTEST_SKIP() << "mkfs.btrfs is missing (scripts/install-deps.sh installs it)";
    ScopedTempDir place;
    const auto body = [&](std::string& message) {
        std::vector<std::string> destinations;
        for (const DurableDrive& drive : drives) {
            destinations.push_back(place / drive.type);
            if (!MountImage(place / (std::string(drive.type) + ".img"), drive.megabytes, drive.format,
                            destinations.back(), message, "loop,commit=600"))
                return false;
        }
        FixtureGenerator generator(29);
        constexpr int kFiles = 402;
        for (int index = 0; index < kFiles; ++index)
            generator.writeFile(place /
                                    ("src/CARD/" + std::to_string(index % 7) + "/f" + std::to_string(index) + ".bin"),
                                1 + static_cast<size_t>(index) * 53 % 8192);
        EndToEndRig rig;
        rig.templateRecord.reportFormat = 0;
        rig.templateRecord.checksumStorageOption = 0;
        rig.templateRecord.generateMHLReport = true;
        if (rig.open() != 0) {
            message = "open";
            return false;
        }
        std::string uuid;
        if (rig.createJob("Durable", {place / "src/CARD"}, destinations, &uuid) != 0 || !rig.waitForEnd(uuid)) {
            message = "the job did not run";
            return false;
        }
        // What the drives hold now, as a power cut would leave them.
        for (const DurableDrive& drive : drives) {
            const std::string image = place / (std::string(drive.type) + ".img");
            if (!RunShell("cp --sparse=always " + ShellQuoted(image) + " " + ShellQuoted(image + ".copy"))) {
                message = "cannot copy the image";
                return false;
            }
        }
        std::string problems;
        const JobRef job = rig.job(uuid);
        if (job->statusCode() != kQvStatusFinished || job->jobError() != 0 || job->cleanUpError() != 0)
            problems += "trace " + rig.traceText(uuid) + ", error " + std::to_string(job->jobError()) + ", clean-up " +
                        std::to_string(job->cleanUpError()) + "; ";
        rig.close();
        for (const DurableDrive& drive : drives) {
            const std::string copy = place / (std::string(drive.type) + "-copy");
            ::mkdir(copy.c_str(), 0755);
            // A Btrfs copy has its original's identity: this kernel mounts it under a temporary one.
            if (!RunShell("mount -o loop " + ShellQuoted(place / (std::string(drive.type) + ".img.copy")) + " " +
                          ShellQuoted(copy))) {
                problems += std::string("the copy of the ") + drive.type + " image does not mount; ";
                continue;
            }
            const std::string mhl = ReadFile(copy + "/Durable.mhl");
            const std::vector<std::string> files = MhlFiles(mhl);
            if (files.size() != kFiles)
                problems += std::string(drive.type) + ": the MHL on the medium lists " + std::to_string(files.size()) +
                            " files; ";
            size_t lost = 0;
            for (const std::string& file : files)
                if (!RunShell("cmp -s " + ShellQuoted(place / ("src/" + file)) + " " + ShellQuoted(copy + "/" + file)))
                    ++lost;
            if (lost > 0)
                problems += std::string(drive.type) + ": " + std::to_string(lost) + " of " +
                            std::to_string(files.size()) + " copies are not on the medium under their names; ";
        }
        message = problems;
        return problems.empty();
    };
    MAVREL_IN_MOUNT_NAMESPACE(body);
}

// A copy's own modification time is on the medium before the copy counts. A Btrfs image mounted to
// commit only every ten minutes, and an ext4 image without a journal (whose inodes reach the medium
// only when they are synced or written back half a minute later), each copied the moment
// verification starts: mounted again, every copy stands whole under its hidden name (it takes its
// own once verified) with its source's time, both the small files' copies (synced each on its own,
// as a batch of at most eight copies on a drive is) and the large files' (synced as they are
// written). Copied again the moment verification ends, every copy stands under its name with it.
TEST(JobEndToEndDurableMount, EveryCopysTimeIsOnTheMediumWhenVerificationStarts)
{
    const DurableDrive drives[] = {{"btrfs", "mkfs.btrfs -q -f", 160},
                                   {"ext4", "mkfs.ext4 -q -F -O ^has_journal", 64, "loop", "ext4-nojournal"}};
    for (const DurableDrive& drive : drives)
        if (!KernelKnows(drive.type))
            GTEST_SKIP() << "the kernel cannot mount " << drive.type;
    if (!RunShell("command -v mkfs.btrfs"))
        GTEST_SKIP() << "mkfs.btrfs is missing (scripts/install-deps.sh installs it)";
    ScopedTempDir place;
    const auto body = [&](std::string& message) {
        std::vector<std::string> destinations;
        for (const DurableDrive& drive : drives) {
            destinations.push_back(place / drive.name);
            if (!MountImage(place / (std::string(drive.name) + ".img"), drive.megabytes, drive.format,
                            destinations.back(), message, drive.options))
                return false;
        }
        FixtureGenerator generator(37);
        std::vector<std::string> files;
        for (int index = 0; index < 8; ++index)
            files.push_back("A/f" + std::to_string(index) + ".bin");
        files.push_back("B/large1.bin");
        files.push_back("B/large2.bin");
        for (const std::string& file : files)
            generator.writeFile(place / ("src/CARD/" + file),
                                file.starts_with("B/") ? (17 << 20) + 3 : 1000 + file.size() * 97);
        // Whole seconds, which every one of these file systems keeps.
        if (!RunShell("find " + ShellQuoted(place / "src/CARD") +
                      " -type f -exec touch -d '2020-02-03 04:05:06' {} +")) {
            message = "touch";
            return false;
        }
        EndToEndRig rig;
        rig.settings.keepOriginalFileModificationDate = true;
        rig.templateRecord.reportFormat = 0;
        rig.templateRecord.checksumStorageOption = 0;
        rig.templateRecord.generateMHLReport = false;
        if (rig.open() != 0) {
            message = "open";
            return false;
        }
        // What the drives hold the moment the copies count (whole, then verified), as a power cut
        // would leave them.
        std::string problems;
        const std::pair<QvStatus, const char*> moments[] = {{kQvStatusVerifying, ".verifying"},
                                                            {kQvStatusMetadata, ".verified"}};
        for (const auto& [status, suffix] : moments)
            rig.onStatus(status, [&, suffix](const JobRef&) {
                for (const DurableDrive& drive : drives) {
                    const std::string image = place / (std::string(drive.name) + ".img");
                    if (!RunShell("cp --sparse=always " + ShellQuoted(image) + " " + ShellQuoted(image + suffix)))
                        problems += "cannot copy the image of " + std::string(drive.name) + "; ";
                }
            });
        std::string uuid;
        if (rig.createJob("Times", {place / "src/CARD"}, destinations, &uuid) != 0 || !rig.waitForEnd(uuid)) {
            message = "the job did not run";
            return false;
        }
        const JobRef job = rig.job(uuid);
        if (job->statusCode() != kQvStatusFinished || job->jobError() != 0)
            problems += "trace " + rig.traceText(uuid) + ", error " + std::to_string(job->jobError()) + "; ";
        rig.close();
        for (const DurableDrive& drive : drives) {
            for (const auto& [status, suffix] : moments) {
                const bool verified = status != kQvStatusVerifying;
                const std::string copy = place / (std::string(drive.name) + suffix + "-copy");
                ::mkdir(copy.c_str(), 0755);
                if (!RunShell("mount -o loop " + ShellQuoted(place / (std::string(drive.name) + ".img" + suffix)) +
                              " " + ShellQuoted(copy))) {
                    problems += std::string("the copy of the ") + drive.name + " image does not mount; ";
                    continue;
                }
                size_t wrong = 0;
                std::string first;
                for (const std::string& file : files) {
                    struct stat source = {};
                    struct stat copied = {};
                    const std::string original = place / ("src/CARD/" + file);
                    ::stat(original.c_str(), &source);
                    const size_t slash = file.rfind('/');
                    const std::string at =
                        copy + "/CARD/" +
                        (verified ? file
                                  : file.substr(0, slash + 1) + "." + file.substr(slash + 1) + "." + uuid + ".partial");
                    if (::stat(at.c_str(), &copied) != 0 || copied.st_mtim.tv_sec != source.st_mtim.tv_sec ||
                        copied.st_mtim.tv_nsec != source.st_mtim.tv_nsec ||
                        !RunShell("cmp -s " + ShellQuoted(original) + " " + ShellQuoted(at))) {
                        if (wrong++ == 0)
                            first = file;
                    }
                }
                if (wrong > 0)
                    problems += std::string(drive.name) + (verified ? ", verified" : ", verifying") + ": " +
                                std::to_string(wrong) + " of " + std::to_string(files.size()) +
                                " copies are not whole with their source's time on the medium (first " + first + "); ";
            }
        }
        message = problems;
        return problems.empty();
    };
    MAVREL_IN_MOUNT_NAMESPACE(body);
}

// Every name and sync on the drive with its time and result, then each copy's state there: what
// tells a copy counted before its folder's sync returned from a sync that answered 0 too early.
std::string NamingTimeline(FaultInjectingFileIO& io, const std::string& drive, const std::vector<ArchivedTask>& tasks)
{
    std::vector<IOCall> calls;
    for (const IOOperation operation :
         {IOOperation::kRenameNoReplace, IOOperation::kLink, IOOperation::kSync, IOOperation::kSyncFileSystem}) {
        const auto some = io.calls(operation, drive + "/*");
        calls.insert(calls.end(), some.begin(), some.end());
    }
    std::sort(calls.begin(), calls.end(), [](const IOCall& a, const IOCall& b) { return a.start < b.start; });
    const auto origin = calls.empty() ? std::chrono::steady_clock::time_point() : calls.front().start;
    const auto micros = [&](std::chrono::steady_clock::time_point at) {
        return std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(at - origin).count());
    };
    std::string text = "timeline (us from the first call):\n";
    for (const IOCall& call : calls)
        text += "  " + micros(call.start) + ".." + micros(call.end) + " " + IOOperationName(call.operation) + " " +
                call.path + " -> " + std::to_string(call.result) + "\n";
    text += "copies on the drive (state, error):\n";
    for (const ArchivedTask& task : tasks)
        if (!task.destinations.empty() && task.copyStates.size() == 2 && task.copyErrors.size() == 2)
            text += "  " + task.destinations[0] + " " + std::to_string(task.copyStates[0]) + " " +
                    std::to_string(task.copyErrors[0]) + "\n";
    return text;
}

// A drive that turns read-only (an ext4 error, mounted errors=remount-ro) once the first copies have
// taken their names on it and before the sync that would put those names on the medium: those
// copies fail with 281 and the system's reason, the job fails, and no copy on that drive counts as
// verified, while the other drive receives every copy. Either way of syncing a batch.
TEST(JobEndToEndDurableMount, ADriveThatTurnsReadOnlyBeforeItsNamesAreSyncedFailsThoseCopies)
{
    if (!KernelKnows("ext4"))
        GTEST_SKIP() << "the kernel cannot mount ext4";
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "whole file system" : "each copy on its own");
        ScopedTempDir place;
        const auto body = [&](std::string& message) {
            const std::string drive = place / "D";
            if (!MountImage(place / "d.img", 64, "mkfs.ext4 -q -F", drive, message, "loop,errors=remount-ro"))
                return false;
            const std::string device = RunShell("findmnt -n -o SOURCE " + ShellQuoted(drive)).value_or("");
            const std::string trigger = "/sys/fs/ext4/" + device.substr(device.rfind('/') + 1) + "/trigger_fs_error";
            if (::access(trigger.c_str(), W_OK) != 0) {
                message = "no " + trigger;
                return false;
            }
            ::mkdir((place / "E").c_str(), 0755);
            FixtureGenerator generator(31);
            for (int index = 0; index < 40; ++index)
                generator.writeFile(
                    place / ("src/CARD/" + std::string(index % 2 ? "A" : "B") + "/f" + std::to_string(index) + ".bin"),
                    1 + static_cast<size_t>(index) * 409 % 4096);
            EndToEndRig rig;
            rig.templateRecord.reportFormat = 0;
            rig.templateRecord.checksumStorageOption = 0;
            rig.templateRecord.generateMHLReport = false;
            rig.io().answerSyncsWholeFileSystem(whole);
            // The first sync of a folder the copies were named in, or of the drive, once a name was taken.
            // Syncs run on parallel lanes: every one waits at the gate until the drive has turned, so no
            // sync slips through while the kernel is still turning it (such a sync returns 0 with
            // nothing written, which no program can tell from a good one).
            auto named = std::make_shared<std::atomic<bool>>(false);
            auto failed = std::make_shared<std::atomic<bool>>(false);
            auto gate = std::make_shared<std::mutex>();
            IOFault rename;
            rename.operation = IOOperation::kRenameNoReplace;
            rename.pattern = drive + "/*";
            rename.count = 0;
            rename.before = [named] { named->store(true); };
            rig.io().addFault(rename);
            for (const IOOperation operation : {IOOperation::kSync, IOOperation::kSyncFileSystem}) {
                IOFault turn;
                turn.operation = operation;
                turn.pattern = operation == IOOperation::kSync ? drive + "/CARD/[AB]" : drive + "/*";
                turn.count = 0;
                turn.before = [named, failed, gate, trigger] {
                    if (!named->load())
                        return;
                    const std::lock_guard lock(*gate);
                    if (!failed->load()) {
                        WriteFile(trigger, "1");
                        failed->store(true);
                    }
                };
                rig.io().addFault(turn);
            }
            if (rig.open() != 0) {
                message = "open";
                return false;
            }
            std::string uuid;
            if (rig.createJob("Turned", {place / "src/CARD"}, {drive, place / "E"}, &uuid) != 0 ||
                !rig.waitForEnd(uuid)) {
                message = "the job did not run";
                return false;
            }
            std::string problems;
            if (!failed->load())
                problems += "the drive never turned read-only; ";
            if (rig.job(uuid)->statusCode() != kQvStatusErrored)
                problems += "trace " + rig.traceText(uuid) + "; ";
            if (!rig.logged("may not be on the medium: its folder '" + drive + "/CARD/") ||
                !rig.logged("could not be synced (Read-only file system)"))
                problems += "no log line names a copy, its folder and the reason; ";
            std::string read;
            const auto tasks = ReadArchivedTasks(rig.archiveFolder(uuid) + "/Task.plist", &read);
            problems += read;
            size_t lost = 0;
            for (const ArchivedTask& task : tasks) {
                if (task.copyStates.size() != 2 || task.copyErrors.size() != 2) {
                    problems += "no copy states for " + task.source + "; ";
                    continue;
                }
                if (task.copyStates[0] == 4)
                    problems += task.destinations[0] + " counted verified; ";
                // Named before the drive turned: still under its name, failed with 281.
                if (task.copyErrors[0] == 281 && PathExists(task.destinations[0]))
                    ++lost;
                if (task.copyStates[1] != 4 ||
                    !RunShell("cmp -s " + ShellQuoted(task.source) + " " + ShellQuoted(task.destinations[1])))
                    problems += task.destinations[1] + " on the other drive is not verified whole; ";
            }
            if (tasks.size() != 40 || lost == 0)
                problems += std::to_string(tasks.size()) + " tasks, " + std::to_string(lost) +
                            " named copies failed with 281; ";
            if (!problems.empty())
                problems += "\n" + NamingTimeline(rig.io(), drive, tasks);
            rig.close();
            message = problems;
            return problems.empty();
        };
        MAVREL_IN_MOUNT_NAMESPACE(body);
    }
}

} // namespace
} // namespace mavrel::test
