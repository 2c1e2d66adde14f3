// The block-device provider over sysfs and libudev, with libblkid probes where udev knows nothing.

#include "platform/BlockDeviceProvider.h"

#include <blkid/blkid.h>
#include <dirent.h>
#include <fcntl.h>
#include <libudev.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <memory>
#include <utility>

namespace {

// Deleter that lets a std::unique_ptr hold a udev context, so the context's reference is dropped
// on every return path of the functions that create one.
struct UdevUnref
{
    void operator()(udev* context) const { udev_unref(context); }
};
// The same for udev devices. Parents obtained from a device are not wrapped this way, because the
// child device owns them.
struct UdevDeviceUnref
{
    void operator()(udev_device* device) const { udev_device_unref(device); }
};
using UdevContext = std::unique_ptr<udev, UdevUnref>;
using UdevDevice = std::unique_ptr<udev_device, UdevDeviceUnref>;

// Attributes are small texts; anything larger is not an attribute we read.
constexpr size_t kAttributeMaximum = 64 * 1024;

// libudev getters return null for absent values. Turning null into "" lets callers compare and
// store the result without their own null checks.
std::string textOrEmpty(const char* text)
{
    return text != nullptr ? std::string(text) : std::string();
}

// A file below a sysfs device folder, read whole. Names are ours, never outside text.
std::optional<std::string> readAttributeFile(const std::string& path)
{
    // The open is retried while a signal interrupts it. O_NONBLOCK keeps the open from waiting on
    // a special file, and the fstat check below rejects any node that is not a regular file.
    int descriptor;
    do
        descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        return std::nullopt;
    struct stat status = {};
    std::optional<std::string> result;
    // Only regular files are read. A failed fstat, or a node of another kind, leaves result unset,
    // so the caller gets nullopt.
    if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
        std::string text;
        char buffer[4096];
        for (;;) {
            const ssize_t got = read(descriptor, buffer, sizeof buffer);
            // An interrupted read is simply repeated. Any other read error clears the text and
            // leaves result unset.
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                text.clear();
                break;
            }
            if (got == 0) {
                // Only reaching end of file sets result, so a read that fails or stops early never
                // returns partial text.
                result = std::move(text);
                break;
            }
            text.append(buffer, size_t(got));
            // The loop stops without setting result once more than 64 KiB has been gathered.
            // Sixteen full 4096-byte reads make exactly 65536 bytes and still continue; a
            // seventeenth non-empty read goes over the limit and yields nullopt.
            if (text.size() > kAttributeMaximum)
                break;
        }
    }
    // Every path that passed open reaches this close.
    close(descriptor);
    // sysfs values end in a newline. Exactly one is stripped, so "1\n" becomes "1" and parses as a
    // number.
    if (result && !result->empty() && result->back() == '\n')
        result->pop_back();
    return result;
}

// True only for a single path component: the name is not empty, not "." or "..", and holds no
// slash and no NUL. This keeps a name joined to a folder inside that folder.
bool isPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// A device node is a snapshot of four udev strings taken when it is made. Attributes are read from
// sysfs again on each call, and parent() looks the device up again through a fresh udev context.
class SysfsNode : public QvDeviceNode
{
public:
    SysfsNode(std::string sysPath, std::string sysName, std::string subsystem, std::string devType)
        : fSysPath(std::move(sysPath)), fSysName(std::move(sysName)), fSubsystem(std::move(subsystem)),
          fDevType(std::move(devType))
    {
    }
    std::string sysPath() const override { return fSysPath; }
    std::string sysName() const override { return fSysName; }
    std::string subsystem() const override { return fSubsystem; }
    std::string devType() const override { return fDevType; }
    std::optional<std::string> attribute(const std::string& name) const override
    {
        // Absolute names and any name containing ".." are refused. Slashes are allowed, so
        // attributes in subfolders such as "queue/rotational" can be read. A name like "a..b" is
        // also refused.
        if (name.empty() || name.front() == '/' || name.find("..") != std::string::npos)
            return std::nullopt;
        return readAttributeFile(fSysPath + "/" + name);
    }
    QvDeviceNodeRef parent() const override;

private:
    std::string fSysPath;
    std::string fSysName;
    std::string fSubsystem;
    std::string fDevType;
};

