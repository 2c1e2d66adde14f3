#pragma once
// What the volume monitor needs to know about a mounted file system on Linux: its UUID and label,
// whether it sits on an external device, its space and the times of its root folder.
//
// The identity comes from the block-device provider (platform/BlockDeviceProvider.h) for the
// mount's device, so tests replace it together with the mount table (platform/MountTable.h); space
// and times come from a status provider that tests replace to get figures that hold still.

#include "platform/QvDate.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

struct QvMountEntry;

struct QvVolumeIdentity
{
    std::string fUUID;  // as the file system states it ("1234-ABCD" on FAT), "" when it has none
    std::string fLabel; // "" when it has none
    // The device, or its whole disk, is removable, on USB or an MMC slot, or a loop device.
    // Never for a file system without a block device (tmpfs).
    bool fExternal = false;
};

// The identity of the file system mounted by the entry: found by the device number of the entry,
// else by its source device node (e.g. "/dev/sdb1" or a link to it). No device: all empty.
QvVolumeIdentity QvVolumeIdentityForMount(const QvMountEntry& entry);

struct QvVolumeSpace
{
    uint64_t fTotalBytes = 0;     // f_frsize x f_blocks
    uint64_t fAvailableBytes = 0; // f_frsize x f_bavail: what an unprivileged writer can still use
    uint64_t fUsedBytes = 0;      // f_frsize x (f_blocks - f_bavail)
    uint64_t fFreeBytes = 0;      // f_frsize x f_bfree: free, the blocks kept for root included
    // f_frsize (f_bsize where it is 0): the unit the file system allocates in, its block or its
    // cluster; a file takes its size rounded up to whole units. 0 when not known.
    uint64_t fAllocationUnit = 0;
    // f_files and f_favail: the file entries (inodes) the file system has and those an unprivileged
    // writer can still make. A file system with no fixed number of entries (Btrfs) has 0 in all.
    uint64_t fTotalEntries = 0;
    uint64_t fAvailableEntries = 0;
};

// The space of the file system holding the path (current status provider); false when it fails.
bool QvVolumeSpaceForPath(const std::string& path, QvVolumeSpace& space);

struct QvVolumeTimes
{
    std::optional<QvDate> fBirth; // none when the file system keeps no birth time
    QvDate fModification;
};

// The times of the path, links followed (current status provider); false when it cannot be examined.
bool QvVolumeTimesForPath(const std::string& path, QvVolumeTimes& times);

// Where space and times come from: statvfs and statx. May be called from any thread at once.
class QvVolumeStatusProvider
{
public:
    virtual ~QvVolumeStatusProvider() = default;
    virtual bool copySpace(const std::string& path, QvVolumeSpace& space);
    virtual bool copyTimes(const std::string& path, QvVolumeTimes& times);
};

// Fixed figures for the paths given (exact text); any other path is asked of the system.
class QvFixtureVolumeStatusProvider : public QvVolumeStatusProvider
{
public:
    void setSpace(const std::string& path, const QvVolumeSpace& space);
    void setTimes(const std::string& path, const QvVolumeTimes& times);
    bool copySpace(const std::string& path, QvVolumeSpace& space) override;
    bool copyTimes(const std::string& path, QvVolumeTimes& times) override;

private:
    std::mutex fMutex;
    std::map<std::string, QvVolumeSpace> fSpaces;
    std::map<std::string, QvVolumeTimes> fTimes;
};

// Installs the provider and returns the one it replaces; null installs the system's.
std::shared_ptr<QvVolumeStatusProvider> QvVolumeStatusProviderInstall(std::shared_ptr<QvVolumeStatusProvider> provider);
std::shared_ptr<QvVolumeStatusProvider> QvVolumeStatusProviderCurrent();
