// The engine on real mounts, each in a private mount namespace: the overlap of reading and writing
// on a tmpfs, a real full volume, a read-only volume, loop-mounted ext4, vfat and exFAT images, the
// page cache, and the syncs that put the copies' names on the medium.

#include "jobcenter/support/EngineFixture.h"

#include "foundation/QvPathNames.h"
#include "jobcenter/engine/JobTaskFile.h"
#include "support/MountNamespace.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

namespace mavrel::test {
namespace {

using namespace std::chrono_literals;

// Collects failures of a body that runs in the mount-namespace helper process.
class Checks
{
public:
    void expect(bool condition, const std::string& what)
    {
        if (!condition)
            fFailures << what << "; ";
    }
    bool passed(std::string& message) const
    {
        message = fFailures.str();
        return message.empty();
    }

private:
    std::ostringstream fFailures;
};

bool MountTmpfs(const std::string& folder, const std::string& options, std::string& message)
{
    mkdir(folder.c_str(), 0755);
    if (mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        message = "mount tmpfs: " + std::string(strerror(errno));
        return false;
    }
    return true;
}

// Counts the calls that have begun, and lets a call wait until enough of them have. A wait that
// is never met ends after a minute and says so: that is a pipeline that does not overlap, not a
// slow machine.
class Starts
{
public:
    void begin()
    {
        {
            std::lock_guard<std::mutex> guard(fMutex);
            ++fStarted;
        }
        fChanged.notify_all();
    }
    void awaitAtLeast(size_t count)
    {
        std::unique_lock<std::mutex> lock(fMutex);
        if (!fChanged.wait_for(lock, 60s, [&] { return fStarted >= count; }))
            fUnmet = true;
    }
    bool allMet()
    {
        std::lock_guard<std::mutex> guard(fMutex);
        return !fUnmet;
    }

private:
    std::mutex fMutex;
    std::condition_variable fChanged;
    size_t fStarted = 0;
    bool fUnmet = false;
};

// Copies one file of six chunks to two destinations. The write of chunk k to each destination
// holds back until the read of chunk k + 1 has begun: a pipelined copy lets it begin at once, a copy
// that moves one chunk after the other never does. Each stream stays in file order.
void CopyOverlapping(EngineRig& rig, Checks& checks)
{
    constexpr size_t kChunks = 6;
    const std::string file = rig.path("src/f.bin");
    FixtureGenerator(51).writeFile(file, kChunks * kQvChunkSize);
    checks.expect(rig.addSource(file, {rig.path("d1"), rig.path("d2")}) == 0, "tasks");
    auto reads = std::make_shared<Starts>();
    IOFault readStarts;
    readStarts.operation = IOOperation::kRead;
    readStarts.pattern = file;
    readStarts.count = 0;
    readStarts.before = [reads] { reads->begin(); };
    rig.io().addFault(readStarts);
    for (const char* destination : {"d1/f.bin", "d2/f.bin"}) {
        auto written = std::make_shared<size_t>(0); // this destination's writes so far, in order
        IOFault writeWaits;
        writeWaits.operation = IOOperation::kWrite;
        writeWaits.pattern =
            TemporaryCopyPattern(rig.path(destination)); // copies are written under their temporary names
        writeWaits.count = 0;
        writeWaits.before = [reads, written] {
            const size_t chunk = (*written)++;
            if (chunk + 1 < kChunks)
                reads->awaitAtLeast(chunk + 2);
        };
        rig.io().addFault(writeWaits);
    }

    checks.expect(rig.copy() == 0, "copy");
    checks.expect(reads->allMet(), "a chunk was written before the next one was read: no overlap");
    checks.expect(SameFiles(file, rig.path("d1/f.bin")) && SameFiles(file, rig.path("d2/f.bin")), "a copy differs");

    const auto sourceReads = rig.io().calls(IOOperation::kRead, file);
    const auto firstWrites = rig.io().calls(IOOperation::kWrite, TemporaryCopyPattern(rig.path("d1/f.bin")));
    const auto secondWrites = rig.io().calls(IOOperation::kWrite, TemporaryCopyPattern(rig.path("d2/f.bin")));
    if (sourceReads.size() != kChunks || firstWrites.size() != kChunks || secondWrites.size() != kChunks) {
        checks.expect(false, "expected six reads and six writes per destination");
        return;
    }
    for (size_t chunk = 0; chunk < kChunks; ++chunk) {
        checks.expect(sourceReads[chunk].offset == chunk * kQvChunkSize, "reads out of order");
        checks.expect(firstWrites[chunk].offset == chunk * kQvChunkSize, "first destination out of order");
        checks.expect(secondWrites[chunk].offset == chunk * kQvChunkSize, "second destination out of order");
    }
}

// Verification reads both destinations at once: each read of the first copy holds back until the
// same chunk of the second copy is being read, so while it waits the two reads overlap.
void VerifyReadingBothCopiesAtOnce(EngineRig& rig, Checks& checks)
{
    auto secondReads = std::make_shared<Starts>();
    auto firstReads = std::make_shared<size_t>(0);
    IOFault secondBegins;
    secondBegins.operation = IOOperation::kRead;
    secondBegins.pattern = rig.path("d2/f.bin");
    secondBegins.count = 0;
    secondBegins.before = [secondReads] { secondReads->begin(); };
    IOFault firstWaits;
    firstWaits.operation = IOOperation::kRead;
    firstWaits.pattern = rig.path("d1/f.bin");
    firstWaits.count = 0;
    firstWaits.before = [secondReads, firstReads] { secondReads->awaitAtLeast(++*firstReads); };
    rig.io().clearFaults();
    rig.io().addFault(secondBegins);
    rig.io().addFault(firstWaits);
    rig.io().clearCalls();
    checks.expect(rig.verify() == 0, "verify");
    checks.expect(secondReads->allMet(), "the copies were not read at once");
}

bool Overlaps(const IOCall& first, const IOCall& second)
{
    return first.start < second.end && second.start < first.end;
}

// The read of chunk k + 1 runs while chunk k is written, and each stream stays in file order.
// Verification reads both destinations at once.
TEST(EngineOverlapMount, ReadingTheNextChunkOverlapsWritingThisOne)
{
    ScopedTempDir place;
    MAVREL_IN_MOUNT_NAMESPACE([&](std::string& message) {
        if (!MountTmpfs(place.path(), "size=400m", message))
            return false;
        ScopedEnv temporary("TMPDIR", place.path().c_str());
        Checks checks;
        EngineRig rig;
        CopyOverlapping(rig, checks);

        VerifyReadingBothCopiesAtOnce(rig, checks);
        // One copy is read a chunk at a time in file order, though both workers read it: reads at two
        // places of one file let readahead refill ranges already dropped from the page cache.
        for (const char* copy : {"d1/f.bin", "d2/f.bin"}) {
            std::vector<IOCall> reads = rig.io().calls(IOOperation::kRead, rig.path(copy));
            std::sort(reads.begin(), reads.end(),
                      [](const IOCall& first, const IOCall& second) { return first.start < second.start; });
            for (size_t index = 1; index < reads.size(); ++index)
                checks.expect(!Overlaps(reads[index - 1], reads[index]) &&
                                  reads[index - 1].offset < reads[index].offset,
                              std::string(copy) + " read out of order at " + std::to_string(reads[index].offset));
        }
        return checks.passed(message);
    });
}

// A destination volume that fills up: 281 for the file that does not fit, nothing claimed as copied,
// and the files that fit are whole. A read-only destination refuses the copy at set-up (137).
TEST(EngineFullVolumeMount, ARealFullOrReadOnlyDestinationIsReportedNotHidden)
{
    ScopedTempDir place;
    MAVREL_IN_MOUNT_NAMESPACE([&](std::string& message) {
        Checks checks;
        const std::string full = place / "full";
        const std::string readOnly = place / "ro";
        if (!MountTmpfs(full, "size=16m", message) || !MountTmpfs(readOnly, "size=4m", message))
            return false;
        if (mount(nullptr, readOnly.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            message = "remount read-only: " + std::string(strerror(errno));
            return false;
        }
        EngineRig rig;
        const std::string small = rig.path("src/CARD/a.bin");
        const std::string large = rig.path("src/CARD/b.bin");
        FixtureGenerator generator(61);
        generator.writeFile(small, 1 << 20);
        generator.writeFile(large, 20 << 20);
        checks.expect(rig.addSource(small, {full}) == 0, "task a");
        checks.expect(rig.addSource(large, {full}) == 0, "task b");
        // Workers write their chunks in the order they reach the ring, and one 16 MiB chunk of the
        // large file fills the volume: its worker starts only once the small copy is whole there
        // (the small file is the first task, so the first worker takes it and goes on alone).
        IOFault smallFirst;
        smallFirst.operation = IOOperation::kOpenSource;
        smallFirst.pattern = large;
        smallFirst.before = [&] {
            const auto limit = std::chrono::steady_clock::now() + 10s;
            struct stat status = {};
            while ((stat((full + "/a.bin").c_str(), &status) != 0 || status.st_size < (1 << 20)) &&
                   std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(1ms);
        };
        rig.io().addFault(smallFirst);
        checks.expect(rig.copy() == 0, "copy result with cancel-on-error off");
        checks.expect(rig.task(large)->fTaskError.get() == kQvTaskDestinationWriteFailed,
                      "large file error " + std::to_string(rig.task(large)->fTaskError.get()));
        checks.expect(!dynamic_cast<JobTaskFile*>(rig.task(large))->copied(), "large file claimed copied");
        checks.expect(SameFiles(small, full + "/a.bin"), "the file that fits differs");
        checks.expect(rig.verify() == kQvTaskDestinationWriteFailed, "verification passed the full volume");

        EngineRig second;
        second.settings.cancelJobOnError = true;
        const std::string file = second.path("src/c.bin");
        generator.writeFile(file, 1000);
        checks.expect(second.addSource(file, {readOnly}) == 0, "task c");
        checks.expect(second.copy() != 0, "copy to a read-only volume passed");
        checks.expect(second.task(file)->fTaskError.get() == kQvTaskCannotOpen,
                      "read-only error " + std::to_string(second.task(file)->fTaskError.get()));
        return checks.passed(message);
    });
}

std::string Quoted(const std::string& text)
{
    return "'" + text + "'";
}

// Makes an image of `megabytes`, formats it with the command (the image path is appended) and
// mounts it on the folder.
bool MountImage(const std::string& image, int megabytes, const std::string& format, const std::string& folder,
                std::string& message, const std::string& options = "loop")
{
    mkdir(folder.c_str(), 0755);
    if (!RunShell("truncate -s " + std::to_string(megabytes) + "M " + Quoted(image)) ||
        !RunShell(format + " " + Quoted(image) + " >/dev/null 2>&1") ||
        !RunShell("mount -o " + options + " " + Quoted(image) + " " + Quoted(folder))) {
        message = "cannot make or mount the image: " + format;
        return false;
    }
    return true;
}

struct ImageSystem
{
    const char* name;
    const char* type; // as /proc/filesystems lists it
    const char* format;
    const char* folder;
};

class EngineLoopImageMount : public ::testing::TestWithParam<ImageSystem>
{
};

// Copies land byte for byte on the file systems cards and drives use.
TEST_P(EngineLoopImageMount, CopiesAreIdentical)
{
    const ImageSystem system = GetParam();
    if (!KernelKnows(system.type))
        GTEST_SKIP() << "the kernel has no " << system.type;
    ScopedTempDir place;
    const auto body = [&](std::string& message) {
        Checks checks;
        const std::string folder = place / system.folder;
        if (!MountImage(place / "card.img", 96, system.format, folder, message))
            return false;
        EngineRig rig;
        FixtureGenerator generator(101);
        std::vector<std::string> files;
        for (uint64_t size : ChunkBoundarySizes()) {
            if (size > 2 * kQvChunkSize)
                continue;
            files.push_back(rig.path("src/CARD/A/clip " + std::to_string(size) + ".bin"));
            generator.writeFile(files.back(), size);
        }
        checks.expect(rig.addSource(rig.path("src/CARD"), {folder}) == 0, "tasks");
        checks.expect(rig.copy() == 0, "copy");
        checks.expect(rig.verify() == 0, "verify");
        for (const std::string& file : files)
            checks.expect(SameFiles(file, folder + file.substr(rig.path("src").size())), file + " differs");
        return checks.passed(message);
    };
    MAVREL_IN_MOUNT_NAMESPACE(body);
}

INSTANTIATE_TEST_SUITE_P(
    Images, EngineLoopImageMount,
    ::testing::Values(ImageSystem{"ext4", "ext4", "mkfs.ext4 -q -F -U 2f1e8a5c-3b4d-4e6f-8a9b-0c1d2e3f4a5b -L EXTCARD",
                                  "ext4"},
                      ImageSystem{"vfat", "vfat", "mkfs.vfat -i 1234ABCD -n 'NO NAME'", "NO NAME"},
                      ImageSystem{"exfat", "exfat", "mkfs.exfat -L EXCARD", "exfat"}),
    [](const auto& info) { return std::string(info.param.name); });

// A FAT32 drive through FUSE (fusefat) stamps the present on every file it renames: where the
// copies take their names once verified, each is given its source's time again under its name.
// Mounted again, the drive holds every copy with its source's time (whole even seconds, which FAT
// keeps), and the job's record of the times kept has nothing to note.
TEST(EngineFuseFatMount, EveryCopyKeepsItsSourcesTimeThroughItsFinalName)
{
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        GTEST_SKIP() << "the kernel offers no FUSE here (/dev/fuse)";
    if (!RunShell("command -v fusefat") || !RunShell("command -v mkfs.vfat"))
        GTEST_SKIP() << "fusefat or mkfs.vfat is missing (scripts/install-deps.sh installs them)";
    ScopedTempDir place;
    const auto body = [&](std::string& message) {
        Checks checks;
        const std::string drive = place / "FAT";
        const std::string image = place / "fat.img";
        mkdir(drive.c_str(), 0755);
        const std::string mount = "fusefat -o rw+ " + Quoted(image) + " " + Quoted(drive) + " >/dev/null 2>&1";
        if (!RunShell("truncate -s 64M " + Quoted(image) + " && mkfs.vfat -F 32 " + Quoted(image) + " >/dev/null") ||
            !RunShell(mount)) {
            message = "cannot make or mount the FAT image through fusefat";
            return false;
        }
        EngineRig rig;
        rig.settings.keepOriginalFileModificationDate = true;
        rig.context().setCopiesNamedOnceVerified(true);
        FixtureGenerator generator(103);
        std::vector<std::string> files;
        for (const char* name : {"A/one.bin", "A/two.bin", "B/three.bin"}) {
            files.push_back(rig.path("src/CARD/") + name);
            generator.writeFile(files.back(), 3000);
        }
        checks.expect(
            RunShell("find " + Quoted(rig.path("src/CARD")) + " -type f -exec touch -d '2020-02-03 04:05:06' {} +")
                .has_value(),
            "touch");
        checks.expect(rig.addSource(rig.path("src/CARD"), {drive}) == 0, "tasks");
        checks.expect(rig.copy() == 0, "copy");
        checks.expect(rig.verify() == 0, "verify");
        checks.expect(rig.context().copyTimeChecks().notes(1)[0].empty(),
                      "noted: " + rig.context().copyTimeChecks().notes(1)[0]);
        checks.expect(RunShell("umount " + Quoted(drive)).has_value() && RunShell(mount).has_value(),
                      "cannot mount the drive again");
        for (const std::string& file : files) {
            struct stat source = {};
            struct stat copy = {};
            const std::string copied = drive + file.substr(rig.path("src").size());
            const bool examined = ::stat(file.c_str(), &source) == 0 && ::stat(copied.c_str(), &copy) == 0;
            checks.expect(examined && copy.st_mtim.tv_sec == source.st_mtim.tv_sec,
                          copied + " reads " + std::to_string(copy.st_mtim.tv_sec) + ", its source " +
                              std::to_string(source.st_mtim.tv_sec));
            checks.expect(SameFiles(file, copied), copied + " differs");
        }
        RunShell("umount " + Quoted(drive));
        return checks.passed(message);
    };
    MAVREL_IN_MOUNT_NAMESPACE(body);
}

// Verification must read the medium, not the page cache: after the copy and verification almost
// nothing of the source or the copies is resident.
TEST(EnginePageCacheMount, CopyAndVerificationLeaveNoFileInThePageCache)
{
    ScopedTempDir place;
    MAVREL_IN_MOUNT_NAMESPACE([&](std::string& message) {
        const std::string volume = place / "ext4";
        if (!MountImage(place / "ext4.img", 200, "mkfs.ext4 -q -F", volume, message))
            return false;
        ScopedEnv temporary("TMPDIR", volume.c_str());
        Checks checks;
        EngineRig rig;
        // A file of several chunks, and one of a single chunk read in several pieces (dropped by the
        // call that read or wrote it, not again when it is closed).
        FixtureGenerator generator(103);
        generator.writeFile(rig.path("src/CARD/f.bin"), 3 * kQvChunkSize + 5);
        generator.writeFile(rig.path("src/CARD/g.bin"), 3 * kQvVerifyPiece + 5);
        // The generator's pages are dirty until written back, and dirty pages cannot be dropped.
        RunShell("sync");
        checks.expect(rig.addSource(rig.path("src/CARD"), {rig.path("d1"), rig.path("d2")}) == 0, "tasks");
        checks.expect(rig.copy() == 0, "copy");
        checks.expect(rig.verify() == 0, "verify");
        std::vector<std::string> paths;
        for (const char* name : {"/f.bin", "/g.bin"})
            for (const char* folder : {"src/CARD", "d1/CARD", "d2/CARD"})
                paths.push_back(rig.path(folder) + name);
        for (const std::string& path : paths) {
            const auto resident = RunShell("fincore --bytes --noheadings --output RES " + Quoted(path));
            if (!resident) {
                message = "fincore failed";
                return false;
            }
            checks.expect(std::stoull(*resident) <= 64 * 1024, path + " has " + *resident + " bytes resident");
        }
        return checks.passed(message);
    });
}

// Copies synced in batches leave the page cache once their batch has synced them: dirty pages
// cannot be dropped, so a copy dropped before its sync would still be cached when the copy run ends,
// and its verification would read memory instead of the medium. Either way of syncing a batch.
TEST(EnginePageCacheMount, SmallCopiesAreOutOfThePageCacheWhenTheCopyRunEnds)
{
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "whole file system" : "each copy on its own");
        ScopedTempDir place;
        MAVREL_IN_MOUNT_NAMESPACE([&](std::string& message) {
            const std::string volume = place / "ext4";
            if (!MountImage(place / "ext4.img", 64, "mkfs.ext4 -q -F", volume, message))
                return false;
            ScopedEnv temporary("TMPDIR", volume.c_str());
            Checks checks;
            EngineRig rig;
            rig.io().answerSyncsWholeFileSystem(whole);
            FixtureGenerator generator(107);
            std::vector<std::string> copies;
            for (int index = 0; index < 60; ++index) {
                const std::string name = "/CARD/f" + std::to_string(index) + ".bin";
                generator.writeFile(rig.path("src") + name, 1 + static_cast<size_t>(index) * 331 % 4096);
                copies.push_back(rig.path("d1") + name);
                copies.push_back(rig.path("d2") + name);
            }
            generator.writeFile(rig.path("src/CARD/one.bin"), 1 << 20);
            copies.push_back(rig.path("d1/CARD/one.bin"));
            copies.push_back(rig.path("d2/CARD/one.bin"));
            checks.expect(rig.addSource(rig.path("src/CARD"), {rig.path("d1"), rig.path("d2")}) == 0, "tasks");
            checks.expect(rig.copy() == 0, "copy");
            std::string names;
            for (const std::string& copy : copies)
                names += " " + Quoted(copy);
            const auto resident =
                RunShell("fincore --bytes --noheadings --output RES,FILE" + names + " | awk '$1 > 0 { print }'");
            if (!resident) {
                message = "fincore failed";
                return false;
            }
            checks.expect(resident->empty(), "copies still in the page cache after the copy run:\n" + *resident);
            checks.expect(rig.verify() == 0, "verify");
            return checks.passed(message);
        });
    }
}

// Copies in two folders, one of them below the other, a file larger than one pass, and an empty
// folder (a folder task), copied to d1 and d2 in the rig.
void WriteNestedCard(EngineRig& rig)
{
    FixtureGenerator generator(113);
    for (int index = 0; index < 60; ++index)
        generator.writeFile(
            rig.path("src/CARD/" + std::string(index % 2 ? "A" : "B/C") + "/f" + std::to_string(index) + ".bin"),
            1 + static_cast<size_t>(index) * 271 % 4096);
    generator.writeFile(rig.path("src/CARD/B/large.bin"), kQvChunkSize + 4099);
    ::mkdir(rig.path("src/CARD/E").c_str(), 0755);
}

// Read from the calls the file layer recorded while the copy run ran: the name each copy took is
// followed by a sync of the folder it was taken in (or, for copies synced with their whole file
// system, a sync of that file system) before the run returns; each folder made for the copies has
// the folder it was made in synced (or its file system) during the run, none as it is made; each
// folder given its source's times is synced (or its file system) after that. On an ext4 image,
// either way of syncing a batch.
TEST(EngineDurableNamesMount, EveryNameMadeIsSyncedBeforeTheCopyRunReturns)
{
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "whole file system" : "each copy on its own");
        ScopedTempDir place;
        const auto body = [&](std::string& message) {
            const std::string volume = place / "ext4";
            if (!MountImage(place / "ext4.img", 128, "mkfs.ext4 -q -F", volume, message))
                return false;
            ScopedEnv temporary("TMPDIR", volume.c_str());
            Checks checks;
            EngineRig rig;
            rig.settings.keepOriginalFileModificationDate = true;
            rig.io().answerSyncsWholeFileSystem(whole);
            WriteNestedCard(rig);
            checks.expect(rig.addSource(rig.path("src/CARD"), {rig.path("d1"), rig.path("d2")}) == 0, "tasks");
            checks.expect(rig.io().calls(IOOperation::kSync).empty(), "a folder was synced as it was made");
            const auto runStart = std::chrono::steady_clock::now();
            checks.expect(rig.copy() == 0, "copy");
            const auto syncedAfter = [&](const std::string& folder, std::chrono::steady_clock::time_point after,
                                         bool fileSystemWillDo) {
                for (const IOCall& sync : rig.io().calls(IOOperation::kSync, folder))
                    if (sync.path == folder && sync.result == 0 && sync.start >= after)
                        return true;
                if (!fileSystemWillDo)
                    return false;
                for (const IOCall& sync : rig.io().calls(IOOperation::kSyncFileSystem, rig.root() + "/*"))
                    if (sync.result == 0 && sync.start >= after)
                        return true;
                return false;
            };
            size_t names = 0;
            for (const IOCall& rename : rig.io().calls(IOOperation::kRenameNoReplace, rig.root() + "/d*")) {
                if (rename.result != 0 || rename.start < runStart)
                    continue;
                ++names;
                checks.expect(syncedAfter(QvPathParentFolder(rename.path), rename.end, true),
                              "the name '" + rename.path + "' was not synced");
            }
            checks.expect(names == 2 * 61, std::to_string(names) + " copies named");
            const auto made = RunShell("cd " + Quoted(rig.root()) + " && find d1 d2 -type d");
            checks.expect(made.has_value(), "find");
            std::istringstream folders(made.value_or(""));
            size_t madeCount = 0;
            for (std::string folder; std::getline(folders, folder); ++madeCount) {
                const std::string path = rig.path(folder);
                // Made with the tasks: its name synced during the run, with the first batch.
                checks.expect(syncedAfter(QvPathParentFolder(path), runStart, whole),
                              "the folder above the new folder '" + path + "' was not synced");
            }
            checks.expect(madeCount == 2 * 6, std::to_string(madeCount) + " folders made");
            size_t timed = 0;
            for (const IOCall& times : rig.io().calls(IOOperation::kSetTimes, rig.root() + "/d*")) {
                struct stat info = {};
                if (times.result != 0 || ::stat(times.path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
                    continue;
                ++timed;
                checks.expect(syncedAfter(times.path, times.end, whole),
                              "the folder '" + times.path + "' was not synced after it took its times");
            }
            checks.expect(timed > 0, "no folder took its times");
            checks.expect(rig.verify() == 0, "verify");
            return checks.passed(message);
        };
        MAVREL_IN_MOUNT_NAMESPACE(body);
    }
}

} // namespace
} // namespace mavrel::test
