// An overlay's upper folder, found by its file handle (or its inode number) among the folders that
// the mount table's text and the paths given beside it name.

#include "platform/OverlayUpperFolder.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <set>

#ifndef AT_HANDLE_FID
#define AT_HANDLE_FID 0x200 // Linux 6.5: a handle that names a file without promising to open it again
#endif

namespace {

// The file system UUID as the kernel holds it (Linux 6.5), where the headers predate it.
struct FileSystemUuid
{
    unsigned char length;
    unsigned char uuid[16];
};
constexpr unsigned long kGetFileSystemUuid = _IOR(0x15, 0, FileSystemUuid);

// The overlay's own file handles: a header, the UUID of the file system of the file named, and that
// file system's own handle of it. Version 1 begins with three bytes that align what follows.
constexpr int kOverlayHandleVersion0 = 0xfb;
constexpr int kOverlayHandleVersion1 = 0xf8;
constexpr size_t kOverlayHandlePadding = 3;
constexpr unsigned char kOverlayHandleMagic = 0xfb;
constexpr unsigned char kOverlayHandleOfUpper = 1 << 2; // the file named lies in the upper folder
constexpr size_t kOverlayHandleHeader = 5 + 16;         // version, magic, length, flags, type; the UUID

struct FileHandle
{
    int type = 0;
    std::vector<unsigned char> bytes;
};

std::optional<FileHandle> HandleOf(const std::string& path, int flags)
{
    std::vector<unsigned char> storage(sizeof(file_handle) + MAX_HANDLE_SZ);
    auto* handle = reinterpret_cast<file_handle*>(storage.data());
    handle->handle_bytes = MAX_HANDLE_SZ;
    int mount = 0;
    if (name_to_handle_at(AT_FDCWD, path.c_str(), handle, &mount, flags) != 0)
        return std::nullopt;
    return FileHandle{handle->handle_type, {handle->f_handle, handle->f_handle + handle->handle_bytes}};
}

// Of a folder on an ordinary file system: the handle that file system gives it.
std::optional<FileHandle> OwnHandleOf(const std::string& path)
{
    std::optional<FileHandle> handle = HandleOf(path, 0);
    return handle ? handle : HandleOf(path, AT_HANDLE_FID);
}

// What the overlay tells of its upper folder.
struct UpperIdentity
{
    std::optional<FileHandle> handle;              // the upper folder's own, on its file system
    std::array<unsigned char, 16> fileSystem = {}; // that file system's UUID (all zero: not told)
    ino_t inode = 0;                               // without a handle: the inode number of the root
};

std::optional<UpperIdentity> IdentityFromOverlayHandle(const FileHandle& overlay)
{
    const size_t offset = overlay.type == kOverlayHandleVersion1   ? kOverlayHandlePadding
                          : overlay.type == kOverlayHandleVersion0 ? 0
                                                                   : overlay.bytes.size();
    if (overlay.bytes.size() < offset + kOverlayHandleHeader)
        return std::nullopt;
    const unsigned char* header = overlay.bytes.data() + offset;
    const size_t length = header[2];
    if (header[0] != 0 || header[1] != kOverlayHandleMagic || length < kOverlayHandleHeader ||
        offset + length > overlay.bytes.size() || (header[3] & kOverlayHandleOfUpper) == 0)
        return std::nullopt;
    UpperIdentity identity;
    identity.handle = FileHandle{header[4], {header + kOverlayHandleHeader, header + length}};
    std::copy(header + 5, header + 5 + identity.fileSystem.size(), identity.fileSystem.begin());
    return identity;
}

// What the overlay whose root lies at `root` tells of its upper folder; none when it has none.
std::optional<UpperIdentity> UpperIdentityOf(const std::string& root)
{
    for (const int flags : {AT_HANDLE_FID, 0}) {
        const std::optional<FileHandle> handle = HandleOf(root, flags);
        if (handle)
            return IdentityFromOverlayHandle(*handle);
    }
    // No handle (before Linux 6.5): where the overlay's layers lie on one file system, its root
    // shows the inode number of the upper folder.
    struct stat info = {};
    if (stat(root.c_str(), &info) != 0)
        return std::nullopt;
    UpperIdentity identity;
    identity.inode = info.st_ino;
    return identity;
}

// The UUID of the file system holding the folder, none where it cannot be told.
std::optional<std::array<unsigned char, 16>> FileSystemUuidOf(const std::string& folder)
{
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    FileSystemUuid told = {};
    const int result = ioctl(descriptor, kGetFileSystemUuid, &told);
    close(descriptor);
    if (result != 0 || told.length != sizeof told.uuid)
        return std::nullopt;
    std::array<unsigned char, 16> uuid = {};
    std::copy(std::begin(told.uuid), std::end(told.uuid), uuid.begin());
    return uuid;
}

// `candidate` (resolved) is the upper folder. Without a handle only a folder the mount table's text
// names is taken, by its inode number: every file system numbers its root alike.
bool IsUpperFolder(const std::string& candidate, const UpperIdentity& upper, bool namedByTable)
{
    struct stat info = {};
    if (stat(candidate.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    if (!upper.handle)
        return namedByTable && info.st_ino == upper.inode;
    const std::optional<FileHandle> own = OwnHandleOf(candidate);
    if (!own || own->type != upper.handle->type || own->bytes != upper.handle->bytes)
        return false;
    const bool fileSystemTold =
        std::any_of(upper.fileSystem.begin(), upper.fileSystem.end(), [](unsigned char byte) { return byte != 0; });
    if (!fileSystemTold)
        return true;
    const std::optional<std::array<unsigned char, 16>> uuid = FileSystemUuidOf(candidate);
    return !uuid || *uuid == upper.fileSystem;
}

std::optional<std::string> Resolved(const std::string& path)
{
    const std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
    if (resolved == nullptr)
        return std::nullopt;
    return std::string(resolved.get());
}

// The folder and every folder above it, up to "/" (the path resolved).
std::vector<std::string> FoldersUpFrom(const std::string& folder)
{
    std::vector<std::string> folders;
    for (std::string at = folder; !at.empty();) {
        folders.push_back(at);
        if (at == "/")
            break;
        const size_t slash = at.rfind('/');
        at = slash == 0 ? "/" : at.substr(0, slash == std::string::npos ? 0 : slash);
    }
    return folders;
}

std::string Joined(const std::string& folder, const std::string& relative)
{
    return folder == "/" ? "/" + relative : folder + "/" + relative;
}

// A path that shows the overlay's own root here: the mount point of a mount of it whose root is the
// overlay's, which no later mount hides.
std::optional<std::string> OverlayRoot(const QvMountEntry& overlay, const std::vector<QvMountEntry>& entries)
{
    for (const QvMountEntry& entry : entries) {
        if (entry.fDeviceMajor != overlay.fDeviceMajor || entry.fDeviceMinor != overlay.fDeviceMinor ||
            entry.fRoot != "/" || QvMountTableFindMount(entries, entry.fMountPoint) != &entry)
            continue;
        struct stat info = {};
        if (stat(entry.fMountPoint.c_str(), &info) == 0 &&
            info.st_dev == makedev(overlay.fDeviceMajor, overlay.fDeviceMinor))
            return entry.fMountPoint;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> QvOverlayUpperFolder(const QvMountEntry& overlay, const std::vector<QvMountEntry>& entries,
                                                const std::vector<std::string>& nearby)
{
    const std::string text = QvMountEntrySuperOption(overlay, "upperdir");
    if (text.empty())
        return std::nullopt; // a read-only overlay: nothing is written through it
    const std::optional<std::string> root = OverlayRoot(overlay, entries);
    if (!root)
        return std::nullopt;
    const std::optional<UpperIdentity> upper = UpperIdentityOf(*root);
    if (!upper)
        return std::nullopt;

    std::vector<std::string> besides;
    for (const std::string& path : nearby)
        if (std::optional<std::string> resolved = Resolved(path))
            besides.push_back(std::move(*resolved));
    // Where the text names it, then the paths given beside the overlay's and the folders above them.
    std::vector<std::pair<std::string, bool>> candidates;
    if (text.starts_with('/')) {
        candidates.emplace_back(text, true);
    } else {
        const size_t slash = root->rfind('/');
        std::vector<std::string> bases = FoldersUpFrom(slash == 0 ? "/" : root->substr(0, slash));
        for (const std::string& path : besides)
            for (std::string& folder : FoldersUpFrom(path))
                bases.push_back(std::move(folder));
        for (const std::string& base : bases)
            candidates.emplace_back(Joined(base, text), true);
    }
    for (const std::string& path : besides)
        for (std::string& folder : FoldersUpFrom(path))
            candidates.emplace_back(std::move(folder), false);

    // Each folder once: the text's come first, and are taken on more evidence.
    std::set<std::string> seen;
    for (const auto& [candidate, namedByTable] : candidates) {
        const std::optional<std::string> resolved = Resolved(candidate);
        if (!resolved || !seen.insert(*resolved).second)
            continue;
        if (IsUpperFolder(*resolved, *upper, namedByTable))
            return resolved;
    }
    return std::nullopt;
}
