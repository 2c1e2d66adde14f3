// The system's volume service: udisks2 when it runs, else the kernel as root.

#include "platform/VolumeService.h"

#include "platform/MountTable.h"
#include "platform/UDisks2Client.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// A null pointer means the caller does not want the error code.
void setError(int* errorNumber, int value)
{
    if (errorNumber != nullptr)
        *errorNumber = value;
}

// stat follows links, so "/proc/<pid>/cwd" or "fd/N" is judged by the file it names; a process
// that has gone or cannot be examined counts as not holding the device.
bool isOnDevice(const std::string& path, dev_t device)
{
    struct stat status = {};
    return stat(path.c_str(), &status) == 0 && status.st_dev == device;
}

// A maps line: "address perms offset major:minor inode path", numbers in hexadecimal.
bool mapsLineIsOnDevice(const std::string& line, uint32_t major, uint32_t minor)
{
    // Skips the address, permission and offset fields, leaving the position at "major:minor": "...
    // r-xp 00000000 08:01 1234 /lib/x" gives major 8, minor 1.
    size_t position = 0;
    for (int field = 0; field < 3; ++field) {
        position = line.find(' ', position);
        if (position == std::string::npos)
            return false;
        ++position;
    }
    const size_t colon = line.find(':', position);
    const size_t end = line.find(' ', position);
    // The colon must lie before the next space, or this field is not a device number.
    if (colon == std::string::npos || end == std::string::npos || colon > end)
        return false;
    uint32_t lineMajor = 0, lineMinor = 0;
    // Base 16: "fd:01" reads as major 253, minor 1.
    const auto first = std::from_chars(line.data() + position, line.data() + colon, lineMajor, 16);
    const auto second = std::from_chars(line.data() + colon + 1, line.data() + end, lineMinor, 16);
    return first.ec == std::errc() && second.ec == std::errc() && lineMajor == major && lineMinor == minor;
}

bool processHolds(const std::string& folder, uint32_t major, uint32_t minor)
{
    const dev_t device = makedev(major, minor);
    // Checked in order: working folder, root folder, open descriptors, memory mappings; the first
    // hit ends the search.
    if (isOnDevice(folder + "/cwd", device) || isOnDevice(folder + "/root", device))
        return true;
    // Another user's descriptors cannot be listed without privilege; then this step is silently
    // skipped.
    std::unique_ptr<DIR, int (*)(DIR*)> descriptors(opendir((folder + "/fd").c_str()), closedir);
    if (descriptors)
        while (const dirent* entry = readdir(descriptors.get()))
            if (entry->d_name[0] != '.' && isOnDevice(folder + "/fd/" + entry->d_name, device))
                return true;
    // "re" opens the file with close-on-exec.
    std::unique_ptr<FILE, int (*)(FILE*)> maps(std::fopen((folder + "/maps").c_str(), "re"), std::fclose);
    if (maps) {
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, maps.get()) != nullptr)
            if (mapsLineIsOnDevice(buffer, major, minor))
                return true;
    }
    return false;
}

// The open is retried when a signal interrupts it; O_CLOEXEC keeps the descriptor out of programs
// started by exec.
int openDevice(const std::string& node, int flags)
{
    int descriptor;
    do
        descriptor = open(node.c_str(), flags | O_CLOEXEC);
    while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

bool writeAttribute(const std::string& path, const char* text)
{
    const int descriptor = openDevice(path, O_WRONLY);
    if (descriptor < 0)
        return false;
    const size_t length = std::strlen(text);
    // True only when the whole text was taken by one write.
    const bool written = write(descriptor, text, length) == ssize_t(length);
    close(descriptor);
    return written;
}

} // namespace

