// The engine's replaceable file layer and its plain POSIX default.

#include "platform/FileIO.h"

#include "platform/DeviceCacheDrop.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
#include <system_error>

namespace {

int Result(int value)
{
    return value < 0 ? -errno : value;
}

ssize_t CountResult(ssize_t value)
{
    return value < 0 ? -static_cast<ssize_t>(errno) : value;
}

// A FIFO (or a device) swapped in for a file would block a plain open for good: the open never
// waits, and the flag is cleared again so reads of a regular file behave as usual.
int OpenWithoutWaiting(int folder, const std::string& name)
{
    const int descriptor = ::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return -errno;
    if (::fcntl(descriptor, F_SETFL, 0) != 0) {
        const int error = errno;
        ::close(descriptor);
        return -error;
    }
    return descriptor;
}

// The magic number of the file system holding the descriptor's file; 0 when it cannot be told.
int64_t FileSystemType(int descriptor)
{
    struct statfs info = {};
    return ::fstatfs(descriptor, &info) == 0 ? static_cast<int64_t>(info.f_type) : 0;
}

} // namespace

int QvFileIO::openSource(int folder, const std::string& name)
{
    return OpenWithoutWaiting(folder, name);
}

int QvFileIO::openForVerify(int folder, const std::string& name)
{
    return OpenWithoutWaiting(folder, name);
}

int QvFileIO::openToSync(int folder, const std::string& name)
{
    return OpenWithoutWaiting(folder, name);
}

