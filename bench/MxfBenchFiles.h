// What the MXF reader benchmarks share: a clip file on tmpfs that the library reads through its
// call-backs, counting the reads and the bytes (a read at the end answers -1, as the program's
// call-back does), and the library started quietly, in dynamic mode, for a scope.

#pragma once

#include "mxf/ArriMxfReader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

inline std::string TmpfsPath(const char* name)
{
    return std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : "/tmp/") + name;
}

struct MxfClipFile
{
    std::string path;
    int fd = -1;
    uint64_t size = 0;
    uint64_t reads = 0;
    uint64_t bytes = 0;

    // Writes the first `length` bytes on tmpfs under `name` and opens them for reading.
    void place(const std::vector<uint8_t>& content, uint64_t length, const char* name)
    {
        path = TmpfsPath(name);
        const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0 || write(out, content.data(), length) != static_cast<ssize_t>(length))
            std::abort();
        close(out);
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        size = length;
    }
    void remove()
    {
        close(fd);
        unlink(path.c_str());
    }
};

inline int64_t MxfReadFile(arrimxf_media_buffer_t* buffer, uint64_t offsetInBuffer, const arrimxf_fileoffset_t* at,
                           uint64_t size, void* user)
{
    auto* file = static_cast<MxfClipFile*>(user);
    int64_t position = at->offset;
    if (at->whence != 0)
        position += static_cast<int64_t>(file->size);
    const ssize_t got = pread(file->fd, buffer->host_address + offsetInBuffer, size, position);
    if (got <= 0)
        return -1;
    ++file->reads;
    file->bytes += static_cast<uint64_t>(got);
    return got;
}

inline int MxfAttributes(arrimxf_file_attrib_t* attributes, void* user)
{
    attributes->file_size = static_cast<const MxfClipFile*>(user)->size;
    return 0;
}

inline arrimxf_file_t* MxfOpen(MxfClipFile& file, uint32_t mode, int& status)
{
    arrimxf_callbacks_t callbacks{};
    callbacks.read = &MxfReadFile;
    callbacks.get_attrib = &MxfAttributes;
    callbacks.user_data = &file;
    callbacks.min_io = 1;
    return arrimxf_open(mode, &status, &callbacks);
}

class MxfLibrary
{
public:
    MxfLibrary()
    {
        arrimxf_log_init(0, &Quiet);
        const arrimxf_init_block_t block{1u << 20, 16384, 1u << 24, 0, 0, 0};
        arrimxf_init(&block);
    }
    ~MxfLibrary() { arrimxf_exit(); }
    MxfLibrary(const MxfLibrary&) = delete;
    MxfLibrary& operator=(const MxfLibrary&) = delete;

private:
    static void Quiet(const char*, unsigned) {}
};

} // namespace bench
