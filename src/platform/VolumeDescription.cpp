// A mounted file system's identity, space and root folder times for the volume monitor.

#include "platform/VolumeDescription.h"

#include "platform/BlockDeviceProvider.h"
#include "platform/MountTable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace {

// The kernel name of the device node a mount source names ("/dev/disk/by-label/X" -> "sdb1").
std::string deviceNameOfSource(const std::string& source)
{
    // Only a source under "/dev/" names a device node; "tmpfs", "overlay" or "server:/share" give
    // "" and no lookup by name is tried.
    if (source.rfind("/dev/", 0) != 0)
        return {};
    // realpath follows every link and allocates its answer with malloc, which the deleter frees; a
    // node that has gone makes it null, so the source yields "".
    std::unique_ptr<char, decltype(&free)> resolved(realpath(source.c_str(), nullptr), &free);
    if (!resolved)
        return {};
    const std::string node = resolved.get();
    // The target is checked again because a link under /dev/ may lead out of it.
    if (node.rfind("/dev/", 0) != 0)
        return {};
    // The last path component is the kernel name: "/dev/sdb1" gives "sdb1".
    return node.substr(node.rfind('/') + 1);
}

// The installed status provider, guarded so that installing and asking may run on different
// threads at once; it starts as the system's provider.
struct InstalledStatusProvider
{
    std::mutex fMutex;
    std::shared_ptr<QvVolumeStatusProvider> fProvider = std::make_shared<QvVolumeStatusProvider>();
};

// Never destroyed: a thread may still ask while the process ends.
InstalledStatusProvider& installedStatusProvider()
{
    static auto* installed = new InstalledStatusProvider;
    return *installed;
}

// Any one fact is enough: a loop device, or a removable medium, counts even without a matching
// transport; an internal disk with none of these is not external.
bool isExternal(const QvBlockDeviceFacts& facts)
{
    return facts.fRemovable || facts.fIsLoop || facts.fTransport == QvBlockTransport::kUSB ||
           facts.fTransport == QvBlockTransport::kMMC || facts.fTransport == QvBlockTransport::kLoop;
}

} // namespace

QvVolumeIdentity QvVolumeIdentityForMount(const QvMountEntry& entry)
{
    QvVolumeIdentity identity;
    // Taken once, so a provider installed during the lookup does not change it halfway; the shared
    // pointer keeps this one alive until the function returns.
    const std::shared_ptr<QvBlockDeviceProvider> provider = QvBlockDeviceProviderCurrent();
    QvBlockDeviceFacts facts;
    // Major 0 is the kernel's anonymous devices (tmpfs, overlay, btrfs subvolumes): those are
    // found, if at all, through their source.
    bool found = entry.fDeviceMajor != 0 && provider->copyFacts(entry.fDeviceMajor, entry.fDeviceMinor, facts);
    // The device number failed or was 0: the source node's kernel name is tried instead, e.g.
    // "/dev/disk/by-uuid/..." resolving to "sda2".
    if (!found) {
        const std::string name = deviceNameOfSource(entry.fSource);
        found = !name.empty() && provider->copyFacts(name, facts);
    }
    // Nothing found: the identity stays all empty, with fExternal false.
    if (!found)
        return identity;
    identity.fUUID = facts.fFileSystemUUID;
    identity.fLabel = facts.fFileSystemLabel;
    identity.fExternal = isExternal(facts);
    return identity;
}

bool QvVolumeSpaceForPath(const std::string& path, QvVolumeSpace& space)
{
    // The provider is fetched under the lock and called outside it, so a slow statvfs never holds
    // the mutex.
    return QvVolumeStatusProviderCurrent()->copySpace(path, space);
}

bool QvVolumeTimesForPath(const std::string& path, QvVolumeTimes& times)
{
    return QvVolumeStatusProviderCurrent()->copyTimes(path, times);
}