int QvFileIO::openFolder(const std::string& path)
{
    return Result(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

int QvFileIO::createDestination(int folder, const std::string& name, mode_t mode)
{
    return Result(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
}

int QvFileIO::statAt(int folder, const std::string& name, struct stat* info)
{
    return Result(::fstatat(folder, name.c_str(), info, 0));
}

int QvFileIO::statNameAt(int folder, const std::string& name, struct stat* info)
{
    return Result(::fstatat(folder, name.c_str(), info, AT_SYMLINK_NOFOLLOW));
}

int QvFileIO::mountOf(int folder, const std::string& name, QvMountNumber* mount)
{
    // Not yet in every C library's headers.
    constexpr unsigned int kMountIdUnique = 0x4000U;
    struct statx info = {};
    const int flags = name.empty() ? AT_EMPTY_PATH : 0;
    if (::statx(folder, name.c_str(), flags, STATX_MNT_ID | kMountIdUnique, &info) != 0)
        return -errno;
    *mount = QvMountNumber();
    if ((info.stx_mask & kMountIdUnique) != 0)
        *mount = QvMountNumber{info.stx_mnt_id, true};
    else if ((info.stx_mask & STATX_MNT_ID) != 0)
        *mount = QvMountNumber{info.stx_mnt_id, false};
    else
        return -ENOSYS;
    return 0;
}

int QvFileIO::setFileTimes(int folder, const std::string& name, const struct timespec& access,
                           const struct timespec& modification)
{
    const struct timespec times[2] = {access, modification};
    return Result(::utimensat(folder, name.c_str(), times, 0));
}

int QvFileIO::renameNoReplace(int folder, const std::string& from, const std::string& to)
{
    return Result(::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE));
}

int QvFileIO::linkFile(int folder, const std::string& from, const std::string& to)
{
    return Result(::linkat(folder, from.c_str(), folder, to.c_str(), 0));
}

int QvFileIO::renameReplacing(int folder, const std::string& from, const std::string& to)
{
    return Result(::renameat(folder, from.c_str(), folder, to.c_str()));
}

int QvFileIO::removeFile(int folder, const std::string& name)
{
    return Result(::unlinkat(folder, name.c_str(), 0));
}

ssize_t QvFileIO::readAt(int descriptor, void* buffer, size_t length, uint64_t offset)
{
    return CountResult(::pread(descriptor, buffer, length, static_cast<off_t>(offset)));
}

ssize_t QvFileIO::writeAt(int descriptor, const void* buffer, size_t length, uint64_t offset)
{
    return CountResult(::pwrite(descriptor, buffer, length, static_cast<off_t>(offset)));
}

int QvFileIO::sync(int descriptor)
{
    return Result(::fsync(descriptor));
}

int QvFileIO::startWriteback(int descriptor, uint64_t offset, uint64_t length)
{
    return Result(
        ::sync_file_range(descriptor, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE));
}

bool QvFileIO::syncsWholeFileSystem(int descriptor)
{
    // Their syncs commit the journal (or the tree) and flush the medium's cache, and report the
    // failures of writing out since the descriptor was opened.
    switch (FileSystemType(descriptor)) {
    case EXT4_SUPER_MAGIC: // also ext2 and ext3, which the same driver serves
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

bool QvFileIO::keepsFilesInMemory(int descriptor)
{
    const int64_t type = FileSystemType(descriptor);
    return type == TMPFS_MAGIC || type == RAMFS_MAGIC;
}

int QvFileIO::syncFileSystem(int descriptor)
{
    return Result(::syncfs(descriptor));
}

int QvFileIO::awaitWriteback(int descriptor, uint64_t offset, uint64_t length)
{
    return Result(::sync_file_range(descriptor, static_cast<off_t>(offset), static_cast<off_t>(length),
                                    SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER));
}

int QvFileIO::adviseDontNeed(int descriptor, uint64_t offset, uint64_t length)
{
    // posix_fadvise gives its error as the result, not through errno.
    return -::posix_fadvise(descriptor, static_cast<off_t>(offset), static_cast<off_t>(length), POSIX_FADV_DONTNEED);
}

int QvFileIO::dropDeviceCache(const std::string& device, dev_t number)
{
    return QvDropDeviceCache(device, number);
}

int QvFileIO::statDescriptor(int descriptor, struct stat* info)
{
    return Result(::fstat(descriptor, info));
}

int QvFileIO::closeFile(int descriptor)
{
    // Linux releases the descriptor even when close reports EINTR, so it is never retried.
    return Result(::close(descriptor));
}

int QvFileIO::startThread(std::thread& thread, std::function<void()> body, const std::string&)
{
    try {
        thread = std::thread(std::move(body));
        return 0;
    } catch (const std::system_error& failure) {
        return -(failure.code().value() != 0 ? failure.code().value() : EAGAIN);
    } catch (const std::bad_alloc&) {
        return -ENOMEM;
    }
}

QvFileIO& QvFileIODefault()
{
    static QvFileIO io;
    return io;
}

int64_t QvFileIOReadFully(QvFileIO& io, int descriptor, void* buffer, size_t length, uint64_t offset)
{
    size_t done = 0;
    while (done < length) {
        const ssize_t count = io.readAt(descriptor, static_cast<char*>(buffer) + done, length - done, offset + done);
        if (count == -EINTR)
            continue;
        if (count < 0)
            return count;
        if (count == 0)
            break;
        done += static_cast<size_t>(count);
    }
    return static_cast<int64_t>(done);
}

namespace {

// The one write-all loop. `writeOnce(bytes, count, done)` writes up to `count` bytes, `done` bytes
// into the buffer, and gives the count written or the negative errno.
template <typename WriteOnce>
int64_t WriteFully(const void* buffer, size_t length, size_t piece, WriteOnce writeOnce)
{
    size_t done = 0;
    while (done < length) {
        const ssize_t count = writeOnce(static_cast<const char*>(buffer) + done, std::min(piece, length - done), done);
        if (count == -EINTR)
            continue;
        if (count < 0)
            return count;
        if (count == 0)
            return -EIO; // no progress: disk full or gone, never a loop for ever
        done += static_cast<size_t>(count);
    }
    return static_cast<int64_t>(done);
}

} // namespace

int64_t QvFileIOWriteFully(QvFileIO& io, int descriptor, const void* buffer, size_t length, uint64_t offset)
{
    return WriteFully(buffer, length, SIZE_MAX, [&](const char* bytes, size_t count, size_t done) {
        return io.writeAt(descriptor, bytes, count, offset + done);
    });
}

int64_t QvFileIOWriteFully(int descriptor, const void* buffer, size_t length, size_t piece)
{
    return WriteFully(buffer, length, piece == 0 ? SIZE_MAX : piece,
                      [descriptor](const char* bytes, size_t count, size_t) {
                          return CountResult(::write(descriptor, bytes, count));
                      });
}

int QvFileIOSyncFully(QvFileIO& io, int descriptor)
{
    int result;
    do
        result = io.sync(descriptor);
    while (result == -EINTR);
    return result;
}
