#pragma once
// Classifying disks, partitions and volumes: partition scheme and type, the boot-support, EFI and
// container tests, the bus a disk hangs on, the kind of medium, volume sizes and the volume UUID
// and name lookups. Everything comes from the installed block-device and mount-table providers.
//
// What this system has no counterpart for (APFS roles and media, CoreStorage, the two RAID kinds,
// resizing) still exists and answers its failure value.

#include "foundation/disks/IODeviceObject.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Partition types (VolumePartitionTypeOnDisk).
constexpr uint32_t kQvPartitionTypeNone = 0;
constexpr uint32_t kQvPartitionTypeHFS = 1;
constexpr uint32_t kQvPartitionTypeAppleRAID = 2;
constexpr uint32_t kQvPartitionTypeVendorRAID = 3; // never found: that product's identifiers are unknown
constexpr uint32_t kQvPartitionTypeCoreStorage = 4;
constexpr uint32_t kQvPartitionTypeAPFSContainer = 5;
constexpr uint32_t kQvPartitionTypeMicrosoftBasicData = 6;
constexpr uint32_t kQvPartitionTypeWindowsNTFS = 7;

// Media types (GetMediaTypeWithIOServiceObject).
constexpr uint32_t kQvMediaTypeDefault = 1;
constexpr uint32_t kQvMediaTypeSharedImage = 2; // never found here
constexpr uint32_t kQvMediaTypeMediaPlayer = 3;
constexpr uint32_t kQvMediaTypeCD = 4;
constexpr uint32_t kQvMediaTypeDVD = 5;
constexpr uint32_t kQvMediaTypeBD = 6;
constexpr uint32_t kQvMediaTypeDiskImage = 7;
constexpr uint32_t kQvMediaTypeSolidState = 8;
constexpr uint32_t kQvMediaTypeAPFS = 9; // never found here

using QvUUIDBytes = std::array<uint8_t, 16>;

// ---- Pure classification ----

// A partition's content as the tables name it: the GPT type GUID in upper case, an MBR type by
// its partition-map name where one is known ("Windows_NTFS" for 0x07, "Apple_HFS" for 0xaf,
// "Apple_Boot" for 0xab), an Apple partition-map type as it is; "" when there is none.
std::string QvPartitionContentOfFacts(const QvBlockDeviceFacts& facts);
// The type of one content (GUID compared without regard to case); 0 for any other.
uint32_t QvPartitionTypeForContent(const std::string& content);
// The disk's type from its partitions' contents in order: a match of types 1 to 4 is kept until a
// later one overrides it; a match of 5, 6 or 7 is the answer at once.
uint32_t QvPartitionTypeForContents(const std::vector<std::string>& contents);
// The bus type of a transport: USB 9 from 5,000 Mb/s on, else 8; NVMe and other PCI 1; ATA and
// SATA 2; FireWire 4; SCSI 5; SAS 6; Fibre Channel 7. False (and 0) for MMC, virtual devices and
// anything unknown.
bool QvBusTypeForTransport(QvBlockTransport transport, uint32_t usbSpeedMbps, uint32_t* busType);
// The media type: an optical drive 4 (5 for a DVD and 6 for a BD when the udev database says so),
// a USB media player (its product names "iPod") 3, a loop device 7, a non-rotational disk 8, else 1.
uint32_t QvMediaTypeForFacts(const QvBlockDeviceFacts& facts, const std::string& usbProduct);
// The APFS role: the value itself for 0, 1, 4, 8, 16, 64, 192 and 384; -1 for any other.
int32_t QvAPFS_RoleForRoleValue(int64_t roleValue);

// ---- The disk's partition table ----

// The type of the disk's partitions by QvPartitionTypeForContents; 0 without a partition table.
uint32_t VolumePartitionTypeOnDisk(QvIOObject disk);

// ---- Tests on a device object ----

