// The benchmark's disk: an ext4 image on a loop device in a private mount namespace, else a folder on disk.

#include "offload/DiskPlace.h"

#include "offload/BenchCommon.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

BenchDiskPlace::~BenchDiskPlace()
{
    // Unmounting comes first, because removing the work folder while the image is mounted on its
    // mnt folder would reach into the mounted file system.
    if (fMounted)
        Shell("umount " + Quote(fFolder));
    if (!fWork.empty())
        Shell("rm -rf " + Quote(fWork));
}

bool BenchDiskPlace::EnterPrivateMounts()
{
    // The root check comes first, so a process that is not root never tries unshare.
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0)
        return false;
    // Mounts made here no longer reach the machine's namespace, nor its mounts this one.
    return ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

std::string BenchDiskPlace::BuildFolder()
{
    char path[PATH_MAX] = {};
    // readlink does not terminate the path, so the length it returns bounds the string.
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return ".";
    std::string folder(path, static_cast<size_t>(length));
    // Two components are cut from the executable's path: "/opt/build/bin/offload_bench" becomes
    // "/opt/build". A path left empty, as from "/bench", becomes "/".
    for (int level = 0; level < 2 && folder.rfind('/') != std::string::npos; ++level)
        folder.resize(folder.rfind('/'));
    return folder.empty() ? "/" : folder;
}

bool BenchDiskPlace::make(const std::string& disk, bool loop, unsigned long long imageBytes, unsigned long inodes,
                          std::string* message)
{
    fWork = MakeBenchWorkFolder(disk, "disk");
    if (fWork.empty()) {
        *message = "cannot make a folder in " + disk;
        return false;
    }
    // This is recorded even for a plain folder, since dropPageCache chooses its method by it.
    fRoot = ::geteuid() == 0;
    if (!loop) {
        fFolder = fWork;
        return true;
    }
    fImage = fWork + "/ext4.img";
    fFolder = fWork + "/mnt";
    // The steps stop at the first failure. truncate makes a sparse image, and mkfs's -N fixes the
    // image's inode count, which bounds how many files and folders it can hold. fWork stays set on
    // failure, so the destructor still removes it.
    if (!Shell("truncate -s " + std::to_string(imageBytes) + " " + Quote(fImage)) ||
        !Shell("mkfs.ext4 -q -F -N " + std::to_string(inodes) + " " + Quote(fImage) + " >/dev/null 2>&1") ||
        !Shell("mkdir " + Quote(fFolder)) || !Shell("mount -o loop " + Quote(fImage) + " " + Quote(fFolder))) {
        *message = "cannot make or mount an ext4 image in " + fWork;
        return false;
    }
    // Set only after mount succeeds, so the destructor unmounts only what was mounted.
    fMounted = true;
    return true;
}

std::string BenchDiskPlace::description() const
{
    if (fMounted)
        return "ext4 image on a loop device (" + fImage + ")";
    return "a folder on the disk of " + fFolder;
}

bool BenchDiskPlace::dropPageCache(const std::vector<std::string>& folders) const
{
    // After sync has written out dirty pages, writing 3 to drop_caches frees the page cache
    // together with cached directory entries and inodes.
    if (fRoot)
        return Shell("sync && echo 3 > /proc/sys/vm/drop_caches");
    bool ok = Shell("sync");
    for (const std::string& folder : folders)
        ok = DropFromPageCache(folder) && ok;
    return ok;
}
