#pragma once
// Block devices as the kernel shows them: sysfs read through libudev, and the file-system and
// partition properties from the udev database when it knows the device, else from a libblkid probe
// of the device node (which needs read access; without it those properties are simply absent).
// Behind a replaceable provider, like the mount table, so tests can hand in devices of their own.
//
// A device name is the kernel's block device name ("sda", "sda1", "nvme0n1p2", "mmcblk0p1",
// "loop3", "loop3p1", "dm-0", "sr0"); its node is "/dev/" + name. Nothing here caches: cards come
// and go during a run, so every call reads the present state.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// How a disk is attached, from the first telling ancestor in the device tree.
enum class QvBlockTransport
{
    kUnknown,
    kUSB,
    kATA, // libata: parallel ATA and SATA
    kNVMe,
    kSAS,
    kSCSI, // SCSI without a more specific transport
    kFibreChannel,
    kFireWire,
    kMMC, // SD and MMC cards on a card-reader slot of the host
    kVirtio,
    kLoop,
    kDeviceMapper,
    kMD, // software RAID
    kNBD,
    kPCI, // another PCI storage controller
};

// What one step of a device's ancestry says about the transport; see QvBlockTransportFromAncestry.
struct QvDeviceAncestor
{
    std::string fSysName;   // e.g. "ata1", "end_device-0:0", "1-2"
    std::string fSubsystem; // e.g. "usb", "scsi", "pci", "nvme"; "" when the device has none
    std::string fDevType;   // e.g. "usb_device", "scsi_device", "disk"
    std::string fSpeed;     // the USB device's "speed" attribute in Mb/s, "" elsewhere
};

// The transport of a whole disk named `diskName` whose ancestors, nearest first, are `ancestry`
// (the disk itself not included). `usbSpeedMbps` (may be null) receives the USB device's speed,
// 0 when unknown or not USB.
QvBlockTransport QvBlockTransportFromAncestry(const std::string& diskName,
                                              const std::vector<QvDeviceAncestor>& ancestry, uint32_t* usbSpeedMbps);

// Everything the program asks about one block device. Numbers that the kernel does not give are 0,
// texts that it does not give are "".
struct QvBlockDeviceFacts
{
    std::string fName; // kernel name, e.g. "sdb1"
    uint32_t fMajor = 0;
    uint32_t fMinor = 0;
    std::string fSysPath; // the device's folder below /sys/devices (canonical)
    bool fIsPartition = false;
    uint32_t fPartitionNumber = 0; // the sysfs "partition" attribute, 0 for a whole disk
    std::string fDiskName;         // the whole disk: the parent of a partition, else the name itself

    // Of the whole disk, also for a partition.
    bool fRemovable = false;  // the disk's "removable" attribute
    bool fRotational = false; // queue/rotational
    bool fIsLoop = false;
    std::string fLoopBackingFile; // loop/backing_file, "" when none
    QvBlockTransport fTransport = QvBlockTransport::kUnknown;
    uint32_t fUSBSpeedMbps = 0;      // of the USB device the disk hangs on
    uint32_t fLogicalBlockSize = 0;  // queue/logical_block_size
    uint32_t fPhysicalBlockSize = 0; // queue/physical_block_size
    uint64_t fMaxSectorsKB = 0;      // queue/max_sectors_kb
    uint64_t fMaxHWSectorsKB = 0;    // queue/max_hw_sectors_kb
    uint64_t fDiscardMaxBytes = 0;   // queue/discard_max_bytes
    bool fReadOnly = false;          // "ro"

    uint64_t fSizeBytes = 0; // "size" x 512 of this device (partition or disk)

    // File system on this device.
    std::string fFileSystemType; // e.g. "vfat", "exfat", "ext4"
    std::string fFileSystemLabel;
    std::string fFileSystemUUID; // as the file system states it ("1234-ABCD" for FAT)

    // Partition entry (for a partition) and the disk's partition table (for both).
    std::string fPartitionType;      // GPT type GUID (lower case) or MBR type ("0x7")
    std::string fPartitionUUID;      // GPT partition UUID (or the MBR "<disk id>-<number>")
    std::string fPartitionName;      // GPT partition name
    std::string fPartitionTableType; // "gpt", "dos", ...
    std::string fPartitionTableUUID;

