#pragma once
// Identifying block devices and partitions by their kernel names ("sdb", "sdb1", "nvme0n1p2",
// "mmcblk0p1", "loop3p1"), their sizes, block sizes and transfer limits, walks through their
// ancestors in the device tree, the volumes that paths lie on, and diagnostic captures of system
// tools. Every fact comes from the installed block-device provider and mount-table provider.
//
// Outputs go into the caller's buffer of `size` bytes, cleared first; a result that does not fit
// is refused (false, buffer empty), never cut. Failures give false, 0 or an empty text.

#include "foundation/disks/IODeviceObject.h"

#include <cstddef>
#include <cstdint>
#include <string>

// ---- Names and paths ----

// "/dev/null", or "/dev/" + the name of a present block device. There are no raw devices here.
bool PathnameIsRawDisk(const char* path);
// A present block device of that name, when no file or folder of that name is in the current folder.
bool PathnameIsBSDNode(const char* name);
// A present block device that is a partition.
bool IsDiskAPartition(const char* name);
// Replaces the name by "/dev/" + name; false (name untouched) when that needs more than 32 bytes
// or more than `size`.
bool ConvertBSDNodeToPathname(char* name, size_t size);
// Replaces a partition's device path ("/dev/" + name, or the name) by its disk's "/dev/" path;
// false (path untouched) for a name that is no present partition or a result longer than the path.
bool ConvertPartitionPathnameToDiskPathname(char* path);
// The disk of a present partition (the partition's own name for a whole disk).
bool ExtractBSD_DiskNameFromBSD_PartitionName(const char* partition, char* out, size_t size);
// The device name of "/dev/<name>" or of a bare name, for a present block device.
bool ExtractBSDNameFromPathname(const char* path, char* out, size_t size);
// The partition number of a present partition; 0 otherwise.
uint32_t ReturnPartitionSliceNumber(const char* name);
// The device object of a present block device; null for a null or empty name or none.
QvIOObject CreateIOKitObjectWithBSDName(const char* name);
bool DiskExists(const char* name);

// ---- Properties of a disk ----

// The whole disk's "removable" flag.
bool IsDiskRemovable(const char* name);
// A partition of the boot-support type.
bool IsDiskAppleBootPartition(const char* name);
// Size in bytes; 0 when unknown.
uint64_t NumberBytesOnDisk(const char* name);
// The logical block size; 0 when unknown.
uint32_t SectorSizeForDisk(const char* name);
// NumberBytesOnDisk of the block device under the volume that holds the path.
uint64_t NumberBytesInVolumeIOMedia(const char* volumePath);
// Each given out-parameter is cleared, then filled: the name, whether it is a partition, its size,
// block size and transfer size (the smaller of the read and write limits, raised to 131,072 when
// not above it). Nothing is filled for an object that is no block device or whose name does not fit.
void GetBSDNameAndSizes(QvIOObject object, bool* isPartition, char* name, size_t size, uint64_t* bytes,
                        uint32_t* blockSize, uint32_t* transferSize);
// The largest transfer: queue/max_sectors_kb x 1,024, else queue/max_hw_sectors_kb x 1,024, else
// 131,072 (the same both ways on this system).
uint32_t MaxTransferSizeForObject(QvIOObject object, bool read);
// For a disk with a GUID partition table the partition after the named one, otherwise the one
// before, is written into `name` (when it exists and fits); true when it is a boot-support partition.
bool GetBSDSliceNumberForAppleBootPartition(QvIOObject disk, char* name, size_t size);

// ---- Walks through the device tree ----

// The ancestor `levels` steps up (0: the object itself); null when the tree ends first.
QvIOObject IterateThroughParentLevels(QvIOObject object, uint32_t levels);
// The first device is a true ancestor of the second.
bool IOKitObjectIsParentOfObject(QvIOObject parent, QvIOObject child);
// The object or an ancestor belongs to the class: a subsystem ("pci"), or "subsystem:devtype"
// ("usb:usb_device", "scsi:scsi_device").
bool IOKitObjectIsChildOfObjectOfClass(QvIOObject object, const char* className);
// The object or its first ancestor that has the attribute; `value` (may be null) receives the
// attribute's text. Null when none has it.
QvIOObject GetParentWithProperty(QvIOObject object, const char* key, std::string* value);
// Some PCI ancestor's "vendor" and "device" (or "subsystem_vendor" and "subsystem_device", or with
// "revision" too) equal the values.
bool SearchParentsForVendorAndDeviceID(QvIOObject object, uint16_t vendor, uint16_t device);
bool SearchParentsForSubSystemVendorAndSubSystemID(QvIOObject object, uint16_t vendor, uint16_t device);
bool SearchParentsForVendorID_DeviceID_AndRevisionID(QvIOObject object, uint16_t vendor, uint16_t device,
                                                     uint8_t revision);

// ---- Volumes by path ----
// A volume is a mount with a block device; the mount of a path is the one that holds it.

// Some mount point equals the path (one trailing "/" dropped).
bool VolumeExistsAtPathname(const char* path);
bool GetVolumeBSD_NameWithPathname(const char* path, char* out, size_t size);
// "USB", "SATA", "PCI-Express", "SAS", "SCSI", "Fibre Channel", "FireWire", "Secure Digital",
// "Virtual Interface", "PCI"; false when unknown.
bool GetVolumeProtocolWithPathname(const char* path, char* out, size_t size);
// The file-system label, else the last component of the mount point.
bool ExtractVolumeNameFromPathname(const char* path, char* out, size_t size);
// The first mount of the device whose mounted root is the file system's root.
bool GetVolumePathnameWithBSDName(const char* name, char* out, size_t size);
// The device of "/"; false where "/" has no block device.
bool GetBootVolumeBSD_Name(char* out, size_t size);

// ---- Diagnostic captures ----
// Each removes the file, runs its tool with standard output into a new file (mode 0644) and is
// true when the tool exits normally with status 0. Otherwise false, and no file is left.

bool CaptureIORegToFile(const char* path);                         // lsblk --json --output-all --bytes
bool CaptureKextStatToFile(const char* path);                      // lsmod
bool CaptureDiskUtilToFile(const char* path);                      // findmnt --json
bool CaptureSleepPreferencesToFile(const char* path);              // systemd-inhibit --list
bool CaptureSystemProfilerToFile(const char* path, bool selected); // lscpu --json
