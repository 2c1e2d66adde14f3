#pragma once
// Who made a disk and where it hangs: the enclosure it sits in, its maker, model, firmware and
// serial number, its bus address, partition-table UUID and its place in the device tree. Buffers
// are cleared first; a text that does not fit is refused (left empty), never cut.

#include "foundation/disks/IODeviceObject.h"

#include <cstddef>
#include <cstdint>
#include <string>

// How an enclosure is connected.
constexpr uint32_t kQvEnclosureConnectionNone = 0;
constexpr uint32_t kQvEnclosureConnectionUSB = 1;
constexpr uint32_t kQvEnclosureConnectionThunderbolt = 2;

struct QvEnclosureInfo
{
    bool fKnown = false; // one of the known enclosure products (there are none yet)
    uint32_t fModelCode = 0;
    uint32_t fConnection = kQvEnclosureConnectionNone;
    uint16_t fUSBVendorID = 0;
    uint16_t fUSBProductID = 0;
    char fLocation[256] = {}; // the USB port path, e.g. "2-1.4"
    uint32_t fThunderboltVendorID = 0;
    uint32_t fThunderboltModelID = 0;
};

// Fills the record (cleared first) from the disk's ancestors; true when the enclosure is known.
bool GetEnclosureInfo(QvIOObject object, QvEnclosureInfo* info);

// Vendor and model joined by a blank, and the firmware revision, of the disk (SCSI family: vendor,
// model, rev; NVMe: model, firmware_rev), blanks stripped.
void FillInModelAndFirmwareInfo(QvIOObject object, char* model, size_t modelSize, char* firmware, size_t firmwareSize);
// The same with the maker told apart from the model (QvSplitMakerAndModel).
void FillInMakeModelAndFirmwareInfo(QvIOObject object, char* make, size_t makeSize, char* model, size_t modelSize,
                                    char* firmware, size_t firmwareSize);
// The maker of a drive from its vendor and product texts: a known drive maker that the texts begin
// with (after the vendor "ATA" that libata gives every SATA drive, whose "ST" models are Seagate's),
// else the vendor text itself, else "Unknown"; `model` receives the rest.
void QvSplitMakerAndModel(const std::string& vendor, const std::string& product, std::string& make, std::string& model);

// The serial number by bus type (as TestForDiskOnSupportedBus gives it): USB (8, 9) the USB
// device's serial; SCSI, SAS and Fibre Channel (5, 6, 7) the wwid; PCI/NVMe and ATA (1, 2, 3) the
// serial attribute or the unit serial number page; FireWire (4) the guid. Nothing for other types.
void FillInSerialNumber(QvIOObject object, uint32_t busType, char* out, size_t size);
// Both cleared first. USB (8, 9): the target is the USB device number; buses on SCSI (2, 3, 5, 6,
// 7): target and unit of the SCSI address; other buses 0 and 0.
void GetTargetID_And_LUN(QvIOObject object, uint32_t busType, uint32_t* target, uint32_t* unit);
// The partition-table UUID of a disk whose table is "gpt".
bool GPT_UUID_ForDisk(QvIOObject object, char* out, size_t size);
// The disk's place in the device tree: its sysfs path below /sys/devices.
bool FillInDeviceLocationWithIOServiceObject(QvIOObject object, char* out, size_t size);
bool FillInDeviceLocationWithBSDName(const char* name, char* out, size_t size);
