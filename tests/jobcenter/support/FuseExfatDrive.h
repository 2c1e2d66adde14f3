#pragma once
// An exFAT image on a loop device mounted through the FUSE driver, for the body of a mount test:
// unmounted and released when it goes (the driver's daemon would otherwise keep the namespace and
// the device). It can be pulled: its FUSE connection is aborted, and from then on every call on it
// fails as on a card taken out of its reader ("Transport endpoint is not connected").

#include <string>

namespace mavrel::test {

// The kernel offers FUSE and the exFAT tools are installed; false with the reason (for a skip).
bool CanMountFuseExfat(std::string& reason);

class FuseExfatDrive
{
public:
    FuseExfatDrive() = default;
    FuseExfatDrive(const FuseExfatDrive&) = delete;
    FuseExfatDrive& operator=(const FuseExfatDrive&) = delete;
    ~FuseExfatDrive();

    // Makes a 64 MiB image (labelled when a label is given; with mkfs.exfat's cluster size, "1M",
    // when one is given, else its default) and mounts it on the folder; false with the reason in
    // `message`.
    bool mount(const std::string& image, const std::string& folder, std::string& message, const std::string& label = "",
               const std::string& cluster = "");
    // Unmounts the drive and mounts it again on its folder, as a card taken out and put back; false
    // with the reason.
    bool remount(std::string& message);
    // Aborts the drive's FUSE connection (the control file system is mounted when it is not yet);
    // false with the reason.
    bool pull(std::string& message);

private:
    std::string fDevice;
    std::string fFolder;
    std::string fConnection; // the drive's folder in the FUSE control file system
};

} // namespace mavrel::test
