#pragma once
// Changing volumes: mounting, unmounting, ejecting and renaming, creating file systems, and the
// system version installed on a volume. Mounting, unmounting, ejecting and renaming ask the
// desktop's disk service (udisks2) when it runs, and otherwise (or when it refuses, its reason
// logged) the kernel as root (platform/VolumeService.h) or the labelling tools (dosfstools,
// exfatprogs, e2fsprogs). Every call blocks until the work is done and must not run on the main
// thread. Formatting runs the system's tools.
//
// What this system has no counterpart for (HFS+ and APFS formatting, APFS containers, journaling,
// indexing and ownership switches, kernel-extension caches) still exists and answers its failure
// value without running anything.

#include "foundation/NumVersion.h"

#include <cstddef>
#include <cstdint>
#include <string>

// A mount or unmount request.
struct QvMountRequest
{
    std::string fBSDName;        // the disk or partition
    int32_t fDissenter = 0;      // out: the process that keeps the volume busy, 0 when none
    bool fMount = false;         // true: mount; false: unmount
    bool fWithArguments = false; // "not browsable": no meaning here, ignored
    bool fForce = false;         // unmount with MNT_FORCE (never a lazy detach)
    bool fWhole = false;         // act on every mount of every partition of the disk
};

// File-system types of a request.
constexpr uint32_t kQvFileSystemHFSPlus = 1;
constexpr uint32_t kQvFileSystemAPFS = 2;
constexpr uint32_t kQvFileSystemFAT32 = 3;
constexpr uint32_t kQvFileSystemExFAT = 4;

// A file-system request. Texts are NUL-terminated UTF-8 within their fields.
struct QvFileSystemRequest
{
    char fBSDName[32] = {};
    char fVolumeName[512] = {};
    uint32_t fFileSystemType = 0;
    uint8_t fEncrypted = 0;
    char fPassphrase[64] = {};
    char fPassphraseHint[512] = {};
};

// Preflight codes.
constexpr int32_t kQvPreflightValid = 0;
constexpr int32_t kQvPreflightUnknownType = 3001;
constexpr int32_t kQvPreflightFAT32BadName = 3003; // cannot be written in code page 850, or a forbidden character
constexpr int32_t kQvPreflightExFATForbidden = 3004;
constexpr int32_t kQvPreflightHFSForbidden = 3005;
constexpr int32_t kQvPreflightAPFSForbidden = 3006;
constexpr int32_t kQvPreflightFAT32TooLong = 3007;  // more than 11 bytes
constexpr int32_t kQvPreflightExFATTooLong = 3008;  // more than 11 bytes
constexpr int32_t kQvPreflightHFSTooLong = 3009;    // more than 255 bytes
constexpr int32_t kQvPreflightAPFSTooLong = 3010;   // more than 255 bytes
constexpr int32_t kQvPreflightBadPassphrase = 3011; // more than 63 bytes
constexpr int32_t kQvPreflightBadHint = 3012;       // more than 511 bytes
constexpr int32_t kQvPreflightHintWithoutPassphrase = 3013;
constexpr int32_t kQvPreflightPassphraseNotAPFS = 3014;
constexpr int32_t kQvPreflightHintNotAPFS = 3015;
constexpr int32_t kQvPreflightNotAString = -108; // the name is not UTF-8 or not terminated

// ---- Mounting ----

// Mounts the device: the disk service picks the folder; the kernel mounts it on a folder named
// after it under /run/mavrel/media (made with mode 0755), with the file-system type the device
// states, nosuid and nodev. True also when it is mounted already.
bool MountVolume(const char* name, bool browsable);
// Unmounts every mount of the device; on refusal `dissenter` (may be null) receives the holding
// process (0 when none is found).
bool UnmountVolume(const char* name, bool force, int32_t* dissenter);
// The request above; after a failure the mount table decides: a mount is done when the device is
// mounted, an unmount when no mount of it (or, with fWhole, of its disk) remains.
bool MountUnmountVolumeWithRec(QvMountRequest* request);
// Unmounts every mount of the disk's partitions, then makes the disk safe to remove: the disk
// service ejects removable media or powers the drive off; otherwise flush, detach a loop device, or
// let the kernel drop a SCSI, SAS or USB disk. True when nothing refused, or when
// no mount of the disk remains. A device that is no block device (tmpfs) is never ejected.
bool EjectDisk(const char* name, int32_t* dissenter);
// Completion step of a request: stores the dissenter (0 on success) in the int32_t at `context`.
void DADiskCallBack(int32_t dissenterProcess, void* context);

// Sets the file-system label through the disk service, else with fatlabel (vfat), exfatlabel
// (exfat), e2label (ext2, ext3, ext4, at most 16 bytes). False for other types, a name that fails
// the rules of its type (or, for exFAT, begins with "-", which its tool would take for an option),
// or a tool that fails.
bool RenameVolume(const char* name, const char* newName);

// ---- File systems ----

// Checks the request against the rules of its type (codes above).
int32_t PreflightCreateFileSystem(const QvFileSystemRequest* request);
// FAT32 with "mkfs.vfat -F 32", exFAT with "mkfs.exfat", on "/dev/" + the name. False for HFS+ and
// APFS, a request that fails the preflight, a device that is mounted or in use (also by a mapped or
// RAID device built on it), a missing formatter, or a formatter that does not exit with status 0.
bool CreateFileSystem(const QvFileSystemRequest* request);
// False: there are no APFS containers here.
bool CreateAPFS_Container(const char* device);
// The kind of the file system that holds the path: 1 "hfsplus", 2 "apfs", 4 "exfat", 0 any other.
// 0 on success; -2 when the path cannot be examined; -1 for a missing argument or no mount.
int16_t GetFileSystemTypeFromPath(const char* path, uint32_t* kind);

// ---- Switches this system does not have: false (or -1) without running anything ----

bool EnableJournaling(const char* volume);
bool DisableJournaling(const char* volume);
bool EnableIndexing(const char* volume);
bool DisableIndexing(const char* volume);
bool ReturnIndexingState(const char* volume);
int SetOwnershipAndPermissions(const char* volume, bool enable);
// 0 at once.
int16_t RebuildKextCache(const char* volume);
// True at once.
bool UpdateAppleBootPartitionsMKextCacheForVolume(const char* volume);

// ---- System version ----

// VERSION_ID of the volume's os-release file (etc/os-release, else usr/lib/os-release) as a packed
// version: a single number gets ".0" ("12" is 12.0), leading zeros of the minor and bug numbers are
// dropped ("22.04" is 22.4). 0 when there is no file or the packed form cannot hold the value.
NumVersion ReturnSystemVersionOnVolume(const char* volume);
