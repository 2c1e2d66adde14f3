// A movie opened with one FFmpeg demuxer over a descriptor of our own.

#include "clips/quicktime/MovieFile.h"

#include "clips/ClipFile.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

// This is the buffer size handed to the FFmpeg input for each read through the callbacks.
constexpr int kBufferSize = 64 * 1024;

} // namespace

QvMovieFile::~QvMovieFile()
{
    // Closing here releases the descriptor and the demuxer when a task is destroyed without
    // unloadVideo.
    close();
}

void QvMovieFile::close()
{
    // The input's callbacks read through fDescriptor, so the input is closed before the descriptor
    // is.
    fInput.close();
    if (fDescriptor >= 0)
        ::close(fDescriptor);
    // -1 marks the movie as closed, which readAt relies on. The size and position are reset so the
    // next open starts at byte 0.
    fDescriptor = -1;
    fSize = 0;
    fPosition = 0;
}

int QvMovieFile::Read(void* opaque, uint8_t* buffer, int size)
{
    auto* movie = static_cast<QvMovieFile*>(opaque);
    if (size <= 0)
        return 0;
    for (;;) {
        // pread reads at the movie's own position rather than at the descriptor's offset. An
        // interrupted call is retried, and a read at or past the end is reported to FFmpeg as
        // AVERROR_EOF rather than as 0.
        const ssize_t count =
            pread(movie->fDescriptor, buffer, static_cast<size_t>(size), static_cast<off_t>(movie->fPosition));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return AVERROR(errno);
        if (count == 0)
            return AVERROR_EOF;
        movie->fPosition += static_cast<uint64_t>(count);
        return static_cast<int>(count);
    }
}

int64_t QvMovieFile::Seek(void* opaque, int64_t offset, int whence)
{
    auto* movie = static_cast<QvMovieFile*>(opaque);
    // The AVSEEK_FORCE bit is dropped before whence is compared. A size query returns the size
    // recorded at open without moving the position.
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE)
        return static_cast<int64_t>(movie->fSize);
    int64_t base = 0;
    if (whence == SEEK_CUR)
        base = static_cast<int64_t>(movie->fPosition);
    else if (whence == SEEK_END)
        base = static_cast<int64_t>(movie->fSize);
    else if (whence != SEEK_SET)
        return AVERROR(EINVAL);
    int64_t target = 0;
    // Overflowing or negative targets are refused. A target past the end is accepted, and the next
    // Read then reports end of file.
    if (__builtin_add_overflow(base, offset, &target) || target < 0)
        return AVERROR(EINVAL);
    movie->fPosition = static_cast<uint64_t>(target);
    return target;
}

QvError QvMovieFile::open(const std::string& path, const char* demuxer)
{
    close();
    if (path.empty())
        return kQvMovieNoPath;
    // The clip-file opener also fills fSize, which bounds seeking and readAt. Any negative result
    // is normalised to -1.
    fDescriptor = QvOpenClipFile(path.c_str(), &fSize);
    if (fDescriptor < 0) {
        fDescriptor = -1;
        return kQvMovieUnreadable;
    }
    // The name is only for FFmpeg's own messages; the bytes come through our descriptor.
    if (!fInput.open(this, &Read, &Seek, demuxer, kBufferSize, "file:" + path) ||
        avformat_find_stream_info(fInput.format(), nullptr) < 0) {
        // Failing to open the input or to find the stream parameters undoes everything, leaving
        // the movie closed.
        close();
        return kQvMovieUnreadable;
    }
    return kQvNoError;
}

bool QvMovieFile::readAt(uint64_t offset, void* buffer, size_t length) const
{
    // The check is written as a subtraction, after offset <= fSize, so it cannot overflow. For
    // example, with size 100, offset 98 and length 4, 4 > 2 is refused.
    if (fDescriptor < 0 || offset > fSize || length > fSize - offset)
        return false;
    return QvReadClipBytes(fDescriptor, buffer, length, offset);
}
