// The transport a block device hangs on, read from its ancestry in the device tree.

#include "platform/BlockDeviceProvider.h"

#include <cctype>
#include <string_view>

namespace {

bool allDigits(std::string_view text)
{
    // Empty text is not all digits, so "loop" alone does not count as numbered.
    if (text.empty())
        return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// "<prefix><digits>", e.g. "loop3" or "dm-0".
bool isNumbered(std::string_view name, std::string_view prefix)
{
    // When `name` is shorter than `prefix`, the first test fails before the second substr could be
    // asked for a position past the end. For example, "dm-0" gives "0" and true, while "dm-" gives
    // "" and false.
    return name.substr(0, prefix.size()) == prefix && allDigits(name.substr(prefix.size()));
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// The speed attribute of a USB device is in Mb/s: "1.5", "12", "480", "5000", "10000", "20000".
uint32_t usbSpeed(const std::string& text)
{
    // Only the part before a dot counts, so "1.5" gives 1 and "480" gives 480. Empty text,
    // non-digits or more than six digits give 0, which also keeps stoul within range.
    const size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    if (!allDigits(whole) || whole.size() > 6)
        return 0;
    return uint32_t(std::stoul(whole));
}

} // namespace

QvBlockTransport QvBlockTransportFromAncestry(const std::string& diskName,
                                              const std::vector<QvDeviceAncestor>& ancestry, uint32_t* usbSpeedMbps)
{
    // Cleared first, so every return other than USB leaves 0.
    if (usbSpeedMbps != nullptr)
        *usbSpeedMbps = 0;
    // Devices that the kernel makes up have no hardware above them.
    if (isNumbered(diskName, "loop"))
        return QvBlockTransport::kLoop;
    if (isNumbered(diskName, "dm-"))
        return QvBlockTransport::kDeviceMapper;
    if (isNumbered(diskName, "md") || startsWith(diskName, "md_"))
        return QvBlockTransport::kMD;
    if (isNumbered(diskName, "nbd"))
        return QvBlockTransport::kNBD;

    // SCSI sits below USB, libata and SAS alike, so it only decides when nothing more telling
    // follows before the controller.
    bool sawSCSI = false;
    // Ancestors are walked nearest first, and the first telling step decides.
    for (size_t i = 0; i < ancestry.size(); ++i) {
        const QvDeviceAncestor& step = ancestry[i];
        const std::string& subsystem = step.fSubsystem;
        if (subsystem == "usb") {
            // The nearest usb step may not be the usb_device itself, so the search goes on from it
            // for the usb_device that carries the speed; if none is found the speed stays 0.
            for (size_t j = i; j < ancestry.size(); ++j)
                if (ancestry[j].fSubsystem == "usb" && ancestry[j].fDevType == "usb_device") {
                    if (usbSpeedMbps != nullptr)
                        *usbSpeedMbps = usbSpeed(ancestry[j].fSpeed);
                    break;
                }
            return QvBlockTransport::kUSB;
        }
        if (subsystem == "nvme" || subsystem == "nvme-subsystem")
            return QvBlockTransport::kNVMe;
        if (subsystem == "mmc" || subsystem == "mmc_host")
            return QvBlockTransport::kMMC;
        if (subsystem == "virtio")
            return QvBlockTransport::kVirtio;
        if (subsystem == "firewire")
            return QvBlockTransport::kFireWire;
        if (isNumbered(step.fSysName, "ata") || startsWith(subsystem, "ata_"))
            return QvBlockTransport::kATA;
        if (startsWith(step.fSysName, "end_device-") || startsWith(step.fSysName, "expander-") ||
            startsWith(subsystem, "sas_"))
            return QvBlockTransport::kSAS;
        if (startsWith(step.fSysName, "rport-") || startsWith(subsystem, "fc_"))
            return QvBlockTransport::kFibreChannel;
        // SCSI only marks; the walk goes on to find ATA, SAS, FC or USB further up.
        if (subsystem == "scsi")
            sawSCSI = true;
        // The controller ends the walk: [scsi, pci] gives kSCSI, while [pci] alone gives kPCI.
        if (subsystem == "pci")
            return sawSCSI ? QvBlockTransport::kSCSI : QvBlockTransport::kPCI;
    }
    // Ancestry with no pci step: kSCSI if a scsi step was seen, else kUnknown.
    return sawSCSI ? QvBlockTransport::kSCSI : QvBlockTransport::kUnknown;
}
