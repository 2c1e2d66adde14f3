// Opening a clip's file without waiting, regular files only, and reading its bytes.

#include "clips/ClipFile.h"

#include "platform/FileIO.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

int QvOpenClipFile(const char* path, uint64_t* size)
{
    if (path == nullptr || *path == '\0')
        return -ENOENT;
    // With AT_FDCWD a relative path is resolved against the current folder; a negative result is
    // passed back unchanged.
    const int descriptor = QvFileIODefault().openSource(AT_FDCWD, path);
    if (descriptor < 0)
        return descriptor;
    struct stat status = {};
    // fstat on the descriptor, not stat on the path, checks the very file that was opened, even if
    // its name was replaced meanwhile. errno is copied before close, which may change it.
    if (fstat(descriptor, &status) != 0) {
        const int error = errno;
        close(descriptor);
        return -error;
    }
    if (!S_ISREG(status.st_mode)) {
        close(descriptor);
        return -EINVAL;
    }
    if (size != nullptr)
        *size = static_cast<uint64_t>(status.st_size);
    return descriptor;
}

bool QvReadClipBytes(int descriptor, void* buffer, uint64_t length, uint64_t offset)
{
    // Only a count equal to `length` is success; a short count at the file's end and a negative
    // error both give false.
    return QvFileIOReadFully(QvFileIODefault(), descriptor, buffer, length, offset) == static_cast<int64_t>(length);
}
