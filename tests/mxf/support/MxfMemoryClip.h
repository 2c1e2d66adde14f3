#pragma once
// A clip held in memory and opened through the library's call-backs, with counts of what the
// library asked for (reads and the bytes they delivered).

#include "mxf/ArriMxfReader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace mxftest {

class MemoryClip
{
public:
    explicit MemoryClip(std::vector<uint8_t> bytes, bool sizeKnown = true)
        : fBytes(std::move(bytes)), fSizeKnown(sizeKnown)
    {
    }
    MemoryClip(const MemoryClip&) = delete;
    MemoryClip& operator=(const MemoryClip&) = delete;
    ~MemoryClip() { close(); }

    arrimxf_callbacks_t callbacks()
    {
        arrimxf_callbacks_t callbacks{};
        callbacks.read = &Read;
        callbacks.get_attrib = fSizeKnown ? &Attributes : nullptr;
        callbacks.user_data = this;
        callbacks.min_io = fMinIo;
        return callbacks;
    }
    arrimxf_file_t* open(uint32_t mode)
    {
        close();
        const arrimxf_callbacks_t block = callbacks();
        fFile = arrimxf_open(mode, &fStatus, &block);
        return fFile;
    }
    void close()
    {
        arrimxf_close(fFile);
        fFile = nullptr;
    }
    arrimxf_file_t* file() const { return fFile; }
    int status() const { return fStatus; }
    const std::vector<uint8_t>& bytes() const { return fBytes; }
    uint64_t reads() const { return fReads; }
    uint64_t bytesRead() const { return fBytesRead; }
    // A read at or past the end answers -1, as the program's read call-back does.
    void answerMinusOneAtEnd(bool on) { fMinusOneAtEnd = on; }
    void setMinIo(uint64_t minIo) { fMinIo = minIo; }
    // The read call-back fails from its `read`-th call on (counting from 1; 0: never).
    void failReadsFrom(uint64_t read)
    {
        fFailFrom = read;
        fReads = 0;
    }
    void failAttributes(bool fail) { fAttributesFail = fail; }

private:
    static int64_t Read(arrimxf_media_buffer_t* buffer, uint64_t offsetInBuffer, const arrimxf_fileoffset_t* where,
                        uint64_t size, void* user)
    {
        auto* self = static_cast<MemoryClip*>(user);
        ++self->fReads;
        if (self->fFailFrom != 0 && self->fReads >= self->fFailFrom) {
            errno = EIO;
            return -1;
        }
        int64_t position = where->offset;
        if (where->whence != 0 || position < 0)
            position += static_cast<int64_t>(self->fBytes.size());
        if (position < 0 || static_cast<uint64_t>(position) >= self->fBytes.size())
            return self->fMinusOneAtEnd ? -1 : 0;
        const uint64_t count = std::min<uint64_t>(size, self->fBytes.size() - static_cast<uint64_t>(position));
        std::memcpy(buffer->host_address + offsetInBuffer, self->fBytes.data() + position, count);
        self->fBytesRead += count;
        return static_cast<int64_t>(count);
    }
    static int Attributes(arrimxf_file_attrib_t* attributes, void* user)
    {
        auto* self = static_cast<MemoryClip*>(user);
        if (self->fAttributesFail)
            return -1;
        attributes->file_size = self->fBytes.size();
        return 0;
    }

    std::vector<uint8_t> fBytes;
    bool fSizeKnown;
    uint64_t fMinIo = 1;
    uint64_t fReads = 0;
    uint64_t fBytesRead = 0;
    bool fMinusOneAtEnd = false;
    uint64_t fFailFrom = 0;
    bool fAttributesFail = false;
    int fStatus = 0;
    arrimxf_file_t* fFile = nullptr;
};

// Dynamic mode with a 1 MiB metadata buffer per clip for the life of the scope.
class LibraryScope
{
public:
    LibraryScope()
    {
        const arrimxf_init_block_t block{1u << 20, 16384, 1u << 24, 0, 0, 0};
        fStatus = arrimxf_init(&block);
    }
    ~LibraryScope() { arrimxf_exit(); }
    int status() const { return fStatus; }

private:
    int fStatus = 0;
};

} // namespace mxftest
