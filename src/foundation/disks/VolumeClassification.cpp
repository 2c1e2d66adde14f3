// Classifying disks, partitions and volumes: scheme, type, bus, medium, sizes, UUID and name.

#include "foundation/disks/VolumeClassification.h"

#include "foundation/disks/DiskFacts.h"
#include "foundation/disks/DiskIdentification.h"
#include "platform/AsciiText.h"
#include "platform/VolumeDescription.h"

#include <uuid/uuid.h>

#include <cctype>
#include <cstring>
#include <new>

using namespace qv_disk;

namespace {

constexpr const char* kEFISystemType = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B";
constexpr const char* kBootSupportType = "426F6F74-0000-11AA-AA11-00306543ECAC";
constexpr const char* kAPFSContainerType = "7C3457EF-0000-11AA-AA11-00306543ECAC";
// This is 1 GiB. PerformReadTestForSSD_Media fails for any smaller size.
constexpr uint64_t kSSDTestMinimumSize = 1073741824;

std::string upperCase(std::string text)
{
    // The char is cast to unsigned char before toupper, because passing a negative char value to
    // it is undefined.
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool partitionTypeIs(QvIOObject object, const char* type)
{
    QvBlockDeviceFacts facts;
    // Gives false when the facts are unavailable or the object is not a partition. Types are
    // compared ignoring ASCII case, so lower-case type GUIDs match the upper-case constants.
    return FactsForObject(object, facts) && facts.fIsPartition && QvEqualsIgnoringAsciiCase(facts.fPartitionType, type);
}

bool isOpticalName(const std::string& name)
{
    // Accepts "sr" followed by one or more digits and nothing else: "sr0" and "sr12" pass, while
    // "sr" and "sr0p1" do not.
    if (name.size() < 3 || name.compare(0, 2, "sr") != 0)
        return false;
    for (size_t i = 2; i < name.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

// The product text of the USB device the object hangs on; "" when none.
std::string usbProductOf(QvIOObject object)
{
    if (object == nullptr)
        return {};
    // Walks up from the object's node through its parents and stops at the first USB device node.
    // That node's "product" attribute is returned, or "" when it has none, even if a node further
    // up is also a USB device.
    for (QvDeviceNodeRef node = object->fNode; node; node = node->parent())
        if (node->subsystem() == "usb" && node->devType() == "usb_device")
            return node->attribute("product").value_or("");
    return {};
}

std::optional<QvUUIDBytes> parseUUID(const std::string& text)
{
    // Text of any length other than 36 is refused before parsing. A parsed UUID is copied out as
    // its 16 raw bytes.
    if (text.size() != 36)
        return std::nullopt;
    uuid_t parsed;
    if (uuid_parse(text.c_str(), parsed) != 0)
        return std::nullopt;
    QvUUIDBytes bytes;
    std::memcpy(bytes.data(), parsed, bytes.size());
    return bytes;
}

void clearOut(char* out, size_t size)
{
    if (out != nullptr && size > 0)
        std::memset(out, 0, size);
}

} // namespace

std::string QvPartitionContentOfFacts(const QvBlockDeviceFacts& facts)
{
    // A device that is not a partition, or a partition with no type, gives "".
    if (!facts.fIsPartition || facts.fPartitionType.empty())
        return {};
    // GPT type GUIDs are upper-cased, the form used by the GUIDs in this file.
    if (facts.fPartitionTableType == "gpt")
        return upperCase(facts.fPartitionType);
    // On an MBR table, three type values are turned into partition-map names; both "0x7" and
    // "0x07" are accepted for the first. Any other value is returned as its raw text.
    if (facts.fPartitionTableType == "dos") {
        const std::string type = facts.fPartitionType;
        if (type == "0x7" || type == "0x07")
            return "Windows_NTFS";
        if (type == "0xaf")
            return "Apple_HFS";
        if (type == "0xab")
            return "Apple_Boot";
        return type;
    }
    return facts.fPartitionType;
}

uint32_t QvPartitionTypeForContent(const std::string& content)
{
    struct Known
    {
        const char* fContent;
        uint32_t fType;
    };
    static const Known kKnown[] = {
        {"48465300-0000-11AA-AA11-00306543ECAC", kQvPartitionTypeHFS},
        {"Apple_HFS", kQvPartitionTypeHFS},
        {"52414944-0000-11AA-AA11-00306543ECAC", kQvPartitionTypeAppleRAID},
        {"Apple_Boot_RAID", kQvPartitionTypeAppleRAID},
        {"Apple_RAID", kQvPartitionTypeAppleRAID},
        {"53746F72-6167-11AA-AA11-00306543ECAC", kQvPartitionTypeCoreStorage},
        {kAPFSContainerType, kQvPartitionTypeAPFSContainer},
        {"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", kQvPartitionTypeMicrosoftBasicData},
        {"Windows_NTFS", kQvPartitionTypeWindowsNTFS},
    };
    // isGUID tests the table entry, not the input. "Apple_Boot_RAID" starts with a hex digit but
    // has no dash and is 15 characters long, so it stays an exact, case-sensitive match.
    for (const Known& known : kKnown) {
        // GUIDs match without regard to case; partition-map names exactly.
        const bool isGUID = std::strchr(known.fContent, '-') != nullptr && std::isxdigit(known.fContent[0]) &&
                            std::strlen(known.fContent) == 36;
        if (isGUID ? QvEqualsIgnoringAsciiCase(content, known.fContent) : content == known.fContent)
            return known.fType;
    }
    return kQvPartitionTypeNone;
}

uint32_t QvPartitionTypeForContents(const std::vector<std::string>& contents)
{
    // A later match overrides an earlier one, and unknown contents never clear a found type. A
    // match at or above kQvPartitionTypeAPFSContainer ends the scan, so [HFS GUID, "", APFS
    // container GUID] gives the APFS container type.
    uint32_t type = kQvPartitionTypeNone;
    for (const std::string& content : contents) {
        const uint32_t found = QvPartitionTypeForContent(content);
        if (found == kQvPartitionTypeNone)
            continue;
        type = found;
        if (found >= kQvPartitionTypeAPFSContainer)
            break;
    }
    return type;
}

bool QvBusTypeForTransport(QvBlockTransport transport, uint32_t usbSpeedMbps, uint32_t* busType)
{
    uint32_t type = 0;
    switch (transport) {
    case QvBlockTransport::kUSB:
        // USB at 5000 Mbps or more gives 9, and a slower link gives 8; for example, 480 Mbps gives
        // 8. NVMe and PCI share 1.
        type = usbSpeedMbps >= 5000 ? 9 : 8;
        break;
    case QvBlockTransport::kNVMe:
    case QvBlockTransport::kPCI:
        type = 1;
        break;
    case QvBlockTransport::kATA:
        type = 2;
        break;
    case QvBlockTransport::kFireWire:
        type = 4;
        break;
    case QvBlockTransport::kSCSI:
        type = 5;
        break;
    case QvBlockTransport::kSAS:
        type = 6;
        break;
    case QvBlockTransport::kFibreChannel:
        type = 7;
        break;
    default:
        break;
    }
    if (busType != nullptr)
        *busType = type;
    // Unlisted transports give 0, which is still written to busType, and the function returns
    // false.
    return type != 0;
}

uint32_t QvMediaTypeForFacts(const QvBlockDeviceFacts& facts, const std::string& usbProduct)
{
    // Optical devices are decided by their medium text: "bd", "dvd", or anything else, including
    // "", which counts as CD.
    if (isOpticalName(facts.fDiskName)) {
        if (facts.fOpticalMedia == "bd")
            return kQvMediaTypeBD;
        return facts.fOpticalMedia == "dvd" ? kQvMediaTypeDVD : kQvMediaTypeCD;
    }
    // The order matters. An iPod product wins over every later check, and a loop device counts as
    // a disk image even when it is non-rotational; only then does non-rotational mean solid state.
    if (usbProduct.find("iPod") != std::string::npos)
        return kQvMediaTypeMediaPlayer;
    if (facts.fIsLoop)
        return kQvMediaTypeDiskImage;
    if (!facts.fRotational)
        return kQvMediaTypeSolidState;
    return kQvMediaTypeDefault;
}

int32_t QvAPFS_RoleForRoleValue(int64_t roleValue)
{
    // Only the listed values pass through unchanged; every other value, negatives included, gives
    // -1.
    switch (roleValue) {
    case 0:
    case 1:
    case 4:
    case 8:
    case 16:
    case 64:
    case 192:
    case 384:
        return int32_t(roleValue);
    default:
        return -1;
    }
}

uint32_t VolumePartitionTypeOnDisk(QvIOObject disk)
{
    QvBlockDeviceFacts diskFacts;
    // Only a whole disk with a partition table is examined. A partition, or a disk without a
    // table, gives kQvPartitionTypeNone.
    if (!FactsForObject(disk, diskFacts) || diskFacts.fIsPartition || diskFacts.fPartitionTableType.empty())
        return kQvPartitionTypeNone;
    try {
        std::vector<std::string> contents;
        for (const std::string& name : QvBlockDeviceProviderCurrent()->copyPartitionNames(diskFacts.fName)) {
            QvBlockDeviceFacts facts;
            // A partition whose facts cannot be read still adds an empty content, which matches
            // nothing but keeps the list in step with the partition names.
            contents.push_back(FactsForName(name.c_str(), facts) ? QvPartitionContentOfFacts(facts) : std::string());
        }
        return QvPartitionTypeForContents(contents);
    } catch (const std::bad_alloc&) {
        return kQvPartitionTypeNone;
    }
}

bool IsEFI_Volume(QvIOObject object)
{
    return partitionTypeIs(object, kEFISystemType);
}

bool IsAppleBootVolume(QvIOObject object)
{
    return partitionTypeIs(object, kBootSupportType);
}

bool IsIOMediaContainingAPFS_Container(QvIOObject object)
{
    return partitionTypeIs(object, kAPFSContainerType);
}

bool IsCaseSensitiveVolume(QvIOObject object)
{
    QvBlockDeviceFacts facts;
    // A volume whose file-system type is unknown returns false, as do the listed types; every
    // other type returns true.
    if (!FactsForObject(object, facts) || facts.fFileSystemType.empty())
        return false;
    for (const char* folding : {"vfat", "msdos", "exfat", "ntfs", "ntfs3", "hfsplus"})
        if (facts.fFileSystemType == folding)
            return false;
    return true;
}

bool TestForTRIM_Support(QvIOObject object)
{
    QvBlockDeviceFacts facts;
    // Any nonzero discard maximum counts as TRIM support.
    return FactsForObject(object, facts) && facts.fDiscardMaxBytes > 0;
}

bool IsVendorRAID_Volume(QvIOObject)
{
    return false;
}

bool IsAppleRAID_Volume(QvIOObject)
{
    return false;
}

bool IsCoreStorageVolume(QvIOObject)
{
    return false;
}

bool IsAPFS_Media(QvIOObject)
{
    return false;
}

bool IsAPFS_Volume(QvIOObject)
{
    return false;
}

bool IsAPFS_Snapshot(QvIOObject)
{
    return false;
}

bool TestForZEL_SSD(QvIOObject)
{
    return false;
}

bool IsUUID_Valid(const uint8_t* uuid)
{
    if (uuid == nullptr)
        return false;
    // Only an all-zero UUID is invalid; a single nonzero byte among the 16 makes it valid.
    for (size_t i = 0; i < 16; ++i)
        if (uuid[i] != 0)
            return true;
    return false;
}

bool CreateAPFS_MediaFromIOMediaObject(QvIOObject, QvIOObject* media)
{
    if (media != nullptr)
        *media = nullptr;
    return false;
}

bool CreateIOMediaObjectFromAPFS_Media(QvIOObject, QvIOObject* object)
{
    if (object != nullptr)
        *object = nullptr;
    return false;
}

bool CreateAPFS_MediaFromIOMediaObjectWithBSD_Names(const char*, char* out, size_t size)
{
    clearOut(out, size);
    return false;
}

bool CreateIOMediaObjectFromAPFS_MediaWithBSD_Names(const char*, char* out, size_t size)
{
    clearOut(out, size);
    return false;
}

void GetAPFS_VolumeInfo(QvIOObject, int32_t* role, uint8_t* volumeUUID, uint8_t* groupUUID)
{
    if (role != nullptr)
        *role = -1;
    if (volumeUUID != nullptr)
        std::memset(volumeUUID, 0, 16);
    if (groupUUID != nullptr)
        std::memset(groupUUID, 0, 16);
}

bool TestForDiskOnSupportedBus(QvIOObject object, uint32_t* busType)
{
    // busType is cleared first, so it reads 0 when the facts cannot be read.
    if (busType != nullptr)
        *busType = 0;
    QvBlockDeviceFacts facts;
    return FactsForObject(object, facts) && QvBusTypeForTransport(facts.fTransport, facts.fUSBSpeedMbps, busType);
}

uint32_t GetMediaTypeWithIOServiceObject(QvIOObject object)
{
    QvBlockDeviceFacts facts;
    if (!FactsForObject(object, facts))
        return kQvMediaTypeDefault;
    try {
        // Building the USB product text can throw bad_alloc; that case falls back to the default
        // media type.
        return QvMediaTypeForFacts(facts, usbProductOf(object));
    } catch (const std::bad_alloc&) {
        return kQvMediaTypeDefault;
    }
}

bool TestForAPFS_Media(QvIOObject)
{
    return false;
}

bool TestForOpticalMedia(QvIOObject object, uint32_t* mediaType)
{
    if (mediaType != nullptr)
        *mediaType = 0;
    QvBlockDeviceFacts facts;
    if (!FactsForObject(object, facts) || !isOpticalName(facts.fDiskName))
        return false;
    // The name is already known to be optical here, so QvMediaTypeForFacts takes its first branch
    // and needs no USB product.
    if (mediaType != nullptr)
        *mediaType = QvMediaTypeForFacts(facts, {});
    return true;
}

bool TestForIPodMedia(QvIOObject object)
{
    try {
        return usbProductOf(object).find("iPod") != std::string::npos;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool TestForDiskImageMedia(QvIOObject object)
{
    QvBlockDeviceFacts facts;
    return FactsForObject(object, facts) && facts.fIsLoop;
}

bool TestForXsanImageMedia(QvIOObject)
{
    return false;
}

bool TestForSSD_Media(QvIOObject object)
{
    QvBlockDeviceFacts facts;
    return FactsForObject(object, facts) && !facts.fRotational;
}

bool PerformReadTestForSSD_Media(const char* name, uint64_t size)
{
    QvBlockDeviceFacts facts;
    if (!FactsForName(name, facts))
        return false;
    // A size of 0 means the device's own size is used. The answer comes from the facts alone: a
    // 512 MiB device fails, and a 2 GiB non-rotational one passes.
    if (size == 0)
        size = facts.fSizeBytes;
    return size >= kSSDTestMinimumSize && !facts.fRotational;
}

bool GetVolumeTotalAndFreeBytes(const char* path, uint64_t* total, uint64_t* free, uint64_t* available)
{
    // All three outputs are zeroed first, so they read 0 on every false return.
    for (uint64_t* out : {total, free, available})
        if (out != nullptr)
            *out = 0;
    QvVolumeSpace space;
    try {
        if (path == nullptr || path[0] == '\0' || !QvVolumeSpaceForPath(path, space))
            return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (total != nullptr)
        *total = space.fTotalBytes;
    if (free != nullptr)
        *free = space.fFreeBytes;
    if (available != nullptr)
        *available = space.fAvailableBytes;
    return true;
}

int16_t ResizeVolume(const char* volumePath, uint64_t)
{
    return VolumeExistsAtPathname(volumePath) ? -50 : -35;
}

int16_t ResizeAPFS_Containter(const char*, uint64_t)
{
    return -50;
}

std::optional<QvUUIDBytes> CreateVolumeCFUUID_WithBSD_Name(const char* name)
{
    QvBlockDeviceFacts facts;
    // A file-system UUID text that is not 36 characters long or does not parse gives no value.
    return FactsForName(name, facts) ? parseUUID(facts.fFileSystemUUID) : std::nullopt;
}

std::optional<QvUUIDBytes> CreateAPFS_ContainerCFUUID_WithBSD_Name(const char* name)
{
    QvBlockDeviceFacts facts;
    // Uses the partition UUID, not the file-system UUID used by CreateVolumeCFUUID_WithBSD_Name.
    return FactsForName(name, facts) ? parseUUID(facts.fPartitionUUID) : std::nullopt;
}

std::optional<QvUUIDBytes> CreateVolumeCFUUID(const char* path)
{
    QvMountEntry entry;
    QvBlockDeviceFacts facts;
    // The path is resolved to its mount entry and the facts of its device before the file-system
    // UUID is parsed.
    return MountAndFactsForPath(path, entry, facts) ? parseUUID(facts.fFileSystemUUID) : std::nullopt;
}

std::string CreateVolumeName(const char* path)
{
    QvMountEntry entry;
    QvBlockDeviceFacts facts;
    try {
        return MountAndFactsForPath(path, entry, facts) ? VolumeName(facts, entry) : std::string();
    } catch (const std::bad_alloc&) {
        return {};
    }
}

std::string CreateVolumeNameWithBSD_Name(const char* name)
{
    QvBlockDeviceFacts facts;
    // Unlike CreateVolumeName, this needs no mount entry and returns the device's file-system
    // label as the facts hold it.
    return FactsForName(name, facts) ? facts.fFileSystemLabel : std::string();
}

bool GetNewUUID_ForVolume(const char*)
{
    return false;
}
