#include "clips/quicktime/MovieFile.h"

#include "clips/ClipFile.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

namespace {

constexpr int kBufferSize = 64 * 1024;

void DropLogMessage(void*, int, const char*, va_list) {}

void SilenceFFmpegOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(&DropLogMessage); });
}

} // namespace

QvMovieFile::~QvMovieFile()
{
    close();
}

void QvMovieFile::close()
{
    if (fFormat != nullptr)
        avformat_close_input(&fFormat);
    if (fIO != nullptr) {
        av_freep(&fIO->buffer);
        avio_context_free(&fIO);
    }
    if (fDescriptor >= 0)
        ::close(fDescriptor);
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
    SilenceFFmpegOnce();
    fDescriptor = QvOpenClipFile(path.c_str(), &fSize);
    if (fDescriptor < 0) {
        fDescriptor = -1;
        return kQvMovieUnreadable;
    }
    const AVInputFormat* input = av_find_input_format(demuxer);
    auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferSize));
    fIO = buffer != nullptr ? avio_alloc_context(buffer, kBufferSize, 0, this, &Read, nullptr, &Seek) : nullptr;
    if (fIO == nullptr)
        av_free(buffer);
    fFormat = input != nullptr && fIO != nullptr ? avformat_alloc_context() : nullptr;
    if (fFormat == nullptr) {
        close();
        return kQvMovieUnreadable;
    }
    fFormat->pb = fIO;
    fFormat->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // The name is only for FFmpeg's own messages; the bytes come through our descriptor.
    const int opened = avformat_open_input(&fFormat, ("file:" + path).c_str(), input, &options);
    av_dict_free(&options);
    if (opened < 0 || avformat_find_stream_info(fFormat, nullptr) < 0) {
        close();
        return kQvMovieUnreadable;
    }
    return kQvNoError;
}

bool QvMovieFile::readAt(uint64_t offset, void* buffer, size_t length) const
{
    if (fDescriptor < 0 || offset > fSize || length > fSize - offset)
        return false;
    return QvReadClipBytes(fDescriptor, buffer, length, offset);
}