// A null device, or one without a sysfs path, gives null. Otherwise the strings are copied out, so
// the node outlives the udev device and its context.
QvDeviceNodeRef nodeFromUdev(udev_device* device)
{
    if (device == nullptr || udev_device_get_syspath(device) == nullptr)
        return nullptr;
    return std::make_shared<SysfsNode>(
        textOrEmpty(udev_device_get_syspath(device)), textOrEmpty(udev_device_get_sysname(device)),
        textOrEmpty(udev_device_get_subsystem(device)), textOrEmpty(udev_device_get_devtype(device)));
}

// libudev contexts are not shared between threads: each call makes its own.
UdevContext newContext()
{
    // udev_new returns null when it fails. Every caller checks for that before using the context.
    return UdevContext(udev_new());
}

// The node keeps only strings, so the device is reopened by its sysfs path. The result is null
// when the context or the device cannot be made, or when there is no parent.
QvDeviceNodeRef SysfsNode::parent() const
{
    UdevContext context = newContext();
    if (!context)
        return nullptr;
    UdevDevice device(udev_device_new_from_syspath(context.get(), fSysPath.c_str()));
    if (!device)
        return nullptr;
    return nodeFromUdev(udev_device_get_parent(device.get())); // owned by `device`; copied out
}

UdevDevice blockDeviceByName(udev* context, const std::string& name)
{
    // The name is checked before it reaches libudev. A device found under another subsystem is
    // dropped, so callers only ever get block devices.
    if (!isPlainName(name))
        return nullptr;
    UdevDevice device(udev_device_new_from_subsystem_sysname(context, "block", name.c_str()));
    if (device && textOrEmpty(udev_device_get_subsystem(device.get())) != "block")
        return nullptr;
    return device;
}

UdevDevice blockDeviceByNumber(udev* context, uint32_t major, uint32_t minor)
{
    // 'b' asks for a block device number built from major and minor. The subsystem is then checked
    // in the same way as a lookup by name.
    UdevDevice device(udev_device_new_from_devnum(context, 'b', makedev(major, minor)));
    if (device && textOrEmpty(udev_device_get_subsystem(device.get())) != "block")
        return nullptr;
    return device;
}

// udev's encoded values carry "\xHH" for unsafe bytes.
std::string decodeUdevText(const std::string& text)
{
    // Only complete escapes are decoded: a backslash, 'x' and two hex digits. For "My\x20Disk" the
    // escape sits at index 2; index 5 exists, and "20" decodes to a space, giving "My Disk". A
    // backslash with fewer than three characters after it, or with bad digits, is copied as it
    // stands.
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned value = 0;
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            const auto [end, error] = std::from_chars(text.data() + i + 2, text.data() + i + 4, value, 16);
            if (error == std::errc() && end == text.data() + i + 4) {
                decoded.push_back(char(value));
                // Skips 'x' and both digits; the loop's ++i then moves past the last of them.
                i += 3;
                continue;
            }
        }
        decoded.push_back(text[i]);
    }
    return decoded;
}

