// An exFAT drive through FUSE that a test can mount and pull.

#include "jobcenter/support/FuseExfatDrive.h"

#include "support/OffloadChecks.h"
#include "support/TestSupport.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace mavrel::test {

namespace {

// The folder where the kernel's FUSE control file system lists one subfolder per connection;
// pull() mounts fusectl here when the drive's subfolder is not visible.
constexpr const char* kControlFolder = "/sys/fs/fuse/connections";

} // namespace

// The result is true only when `reason` is still empty at the end, because `reason` is written
// only when a check fails; a caller passing a non-empty string gets false even when both checks
// pass.
bool CanMountFuseExfat(std::string& reason)
{
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        reason = "the kernel offers no FUSE here (/dev/fuse)";
    else if (!RunShell("command -v mount.exfat-fuse && command -v mkfs.exfat"))
        reason = "mount.exfat-fuse or mkfs.exfat is missing (scripts/install-deps.sh installs them)";
    return reason.empty();
}

// Teardown runs in the reverse order of mount(): the folder is unmounted first, and then the loop
// device it uses is detached. Each step runs only when mount() got that far, because each field is
// set only after its own step succeeded.
FuseExfatDrive::~FuseExfatDrive()
{
    if (!fFolder.empty())
        RunShell("umount " + ShellQuoted(fFolder));
    if (!fDevice.empty())
        RunShell("losetup -d " + ShellQuoted(fDevice));
}

bool FuseExfatDrive::mount(const std::string& image, const std::string& folder, std::string& message,
                           const std::string& label, const std::string& cluster)
{
    ::mkdir(folder.c_str(), 0755);
    // An empty label or cluster adds no option, so mkfs.exfat keeps its own default.
    const std::string labelled = label.empty() ? std::string() : " -L " + ShellQuoted(label);
    const std::string clustered = cluster.empty() ? std::string() : " -c " + ShellQuoted(cluster);
    if (!RunShell("truncate -s 64M " + ShellQuoted(image) + " && mkfs.exfat" + labelled + clustered + " " +
                  ShellQuoted(image) + " >/dev/null 2>&1")) {
        message = "mkfs.exfat failed";
        return false;
    }
    // `losetup -f --show` takes the first free loop device and prints its path, which becomes
    // fDevice.
    const std::optional<std::string> device = RunShell("losetup -f --show " + ShellQuoted(image));
    if (!device || device->empty()) {
        message = "no loop device for the image (another test may hold them all: run it again alone)";
        return false;
    }
    // This is set before the FUSE mount, so the destructor still detaches the device when
    // mount.exfat-fuse fails.
    fDevice = *device;
    if (!RunShell("mount.exfat-fuse " + ShellQuoted(fDevice) + " " + ShellQuoted(folder) + " >/dev/null 2>&1")) {
        message = "mount.exfat-fuse " + fDevice + " failed";
        return false;
    }
    fFolder = folder;
    // The control file system names a connection by the kernel's number of the mount's device.
    struct stat info = {};
    // When stat fails, fConnection stays empty and pull() reports the drive as not mounted. For
    // example, major 0 and minor 45 give ".../connections/45".
    if (::stat(folder.c_str(), &info) == 0)
        fConnection = std::string(kControlFolder) + "/" +
                      std::to_string((static_cast<unsigned long>(major(info.st_dev)) << 20) | minor(info.st_dev));
    return true;
}

bool FuseExfatDrive::pull(std::string& message)
{
    if (fConnection.empty()) {
        message = "the drive is not mounted";
        return false;
    }
    // fusectl is mounted only when the connection folder is missing, so an already mounted control
    // file system is left alone.
    if (::access(fConnection.c_str(), F_OK) != 0 && ::mount("fusectl", kControlFolder, "fusectl", 0, nullptr) != 0) {
        message = std::string("the FUSE control file system cannot be mounted: ") + std::strerror(errno);
        return false;
    }
    std::ofstream abort(fConnection + "/abort");
    abort << "1";
    // The stream is closed before it is checked, so a write error that shows up only at the flush
    // still fails the call.
    abort.close();
    if (!abort) {
        message = "cannot abort the FUSE connection " + fConnection;
        return false;
    }
    return true;
}

} // namespace mavrel::test