bool QvVolumeStatusProvider::copySpace(const std::string& path, QvVolumeSpace& space)
{
    struct statvfs status = {};
    if (path.empty() || statvfs(path.c_str(), &status) != 0)
        return false;
    // A file system that reports f_frsize as 0 falls back to f_bsize as its unit.
    const uint64_t unit = status.f_frsize != 0 ? status.f_frsize : status.f_bsize;
    // f_bavail is clamped to f_blocks so that used never wraps below zero: blocks 1000 and bavail
    // 1200 give available 1000 and used 0.
    const uint64_t available = status.f_bavail <= status.f_blocks ? status.f_bavail : status.f_blocks;
    space.fTotalBytes = unit * status.f_blocks;
    space.fAvailableBytes = unit * available;
    space.fUsedBytes = unit * (status.f_blocks - available);
    space.fFreeBytes = unit * (status.f_bfree <= status.f_blocks ? status.f_bfree : status.f_blocks);
    space.fAllocationUnit = unit;
    space.fTotalEntries = status.f_files;
    // The same clamp for entries; a file system with f_files 0 gives 0 for both.
    space.fAvailableEntries = status.f_favail <= status.f_files ? status.f_favail : status.f_files;
    return true;
}

bool QvVolumeStatusProvider::copyTimes(const std::string& path, QvVolumeTimes& times)
{
    struct statx status = {};
    // Flags 0 make statx follow a final link; a failure such as a missing path returns false and
    // leaves `times` untouched.
    if (path.empty() || statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &status) != 0)
        return false;
    // Reset so that a birth time left in the caller's value does not survive for a file system
    // that keeps none.
    times = QvVolumeTimes{};
    // The kernel leaves STATX_BTIME out of stx_mask when no birth time is known; fBirth then stays
    // empty.
    if ((status.stx_mask & STATX_BTIME) != 0)
        times.fBirth = QvDate{double(status.stx_btime.tv_sec) + double(status.stx_btime.tv_nsec) / 1e9};
    times.fModification = QvDate{double(status.stx_mtime.tv_sec) + double(status.stx_mtime.tv_nsec) / 1e9};
    return true;
}

void QvFixtureVolumeStatusProvider::setSpace(const std::string& path, const QvVolumeSpace& space)
{
    std::lock_guard lock(fMutex);
    fSpaces[path] = space;
}

void QvFixtureVolumeStatusProvider::setTimes(const std::string& path, const QvVolumeTimes& times)
{
    std::lock_guard lock(fMutex);
    fTimes[path] = times;
}

bool QvFixtureVolumeStatusProvider::copySpace(const std::string& path, QvVolumeSpace& space)
{
    {
        // The lock covers only the lookup and is released before falling back to the system call.
        std::lock_guard lock(fMutex);
        const auto found = fSpaces.find(path);
        if (found != fSpaces.end()) {
            space = found->second;
            return true;
        }
    }
    // A path not set by its exact text goes to the system: "/media/x/" does not match an entry for
    // "/media/x".
    return QvVolumeStatusProvider::copySpace(path, space);
}

bool QvFixtureVolumeStatusProvider::copyTimes(const std::string& path, QvVolumeTimes& times)
{
    {
        std::lock_guard lock(fMutex);
        const auto found = fTimes.find(path);
        if (found != fTimes.end()) {
            times = found->second;
            return true;
        }
    }
    return QvVolumeStatusProvider::copyTimes(path, times);
}

std::shared_ptr<QvVolumeStatusProvider> QvVolumeStatusProviderInstall(std::shared_ptr<QvVolumeStatusProvider> provider)
{
    if (!provider)
        provider = std::make_shared<QvVolumeStatusProvider>();
    InstalledStatusProvider& installed = installedStatusProvider();
    std::lock_guard lock(installed.fMutex);
    // Swapped under the lock: the new provider is installed and the old one comes back to the
    // caller; anyone who fetched the old one earlier still holds it.
    std::swap(installed.fProvider, provider);
    return provider;
}

std::shared_ptr<QvVolumeStatusProvider> QvVolumeStatusProviderCurrent()
{
    InstalledStatusProvider& installed = installedStatusProvider();
    std::lock_guard lock(installed.fMutex);
    return installed.fProvider;
}
