// The transport of a block device decided by the first ancestor that tells.

#include "platform/BlockDeviceProvider.h"

#include <gtest/gtest.h>

namespace {

// One case: the disk's kernel name, its ancestors nearest first, and the transport and USB speed
// expected back.
struct TransportCase
{
    const char* fName;
    std::string fDisk;
    std::vector<QvDeviceAncestor> fAncestry; // nearest first
    QvBlockTransport fTransport;
    uint32_t fUSBSpeed;
};

// Shared ancestors: the PCI controller and the three SCSI levels that sit between a disk and its
// real transport in several cases below.
const QvDeviceAncestor kPCI = {"0000:00:14.0", "pci", "", ""};
const QvDeviceAncestor kSCSIDevice = {"0:0:0:0", "scsi", "scsi_device", ""};
const QvDeviceAncestor kSCSITarget = {"target0:0:0", "scsi", "scsi_target", ""};
const QvDeviceAncestor kSCSIHost = {"host0", "scsi", "scsi_host", ""};

TEST(BlockTransport, FirstTellingAncestorDecides)
{
    // USB wins over nearer SCSI levels, and an ancestor named like ata1, end_device-, rport- or fw
    // decides even with empty other fields. SCSI levels with only PCI above give kSCSI, and PCI
    // alone gives kPCI. With no ancestors the disk name decides, but "loopy" gives kUnknown, so
    // starting with "loop" is not enough. A speed of "1.5" comes back as 1, so the fractional part
    // is dropped.
    const TransportCase cases[] = {
        {"USB 3 card reader below SCSI",
         "sdb",
         {kSCSIDevice,
          kSCSITarget,
          kSCSIHost,
          {"2-1:1.0", "usb", "usb_interface", ""},
          {"2-1", "usb", "usb_device", "5000"},
          {"usb2", "usb", "usb_device", "5000"},
          kPCI},
         QvBlockTransport::kUSB,
         5000},
        {"USB 2 with a fractional speed elsewhere",
         "sdc",
         {kSCSIDevice, {"1-1:1.0", "usb", "usb_interface", ""}, {"1-1", "usb", "usb_device", "480"}, kPCI},
         QvBlockTransport::kUSB,
         480},
        {"USB 1.1 speed",
         "sdd",
         {kSCSIDevice, {"1-2:1.0", "usb", "usb_interface", ""}, {"1-2", "usb", "usb_device", "1.5"}},
         QvBlockTransport::kUSB,
         1},
        {"SATA: SCSI below libata",
         "sda",
         {kSCSIDevice, kSCSITarget, kSCSIHost, {"ata1", "", "", ""}, kPCI},
         QvBlockTransport::kATA,
         0},
        {"SAS end device",
         "sde",
         {kSCSIDevice, kSCSITarget, {"end_device-0:0", "", "", ""}, {"port-0:0", "", "", ""}, kSCSIHost, kPCI},
         QvBlockTransport::kSAS,
         0},
        {"Fibre Channel remote port",
         "sdf",
         {kSCSIDevice, kSCSITarget, {"rport-1:0-2", "", "", ""}, kSCSIHost, kPCI},
         QvBlockTransport::kFibreChannel,
         0},
        {"plain SCSI controller", "sdg", {kSCSIDevice, kSCSITarget, kSCSIHost, kPCI}, QvBlockTransport::kSCSI, 0},
        {"NVMe", "nvme0n1", {{"nvme0", "nvme", "", ""}, kPCI}, QvBlockTransport::kNVMe, 0},
        {"NVMe multipath", "nvme0n1", {{"nvme-subsys0", "nvme-subsystem", "", ""}}, QvBlockTransport::kNVMe, 0},
        {"SD card",
         "mmcblk0",
         {{"mmc0:aaaa", "mmc", "", ""}, {"mmc0", "mmc_host", "", ""}, kPCI},
         QvBlockTransport::kMMC,
         0},
        {"virtio disk", "vda", {{"virtio2", "virtio", "", ""}, kPCI}, QvBlockTransport::kVirtio, 0},
        {"FireWire", "sdh", {kSCSIDevice, {"fw1.0", "firewire", "", ""}}, QvBlockTransport::kFireWire, 0},
        {"other PCI storage", "rsxx0", {kPCI}, QvBlockTransport::kPCI, 0},
        {"loop device", "loop3", {}, QvBlockTransport::kLoop, 0},
        {"loop device name is no prefix test", "loopy", {}, QvBlockTransport::kUnknown, 0},
        {"device mapper", "dm-0", {}, QvBlockTransport::kDeviceMapper, 0},
        {"software RAID", "md127", {}, QvBlockTransport::kMD, 0},
        {"network block device", "nbd0", {}, QvBlockTransport::kNBD, 0},
        {"nothing above", "zram0", {}, QvBlockTransport::kUnknown, 0},
    };
    for (const TransportCase& testCase : cases) {
        // Seeding a value that no case expects shows that every call writes the speed, including 0
        // for every non-USB transport.
        uint32_t speed = 12345;
        EXPECT_EQ(QvBlockTransportFromAncestry(testCase.fDisk, testCase.fAncestry, &speed), testCase.fTransport)
            << testCase.fName;
        EXPECT_EQ(speed, testCase.fUSBSpeed) << testCase.fName;
    }
}

} // namespace
