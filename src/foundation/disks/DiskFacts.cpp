// The disk functions' shared steps: block-device facts, the device under a mount, buffer copies.

#include "foundation/disks/DiskFacts.h"

#include <cstring>
#include <new>

namespace qv_disk {

bool FactsForName(const char* name, QvBlockDeviceFacts& facts)
{
    // A null or empty name is refused before the provider is asked. Running out of memory while
    // gathering facts also gives false.
    if (name == nullptr || name[0] == '\0')
        return false;
    try {
        return QvBlockDeviceProviderCurrent()->copyFacts(name, facts);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool FactsForObject(QvIOObject object, QvBlockDeviceFacts& facts)
{
    try {
        // Only an object whose node is in the "block" subsystem has facts, which are looked up by
        // the node's sysfs name.
        if (object == nullptr || !object->fNode || object->fNode->subsystem() != "block")
            return false;
        return QvBlockDeviceProviderCurrent()->copyFacts(object->fNode->sysName(), facts);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool MountAndFactsForPath(const char* path, QvMountEntry& entry, QvBlockDeviceFacts& facts)
{
    if (path == nullptr || path[0] == '\0')
        return false;
    try {
        // Anything other than a found mount, including a lookup that fails, gives false.
        if (QvMountTableLookUp(path, entry) != QvMountLookupResult::kFound)
            return false;
        // By the device number of the mount, never by the text of its source.
        return QvBlockDeviceProviderCurrent()->copyFacts(entry.fDeviceMajor, entry.fDeviceMinor, facts);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool CopyIfFits(const std::string& text, char* out, size_t size)
{
    if (out == nullptr || size == 0)
        return false;
    // The buffer is zeroed even when the copy is refused, so a refused text leaves it empty. It is
    // never left holding a cut-off text.
    std::memset(out, 0, size);
    // One byte is kept for the terminator: with size 256 a 255-character text fits and a
    // 256-character one is refused. Text with an embedded NUL is refused too.
    if (text.size() >= size || text.find('\0') != std::string::npos)
        return false;
    std::memcpy(out, text.data(), text.size());
    return true;
}

std::string VolumeName(const QvBlockDeviceFacts& facts, const QvMountEntry& entry)
{
    if (!facts.fFileSystemLabel.empty())
        return facts.fFileSystemLabel;
    // Without a label, the mount point's last component is used: "/media/user/Backup" gives
    // "Backup", "/" gives an empty name, and a point with no slash is returned whole.
    const std::string& point = entry.fMountPoint;
    const size_t slash = point.rfind('/');
    return slash == std::string::npos ? point : point.substr(slash + 1);
}

const char* ProtocolText(QvBlockTransport transport)
{
    switch (transport) {
    case QvBlockTransport::kUSB:
        return "USB";
    case QvBlockTransport::kATA:
        return "SATA";
    case QvBlockTransport::kNVMe:
        return "PCI-Express";
    case QvBlockTransport::kSAS:
        return "SAS";
    case QvBlockTransport::kSCSI:
        return "SCSI";
    case QvBlockTransport::kFibreChannel:
        return "Fibre Channel";
    case QvBlockTransport::kFireWire:
        return "FireWire";
    case QvBlockTransport::kMMC:
        return "Secure Digital";
    case QvBlockTransport::kVirtio:
    case QvBlockTransport::kLoop:
    case QvBlockTransport::kDeviceMapper:
    case QvBlockTransport::kMD:
    case QvBlockTransport::kNBD:
        return "Virtual Interface";
    case QvBlockTransport::kPCI:
        return "PCI";
    case QvBlockTransport::kUnknown:
        break;
    }
    // kUnknown, or any value outside the enumeration, gives null rather than text.
    return nullptr;
}

} // namespace qv_disk
