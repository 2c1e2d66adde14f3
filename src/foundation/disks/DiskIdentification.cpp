// Identifying block devices and partitions by kernel name, their sizes and limits, and their ancestors.

#include "foundation/disks/DiskIdentification.h"

#include "foundation/disks/DiskFacts.h"
#include "platform/AsciiText.h"

#include <sys/stat.h>

#include <charconv>
#include <cstring>
#include <new>
#include <vector>

using namespace qv_disk;

namespace {

// The historical limit of a device path.
constexpr size_t kDevicePathMaximum = 32;
// Fallback transfer size, used when neither queue limit is usable; GetBSDNameAndSizes also raises
// any smaller limit to this value.
constexpr uint32_t kMinimumTransferSize = 131072;

// Strips a leading "/dev/" so callers can pass "/dev/sdb1" or "sdb1"; any other text, such as
// "/devx", comes back unchanged. The path must not be null.
const char* nameOfDevicePath(const char* path)
{
    return std::strncmp(path, "/dev/", 5) == 0 ? path + 5 : path;
}

// Uses lstat, so a dangling symbolic link still counts as existing. A relative name is looked up
// from the current folder, which PathnameIsBSDNode relies on.
bool pathExists(const char* path)
{
    struct stat status = {};
    return lstat(path, &status) == 0;
}

// Drops at most one trailing slash and never empties "/". Example: "/mnt/usb/" becomes "/mnt/usb",
// and "/" stays "/".
std::string withoutTrailingSlash(std::string path)
{
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Collects the object's own node first, then each parent, stopping at the top of the tree or after
// 256 nodes. Callers therefore see the nearest match first.
std::vector<QvDeviceNodeRef> nodeAndAncestors(QvIOObject object)
{
    std::vector<QvDeviceNodeRef> nodes;
    if (object == nullptr)
        return nodes;
    for (QvDeviceNodeRef node = object->fNode; node && nodes.size() < 256; node = node->parent())
        nodes.push_back(node);
    return nodes;
}

// PCI identifiers are texts such as "0x8086".
bool hexAttributeEquals(const QvDeviceNode& node, const char* name, unsigned expected)
{
    const std::optional<std::string> text = node.attribute(name);
    // Requires the "0x" prefix and at least one digit after it, so a bare "8086" or a lone "0x" is
    // rejected.
    if (!text || text->size() < 3 || text->compare(0, 2, "0x") != 0)
        return false;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text->data() + 2, text->data() + text->size(), value, 16);
    // The whole remainder must parse as hexadecimal and equal the value. Example: "0x10de" matches
    // 0x10DE, while trailing text or a value too large for unsigned gives false.
    return error == std::errc() && end == text->data() + text->size() && value == expected;
}

// Only ancestors of the "pci" subsystem are tested. A negative revision skips the revision test,
// which is how the two-identifier searches call this. An allocation failure while collecting
// ancestors counts as no match.
bool searchPCIAncestors(QvIOObject object, const char* vendorKey, uint16_t vendor, const char* deviceKey,
                        uint16_t device, int revision)
{
    try {
        for (const QvDeviceNodeRef& node : nodeAndAncestors(object)) {
            if (node->subsystem() != "pci")
                continue;
            if (hexAttributeEquals(*node, vendorKey, vendor) && hexAttributeEquals(*node, deviceKey, device) &&
                (revision < 0 || hexAttributeEquals(*node, "revision", unsigned(revision))))
                return true;
        }
    } catch (const std::bad_alloc&) {
    }
    return false;
}

// Tries max_sectors_kb, then max_hw_sectors_kb, converting kilobytes to bytes. A zero, or a value
// whose byte count would not fit 32 bits, is skipped. Example: 1280 gives 1,310,720, but 4,194,304
// exceeds 4,194,303 and is skipped.
uint32_t transferLimit(const QvBlockDeviceFacts& facts)
{
    for (uint64_t kilobytes : {facts.fMaxSectorsKB, facts.fMaxHWSectorsKB})
        if (kilobytes != 0 && kilobytes <= UINT32_MAX / 1024)
            return uint32_t(kilobytes * 1024);
    return kMinimumTransferSize;
}

// The GUID form is compared ignoring ASCII case; the "Apple_Boot" form must match exactly.
bool isBootSupportType(const std::string& partitionType)
{
    return QvEqualsIgnoringAsciiCase(partitionType, "426F6F74-0000-11AA-AA11-00306543ECAC") || partitionType == "Apple_Boot";
}

} // namespace

