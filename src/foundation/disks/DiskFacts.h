#pragma once
// Shared steps of the disk, volume and machine functions: block-device facts from the installed
// provider, the block device under a mount, and the copy into a caller's buffer.

#include "foundation/disks/IODeviceObject.h"
#include "platform/BlockDeviceProvider.h"
#include "platform/MountTable.h"

#include <cstddef>
#include <string>

namespace qv_disk {

// The facts of the present block device of that name; false for a null or empty name or none.
bool FactsForName(const char* name, QvBlockDeviceFacts& facts);
// The facts of the block device that the object stands for; false for another kind of device.
bool FactsForObject(QvIOObject object, QvBlockDeviceFacts& facts);

// The mount that holds the path and its block device; false when the path cannot be examined,
// is under no mount, or its mount has no block device (tmpfs, overlay, network file systems).
bool MountAndFactsForPath(const char* path, QvMountEntry& entry, QvBlockDeviceFacts& facts);

// Clears `size` bytes of `out` and copies the text with its terminator when it fits whole;
// false (buffer left empty) when it does not or a pointer is null.
bool CopyIfFits(const std::string& text, char* out, size_t size);

// The volume's name: its file-system label, else the last component of its mount point.
std::string VolumeName(const QvBlockDeviceFacts& facts, const QvMountEntry& entry);

// How a device is attached, in words: "USB", "SATA", "PCI-Express", "SAS", "SCSI", "Fibre Channel",
// "FireWire", "Secure Digital", "Virtual Interface", "PCI"; null when unknown.
const char* ProtocolText(QvBlockTransport transport);

} // namespace qv_disk