bool IsEFI_Volume(QvIOObject object);                      // partition type C12A7328-F81F-11D2-BA4B-00A0C93EC93B
bool IsAppleBootVolume(QvIOObject object);                 // partition type 426F6F74-0000-11AA-AA11-00306543ECAC
bool IsIOMediaContainingAPFS_Container(QvIOObject object); // 7C3457EF-0000-11AA-AA11-00306543ECAC
// False for vfat, msdos, exfat, ntfs, ntfs3 and hfsplus, and for a device without a file system.
bool IsCaseSensitiveVolume(QvIOObject object);
// The disk discards blocks (queue/discard_max_bytes above 0).
bool TestForTRIM_Support(QvIOObject object);
// Always false here.
bool IsVendorRAID_Volume(QvIOObject object);
bool IsAppleRAID_Volume(QvIOObject object);
bool IsCoreStorageVolume(QvIOObject object);
bool IsAPFS_Media(QvIOObject object);
bool IsAPFS_Volume(QvIOObject object);
bool IsAPFS_Snapshot(QvIOObject object);
bool TestForZEL_SSD(QvIOObject object);
// Given and not all zero.
bool IsUUID_Valid(const uint8_t* uuid);

// ---- APFS containers (none here) ----

bool CreateAPFS_MediaFromIOMediaObject(QvIOObject object, QvIOObject* media);
bool CreateIOMediaObjectFromAPFS_Media(QvIOObject media, QvIOObject* object);
bool CreateAPFS_MediaFromIOMediaObjectWithBSD_Names(const char* name, char* out, size_t size);
bool CreateIOMediaObjectFromAPFS_MediaWithBSD_Names(const char* name, char* out, size_t size);
// Role -1 and zero UUIDs (each out-parameter may be null).
void GetAPFS_VolumeInfo(QvIOObject object, int32_t* role, uint8_t* volumeUUID, uint8_t* groupUUID);

// ---- Bus and media ----

bool TestForDiskOnSupportedBus(QvIOObject object, uint32_t* busType);
uint32_t GetMediaTypeWithIOServiceObject(QvIOObject object);
bool TestForAPFS_Media(QvIOObject object); // always false
bool TestForOpticalMedia(QvIOObject object, uint32_t* mediaType);
bool TestForIPodMedia(QvIOObject object);
bool TestForDiskImageMedia(QvIOObject object);
bool TestForXsanImageMedia(QvIOObject object); // always false
bool TestForSSD_Media(QvIOObject object);
// The disk must exist and hold at least 1 GiB (`size`, or its own size when 0); then the kernel's
// rotational flag answers.
bool PerformReadTestForSSD_Media(const char* name, uint64_t size);

// ---- Volumes ----

// Fragment size times total, free and available blocks of the file system holding the path; false
// and 0 each on failure. Each out-parameter may be null.
bool GetVolumeTotalAndFreeBytes(const char* path, uint64_t* total, uint64_t* free, uint64_t* available);
// -35 when no volume is mounted at the path, else -50: resizing is not offered here.
int16_t ResizeVolume(const char* volumePath, uint64_t newSize);
// -50.
int16_t ResizeAPFS_Containter(const char* name, uint64_t newSize);
// The file-system UUID as 16 bytes; none when absent or not a 128-bit UUID (FAT and exFAT serials).
std::optional<QvUUIDBytes> CreateVolumeCFUUID_WithBSD_Name(const char* name);
// The GPT partition UUID as 16 bytes.
std::optional<QvUUIDBytes> CreateAPFS_ContainerCFUUID_WithBSD_Name(const char* name);
// The same for the volume that holds the path.
std::optional<QvUUIDBytes> CreateVolumeCFUUID(const char* path);
// The name (label, else the last component of the mount point) of the volume holding the path; "" when none.
std::string CreateVolumeName(const char* path);
// The file-system label of the device; "" when none.
std::string CreateVolumeNameWithBSD_Name(const char* name);
// False: volume UUIDs are not renewed here.
bool GetNewUUID_ForVolume(const char* device);
