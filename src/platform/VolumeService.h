#pragma once
// The system's volume service: the desktop's disk service (udisks2) when it runs, else the kernel as
// it offers itself to root: mounting, unmounting, finding the process that keeps a file system
// busy, and releasing a disk before it is pulled. Each call blocks until the system has answered
// (udisks2 calls for at most their time-out); none may run on the main thread.
//
// A forced unmount is MNT_FORCE only, never a lazy detach: a lazily detached file system looks
// unmounted while its card may still be written, which is unsafe for a card about to be pulled.

#include "platform/BlockDeviceProvider.h"

#include <sys/types.h>

#include <cstdint>
#include <string>

// The lowest process ID that has an open file, its working or root folder, or a mapped file on the
// file system of the device number; 0 when none is found (a kernel user, for example).
pid_t QvVolumeServiceFindHolder(uint32_t major, uint32_t minor);

// Mounts the device node on the folder with the file-system type, nosuid and nodev. False with
// the errno value in `errorNumber` (may be null).
bool QvVolumeServiceMount(const std::string& deviceNode, const std::string& mountPoint,
                          const std::string& fileSystemType, int* errorNumber);

// Unmounts the mount point (with MNT_FORCE when asked). False with the errno value.
bool QvVolumeServiceUnmount(const std::string& mountPoint, bool force, int* errorNumber);

// Makes an unmounted whole disk safe to remove: flushes its buffers, then detaches a loop device,
// or asks the kernel to drop a SCSI, SAS or USB disk (device/delete). Other buses stop after the flush.
// False when a step the disk needs fails.
bool QvVolumeServiceReleaseDisk(const QvBlockDeviceFacts& disk);

// How an unmount of one mounted volume ended.
enum class QvUnmountOutcome
{
    kUnmounted,        // it is gone now
    kAlreadyUnmounted, // the mount path was no longer in the mount table when asked
    kRefused,          // the system said no (busy, not permitted, not authorised); see the reason
    kNoAnswer,         // udisks2 did not answer within its time-out
};

struct QvUnmountResult
{
    QvUnmountOutcome fOutcome = QvUnmountOutcome::kRefused;
    std::string fReason; // the system's reason on refusal or no answer
};

// Unmounts the file system mounted at the path: udisks2 Filesystem.Unmount when the service has an
// owner and knows the mount (with the time-out, QvUDisks2DefaultTimeout() when 0 or less), else
// umount2(path, 0). After a failure the mount table decides: a mount that is gone counts as
// unmounted. Only the file system is unmounted; the drive is not powered off.
QvUnmountResult QvVolumeServiceUnmountVolume(const std::string& mountPath, int timeoutMilliseconds = 0);
