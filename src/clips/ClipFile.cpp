#include "clips/ClipFile.h"

#include "platform/FileIO.h"

#include <unistd.h>

#include <cerrno>

int QvOpenClipFile(const std::string& path, struct stat* info)
{
    const int descriptor = QvFileIODefault().openSource(path);
    if (descriptor < 0)
        return descriptor;
    struct stat status = {};
    if (fstat(descriptor, &status) != 0) {
        const int error = errno;
        close(descriptor);
        return -error;
    }
    if (!S_ISREG(status.st_mode)) {
        close(descriptor);
        return -EINVAL;
    }
    if (info != nullptr)
        *info = status;
    return descriptor;
}

bool QvReadClipBytes(int descriptor, void* buffer, uint64_t length, uint64_t offset)
{
    return QvFileIOReadFully(QvFileIODefault(), descriptor, buffer, length, offset) == static_cast<int64_t>(length);
}
