// Whole files to and from byte buffers and data values.

#include "foundation/AtomicFileWrite.h"
#include "foundation/CFUtilities.h"

#include "foundation/ProcessFileUtilities.h"
#include "platform/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>

namespace {

// Owns a descriptor and closes it on destruction, so every early return below also closes the
// file.
class FileDescriptor
{
public:
    explicit FileDescriptor(int descriptor) : fDescriptor(descriptor) {}
    ~FileDescriptor()
    {
        if (fDescriptor >= 0)
            close(fDescriptor);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fDescriptor; }
    bool valid() const { return fDescriptor >= 0; }
    // Closes now and tells whether the close itself succeeded (a deferred write error shows here).
    bool closeChecked()
    {
        // The descriptor is marked closed before close runs, so the destructor never closes it a
        // second time, whatever close returns.
        const int descriptor = fDescriptor;
        fDescriptor = -1;
        return close(descriptor) == 0;
    }

private:
    int fDescriptor;
};

// Reads with pread at explicit offsets, looping over short reads and retrying on EINTR. A
// zero-byte read before count is reached means end of file and fails, so a file that shrank after
// its size was taken is never returned short.
bool ReadExactly(int descriptor, uint8_t* bytes, size_t count, off_t offset)
{
    size_t done = 0;
    while (done < count) {
        const ssize_t got = pread(descriptor, bytes + done, count - done, offset + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

// Opens a regular file for reading without blocking on a FIFO swapped in after the path was examined.
int OpenRegularFile(const char* path, struct stat& status)
{
    // O_NONBLOCK keeps open from waiting for a writer when a FIFO stands at the path. The fstat on
    // the opened descriptor then rejects anything that is not a regular file.
    const int descriptor = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return -1;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(descriptor);
        // errno is set to EISDIR for any non-regular file, so callers can tell that case apart
        // from an open failure, whose errno comes from open.
        errno = EISDIR;
        return -1;
    }
    return descriptor;
}

} // namespace

int16_t CreateBufferFromContentsOfFile(const char* path, uint8_t** buffer, size_t* length)
{
    // The outputs are reset first, so they are null and 0 after every failure.
    if (buffer != nullptr)
        *buffer = nullptr;
    if (length != nullptr)
        *length = 0;
    if (path == nullptr || *path == '\0' || buffer == nullptr || length == nullptr)
        return kQvFileStatusBadParameter;

    // This stat rejects a missing, non-regular, empty or oversized file without opening it. The
    // fstat in OpenRegularFile then overwrites status with the opened file's values.
    struct stat status = {};
    if (stat(path, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0 ||
        static_cast<uint64_t>(status.st_size) > kQvWholeFileMaximum)
        return kQvFileStatusNotFound;
    FileDescriptor file(OpenRegularFile(path, status));
    if (!file.valid())
        return errno == EISDIR ? kQvFileStatusNotFound : kQvFileStatusPermission;
    // The size of what was opened counts, not of what was examined before.
    if (status.st_size <= 0 || static_cast<uint64_t>(status.st_size) > kQvWholeFileMaximum)
        return kQvFileStatusNotFound;

    const auto size = static_cast<size_t>(status.st_size);
    // With nothrow new, a failed allocation becomes an I/O error rather than an exception;
    // unique_ptr frees the block on the failure paths.
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size]);
    if (!bytes || !ReadExactly(file.get(), bytes.get(), size, 0))
        return kQvFileStatusIOError;
    *buffer = bytes.release();
    *length = size;
    return kQvFileStatusNoError;
}

int16_t CreateFileFromContentsOfBuffer(const void* bytes, size_t length, const char* path)
{
    // The last-character test rejects a path ending in '/', since that names a folder.
    if (path == nullptr || *path == '\0' || path[std::strlen(path) - 1] == '/' || (bytes == nullptr && length > 0))
        return kQvFileStatusBadParameter;
    const std::string target(path);

    // A folder in the way goes first; a file or link is replaced by the rename below.
    struct stat status = {};
    // A folder at the target is removed before writing; if it cannot be removed, nothing is
    // written.
    if (lstat(path, &status) == 0 && S_ISDIR(status.st_mode) && !RemoveFileOrDirectory(path))
        return kQvFileStatusPermission;

    // Written beside the target, synced and renamed over it: a failure leaves the old file.
    switch (QvAtomicWriteFile(target, bytes, length)) {
    // Only kQvAtomicWriteNotCreated maps to permission. Write, sync, rename and memory failures
    // all map to I/O error.
    case kQvNoError:
        return kQvFileStatusNoError;
    case kQvAtomicWriteNotCreated:
        return kQvFileStatusPermission;
    default:
        return kQvFileStatusIOError;
    }
}

QvPlistValue CreateCFDataFromContentsOfFile(const char* path, size_t maximum, bool fromStart)
{
    if (path == nullptr || *path == '\0')
        return QvPlistValue();
    struct stat status = {};
    FileDescriptor file(OpenRegularFile(path, status));
    if (!file.valid() || status.st_size <= 0)
        return QvPlistValue();
    const auto fileSize = static_cast<uint64_t>(status.st_size);
    // A maximum of 0 means the whole file; otherwise at most maximum bytes are read. For example,
    // a 1000-byte file with maximum 100 and fromStart false reads bytes 900 through 999.
    const uint64_t count = maximum != 0 && maximum < fileSize ? maximum : fileSize;
    if (count > kQvWholeFileMaximum)
        return QvPlistValue();
    const uint64_t offset = fromStart ? 0 : fileSize - count;
    try {
        QvPlistData bytes(static_cast<size_t>(count));
        if (!ReadExactly(file.get(), bytes.data(), bytes.size(), static_cast<off_t>(offset)))
            return QvPlistValue();
        return QvPlistValue::MakeData(std::move(bytes));
    } catch (const std::bad_alloc&) {
        return QvPlistValue();
    }
}

bool SetContentsOfFileToCFData(const char* path, const QvPlistValue& data)
{
    const QvPlistData* bytes = data.data();
    // A non-data or empty value is refused, so this never writes an empty file.
    if (bytes == nullptr || bytes->empty())
        return false;
    return CreateFileFromContentsOfBuffer(bytes->data(), bytes->size(), path) == kQvFileStatusNoError;
}

bool MergeFiles(const char* firstPath, const char* text, const char* secondPath, const char* outputPath, mode_t mode)
{
    if (outputPath == nullptr || *outputPath == '\0')
        return false;
    // The whole merge is built in this fixed stack array of kQvMergeFilesMaximum bytes, and each
    // piece is checked against the room left before it is copied.
    uint8_t merged[kQvMergeFilesMaximum];
    size_t used = 0;
    // A null path adds nothing and is not a failure. A file larger than the room left fails the
    // merge before anything is written.
    const auto appendFile = [&](const char* path) {
        if (path == nullptr)
            return true;
        struct stat status = {};
        FileDescriptor file(OpenRegularFile(path, status));
        if (!file.valid() || status.st_size < 0 || static_cast<uint64_t>(status.st_size) > kQvMergeFilesMaximum - used)
            return false;
        const auto size = static_cast<size_t>(status.st_size);
        if (!ReadExactly(file.get(), merged + used, size, 0))
            return false;
        used += size;
        return true;
    };
    if (!appendFile(firstPath))
        return false;
    if (text != nullptr) {
        const size_t size = std::strlen(text);
        // The text is added without its terminating NUL.
        if (size > kQvMergeFilesMaximum - used)
            return false;
        std::memcpy(merged + used, text, size);
        used += size;
    }
    if (!appendFile(secondPath))
        return false;

    // Unlike CreateFileFromContentsOfBuffer, this writes in place with O_TRUNC. A mode of 0 means
    // 0644, and the mode matters only when open creates the file.
    FileDescriptor output(open(outputPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode != 0 ? mode : 0644));
    if (!output.valid())
        return false;
    const bool written = QvFileIOWriteFully(output.get(), merged, used) >= 0;
    // closeChecked is evaluated first, so the descriptor is closed even after a failed write. A
    // deferred write error that close reports also fails the merge.
    return output.closeChecked() && written;
}