std::string lowerCase(std::string text)
{
    // Lowers ASCII letters only and leaves other bytes as they are. Partition type values from
    // udev and from blkid both pass through here, so they come out in the same case.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

void propertiesFromUdevDatabase(udev_device* device, QvBlockDeviceFacts& facts)
{
    auto value = [device](const char* key) { return textOrEmpty(udev_device_get_property_value(device, key)); };
    facts.fFileSystemType = value("ID_FS_TYPE");
    // The encoded label is preferred and decoded. The raw ID_FS_LABEL is used only when the
    // encoded one is missing or decodes to "".
    facts.fFileSystemLabel = decodeUdevText(value("ID_FS_LABEL_ENC"));
    if (facts.fFileSystemLabel.empty())
        facts.fFileSystemLabel = value("ID_FS_LABEL");
    facts.fFileSystemUUID = value("ID_FS_UUID");
    facts.fPartitionTableType = value("ID_PART_TABLE_TYPE");
    facts.fPartitionTableUUID = value("ID_PART_TABLE_UUID");
    if (value("ID_CDROM_MEDIA") == "1") {
        // The media kind starts as "cd". Any key set to "1" that begins with ID_CDROM_MEDIA_BD or
        // ID_CDROM_MEDIA_DVD overrides it; if both appear, the one later in the list wins.
        facts.fOpticalMedia = "cd";
        // One ID_CDROM_MEDIA_<profile>=1 names the disc's profile.
        for (udev_list_entry* entry = udev_device_get_properties_list_entry(device); entry != nullptr;
             entry = udev_list_entry_get_next(entry)) {
            const std::string key = textOrEmpty(udev_list_entry_get_name(entry));
            if (textOrEmpty(udev_list_entry_get_value(entry)) != "1")
                continue;
            if (key.rfind("ID_CDROM_MEDIA_BD", 0) == 0)
                facts.fOpticalMedia = "bd";
            else if (key.rfind("ID_CDROM_MEDIA_DVD", 0) == 0)
                facts.fOpticalMedia = "dvd";
        }
    }
    // Partition entry fields are filled only for partitions. factsOf sets fIsPartition before it
    // calls this function.
    if (facts.fIsPartition) {
        facts.fPartitionType = lowerCase(value("ID_PART_ENTRY_TYPE"));
        facts.fPartitionUUID = value("ID_PART_ENTRY_UUID");
        facts.fPartitionName = decodeUdevText(value("ID_PART_ENTRY_NAME"));
    }
}

struct BlkidProbeFree
{
    void operator()(blkid_struct_probe* probe) const { blkid_free_probe(probe); }
};

// A failed lookup gives "". Trailing NUL bytes inside the reported length are trimmed, so a length
// that counts the terminator leaves no NUL in the string.
std::string probeValue(blkid_probe probe, const char* key)
{
    const char* value = nullptr;
    size_t length = 0;
    if (blkid_probe_lookup_value(probe, key, &value, &length) != 0 || value == nullptr)
        return {};
    std::string text(value, length);
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

// The probe reads the device; without read access the properties stay empty.
void propertiesFromProbe(const std::string& name, bool superblocks, bool partitions, QvBlockDeviceFacts& facts,
                         bool tableOnly)
{
    // Probes /dev/<name>. If the node cannot be opened, for example without read permission, the
    // function returns and leaves facts untouched.
    const std::string node = "/dev/" + name;
    std::unique_ptr<blkid_struct_probe, BlkidProbeFree> probe(blkid_new_probe_from_filename(node.c_str()));
    if (!probe)
        return;
    blkid_probe_enable_superblocks(probe.get(), superblocks ? 1 : 0);
    if (superblocks)
        blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID | BLKID_SUBLKS_TYPE);
    blkid_probe_enable_partitions(probe.get(), partitions ? 1 : 0);
    if (partitions)
        blkid_probe_set_partitions_flags(probe.get(), BLKID_PARTS_ENTRY_DETAILS);
    // blkid_do_safeprobe returns nonzero when nothing is found, when the result is ambiguous, or
    // on error. In each of these cases no field is written.
    if (blkid_do_safeprobe(probe.get()) != 0)
        return;
    // This is the second probe, run on the partition's disk. Only the table fields are copied from
    // it, so the partition's own file system fields from the first probe are kept.
    if (tableOnly) {
        facts.fPartitionTableType = probeValue(probe.get(), "PTTYPE");
        facts.fPartitionTableUUID = probeValue(probe.get(), "PTUUID");
        return;
    }
    facts.fFileSystemType = probeValue(probe.get(), "TYPE");
    facts.fFileSystemLabel = probeValue(probe.get(), "LABEL");
    facts.fFileSystemUUID = probeValue(probe.get(), "UUID");
    if (facts.fIsPartition) {
        facts.fPartitionType = lowerCase(probeValue(probe.get(), "PART_ENTRY_TYPE"));
        facts.fPartitionUUID = probeValue(probe.get(), "PART_ENTRY_UUID");
        facts.fPartitionName = probeValue(probe.get(), "PART_ENTRY_NAME");
    } else {
        facts.fPartitionTableType = probeValue(probe.get(), "PTTYPE");
        facts.fPartitionTableUUID = probeValue(probe.get(), "PTUUID");
    }
}

uint64_t numberOrZero(const QvDeviceNode& node, const char* name)
{
    // A missing or unparsable attribute counts as 0, so the flags below read false and the sizes
    // read 0.
    return node.numberAttribute(name).value_or(0);
}

uint32_t number32OrZero(const QvDeviceNode& node, const char* name)
{
    const uint64_t value = numberOrZero(node, name);
    // A value too large for 32 bits becomes 0 and is not truncated. For example, 4294967296 gives
    // 0.
    return value <= UINT32_MAX ? uint32_t(value) : 0;
}

// Parses "major:minor", as in "8:1". Both sides must be non-empty, fully decimal, and fit in 32
// bits. "8:" and ":1" fail, and so do "8:1x" and text with no colon.
bool parseDeviceNumber(const std::string& text, uint32_t& major, uint32_t& minor)
{
    const size_t colon = text.find(':');
    if (colon == std::string::npos)
        return false;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    auto first = std::from_chars(begin, begin + colon, major);
    auto second = std::from_chars(begin + colon + 1, end, minor);
    return first.ec == std::errc() && first.ptr == begin + colon && second.ec == std::errc() && second.ptr == end &&
           colon > 0 && colon + 1 < text.size();
}

bool factsOf(udev_device* device, QvBlockDeviceFacts& facts)
{
    QvDeviceNodeRef node = nodeFromUdev(device);
    if (!node)
        return false;
    // facts is reset first, so no field from an earlier call survives. On the early false return
    // below, the fields set before that point stay filled.
    facts = QvBlockDeviceFacts{};
    facts.fName = node->sysName();
    facts.fSysPath = node->sysPath();
    // The sysfs "dev" attribute is tried first. If it is missing or malformed, the number udev
    // holds for the device is used instead.
    if (!parseDeviceNumber(node->attribute("dev").value_or(""), facts.fMajor, facts.fMinor)) {
        const dev_t number = udev_device_get_devnum(device);
        facts.fMajor = major(number);
        facts.fMinor = minor(number);
    }
    facts.fSizeBytes = numberOrZero(*node, "size");
    // sysfs reports size in 512-byte units, whatever the device's block size. 2048 becomes 1048576
    // bytes. A count whose product would overflow 64 bits gives 0.
    facts.fSizeBytes = facts.fSizeBytes <= UINT64_MAX / 512 ? facts.fSizeBytes * 512 : 0;

    // For a whole disk, disk is the node itself. For a partition, disk is replaced by its parent
    // disk. diskDevice holds its own reference, so the ancestry walk below can use it once
    // device's parent is no longer needed.
    QvDeviceNodeRef disk = node;
    UdevDevice diskDevice(udev_device_ref(device));
    if (const auto number = node->numberAttribute("partition")) {
        facts.fIsPartition = true;
        facts.fPartitionNumber = *number <= UINT32_MAX ? uint32_t(*number) : 0;
        // The parent returned here is owned by device. A reference is taken before it is stored in
        // diskDevice, and that reference is released when diskDevice goes out of scope.
        udev_device* parent = udev_device_get_parent_with_subsystem_devtype(device, "block", "disk");
        if (parent == nullptr)
            return false; // a partition without its disk: gone meanwhile
        diskDevice.reset(udev_device_ref(parent));
        disk = nodeFromUdev(parent);
    }
    facts.fDiskName = disk->sysName();
    // Queue, removable and loop attributes are read from the disk. Only "ro" is read from the node
    // itself, so a partition can be read-only on its own.
    facts.fRemovable = numberOrZero(*disk, "removable") == 1;
    facts.fRotational = numberOrZero(*disk, "queue/rotational") == 1;
    facts.fReadOnly = numberOrZero(*node, "ro") == 1;
    facts.fLogicalBlockSize = number32OrZero(*disk, "queue/logical_block_size");
    facts.fPhysicalBlockSize = number32OrZero(*disk, "queue/physical_block_size");
    facts.fMaxSectorsKB = numberOrZero(*disk, "queue/max_sectors_kb");
    facts.fMaxHWSectorsKB = numberOrZero(*disk, "queue/max_hw_sectors_kb");
    facts.fDiscardMaxBytes = numberOrZero(*disk, "queue/discard_max_bytes");
    facts.fLoopBackingFile = disk->attribute("loop/backing_file").value_or("");

    std::vector<QvDeviceAncestor> ancestry;
    // Walks upward from the disk's parent to the root. These parents belong to diskDevice, which
    // stays alive through the loop. A USB speed is read only for entries that are whole USB
    // devices.
    for (udev_device* step = udev_device_get_parent(diskDevice.get()); step != nullptr;
         step = udev_device_get_parent(step)) {
        QvDeviceAncestor ancestor;
        ancestor.fSysName = textOrEmpty(udev_device_get_sysname(step));
        ancestor.fSubsystem = textOrEmpty(udev_device_get_subsystem(step));
        ancestor.fDevType = textOrEmpty(udev_device_get_devtype(step));
        if (ancestor.fSubsystem == "usb" && ancestor.fDevType == "usb_device")
            ancestor.fSpeed = readAttributeFile(textOrEmpty(udev_device_get_syspath(step)) + "/speed").value_or("");
        ancestry.push_back(std::move(ancestor));
    }
    // The transport is decided from the disk name and the chain of ancestors. The same call fills
    // fUSBSpeedMbps.
    facts.fTransport = QvBlockTransportFromAncestry(facts.fDiskName, ancestry, &facts.fUSBSpeedMbps);
    facts.fIsLoop = facts.fTransport == QvBlockTransport::kLoop;

    // The udev database when udev has seen the device (desktops); otherwise read the device.
    if (udev_device_get_is_initialized(device) > 0) {
        propertiesFromUdevDatabase(device, facts);
    } else {
        // The device itself is probed for both file systems and partition entries. For a
        // partition, the parent disk is then probed for its partition table alone.
        propertiesFromProbe(facts.fName, true, true, facts, false);
        if (facts.fIsPartition)
            propertiesFromProbe(facts.fDiskName, false, true, facts, true);
    }
    return true;
}

} // namespace

