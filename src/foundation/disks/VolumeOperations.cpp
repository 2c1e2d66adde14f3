// Mounting, unmounting, ejecting, renaming and formatting volumes.

#include "foundation/disks/VolumeOperations.h"

#include "foundation/ApplicationSupportFolders.h"
#include "foundation/ProcessUtilities.h"
#include "foundation/QvString.h"
#include "foundation/ShellServices.h"
#include "foundation/disks/DiskFacts.h"
#include "platform/UDisks2Client.h"
#include "platform/VolumeService.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

using namespace qv_disk;

namespace {

// Root of the per-device mount folders that mountRequest makes; unmountRequest removes a folder
// after a kernel unmount only when its mount point lies under this root.
constexpr const char* kMountFolder = "/run/mavrel/media";
// CreateFileSystem refuses a device path of this many bytes or more: "/dev/" plus a 27-character
// name is already 32 and is refused.
constexpr size_t kDevicePathMaximum = 32;

// The tool in the system folders; "" when it is not installed.
std::string systemTool(const char* name)
{
    // Searched in this order and the first executable hit wins, so a tool in /usr/sbin hides one
    // of the same name in /bin.
    for (const char* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
        const std::string path = std::string(folder) + name;
        if (access(path.c_str(), X_OK) == 0)
            return path;
    }
    return {};
}

// A tool that is not installed gives false without running anything; callers pass the tool's own
// name as the first argument.
bool runTool(const char* name, const std::vector<std::string>& arguments)
{
    const std::string tool = systemTool(name);
    return !tool.empty() && RunToolQuietly(tool, arguments);
}

// True when the disk service did it. Its refusal goes to the log; the caller then tries the kernel
// itself (which works as root), since the service may refuse what root may still do.
bool serviceDid(const QvUDisks2Result& result, const char* what, const std::string& name)
{
    if (result.done())
        return true;
    // Unavailable and not-found outcomes stay out of the log because every caller falls back to
    // the kernel or a tool; any other refusal is logged with the service's reason.
    if (result.fOutcome != QvUDisks2Outcome::kUnavailable && result.fOutcome != QvUDisks2Outcome::kNotFound)
        QvLog("The disk service could not %s '%s': %s", what, name.c_str(), result.fReason.c_str());
    return false;
}

bool readMountTable(std::vector<QvMountEntry>& entries)
{
    return QvMountTableProviderCurrent()->copyEntries(entries);
}

// The devices a request acts on: the device itself, and with `whole` its disk and every partition.
std::vector<QvBlockDeviceFacts> devicesOf(const QvBlockDeviceFacts& facts, bool whole)
{
    // Without `whole` only the device itself; with it the disk comes first, then each partition
    // whose facts can be read, while unreadable partitions are skipped.
    if (!whole)
        return {facts};
    std::vector<QvBlockDeviceFacts> devices;
    QvBlockDeviceFacts disk;
    // When the disk's facts cannot be read, the request falls back to the device alone.
    if (!FactsForName(facts.fDiskName.c_str(), disk))
        return {facts};
    devices.push_back(disk);
    for (const std::string& name : QvBlockDeviceProviderCurrent()->copyPartitionNames(disk.fName)) {
        QvBlockDeviceFacts partition;
        if (FactsForName(name.c_str(), partition))
            devices.push_back(partition);
    }
    return devices;
}

// The mount points of the devices, deepest first so nested mounts go before their parents.
std::vector<QvMountEntry> mountsOf(const std::vector<QvBlockDeviceFacts>& devices,
                                   const std::vector<QvMountEntry>& table)
{
    std::vector<QvMountEntry> mounts;
    // Entries are matched by major and minor number, not by name, so a device mounted at several
    // points gives one entry for each.
    for (const QvMountEntry& entry : table)
        for (const QvBlockDeviceFacts& device : devices)
            if (entry.fDeviceMajor == device.fMajor && entry.fDeviceMinor == device.fMinor)
                mounts.push_back(entry);
    // Mount-point length stands in for depth: "/media/a/b" (10) sorts before "/media/a" (8);
    // stable_sort keeps table order for equal lengths.
    std::stable_sort(mounts.begin(), mounts.end(), [](const QvMountEntry& first, const QvMountEntry& second) {
        return first.fMountPoint.size() > second.fMountPoint.size();
    });
    return mounts;
}

// False when the table cannot be read, leaving `mounted` as the caller set it; callers therefore
// check the return value before trusting `mounted`.
bool anyMounted(const std::vector<QvBlockDeviceFacts>& devices, bool& mounted)
{
    std::vector<QvMountEntry> table;
    if (!readMountTable(table))
        return false;
    mounted = !mountsOf(devices, table).empty();
    return true;
}

bool mountRequest(const QvBlockDeviceFacts& facts)
{
    bool mounted = false;
    // A device that is mounted already counts as done and the service is never asked.
    if (anyMounted({facts}, mounted) && mounted)
        return true;
    // The kernel mount needs a type, so a device without a file system fails here before anything
    // is tried.
    if (facts.fFileSystemType.empty())
        return false;
    // Success from the service is confirmed against the mount table, since the service, not this
    // code, picked the folder.
    if (serviceDid(QvUDisks2Client().mountDevice(facts.fMajor, facts.fMinor, nullptr), "mount", facts.fName))
        return anyMounted({facts}, mounted) && mounted;
    const std::string folder = std::string(kMountFolder) + "/" + facts.fName;
    // The folders are made parent first; EEXIST is accepted so a folder left from an earlier mount
    // is reused.
    if (mkdir("/run/mavrel", 0755) != 0 && errno != EEXIST)
        return false;
    if (mkdir(kMountFolder, 0755) != 0 && errno != EEXIST)
        return false;
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
        return false;
    int error = 0;
    if (QvVolumeServiceMount("/dev/" + facts.fName, folder, facts.fFileSystemType, &error))
        return true;
    (void)rmdir(folder.c_str());
    // Someone else may have mounted it meanwhile.
    return anyMounted({facts}, mounted) && mounted;
}

// Mounts are handled deepest first so that a nested mount does not keep its parent busy.
bool unmountRequest(QvMountRequest& request, const QvBlockDeviceFacts& facts)
{
    const std::vector<QvBlockDeviceFacts> devices = devicesOf(facts, request.fWhole);
    std::vector<QvMountEntry> table;
    if (!readMountTable(table))
        return false;
    const QvUDisks2Client service;
    for (const QvMountEntry& mount : mountsOf(devices, table)) {
        // The service never forces (its "force" is a lazy detach); a forced unmount that it
        // refuses goes on to the kernel's MNT_FORCE.
        const QvUDisks2Result asked = service.unmountMountPath(mount.fMountPoint);
        // A mount the service reports as not mounted counts as done.
        if (asked.fOutcome == QvUDisks2Outcome::kNotMounted || serviceDid(asked, "unmount", mount.fMountPoint))
            continue;
        int error = 0;
        if (QvVolumeServiceUnmount(mount.fMountPoint, request.fForce, &error)) {
            // A folder that MountVolume made goes with its mount (rmdir leaves one that is not empty).
            if (mount.fMountPoint.compare(0, std::strlen(kMountFolder) + 1, std::string(kMountFolder) + "/") == 0)
                (void)rmdir(mount.fMountPoint.c_str());
            continue;
        }
        if (error == EINVAL || error == ENOENT)
            continue; // gone meanwhile; the table below decides
        // Only the first busy mount that yields a holder is recorded; later busy mounts keep that
        // process.
        if (error == EBUSY && request.fDissenter == 0)
            request.fDissenter = QvVolumeServiceFindHolder(mount.fDeviceMajor, mount.fDeviceMinor);
    }
    // The final verdict comes from a fresh table, not from the individual results, so a mount that
    // vanished through another process still counts as success.
    bool mounted = true;
    if (!anyMounted(devices, mounted))
        return false;
    // Success clears any dissenter found on the way; when a mount remains, false is returned and
    // the dissenter is kept.
    if (!mounted) {
        request.fDissenter = 0;
        return true;
    }
    return false;
}

bool holdersPresent(const QvBlockDeviceFacts& facts)
{
    // Each entry in the sysfs holders folder is a device built on this one; a folder that cannot
    // be opened counts as no holders.
    std::unique_ptr<DIR, int (*)(DIR*)> holders(opendir((facts.fSysPath + "/holders").c_str()), closedir);
    if (!holders)
        return false;
    while (const dirent* entry = readdir(holders.get()))
        if (entry->d_name[0] != '.')
            return true;
    return false;
}

// Formatting destroys what is on the device: refuse one that is mounted (itself or, for a disk, a
// partition of it), that another device is built on, or that the kernel will not let us claim.
bool deviceIsFree(const QvBlockDeviceFacts& facts)
{
    // A partition is checked alone; a whole disk also has every partition checked for mounts and
    // holders.
    const std::vector<QvBlockDeviceFacts> devices = devicesOf(facts, !facts.fIsPartition);
    bool mounted = true;
    // A mount table that cannot be read counts as not free.
    if (!anyMounted(devices, mounted) || mounted)
        return false;
    for (const QvBlockDeviceFacts& device : devices)
        if (holdersPresent(device))
            return false;
    // The kernel refuses an exclusive open of a block device that is mounted or claimed; the
    // descriptor only serves as that test and is closed at once.
    const int descriptor = open(("/dev/" + facts.fName).c_str(), O_RDONLY | O_EXCL | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return false;
    close(descriptor);
    return true;
}

// The rules of the type a file system has, for a new label.
bool labelAllowed(const std::string& type, const char* name)
{
    // The request starts zeroed, so the copied name is NUL-terminated; names of 512 bytes or more
    // are refused before the copy.
    QvFileSystemRequest request;
    const size_t length = std::strlen(name);
    if (length >= sizeof request.fVolumeName)
        return false;
    std::memcpy(request.fVolumeName, name, length);
    // FAT and exFAT names go through the preflight rules; ext2 to ext4 are checked here: "ext4"
    // passes, while "ext5" or "ext" fail, and so does a name over 16 bytes or not UTF-8. Any other
    // type gives false.
    if (type == "vfat")
        request.fFileSystemType = kQvFileSystemFAT32;
    else if (type == "exfat")
        request.fFileSystemType = kQvFileSystemExFAT;
    else
        return type.size() == 4 && type.compare(0, 3, "ext") == 0 && type[3] >= '2' && type[3] <= '4' && length <= 16 &&
               QvStringIsValidUTF8(std::string_view(name, length));
    return PreflightCreateFileSystem(&request) == kQvPreflightValid;
}

std::string withoutLeadingZeros(const std::string& number)
{
    // "04" becomes "4", while "000" and "" become "0".
    const size_t first = number.find_first_not_of('0');
    return first == std::string::npos ? std::string("0") : number.substr(first);
}

} // namespace

bool MountVolume(const char* name, bool browsable)
{
    QvMountRequest request;
    if (name == nullptr || name[0] == '\0')
        return false;
    try {
        request.fBSDName = name;
        request.fMount = true;
        // `browsable` only reaches fWithArguments, which nothing here reads.
        request.fWithArguments = !browsable;
        return MountUnmountVolumeWithRec(&request);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool UnmountVolume(const char* name, bool force, int32_t* dissenter)
{
    // The dissenter is zeroed first so that every early false still leaves 0.
    if (dissenter != nullptr)
        *dissenter = 0;
    if (name == nullptr || name[0] == '\0')
        return false;
    try {
        QvMountRequest request;
        request.fBSDName = name;
        request.fForce = force;
        const bool done = MountUnmountVolumeWithRec(&request);
        if (dissenter != nullptr)
            *dissenter = request.fDissenter;
        return done;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool MountUnmountVolumeWithRec(QvMountRequest* request)
{
    if (request == nullptr)
        return false;
    // The dissenter is reset before any lookup, so a request that fails early reports no holder.
    request->fDissenter = 0;
    QvBlockDeviceFacts facts;
    if (!FactsForName(request->fBSDName.c_str(), facts))
        return false;
    try {
        return request->fMount ? mountRequest(facts) : unmountRequest(*request, facts);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool EjectDisk(const char* name, int32_t* dissenter)
{
    if (dissenter != nullptr)
        *dissenter = 0;
    QvBlockDeviceFacts facts;
    if (!FactsForName(name, facts))
        return false;
    try {
        QvMountRequest request;
        request.fBSDName = facts.fDiskName;
        request.fWhole = true;
        // unmountRequest works from the given device's facts; with fWhole devicesOf widens that to
        // its disk and every partition, and fForce stays false.
        if (!unmountRequest(request, facts)) {
            if (dissenter != nullptr)
                *dissenter = request.fDissenter;
            return false;
        }
        QvBlockDeviceFacts disk;
        // Facts that can no longer be read after the unmount mean the disk has already left.
        if (!FactsForName(facts.fDiskName.c_str(), disk))
            return true; // already gone
        if (serviceDid(QvUDisks2Client().ejectDrive(disk.fMajor, disk.fMinor), "eject", disk.fName))
            return true;
        if (QvVolumeServiceReleaseDisk(disk))
            return true;
        // Nothing of the disk is mounted any more, which is what the caller needs.
        bool mounted = true;
        // When both service and kernel fail to release the disk, success still holds if nothing of
        // it is mounted.
        return anyMounted(devicesOf(disk, true), mounted) && !mounted;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void DADiskCallBack(int32_t dissenterProcess, void* context)
{
    // A null context is ignored, so a caller that does not need the process can pass none.
    if (context != nullptr)
        *static_cast<int32_t*>(context) = dissenterProcess;
}

bool RenameVolume(const char* name, const char* newName)
{
    QvBlockDeviceFacts facts;
    if (newName == nullptr || !FactsForName(name, facts))
        return false;
    try {
        const std::string& type = facts.fFileSystemType;
        // The rules are checked before either path is tried, so neither the service nor the tools
        // get a name its type forbids.
        if (!labelAllowed(type, newName))
            return false;
        if (serviceDid(QvUDisks2Client().setLabel(facts.fMajor, facts.fMinor, newName), "rename", facts.fName))
            return true;
        const std::string device = "/dev/" + facts.fName;
        if (type == "vfat")
            return runTool("fatlabel", {"fatlabel", "--", device, newName});
        // exfatlabel knows no "--": a name that begins with "-" would be read as an option.
        if (type == "exfat")
            return newName[0] != '-' && runTool("exfatlabel", {"exfatlabel", device, newName});
        // e2label takes its two arguments by position.
        return runTool("e2label", {"e2label", device, newName});
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool CreateFileSystem(const QvFileSystemRequest* request)
{
    if (request == nullptr || PreflightCreateFileSystem(request) != kQvPreflightValid)
        return false;
    if (request->fFileSystemType != kQvFileSystemFAT32 && request->fFileSystemType != kQvFileSystemExFAT)
        return false; // no HFS+ or APFS formatter on this system
    // fBSDName must hold its NUL within the 32 bytes before it is read as a C string.
    if (std::memchr(request->fBSDName, '\0', sizeof request->fBSDName) == nullptr)
        return false;
    QvBlockDeviceFacts facts;
    if (!FactsForName(request->fBSDName, facts))
        return false;
    try {
        const std::string device = "/dev/" + facts.fName;
        if (device.size() >= kDevicePathMaximum || !deviceIsFree(facts))
            return false;
        const std::string name = request->fVolumeName;
        if (request->fFileSystemType == kQvFileSystemFAT32) {
            // For example, FAT32 named "DATA" on sdb1 runs "mkfs.vfat -F 32 -n DATA -- /dev/sdb1";
            // an empty name leaves out "-n".
            std::vector<std::string> arguments = {"mkfs.vfat", "-F", "32"};
            if (!name.empty())
                arguments.insert(arguments.end(), {"-n", name});
            arguments.insert(arguments.end(), {"--", device});
            return runTool("mkfs.vfat", arguments);
        }
        // For example, exFAT named "DATA" on sdb1 runs "mkfs.exfat -L DATA -- /dev/sdb1".
        std::vector<std::string> arguments = {"mkfs.exfat"};
        if (!name.empty())
            arguments.insert(arguments.end(), {"-L", name});
        arguments.insert(arguments.end(), {"--", device});
        return runTool("mkfs.exfat", arguments);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool CreateAPFS_Container(const char*)
{
    return false;
}

int16_t GetFileSystemTypeFromPath(const char* path, uint32_t* kind)
{
    if (path == nullptr || path[0] == '\0' || kind == nullptr)
        return -1;
    *kind = 0;
    try {
        QvMountEntry entry;
        switch (QvMountTableLookUp(path, entry)) {
        case QvMountLookupResult::kFound:
            break;
        case QvMountLookupResult::kPathNotExaminable:
            return -2;
        default:
            return -1;
        }
        std::string type = entry.fFileSystemType;
        QvBlockDeviceFacts facts;
        // A file system served through FUSE names itself on the device.
        if (type == "fuseblk" &&
            QvBlockDeviceProviderCurrent()->copyFacts(entry.fDeviceMajor, entry.fDeviceMinor, facts))
            type = facts.fFileSystemType;
        if (type == "hfsplus")
            *kind = 1;
        else if (type == "apfs")
            *kind = 2;
        else if (type == "exfat")
            *kind = 4;
        return 0;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

bool EnableJournaling(const char*)
{
    return false;
}

bool DisableJournaling(const char*)
{
    return false;
}

bool EnableIndexing(const char*)
{
    return false;
}

bool DisableIndexing(const char*)
{
    return false;
}

bool ReturnIndexingState(const char*)
{
    return false;
}

int SetOwnershipAndPermissions(const char*, bool)
{
    return -1;
}

int16_t RebuildKextCache(const char*)
{
    return 0;
}

bool UpdateAppleBootPartitionsMKextCacheForVolume(const char*)
{
    return true;
}

NumVersion ReturnSystemVersionOnVolume(const char* volume)
{
    if (volume == nullptr || volume[0] == '\0')
        return NumVersion();
    // The version stays empty, and the result 0, when SystemVersionAndBuildNumber finds nothing.
    char version[64] = {};
    char build[8] = {};
    SystemVersionAndBuildNumber(volume, version, sizeof version, build, sizeof build);
    if (version[0] == '\0')
        return NumVersion();
    try {
        // "22.04" is 22.4: the packed form has no room for leading zeros.
        std::string normalised;
        std::string part;
        const std::string text = version;
        size_t start = 0;
        // After the last part, start becomes size + 1 and ends the loop; a trailing dot ("22.")
        // yields an empty part and so 0.
        for (int index = 0; start <= text.size(); ++index) {
            size_t dot = text.find('.', start);
            if (dot == std::string::npos)
                dot = text.size();
            part = text.substr(start, dot - start);
            // Any non-digit fails the whole version: "22.04 LTS" gives 0.
            if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos)
                return NumVersion();
            // Only minor and later parts lose leading zeros: "22.04" becomes "22.4", but a major
            // of "07" is kept as written.
            normalised += (index == 0 ? part : "." + withoutLeadingZeros(part));
            start = dot + 1;
        }
        NumVersion packed;
        return ConvertStringToNumVersion(normalised.c_str(), &packed) ? packed : NumVersion();
    } catch (const std::bad_alloc&) {
        return NumVersion();
    }
}