// "/dev/null" is accepted without asking the provider. Any other path must start with "/dev/" and
// name a present block device, so a bare "sdb" gives false.
bool PathnameIsRawDisk(const char* path)
{
    if (path == nullptr)
        return false;
    if (std::strcmp(path, "/dev/null") == 0)
        return true;
    QvBlockDeviceFacts facts;
    return std::strncmp(path, "/dev/", 5) == 0 && FactsForName(path + 5, facts);
}

// Both tests must pass: the provider knows the name, and lstat finds nothing of that name relative
// to the current folder. A null name fails in FactsForName, so lstat never sees it.
bool PathnameIsBSDNode(const char* name)
{
    QvBlockDeviceFacts facts;
    return FactsForName(name, facts) && !pathExists(name);
}

bool IsDiskAPartition(const char* name)
{
    QvBlockDeviceFacts facts;
    return FactsForName(name, facts) && facts.fIsPartition;
}

bool ConvertBSDNodeToPathname(char* name, size_t size)
{
    if (name == nullptr)
        return false;
    try {
        // The check covers the terminator because path.size() must stay below both 32 and size.
        // Example: "sdb1" gives "/dev/sdb1" (9 characters), which needs a size of at least 10.
        const std::string path = std::string("/dev/") + name;
        if (path.size() >= kDevicePathMaximum || path.size() >= size)
            return false;
        // Overwrites the caller's name in place. The old text was already copied into path, so
        // overwriting it does no harm.
        std::memcpy(name, path.c_str(), path.size() + 1);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool ConvertPartitionPathnameToDiskPathname(char* path)
{
    if (path == nullptr)
        return false;
    QvBlockDeviceFacts facts;
    // Accepts "/dev/sdb1" or "sdb1". A whole disk is refused, so a path is never rewritten to
    // itself.
    if (!FactsForName(nameOfDevicePath(path), facts) || !facts.fIsPartition)
        return false;
    try {
        const std::string disk = "/dev/" + facts.fDiskName;
        // Example: "sdb1" would become "/dev/sdb" (8 characters), longer than its 4, so it is
        // refused. "/dev/sdb1" (9 characters) is rewritten.
        if (disk.size() > std::strlen(path))
            return false; // the caller's text holds no more room than its own length
        std::memcpy(path, disk.c_str(), disk.size() + 1);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool ExtractBSD_DiskNameFromBSD_PartitionName(const char* partition, char* out, size_t size)
{
    // Clears the buffer before the lookup, so a failed lookup leaves it empty even when CopyIfFits
    // is never reached.
    if (out != nullptr && size > 0)
        std::memset(out, 0, size);
    QvBlockDeviceFacts facts;
    return FactsForName(partition, facts) && CopyIfFits(facts.fDiskName, out, size);
}

bool ExtractBSDNameFromPathname(const char* path, char* out, size_t size)
{
    if (out != nullptr && size > 0)
        std::memset(out, 0, size);
    if (path == nullptr)
        return false;
    QvBlockDeviceFacts facts;
    // The output is the provider's fName for the device, not the text that followed "/dev/".
    return FactsForName(nameOfDevicePath(path), facts) && CopyIfFits(facts.fName, out, size);
}

uint32_t ReturnPartitionSliceNumber(const char* name)
{
    QvBlockDeviceFacts facts;
    // Whole disks and unknown names both give 0, so a 0 result does not tell them apart.
    return FactsForName(name, facts) && facts.fIsPartition ? facts.fPartitionNumber : 0;
}

QvIOObject CreateIOKitObjectWithBSDName(const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return nullptr;
    try {
        // The returned object belongs to the caller, who releases it with SafeIOObjectRelease, as
        // GetStatisticsForDiskWithBSD_Name does.
        return QvIOObjectCreate(QvBlockDeviceProviderCurrent()->copyDevice(name));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool DiskExists(const char* name)
{
    QvBlockDeviceFacts facts;
    return FactsForName(name, facts);
}

bool IsDiskRemovable(const char* name)
{
    QvBlockDeviceFacts facts;
    return FactsForName(name, facts) && facts.fRemovable;
}

bool IsDiskAppleBootPartition(const char* name)
{
    QvBlockDeviceFacts facts;
    // Requires a partition, so a whole disk whose type text matches is still rejected.
    return FactsForName(name, facts) && facts.fIsPartition && isBootSupportType(facts.fPartitionType);
}

uint64_t NumberBytesOnDisk(const char* name)
{
    QvBlockDeviceFacts facts;
    return FactsForName(name, facts) ? facts.fSizeBytes : 0;
}

uint32_t SectorSizeForDisk(const char* name)
{
    QvBlockDeviceFacts facts;
    return FactsForName(name, facts) ? facts.fLogicalBlockSize : 0;
}

uint64_t NumberBytesInVolumeIOMedia(const char* volumePath)
{
    QvMountEntry entry;
    QvBlockDeviceFacts facts;
    // Gives the size of the block device under the mount, not the file system's free or used
    // space. Gives 0 when that mount has no block device.
    return MountAndFactsForPath(volumePath, entry, facts) ? facts.fSizeBytes : 0;
}

void GetBSDNameAndSizes(QvIOObject object, bool* isPartition, char* name, size_t size, uint64_t* bytes,
                        uint32_t* blockSize, uint32_t* transferSize)
{
    // Every given out-parameter is reset first, so each early return below leaves zeros and an
    // empty name.
    if (isPartition != nullptr)
        *isPartition = false;
    if (name != nullptr && size > 0)
        std::memset(name, 0, size);
    if (bytes != nullptr)
        *bytes = 0;
    if (blockSize != nullptr)
        *blockSize = 0;
    if (transferSize != nullptr)
        *transferSize = 0;
    QvBlockDeviceFacts facts;
    if (!FactsForObject(object, facts))
        return;
    // A name that does not fit stops here, and the other outputs stay zero even though the facts
    // were found.
    if (name != nullptr && !CopyIfFits(facts.fName, name, size))
        return;
    if (isPartition != nullptr)
        *isPartition = facts.fIsPartition;
    if (bytes != nullptr)
        *bytes = facts.fSizeBytes;
    if (blockSize != nullptr)
        *blockSize = facts.fLogicalBlockSize;
    if (transferSize != nullptr) {
        // Example: a max_sectors_kb of 64 gives 65,536, which is reported here as 131,072.
        // MaxTransferSizeForObject would report 65,536 for the same device.
        const uint32_t limit = transferLimit(facts);
        *transferSize = limit > kMinimumTransferSize ? limit : kMinimumTransferSize;
    }
}

uint32_t MaxTransferSizeForObject(QvIOObject object, bool /*read*/)
{
    QvBlockDeviceFacts facts;
    // The read flag is ignored, so reads and writes get the same limit. An object that is no block
    // device gets the 131,072 fallback, not 0.
    return FactsForObject(object, facts) ? transferLimit(facts) : kMinimumTransferSize;
}

bool GetBSDSliceNumberForAppleBootPartition(QvIOObject disk, char* name, size_t size)
{
    QvBlockDeviceFacts diskFacts;
    QvBlockDeviceFacts given;
    // The object must be a whole disk, the named device a partition, and that partition's disk
    // this same disk. Otherwise the result is false and name is untouched.
    if (name == nullptr || !FactsForObject(disk, diskFacts) || diskFacts.fIsPartition || !FactsForName(name, given) ||
        !given.fIsPartition || given.fDiskName != diskFacts.fName)
        return false;
    try {
        // Example: if the named partition has number 2, a GPT disk is searched for number 3 and
        // any other disk for number 1.
        const uint32_t wanted =
            diskFacts.fPartitionTableType == "gpt" ? given.fPartitionNumber + 1 : given.fPartitionNumber - 1;
        // Only the first partition with the wanted number is considered; later ones are never
        // reached.
        for (const std::string& candidate : QvBlockDeviceProviderCurrent()->copyPartitionNames(diskFacts.fName)) {
            QvBlockDeviceFacts facts;
            if (!FactsForName(candidate.c_str(), facts) || facts.fPartitionNumber != wanted)
                continue;
            // If the candidate does not fit with its terminator, the result is false and name
            // still holds the given partition's name.
            if (candidate.size() >= size)
                return false;
            std::memset(name, 0, size);
            std::memcpy(name, candidate.c_str(), candidate.size());
            // The buffer is overwritten before the type check, so a false result here still leaves
            // the neighbouring partition's name in name.
            return isBootSupportType(facts.fPartitionType);
        }
    } catch (const std::bad_alloc&) {
    }
    return false;
}

QvIOObject IterateThroughParentLevels(QvIOObject object, uint32_t levels)
{
    if (object == nullptr)
        return nullptr;
    try {
        // With levels 0 this returns a new object for the same node. If the chain ends early,
        // QvIOObjectCreate is given an empty node.
        QvDeviceNodeRef node = object->fNode;
        for (uint32_t level = 0; node && level < levels; ++level)
            node = node->parent();
        return QvIOObjectCreate(node);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool IOKitObjectIsParentOfObject(QvIOObject parent, QvIOObject child)
{
    if (parent == nullptr || child == nullptr || !parent->fNode || !child->fNode)
        return false;
    try {
        // Ancestry is decided by sysfs path prefix, not by walking parents; the child's path must
        // continue with "/". Example: "/sys/devices/pci0000:00" is a parent of
        // "/sys/devices/pci0000:00/0000:00:1f.2" but not of "/sys/devices/pci0000:001". Equal
        // paths give false.
        const std::string above = parent->fNode->sysPath();
        const std::string below = child->fNode->sysPath();
        return !above.empty() && below.size() > above.size() && below.compare(0, above.size(), above) == 0 &&
               below[above.size()] == '/';
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool IOKitObjectIsChildOfObjectOfClass(QvIOObject object, const char* className)
{
    if (className == nullptr || className[0] == '\0')
        return false;
    try {
        const std::string wanted = className;
        // Splits at the first colon. Without a colon any devtype matches, so "usb" matches the
        // object itself if it is a usb node. "usb:" requires an empty devtype.
        const size_t colon = wanted.find(':');
        const std::string subsystem = wanted.substr(0, colon);
        const std::string devType = colon == std::string::npos ? std::string() : wanted.substr(colon + 1);
        for (const QvDeviceNodeRef& node : nodeAndAncestors(object))
            if (node->subsystem() == subsystem && (colon == std::string::npos || node->devType() == devType))
                return true;
    } catch (const std::bad_alloc&) {
    }
    return false;
}

QvIOObject GetParentWithProperty(QvIOObject object, const char* key, std::string* value)
{
    if (value != nullptr)
        value->clear();
    if (key == nullptr || key[0] == '\0')
        return nullptr;
    try {
        // The search starts at the object itself, so the result may be a new reference to the same
        // node; the caller owns it.
        for (const QvDeviceNodeRef& node : nodeAndAncestors(object))
            if (std::optional<std::string> found = node->attribute(key)) {
                if (value != nullptr)
                    *value = std::move(*found);
                return QvIOObjectCreate(node);
            }
    } catch (const std::bad_alloc&) {
    }
    return nullptr;
}

bool SearchParentsForVendorAndDeviceID(QvIOObject object, uint16_t vendor, uint16_t device)
{
    return searchPCIAncestors(object, "vendor", vendor, "device", device, -1);
}

bool SearchParentsForSubSystemVendorAndSubSystemID(QvIOObject object, uint16_t vendor, uint16_t device)
{
    return searchPCIAncestors(object, "subsystem_vendor", vendor, "subsystem_device", device, -1);
}

bool SearchParentsForVendorID_DeviceID_AndRevisionID(QvIOObject object, uint16_t vendor, uint16_t device,
                                                     uint8_t revision)
{
    return searchPCIAncestors(object, "vendor", vendor, "device", device, revision);
}

bool VolumeExistsAtPathname(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return false;
    try {
        // Only the mount table is consulted, so the path need not exist on disk. A mount point
        // equal to the path but with no block device, such as tmpfs, is skipped.
        const std::string wanted = withoutTrailingSlash(path);
        std::vector<QvMountEntry> entries;
        if (!QvMountTableProviderCurrent()->copyEntries(entries))
            return false;
        for (const QvMountEntry& entry : entries) {
            QvBlockDeviceFacts facts;
            if (entry.fMountPoint == wanted &&
                QvBlockDeviceProviderCurrent()->copyFacts(entry.fDeviceMajor, entry.fDeviceMinor, facts))
                return true;
        }
    } catch (const std::bad_alloc&) {
    }
    return false;
}

bool GetVolumeBSD_NameWithPathname(const char* path, char* out, size_t size)
{
    // Empties the buffer through CopyIfFits, which clears size bytes, so every failure below
    // leaves it empty.
    CopyIfFits("", out, size);
    QvMountEntry entry;
    QvBlockDeviceFacts facts;
    return MountAndFactsForPath(path, entry, facts) && CopyIfFits(facts.fName, out, size);
}

bool GetVolumeProtocolWithPathname(const char* path, char* out, size_t size)
{
    CopyIfFits("", out, size);
    QvMountEntry entry;
    QvBlockDeviceFacts facts;
    if (!MountAndFactsForPath(path, entry, facts))
        return false;
    // An unknown transport gives false and an empty buffer, even though the mount and its device
    // were found.
    const char* protocol = ProtocolText(facts.fTransport);
    return protocol != nullptr && CopyIfFits(protocol, out, size);
}

bool ExtractVolumeNameFromPathname(const char* path, char* out, size_t size)
{
    CopyIfFits("", out, size);
    QvMountEntry entry;
    QvBlockDeviceFacts facts;
    return MountAndFactsForPath(path, entry, facts) && CopyIfFits(VolumeName(facts, entry), out, size);
}

bool GetVolumePathnameWithBSDName(const char* name, char* out, size_t size)
{
    CopyIfFits("", out, size);
    QvBlockDeviceFacts facts;
    if (!FactsForName(name, facts))
        return false;
    try {
        std::vector<QvMountEntry> entries;
        if (!QvMountTableProviderCurrent()->copyEntries(entries))
            return false;
        for (const QvMountEntry& entry : entries)
            if (entry.fDeviceMajor == facts.fMajor && entry.fDeviceMinor == facts.fMinor && entry.fRoot == "/")
                return CopyIfFits(entry.fMountPoint, out, size);
    } catch (const std::bad_alloc&) {
    }
    return false;
}

bool GetBootVolumeBSD_Name(char* out, size_t size)
{
    // Finds the mount holding "/" and gives its block device.
    return GetVolumeBSD_NameWithPathname("/", out, size);
}
