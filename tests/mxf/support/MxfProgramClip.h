#pragma once
// A clip opened the way the program opens ARRI MXF clips: through a file descriptor, with a read
// call-back that seeks and reads until the count or the end of the file and answers -1 when it
// read nothing (so a read at the end of the file is -1, not 0), an attribute call-back that seeks
// to the end for the size, and min_io 1. Clips held in memory go through a memory file.

#include "mxf/ArriMxfReader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace mxftest {

class ProgramClip
{
public:
    explicit ProgramClip(const std::string& path) : fFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    explicit ProgramClip(const std::vector<uint8_t>& bytes) : fFd(::memfd_create("clip", MFD_CLOEXEC))
    {
        size_t done = 0;
        while (fFd >= 0 && done < bytes.size()) {
            const ssize_t wrote = ::write(fFd, bytes.data() + done, bytes.size() - done);
            if (wrote <= 0)
                break;
            done += static_cast<size_t>(wrote);
        }
    }
    ProgramClip(const ProgramClip&) = delete;
    ProgramClip& operator=(const ProgramClip&) = delete;
    ~ProgramClip()
    {
        arrimxf_close(fFile);
        if (fFd >= 0)
            ::close(fFd);
    }

    arrimxf_file_t* open(uint32_t mode = 7)
    {
        arrimxf_close(fFile);
        arrimxf_callbacks_t callbacks{};
        callbacks.read = &Read;
        callbacks.get_attrib = &Attributes;
        callbacks.user_data = &fFd;
        callbacks.min_io = 1;
        fStatus = 0;
        fFile = arrimxf_open(mode, &fStatus, &callbacks);
        return fFile;
    }
    arrimxf_file_t* file() const { return fFile; }
    int status() const { return fStatus; }
    uint64_t size() const { return fFd >= 0 ? static_cast<uint64_t>(::lseek(fFd, 0, SEEK_END)) : 0; }
    // The file's bytes at [offset, offset + count), shorter at its end.
    std::vector<uint8_t> bytes(uint64_t offset, uint64_t count) const
    {
        std::vector<uint8_t> out(count);
        const ssize_t got = ::pread(fFd, out.data(), count, static_cast<off_t>(offset));
        out.resize(got > 0 ? static_cast<size_t>(got) : 0);
        return out;
    }

private:
    static int64_t Read(arrimxf_media_buffer_t* buffer, uint64_t offsetInBuffer, const arrimxf_fileoffset_t* where,
                        uint64_t count, void* user)
    {
        if (buffer == nullptr || where == nullptr || user == nullptr || count == 0)
            return -1;
        const int fd = *static_cast<const int*>(user);
        if (fd <= 0)
            return -1;
        if (where->whence == 1) {
            if (::lseek(fd, where->offset, SEEK_END) < 0)
                return -1;
        } else if (::lseek(fd, where->offset, SEEK_SET) != where->offset) {
            return -1;
        }
        uint64_t done = 0;
        while (done < count) {
            const ssize_t got = ::read(fd, buffer->host_address + offsetInBuffer + done, count - done);
            if (got < 0)
                return -1;
            if (got == 0)
                break;
            done += static_cast<uint64_t>(got);
        }
        return done > 0 ? static_cast<int64_t>(done) : -1;
    }
    static int Attributes(arrimxf_file_attrib_t* attributes, void* user)
    {
        if (attributes == nullptr || user == nullptr)
            return -1;
        attributes->file_size = static_cast<uint64_t>(::lseek(*static_cast<const int*>(user), 0, SEEK_END));
        return 0;
    }

    int fFd;
    int fStatus = 0;
    arrimxf_file_t* fFile = nullptr;
};

} // namespace mxftest