pid_t QvVolumeServiceFindHolder(uint32_t major, uint32_t minor)
{
    try {
        std::unique_ptr<DIR, int (*)(DIR*)> processes(opendir("/proc"), closedir);
        if (!processes)
            return 0;
        pid_t lowest = 0;
        while (const dirent* entry = readdir(processes.get())) {
            // Only names that are wholly a positive number are processes; "self" or "sys" are
            // skipped.
            pid_t process = 0;
            const char* end = entry->d_name + std::strlen(entry->d_name);
            const auto parsed = std::from_chars(entry->d_name, end, process);
            if (parsed.ec != std::errc() || parsed.ptr != end || process <= 0)
                continue;
            // After a hit only lower process ids are examined: a hit at 500 makes 900 skipped and
            // 300 still checked, so the lowest holder is returned, or 0 when none or /proc cannot
            // be read.
            if (lowest != 0 && process >= lowest)
                continue;
            // Processes that end meanwhile simply show nothing.
            if (processHolds(std::string("/proc/") + entry->d_name, major, minor))
                lowest = process;
        }
        return lowest;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

bool QvVolumeServiceMount(const std::string& deviceNode, const std::string& mountPoint,
                          const std::string& fileSystemType, int* errorNumber)
{
    // Cleared first so that success reports 0.
    setError(errorNumber, 0);
    if (deviceNode.empty() || mountPoint.empty() || fileSystemType.empty()) {
        setError(errorNumber, EINVAL);
        return false;
    }
    // MS_NOSUID and MS_NODEV make set-user-id bits and device files on the volume have no effect;
    // no file-system options are passed.
    if (mount(deviceNode.c_str(), mountPoint.c_str(), fileSystemType.c_str(), MS_NOSUID | MS_NODEV, nullptr) != 0) {
        setError(errorNumber, errno);
        return false;
    }
    return true;
}

bool QvVolumeServiceUnmount(const std::string& mountPoint, bool force, int* errorNumber)
{
    setError(errorNumber, 0);
    if (mountPoint.empty()) {
        setError(errorNumber, EINVAL);
        return false;
    }
    // UMOUNT_NOFOLLOW refuses a mount point that is a symbolic link; MNT_FORCE is added only when
    // asked.
    if (umount2(mountPoint.c_str(), (force ? MNT_FORCE : 0) | UMOUNT_NOFOLLOW) != 0) {
        setError(errorNumber, errno);
        return false;
    }
    return true;
}

bool QvVolumeServiceReleaseDisk(const QvBlockDeviceFacts& disk)
{
    // Only a whole, named disk is released; a partition answers false.
    if (disk.fName.empty() || disk.fIsPartition)
        return false;
    try {
        const std::string node = "/dev/" + disk.fName;
        const int descriptor = openDevice(node, O_RDONLY | O_NONBLOCK);
        if (descriptor < 0)
            return false;
        // Buffered writes are flushed first; EINVAL from fsync counts as flushed. The BLKFLSBUF
        // result is ignored.
        bool released = fsync(descriptor) == 0 || errno == EINVAL;
        (void)ioctl(descriptor, BLKFLSBUF, 0);
        if (disk.fIsLoop) {
            // A loop device still open elsewhere is detached by the kernel once the last user closes it.
            released = released && ioctl(descriptor, LOOP_CLR_FD, 0) == 0;
        }
        close(descriptor);
        if (!released)
            return false;
        // Only these transports have a sysfs "device/delete"; writing "1" removes the disk from
        // the kernel, and any other disk answers true once flushed.
        if (disk.fTransport == QvBlockTransport::kSCSI || disk.fTransport == QvBlockTransport::kUSB ||
            disk.fTransport == QvBlockTransport::kSAS)
            return writeAttribute(disk.fSysPath + "/device/delete", "1");
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

namespace {

// The mount path is still a mount point; false also when the table cannot be read (then the
// caller keeps what the system answered).
bool stillMounted(const std::string& mountPath, bool& readable)
{
    std::vector<QvMountEntry> entries;
    // A mount point matches only by its exact text.
    readable = QvMountTableProviderCurrent()->copyEntries(entries);
    if (!readable)
        return false;
    for (const QvMountEntry& entry : entries)
        if (entry.fMountPoint == mountPath)
            return true;
    return false;
}

QvUnmountResult unmountResult(QvUnmountOutcome outcome, std::string reason = {})
{
    QvUnmountResult result;
    result.fOutcome = outcome;
    result.fReason = std::move(reason);
    return result;
}

QvUnmountResult unmountWithKernel(const std::string& mountPath)
{
    if (umount2(mountPath.c_str(), UMOUNT_NOFOLLOW) == 0)
        return unmountResult(QvUnmountOutcome::kUnmounted);
    // errno is saved at once, before any other call can change it; the reason is its text, e.g.
    // "Device or resource busy".
    const int error = errno;
    return unmountResult(QvUnmountOutcome::kRefused, std::strerror(error));
}

} // namespace

QvUnmountResult QvVolumeServiceUnmountVolume(const std::string& mountPath, int timeoutMilliseconds)
{
    try {
        // An empty path or the root is refused without asking the service or the kernel.
        if (mountPath.empty() || mountPath == "/")
            return unmountResult(QvUnmountOutcome::kRefused, "not a removable volume");
        bool readable = false;
        // Only a readable table without the path proves it already unmounted; an unreadable table
        // still lets the unmount be tried.
        if (!stillMounted(mountPath, readable) && readable)
            return unmountResult(QvUnmountOutcome::kAlreadyUnmounted);

        QvUnmountResult result;
        // A client per call with the caller's time-out, so this call waits at most that long for
        // the service.
        const QvUDisks2Client client(timeoutMilliseconds);
        const QvUDisks2Result answer = client.unmountMountPath(mountPath);
        switch (answer.fOutcome) {
        case QvUDisks2Outcome::kDone:
            result = unmountResult(QvUnmountOutcome::kUnmounted);
            break;
        case QvUDisks2Outcome::kNotMounted:
            result = unmountResult(QvUnmountOutcome::kAlreadyUnmounted);
            break;
        case QvUDisks2Outcome::kNoAnswer:
            result = unmountResult(QvUnmountOutcome::kNoAnswer, answer.fReason);
            break;
        case QvUDisks2Outcome::kRefused:
            result = unmountResult(QvUnmountOutcome::kRefused, answer.fReason);
            break;
        case QvUDisks2Outcome::kNotFound:    // a mount the service does not manage
        case QvUDisks2Outcome::kUnavailable: // no desktop: the kernel, as root
            result = unmountWithKernel(mountPath);
            break;
        }
        // Both failures are checked against the mount table once more before being reported.
        if (result.fOutcome == QvUnmountOutcome::kRefused || result.fOutcome == QvUnmountOutcome::kNoAnswer) {
            // The card may have been pulled or unmounted meanwhile: reality decides.
            if (!stillMounted(mountPath, readable) && readable)
                return unmountResult(QvUnmountOutcome::kUnmounted);
        }
        return result;
    } catch (const std::bad_alloc&) {
        return unmountResult(QvUnmountOutcome::kRefused, "out of memory");
    }
}
