// Volume functions on mounted file systems of a loop device, against findmnt, df and stat, and
// unmounting and ejecting while a process holds the volume. Root, in a private mount namespace.

#include "foundation/disks/DiskIdentification.h"
#include "foundation/disks/VolumeClassification.h"
#include "foundation/disks/VolumeOperations.h"

#include "LoopDisk.h"
#include "support/MountNamespace.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <vector>

namespace {

using mavrel::test::LoopDisk;
using mavrel::test::RunShell;
using mavrel::test::ScopedTempDir;

// Collects failed expectations inside the namespace child, where GoogleTest cannot report.
struct Checks
{
    // Each failed expectation adds one line here; the body copies the text into its message so the
    // parent process can report it.
    std::ostringstream fFailures;
    // Starts true and only ever turns false; the body returns it as its result.
    bool fPassed = true;

    template <typename A, typename B>
    void equal(const A& actual, const B& expected, const std::string& what)
    {
        if (actual == expected)
            return;
        fPassed = false;
        fFailures << what << ": got \"" << actual << "\", expected \"" << expected << "\"\n";
    }
    // Goes through equal against true, so a failed condition is reported as got "0", expected "1",
    // because bool streams as a digit by default.
    void that(bool condition, const std::string& what) { equal(condition, true, what); }
};

// Turns a NUL-terminated C buffer into a std::string so that equal compares contents rather than
// pointers.
std::string text(const char* buffer)
{
    return buffer;
}

// A child that keeps a file open on the volume until it is killed.
pid_t holdFileOpen(const std::string& path)
{
    // The pipe is a handshake: the parent blocks on its read until the child has tried to open the
    // file. This means the file is already held when the unmount is attempted.
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    // If fork fails, the parent still closes the write end, so its read sees end of file, the
    // signal stays 'n', and -1 comes back.
    const pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        const int descriptor = open(path.c_str(), O_RDWR | O_CREAT, 0644);
        // The child sends 'y' only when open succeeded. It never closes the descriptor, and this
        // is what keeps the volume busy.
        const char signal = descriptor >= 0 ? 'y' : 'n';
        (void)!write(ready[1], &signal, 1);
        // The child never returns into the test code; it waits here until the parent sends
        // SIGKILL.
        for (;;)
            pause();
    }
    // Closing the parent's copy of the write end lets read return end of file, rather than block,
    // if the child exits without writing.
    close(ready[1]);
    char signal = 'n';
    (void)!read(ready[0], &signal, 1);
    close(ready[0]);
    // A child that could not open the file is killed and reaped, so no zombie is left and nothing
    // holds the volume.
    if (signal != 'y' && child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

// findmnt prints one target for each mount of the source, so empty output, or a command that
// failed (value_or("")), means no mount at all.
bool mountedAnywhere(const std::string& name)
{
    return !RunShell("findmnt -n -o TARGET --source /dev/" + name).value_or("").empty();
}

TEST(DiskLoopDeviceMount, VolumesByPathUnmountWithHolderAndEject)
{
    LoopDisk disk;
    if (!disk.ready())
        GTEST_SKIP() << disk.skipReason();
    ScopedTempDir root;
    // Runs inside the private mount namespace and returns false with a message on failure. It
    // captures the disk and the temporary root by reference.
    const auto body = [&](std::string& message) {
        Checks check;
        struct Volume
        {
            int fPartition;
            const char* fFolder;
            const char* fMaker;
            const char* fLabel;
            // The value expected from GetFileSystemTypeFromPath: 0 for ext2, FAT and ext4, and 4
            // for exFAT in this table.
            uint32_t fKind;
        } const volumes[] = {
            {1, "ext2", "mkfs.ext2 -q -F -L", "bootcard", 0},
            {2, "fat", "mkfs.vfat -F 32 -n", "FATCARD", 0},
            {3, "exfat", "mkfs.exfat -L", "ExCard", 4},
            {4, "ext4", "mkfs.ext4 -q -F -L", "extcard", 0},
        };
        // Holds pointers into volumes, which lives for the whole lambda, so the pointers stay
        // valid.
        std::vector<const Volume*> mounted;
        for (const Volume& volume : volumes) {
            const std::string device = "/dev/" + disk.partition(volume.fPartition);
            const std::string folder = root / volume.fFolder;
            // The maker string ends in its label option, so the label goes straight after it,
            // followed by the device.
            if (!RunShell(std::string(volume.fMaker) + " " + volume.fLabel + " " + device + " >/dev/null 2>&1")) {
                message = "cannot make a file system on " + device;
                return false;
            }
            // A kernel without FAT or exFAT support leaves those out; ext2 and ext4 must mount.
            if (RunShell("mkdir -p " + folder + " && mount " + device + " " + folder + " 2>/dev/null && mkdir -p " +
                         folder + "/DCIM"))
                mounted.push_back(&volume);
            else if (volume.fPartition == 1 || volume.fPartition == 4) {
                message = "cannot mount " + device;
                return false;
            }
        }
        // A sibling folder whose name only starts with a mount point's name.
        (void)RunShell("mkdir -p " + root / "ext2x");

        for (const Volume* volume : mounted) {
            const std::string name = disk.partition(volume->fPartition);
            const std::string folder = root / volume->fFolder;
            char out[256];
            // Asks from the DCIM folder rather than the mount point, so the lookup must find the
            // mount that contains a path inside it.
            check.that(GetVolumeBSD_NameWithPathname((folder + "/DCIM").c_str(), out, sizeof out), "name of " + folder);
            check.equal(text(out), name, "device under " + folder);
            check.that(GetVolumePathnameWithBSDName(name.c_str(), out, sizeof out), "mount of " + name);
            check.equal(text(out), RunShell("findmnt -n -o TARGET --source /dev/" + name).value_or("?"),
                        "mount point of " + name);
            check.that(ExtractVolumeNameFromPathname(folder.c_str(), out, sizeof out), "volume name at " + folder);
            check.equal(text(out), volume->fLabel, "volume name at " + folder);
            // The mount point itself, with a trailing slash, counts as a volume; its DCIM
            // subfolder is a plain folder and must not.
            check.that(VolumeExistsAtPathname((folder + "/").c_str()), "volume at " + folder);
            check.that(!VolumeExistsAtPathname((folder + "/DCIM").c_str()), "no volume at DCIM of " + folder);

            // Starts at 99 so that the check proves the function wrote the kind.
            uint32_t kind = 99;
            check.equal(GetFileSystemTypeFromPath((folder + "/DCIM").c_str(), &kind), 0, "kind status " + folder);
            check.equal(kind, volume->fKind, "kind of " + folder);

            uint64_t total = 0, free = 0, available = 0;
            check.that(GetVolumeTotalAndFreeBytes(folder.c_str(), &total, &free, &available), "sizes of " + folder);
            // With -B1, df reports bytes, and tail -1 drops the header line. The two numbers are
            // read in the order size, avail.
            std::istringstream df(RunShell("df -B1 --output=size,avail " + folder + " | tail -1").value_or(""));
            uint64_t dfSize = 0, dfAvailable = 0;
            df >> dfSize >> dfAvailable;
            check.equal(total, dfSize, "df size of " + folder);
            check.equal(available, dfAvailable, "df available of " + folder);
            // stat -f gives the fundamental block size and the free block count. Their product,
            // for example 4096 x 1000 = 4096000, is the free byte count, which is compared with
            // free rather than available.
            std::istringstream statfs(RunShell("stat -f -c '%S %f' " + folder).value_or(""));
            uint64_t fragment = 0, freeBlocks = 0;
            statfs >> fragment >> freeBlocks;
            check.equal(free, fragment * freeBlocks, "stat free of " + folder);
        }
        char out[64];
        // The sibling "ext2x" starts with the same name as the ext2 mount point, so a lookup that
        // matched only on a name prefix would report partition 1.
        GetVolumeBSD_NameWithPathname((root / "ext2x").c_str(), out, sizeof out);
        check.that(text(out) != disk.partition(1), "sibling folder is not on the volume");
        uint32_t kind = 0;
        // The checks expect -2 for a path that does not exist and -1 for a null path.
        check.equal(GetFileSystemTypeFromPath((root / "missing").c_str(), &kind), -2, "missing path");
        check.equal(GetFileSystemTypeFromPath(nullptr, &kind), -1, "null path");

        // Formatting a mounted partition is refused before anything is written.
        QvFileSystemRequest request;
        // Partition 4 is still mounted at root/ext4 at this point, so the format request must be
        // refused.
        std::strncpy(request.fBSDName, disk.partition(4).c_str(), sizeof request.fBSDName - 1);
        std::strcpy(request.fVolumeName, "WIPED");
        request.fFileSystemType = kQvFileSystemExFAT;
        check.that(!CreateFileSystem(&request), "mounted partition formatted");
        // blkid -p reads the device itself, so still finding ext4 shows that nothing was written.
        check.equal(RunShell("blkid -p -s TYPE -o value /dev/" + disk.partition(4)).value_or(""), "ext4",
                    "file system after refused format");

        // A process with a file open keeps the volume; it is named, and the volume stays.
        const pid_t holder = holdFileOpen(root / "ext4/DCIM/clip.mxf");
        check.that(holder > 0, "holder started");
        // Receives the process id of whatever blocks the unmount; the check expects the holder's
        // id.
        int32_t dissenter = 0;
        check.that(!UnmountVolume(disk.partition(4).c_str(), false, &dissenter), "busy unmount refused");
        check.equal(dissenter, int32_t(holder), "dissenter");
        check.that(mountedAnywhere(disk.partition(4)), "busy volume still mounted");
        // The holder is killed and then reaped, so it has fully exited, and its descriptor is
        // gone, before the unmount is tried again.
        if (holder > 0) {
            kill(holder, SIGKILL);
            waitpid(holder, nullptr, 0);
        }
        check.that(UnmountVolume(disk.partition(4).c_str(), false, &dissenter), "unmount after holder ended");
        // After a successful unmount the dissenter is expected to be reset to 0.
        check.equal(dissenter, 0, "dissenter after success");
        check.that(!mountedAnywhere(disk.partition(4)), "unmounted volume gone from the table");

        // Mounting under the program's media folder, and unmounting again.
        check.that(MountVolume(disk.partition(4).c_str(), false), "mount");
        // grep -c counts the mounts of partition 4 whose target is its folder under
        // /run/mavrel/media and whose options include nosuid,nodev in that order; exactly one is
        // expected.
        check.equal(RunShell("findmnt -n -o TARGET,OPTIONS --source /dev/" + disk.partition(4) +
                             " | grep -c '^/run/mavrel/media/" + disk.partition(4) + " .*nosuid,nodev'")
                        .value_or("0"),
                    "1", "mounted nosuid,nodev under the media folder");
        check.that(UnmountVolume(disk.partition(4).c_str(), false, &dissenter), "unmount of our mount");
        // Unmounting also removes the folder that the mount created.
        check.that(access(("/run/mavrel/media/" + disk.partition(4)).c_str(), F_OK) != 0, "mount folder removed");

        // Eject takes every mount of the disk and then the loop device itself.
        check.that(MountVolume(disk.partition(4).c_str(), true), "mount again");
        // Ejecting is given partition 2's name, yet the checks cover all four partitions and the
        // loop device, so the call must act on the whole disk.
        check.that(EjectDisk(disk.partition(2).c_str(), &dissenter), "eject");
        for (int number = 1; number <= 4; ++number)
            check.that(!mountedAnywhere(disk.partition(number)), "still mounted: " + disk.partition(number));
        // losetup's JSON output names the device in quotes, so a count of 0 means the loop device
        // is detached.
        check.equal(RunShell("losetup --json --list | grep -c '\"/dev/" + disk.name() + "\"'").value_or("0"), "0",
                    "loop device detached");
        // The message is set even on success, in which case it is empty.
        message = check.fFailures.str();
        return check.fPassed;
    };
    MAVREL_IN_MOUNT_NAMESPACE(body);
}

} // namespace
