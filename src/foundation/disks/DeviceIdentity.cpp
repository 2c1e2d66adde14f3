// Who made a disk and where it hangs: enclosure, maker, model, firmware, serial number and bus address.

#include "foundation/disks/DeviceIdentity.h"

#include "foundation/disks/DiskFacts.h"
#include "platform/AsciiText.h"

#include <cctype>
#include <charconv>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

using namespace qv_disk;

namespace {

// Known drive makers: the text a name begins with, and the maker it stands for.
struct KnownMaker
{
    const char* fPrefix;
    const char* fMaker;
    bool fKeepPrefix; // the prefix is part of the model ("ST4000DM004")
};
// Order matters because the first entry the name begins with wins. "WDC" comes before "WD", so
// "WDC WD40EFRX" gives the model "WD40EFRX" and not "C WD40EFRX". "Seagate" comes before "ST", so
// a name starting "Seagate" has that word stripped.
const KnownMaker kKnownMakers[] = {
    {"Seagate", "Seagate", false},
    {"Apple", "Apple", false},
    {"WDC", "WD", false},
    {"WD", "WD", false},
    {"ST", "Seagate", true},
    {"Toshiba", "Toshiba", false},
    {"HGST", "HGST", false},
    {"Hitachi", "Hitachi", false},
    {"Promise", "Promise", false},
    {"G-Technology", "G-Technology", false},
    {"LaCie", "LaCie", false},
    {"Drobo", "Drobo", false},
    {"Crucial", "Crucial", false},
    {"Intel", "Intel", false},
    {"Samsung", "Samsung", false},
    {"SanDisk", "SanDisk", false},
    {"Transcend", "Transcend", false},
    {"OCZ", "OCZ", false},
    {"PNY", "PNY", false},
    {"ADATA", "ADATA", false},
    {"Kingston", "Kingston", false},
};

// Compares only the first prefix.size() characters, ignoring ASCII case, so "wdc wd40" begins with
// "WDC". A text shorter than the prefix never matches.
bool startsWithIgnoringCase(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && QvEqualsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

// Tolerates a null buffer or a zero size, so every caller can clear its outputs before checking
// them.
void clear(char* out, size_t size)
{
    if (out != nullptr && size > 0)
        std::memset(out, 0, size);
}

// The whole disk's node, also for a partition object.
QvDeviceNodeRef diskNode(QvIOObject object)
{
    // Objects whose node is not a block device fail FactsForObject and give null. A partition is
    // mapped to its disk by asking the provider for the node named in fDiskName.
    QvBlockDeviceFacts facts;
    if (!FactsForObject(object, facts))
        return nullptr;
    if (!facts.fIsPartition)
        return object->fNode;
    return QvBlockDeviceProviderCurrent()->copyDevice(facts.fDiskName);
}

QvDeviceNodeRef ancestorOf(QvIOObject object, const char* subsystem, const char* devType)
{
    if (object == nullptr)
        return nullptr;
    // The walk starts at the object's own node, so the node itself can be the match. A null
    // devType accepts any device type in the subsystem.
    for (QvDeviceNodeRef node = object->fNode; node; node = node->parent())
        if (node->subsystem() == subsystem && (devType == nullptr || node->devType() == devType))
            return node;
    return nullptr;
}

std::string attributeText(const QvDeviceNodeRef& node, const char* name)
{
    // A missing node or attribute gives an empty text, so callers only need to test empty().
    return node ? std::string(QvTrimmedAscii(node->attribute(name).value_or(""))) : std::string();
}

// The vendor, model and firmware texts of the disk.
void diskTexts(QvIOObject object, std::string& vendor, std::string& product, std::string& firmware)
{
    vendor.clear();
    product.clear();
    firmware.clear();
    QvDeviceNodeRef disk = diskNode(object);
    if (!disk)
        return;
    vendor = attributeText(disk, "device/vendor");
    product = attributeText(disk, "device/model");
    firmware = attributeText(disk, "device/rev");
    // NVMe disks carry their revision as firmware_rev rather than rev, so that is tried when rev
    // is empty.
    if (firmware.empty())
        firmware = attributeText(disk, "device/firmware_rev");
}

// The text of the unit serial number page: a 4-byte header, then the serial.
std::string unitSerialNumber(const QvDeviceNodeRef& disk)
{
    const std::string page = disk ? disk->attribute("device/vpd_pg80").value_or("") : std::string();
    // Byte 1 is the page code and must be 0x80. Bytes 2 and 3 hold the serial's length, high byte
    // first: 00 80 00 08 followed by eight characters gives an 8-character serial.
    if (page.size() < 4 || static_cast<unsigned char>(page[1]) != 0x80)
        return {};
    const size_t length = (size_t(static_cast<unsigned char>(page[2])) << 8) | static_cast<unsigned char>(page[3]);
    // A length beyond the bytes actually present refuses the page instead of reading past it.
    if (length > page.size() - 4)
        return {};
    std::string serial = page.substr(4, length);
    // One unprintable byte refuses the whole serial rather than returning part of it.
    for (char c : serial)
        if (!std::isprint(static_cast<unsigned char>(c)))
            return {};
    return std::string(QvTrimmedAscii(serial));
}

// A SCSI address "host:channel:target:lun" of the disk's SCSI device.
bool scsiAddress(QvIOObject object, uint32_t& target, uint32_t& unit)
{
    QvDeviceNodeRef device = ancestorOf(object, "scsi", "scsi_device");
    if (!device)
        return false;
    const std::string address = device->sysName();
    // "2:0:1:0" parses to {2, 0, 1, 0}, giving target 1 and unit 0. Each of the first three
    // numbers must be followed by ':' and the last must end the text. A negative, overflowing or
    // missing number refuses the address, and the outputs are then left untouched.
    uint32_t parts[4] = {};
    const char* position = address.data();
    const char* end = address.data() + address.size();
    for (int i = 0; i < 4; ++i) {
        const auto [next, error] = std::from_chars(position, end, parts[i]);
        if (error != std::errc() || (i < 3 && (next == end || *next != ':')) || (i == 3 && next != end))
            return false;
        position = next + 1;
    }
    target = parts[2];
    unit = parts[3];
    return true;
}

std::optional<uint32_t> hexAttribute(const QvDeviceNodeRef& node, const char* name)
{
    std::string text = attributeText(node, name);
    // Only a lowercase "0x" is stripped before parsing in base 16, so "0x1d6b" gives 7531. An
    // empty text or trailing characters give nullopt.
    if (text.compare(0, 2, "0x") == 0)
        text.erase(0, 2);
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

bool GetEnclosureInfo(QvIOObject object, QvEnclosureInfo* info)
{
    if (info == nullptr)
        return false;
    *info = QvEnclosureInfo{};
    try {
        // The Thunderbolt ancestor is looked at first. A USB ancestor found after it overwrites
        // the connection and location, but the Thunderbolt IDs stay in the record.
        if (QvDeviceNodeRef thunderbolt = ancestorOf(object, "thunderbolt", nullptr)) {
            info->fConnection = kQvEnclosureConnectionThunderbolt;
            info->fThunderboltVendorID = hexAttribute(thunderbolt, "vendor").value_or(0);
            info->fThunderboltModelID = hexAttribute(thunderbolt, "device").value_or(0);
            CopyIfFits(thunderbolt->sysName(), info->fLocation, sizeof info->fLocation);
        }
        if (QvDeviceNodeRef usb = ancestorOf(object, "usb", "usb_device")) {
            info->fConnection = kQvEnclosureConnectionUSB;
            // The USB IDs are narrowed to 16 bits. A missing or unparsable ID becomes 0.
            info->fUSBVendorID = uint16_t(hexAttribute(usb, "idVendor").value_or(0));
            info->fUSBProductID = uint16_t(hexAttribute(usb, "idProduct").value_or(0));
            CopyIfFits(usb->sysName(), info->fLocation, sizeof info->fLocation);
        }
    } catch (const std::bad_alloc&) {
    }
    // No enclosure product is known yet.
    return info->fKnown;
}

void QvSplitMakerAndModel(const std::string& vendor, const std::string& product, std::string& make, std::string& model)
{
    // Example: vendor "ATA" with product "ST4000DM004" matches "ST" and gives "Seagate" with the
    // model kept whole. Vendor "Generic" with product "Flash Disk" matches no maker and gives
    // "Generic" and "Flash Disk". Vendor "ATA" with an unknown product gives "Unknown".
    const bool behindATA = QvTrimmedAscii(vendor) == "ATA";
    // Behind ATA the vendor says nothing, so only the product is matched. Otherwise vendor and
    // product are joined, so an empty vendor still lets "Samsung SSD 870" match "Samsung" with the
    // model "SSD 870".
    std::string name = std::string(QvTrimmedAscii(behindATA ? product : vendor + " " + product));
    for (const KnownMaker& known : kKnownMakers) {
        // "ST" names a Seagate model only on a drive that libata reports.
        if ((known.fKeepPrefix && !behindATA) || !startsWithIgnoringCase(name, known.fPrefix))
            continue;
        make = known.fMaker;
        model = known.fKeepPrefix ? name : std::string(QvTrimmedAscii(name.substr(std::strlen(known.fPrefix))));
        return;
    }
    // The vendor's own text stands as the maker only outside ATA, where it is not the generic
    // "ATA".
    const std::string ownName = std::string(QvTrimmedAscii(vendor));
    if (!ownName.empty() && !behindATA) {
        make = ownName;
        model = std::string(QvTrimmedAscii(product));
        return;
    }
    make = "Unknown";
    model = name;
}

void FillInModelAndFirmwareInfo(QvIOObject object, char* model, size_t modelSize, char* firmware, size_t firmwareSize)
{
    clear(model, modelSize);
    clear(firmware, firmwareSize);
    try {
        std::string vendor, product, revision;
        diskTexts(object, vendor, product, revision);
        // Trimming after the join drops the blank when either part is empty. A model too long for
        // the buffer leaves it zeroed.
        CopyIfFits(std::string(QvTrimmedAscii(vendor + " " + product)), model, modelSize);
        CopyIfFits(revision, firmware, firmwareSize);
    } catch (const std::bad_alloc&) {
    }
}

void FillInMakeModelAndFirmwareInfo(QvIOObject object, char* make, size_t makeSize, char* model, size_t modelSize,
                                    char* firmware, size_t firmwareSize)
{
    clear(make, makeSize);
    clear(model, modelSize);
    clear(firmware, firmwareSize);
    try {
        std::string vendor, product, revision;
        diskTexts(object, vendor, product, revision);
        // With neither text there is nothing to split, and all three buffers stay cleared.
        if (vendor.empty() && product.empty())
            return;
        std::string maker, rest;
        QvSplitMakerAndModel(vendor, product, maker, rest);
        CopyIfFits(maker, make, makeSize);
        CopyIfFits(rest, model, modelSize);
        CopyIfFits(revision, firmware, firmwareSize);
    } catch (const std::bad_alloc&) {
    }
}

void FillInSerialNumber(QvIOObject object, uint32_t busType, char* out, size_t size)
{
    clear(out, size);
    try {
        std::string serial;
        switch (busType) {
        case 8:
        case 9:
            serial = attributeText(ancestorOf(object, "usb", "usb_device"), "serial");
            break;
        case 5:
        case 6:
        case 7:
            serial = attributeText(diskNode(object), "device/wwid");
            break;
        case 1:
        case 2:
        case 3: {
            QvDeviceNodeRef disk = diskNode(object);
            serial = attributeText(disk, "device/serial");
            // When the serial attribute is empty, the unit serial number page is read from the
            // same disk node.
            if (serial.empty())
                serial = unitSerialNumber(disk);
            break;
        }
        case 4:
            serial = attributeText(ancestorOf(object, "firewire", nullptr), "guid");
            break;
        // Unlisted bus types return with the buffer already cleared.
        default:
            return;
        }
        CopyIfFits(serial, out, size);
    } catch (const std::bad_alloc&) {
    }
}

void GetTargetID_And_LUN(QvIOObject object, uint32_t busType, uint32_t* target, uint32_t* unit)
{
    if (target != nullptr)
        *target = 0;
    if (unit != nullptr)
        *unit = 0;
    try {
        uint32_t foundTarget = 0, foundUnit = 0;
        // For USB only the target is set, from devnum. The unit stays 0, and a number above
        // UINT32_MAX leaves the target 0.
        if (busType == 8 || busType == 9) {
            const std::optional<uint64_t> number = [&]() -> std::optional<uint64_t> {
                QvDeviceNodeRef usb = ancestorOf(object, "usb", "usb_device");
                return usb ? usb->numberAttribute("devnum") : std::nullopt;
            }();
            if (number && *number <= UINT32_MAX && target != nullptr)
                *target = uint32_t(*number);
            return;
        }
        // Bus type 1 is not in this set, so it always gets 0 and 0. The locals mean a failed parse
        // writes nothing.
        if ((busType == 2 || busType == 3 || (busType >= 5 && busType <= 7)) &&
            scsiAddress(object, foundTarget, foundUnit)) {
            if (target != nullptr)
                *target = foundTarget;
            if (unit != nullptr)
                *unit = foundUnit;
        }
    } catch (const std::bad_alloc&) {
    }
}

bool GPT_UUID_ForDisk(QvIOObject object, char* out, size_t size)
{
    clear(out, size);
    QvBlockDeviceFacts facts;
    // The checks short-circuit, so a disk without facts, a non-"gpt" table or an empty UUID
    // returns false with the buffer cleared.
    return FactsForObject(object, facts) && facts.fPartitionTableType == "gpt" && !facts.fPartitionTableUUID.empty() &&
           CopyIfFits(facts.fPartitionTableUUID, out, size);
}

bool FillInDeviceLocationWithIOServiceObject(QvIOObject object, char* out, size_t size)
{
    clear(out, size);
    try {
        QvDeviceNodeRef disk = diskNode(object);
        if (!disk)
            return false;
        // For example, "/sys/devices/pci0000:00/0000:00:17.0/ata1/.../block/sda" gives
        // "pci0000:00/0000:00:17.0/ata1/.../block/sda". A sysfs path outside /sys/devices is
        // refused.
        const std::string path = disk->sysPath();
        const std::string prefix = "/sys/devices/";
        if (path.compare(0, prefix.size(), prefix) != 0)
            return false;
        return CopyIfFits(path.substr(prefix.size()), out, size);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool FillInDeviceLocationWithBSDName(const char* name, char* out, size_t size)
{
    QvIOObject object = nullptr;
    clear(out, size);
    if (name == nullptr || name[0] == '\0')
        return false;
    try {
        // When creation throws there is no object yet, so nothing is released on that path.
        object = QvIOObjectCreate(QvBlockDeviceProviderCurrent()->copyDevice(name));
    } catch (const std::bad_alloc&) {
        return false;
    }
    const bool found = FillInDeviceLocationWithIOServiceObject(object, out, size);
    // The object created above is released only after the location has been copied out of it.
    SafeIOObjectRelease(object);
    return found;
}
