#pragma once
// The file operations of the copy and verify engine behind one replaceable layer, so that tests can
// inject failures, short counts and latency and record every call. The default is plain POSIX.
//
// Results follow the kernel's style: a descriptor or count on success, the negative errno on
// failure (never -1 with errno, which a recording layer could clobber). Descriptors are -1 when not
// open; 0 is a valid descriptor (a process started without standard input gets it first).

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <thread>

constexpr int kQvNoDescriptor = -1;

// A mount as the kernel numbers it. A unique number is never given to another mount (Linux 6.8);
// an older kernel's number may be given again to a later mount, so it tells two mounts apart only
// while both stand.
struct QvMountNumber
{
    uint64_t number = 0;
    bool unique = false;

    // Whether the two are known to be different mounts.
    bool differsFrom(const QvMountNumber& other) const
    {
        return unique == other.unique && number != 0 && other.number != 0 && number != other.number;
    }
};

class QvFileIO
{
public:
    virtual ~QvFileIO() = default;

    // ---- Names in a folder ----
    // The calls below name a file by a folder and a name in it: `folder` is a descriptor from
    // openFolder, or AT_FDCWD with a path as the name. A name is then as long as the file system
    // allows, whatever the length of the folder's path: a copy's temporary name, longer than its
    // final one, fits wherever the final one does.

    // A folder to name files in (read-only; -ENOTDIR for anything else).
    virtual int openFolder(const std::string& path);
    // Read-only, for the copy's source. Never waits for a writer, so a FIFO or a device gives a
    // descriptor at once; the caller checks that it holds a regular file.
    virtual int openSource(int folder, const std::string& name);
    // Read-only, for verification; never waits, as openSource.
    virtual int openForVerify(int folder, const std::string& name);
    // Read-only, to sync a finished copy's inode after its times were given: a descriptor that
    // wrote nothing gives no file system a reason to change the times as it is closed.
    virtual int openToSync(int folder, const std::string& name);
    // A new file, write-only; fails with -EEXIST when anything is at the name (nothing is ever
    // overwritten). The mode is filtered by the umask.
    virtual int createDestination(int folder, const std::string& name, mode_t mode);
    // Follows links.
    virtual int statAt(int folder, const std::string& name, struct stat* info);
    // What stands at the name itself, a link included (not followed): whether the name is taken.
    virtual int statNameAt(int folder, const std::string& name, struct stat* info);
    // Sets both times to the nanosecond: some file systems (exFAT through FUSE) ignore a time given
    // alone and take the current one, so the access time is always given with it.
    virtual int setFileTimes(int folder, const std::string& name, const struct timespec& access,
                             const struct timespec& modification);
    // For moving a finished copy to its name within its folder (see QvRenameNoReplace).
    // rename(2) with RENAME_NOREPLACE: -EEXIST when the name is taken, -EINVAL where the file system
    // refuses the flag.
    virtual int renameNoReplace(int folder, const std::string& from, const std::string& to);
    // A second name for the file: -EEXIST when taken, -EPERM where the file system has no hard links.
    virtual int linkFile(int folder, const std::string& from, const std::string& to);
    // Plain rename(2), which replaces whatever is at `to` (QvRenameNoReplace checks the name first).
    virtual int renameReplacing(int folder, const std::string& from, const std::string& to);
    virtual int removeFile(int folder, const std::string& name);

    // The mount the file lies on (links followed; with an empty name, the file of the descriptor
    // `folder`). Unmounting a card and mounting it again makes a new mount: on FAT and exFAT, and
    // through FUSE, its files may then come back under other inode numbers. 0, or the negative
    // errno (-ENOSYS where the kernel cannot tell).
    virtual int mountOf(int folder, const std::string& name, QvMountNumber* mount);

    // By path, from the current folder.
    int statPath(const std::string& path, struct stat* info) { return statAt(AT_FDCWD, path, info); }

    // One positional read or write; the count may be short. Callers continue with the helpers below.
    virtual ssize_t readAt(int descriptor, void* buffer, size_t length, uint64_t offset);
    virtual ssize_t writeAt(int descriptor, const void* buffer, size_t length, uint64_t offset);
    virtual int sync(int descriptor);
    // ---- Syncing many files at once ----
    // Starts writing the range out to the medium and returns without waiting (sync_file_range), so
    // that the syncs that follow find it on its way. Advice only: a sync decides whether the bytes
    // are on the medium. Length 0: to the end of the file.
    virtual int startWriteback(int descriptor, uint64_t offset, uint64_t length);
    // Whether syncFileSystem of the file system holding the descriptor's file commits and flushes
    // to the medium everything written to it, as ext4, XFS and Btrfs do. Elsewhere (tmpfs, FUSE,
    // network and FAT file systems, where it may do less) each file is synced on its own.
    virtual bool syncsWholeFileSystem(int descriptor);
    // Whether the file system holding the descriptor's file keeps its files in memory only (tmpfs,
    // ramfs): a sync there has nothing to write out and returns at once, so its files gain nothing
    // from having their syncs batched.
    virtual bool keepsFilesInMemory(int descriptor);
    // Syncs the whole file system holding the descriptor's file (syncfs); its error, or that of
    // writing out any file of it since the descriptor was opened.
    virtual int syncFileSystem(int descriptor);
    // Writes the range out and waits for it, without a commit or a flush of the medium: the error of
    // writing this file out since the descriptor was opened, 0 when there was none. Once a
    // successful syncFileSystem has committed and flushed the file system, 0 here means the range
    // is on the medium. Length 0: to the end of the file.
    virtual int awaitWriteback(int descriptor, uint64_t offset, uint64_t length);
    // Drops the range from the page cache, so a later read comes from the medium. Advice only.
    virtual int adviseDontNeed(int descriptor, uint64_t offset, uint64_t length);
    // Drops the cached pages of the block device a FUSE program serves a drive from (see
    // DeviceCacheDrop.h), which a copy's own adviseDontNeed leaves: 0, or the negative errno.
    virtual int dropDeviceCache(const std::string& device, dev_t number);

    virtual int statDescriptor(int descriptor, struct stat* info);
    // Files and folders alike.
    virtual int closeFile(int descriptor);

    // Starts a thread running `body`; 0, or a negative errno (EAGAIN) when it cannot be started, in
    // which case `thread` stays empty. Part of the layer so that tests can refuse a start; `role`
    // names the kind of thread ("copy worker", "writer", "verify worker", "reader").
    virtual int startThread(std::thread& thread, std::function<void()> body, const std::string& role);
};

// The process's POSIX layer.
QvFileIO& QvFileIODefault();

// Reads until `length` bytes are in or the file ends, continuing short counts and retrying EINTR.
// The bytes read (fewer at the end of the file), or the negative errno of the failing call.
int64_t QvFileIOReadFully(QvFileIO& io, int descriptor, void* buffer, size_t length, uint64_t offset);
// Writes all `length` bytes, continuing short counts and retrying EINTR. `length`, or the negative
// errno (-EIO for a write that makes no progress).
int64_t QvFileIOWriteFully(QvFileIO& io, int descriptor, const void* buffer, size_t length, uint64_t offset);
// The same at the descriptor's own position (a stream, a pipe, a file opened to append), with plain
// write(2) outside the replaceable layer; each call asks for at most `piece` bytes (0: no limit).
int64_t QvFileIOWriteFully(int descriptor, const void* buffer, size_t length, size_t piece = 0);
// Retries EINTR.
int QvFileIOSyncFully(QvFileIO& io, int descriptor);