    // The disc in an optical drive as the udev database describes it: "bd", "dvd", "cd"; "" when
    // unknown (no disc, no database: only udev's probe of the drive can tell).
    std::string fOpticalMedia;
};

// A device of the device tree (a block device or one of its ancestors): a counted handle; a copy
// names the same device.
class QvDeviceNode
{
public:
    virtual ~QvDeviceNode() = default;
    virtual std::string sysPath() const = 0; // canonical, e.g. "/sys/devices/pci0000:00/..."
    virtual std::string sysName() const = 0;
    virtual std::string subsystem() const = 0; // "" when none
    virtual std::string devType() const = 0;   // "" when none
    // The sysfs attribute's text without its trailing line feed; none when absent or unreadable.
    virtual std::optional<std::string> attribute(const std::string& name) const = 0;
    // The attribute as a decimal number (digits only); none when absent, malformed or beyond 64 bits.
    std::optional<uint64_t> numberAttribute(const std::string& name) const;
    // The device's parent; null at the top.
    virtual std::shared_ptr<const QvDeviceNode> parent() const = 0;
};
using QvDeviceNodeRef = std::shared_ptr<const QvDeviceNode>;

// Where block devices come from. Implementations may be called from any thread at once.
class QvBlockDeviceProvider
{
public:
    virtual ~QvBlockDeviceProvider() = default;
    // The present block device of that name or device number; null when there is none.
    virtual QvDeviceNodeRef copyDevice(const std::string& name) = 0;
    virtual QvDeviceNodeRef copyDevice(uint32_t major, uint32_t minor) = 0;
    // The facts of a present block device; false when there is none.
    virtual bool copyFacts(const std::string& name, QvBlockDeviceFacts& facts) = 0;
    virtual bool copyFacts(uint32_t major, uint32_t minor, QvBlockDeviceFacts& facts) = 0;
    // The partitions of a whole disk, by partition number; empty for a partition or no disk.
    virtual std::vector<std::string> copyPartitionNames(const std::string& diskName) = 0;
};

// The kernel's devices: sysfs through libudev, properties from the udev database or libblkid.
class QvSysfsBlockDeviceProvider : public QvBlockDeviceProvider
{
public:
    QvDeviceNodeRef copyDevice(const std::string& name) override;
    QvDeviceNodeRef copyDevice(uint32_t major, uint32_t minor) override;
    bool copyFacts(const std::string& name, QvBlockDeviceFacts& facts) override;
    bool copyFacts(uint32_t major, uint32_t minor, QvBlockDeviceFacts& facts) override;
    std::vector<std::string> copyPartitionNames(const std::string& diskName) override;
};

// One device of a fixture tree.
struct QvFixtureDevice
{
    std::string fSysPath; // e.g. "/sys/devices/pci0000:00/0000:00:14.0/usb2/2-1"; the parent is the
                          // fixture device with the longest path that contains it on a "/" boundary
    std::string fSubsystem;
    std::string fDevType;
    std::map<std::string, std::string> fAttributes;
};

// Fixed devices for tests: block devices by facts (found by name or number; a partition list is
// the partitions whose disk name matches, by number), and a device tree for the walks (a block
// device's node is the tree device at its facts' sysfs path).
class QvFixtureBlockDeviceProvider : public QvBlockDeviceProvider
{
public:
    QvFixtureBlockDeviceProvider(std::vector<QvBlockDeviceFacts> facts, std::vector<QvFixtureDevice> tree);
    QvDeviceNodeRef copyDevice(const std::string& name) override;
    QvDeviceNodeRef copyDevice(uint32_t major, uint32_t minor) override;
    bool copyFacts(const std::string& name, QvBlockDeviceFacts& facts) override;
    bool copyFacts(uint32_t major, uint32_t minor, QvBlockDeviceFacts& facts) override;
    std::vector<std::string> copyPartitionNames(const std::string& diskName) override;

private:
    std::vector<QvBlockDeviceFacts> fFacts;
    std::vector<QvFixtureDevice> fTree;
    QvDeviceNodeRef nodeForPath(const std::string& sysPath) const;
};

// Installs the provider and returns the one it replaces; null installs the sysfs reader.
std::shared_ptr<QvBlockDeviceProvider> QvBlockDeviceProviderInstall(std::shared_ptr<QvBlockDeviceProvider> provider);
// The provider installed now.
std::shared_ptr<QvBlockDeviceProvider> QvBlockDeviceProviderCurrent();