std::optional<uint64_t> QvDeviceNode::numberAttribute(const std::string& name) const
{
    // Only plain decimal text counts as a number. "", "0x10" and "12 " all give nullopt. In
    // SysfsNode's case, the single trailing newline is already removed by readAttributeFile.
    const std::optional<std::string> text = attribute(name);
    if (!text || text->empty())
        return std::nullopt;
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value, 10);
    if (error != std::errc() || end != text->data() + text->size())
        return std::nullopt;
    return value;
}

QvDeviceNodeRef QvSysfsBlockDeviceProvider::copyDevice(const std::string& name)
{
    // Each lookup makes its own context. The returned node holds only copied strings, so it does
    // not depend on that context.
    UdevContext context = newContext();
    if (!context)
        return nullptr;
    UdevDevice device = blockDeviceByName(context.get(), name);
    return nodeFromUdev(device.get());
}

QvDeviceNodeRef QvSysfsBlockDeviceProvider::copyDevice(uint32_t major, uint32_t minor)
{
    UdevContext context = newContext();
    if (!context)
        return nullptr;
    UdevDevice device = blockDeviceByNumber(context.get(), major, minor);
    return nodeFromUdev(device.get());
}

bool QvSysfsBlockDeviceProvider::copyFacts(const std::string& name, QvBlockDeviceFacts& facts)
{
    UdevContext context = newContext();
    if (!context)
        return false;
    // false when the name is not a plain block device name, when no such device exists, or when
    // factsOf fails.
    UdevDevice device = blockDeviceByName(context.get(), name);
    return device && factsOf(device.get(), facts);
}

