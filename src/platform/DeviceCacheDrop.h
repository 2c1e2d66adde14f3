#pragma once
// Drives served by a FUSE program from a block device (exFAT through exfat-fuse, NTFS through
// ntfs-3g): the program reads and writes the device through the device's own page cache, which
// still holds every byte just written through it. Dropping a copy's own cached pages is then not
// enough for a read-back to reach the medium: the device's cached pages must go too, and only a
// user who may open the device (root, or a member of its group) can drop them.

#include <sys/types.h>

#include <optional>
#include <string>

struct QvFuseBlockDevice
{
    std::string path; // the device node ("/dev/sdb1")
    dev_t number = 0; // the device it must be
};

// The block device a FUSE program serves the file system holding `path` from (links followed): a
// "fuseblk" mount, whose device number is the device's, or a "fuse" or "fuse.*" mount whose source is
// a block device. The mount is found by the file system's device number, not by the path's text.
// None for any other file system, and where the path or the mount table cannot be read. For a
// "fuseblk" mount whose device has no node here, the source named in the mount table (which the
// drop then cannot open).
std::optional<QvFuseBlockDevice> QvFuseBlockDeviceHolding(const std::string& path);

// Writes out anything of the device still unwritten and drops its cached pages, so that its next
// read comes from the medium: 0, or the negative errno (-EACCES where the user may not open it,
// -ENODEV when the node is not that block device).
int QvDropDeviceCache(const std::string& device, dev_t number);