bool QvSysfsBlockDeviceProvider::copyFacts(uint32_t major, uint32_t minor, QvBlockDeviceFacts& facts)
{
    UdevContext context = newContext();
    if (!context)
        return false;
    UdevDevice device = blockDeviceByNumber(context.get(), major, minor);
    return device && factsOf(device.get(), facts);
}

std::vector<std::string> QvSysfsBlockDeviceProvider::copyPartitionNames(const std::string& diskName)
{
    QvDeviceNodeRef disk = copyDevice(diskName);
    // An unknown name gives an empty list. So does a partition, which is recognised by having a
    // "partition" attribute.
    if (!disk || disk->attribute("partition"))
        return {};
    std::vector<std::pair<uint64_t, std::string>> found;
    std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(disk->sysPath().c_str()), closedir);
    if (!folder)
        return {};
    // Each plain entry of the disk's sysfs folder that has a numeric "partition" attribute is
    // collected. Entries without that attribute, such as queue or holders, are skipped.
    while (const dirent* entry = readdir(folder.get())) {
        const std::string name = entry->d_name;
        if (!isPlainName(name))
            continue;
        if (const auto number = disk->numberAttribute(name + "/partition"))
            found.emplace_back(*number, name);
    }
    // Sorting pairs orders by partition number first. sda10, sda2 and sda1 come out as sda1, sda2,
    // sda10.
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (auto& [number, name] : found)
        names.push_back(std::move(name));
    return names;
}
