// An FFmpeg demuxer opened over our read and seek call-backs, with FFmpeg's log kept quiet.

#include "clips/ffmpeg/FfmpegInput.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <mutex>

namespace {

// Discards every FFmpeg log message, whatever its level.
void DropLogMessage(void*, int, const char*, va_list) {}

} // namespace

QvFfmpegInput::~QvFfmpegInput()
{
    close();
}

void QvFfmpegInput::close()
{
    // avformat_close_input frees fFormat and nulls it; with custom I/O the I/O context is left to
    // be freed here.
    if (fFormat != nullptr)
        avformat_close_input(&fFormat);
    if (fIO != nullptr) {
        // Freed through fIO, because FFmpeg may have replaced the buffer given at open.
        av_freep(&fIO->buffer);
        avio_context_free(&fIO);
    }
}

bool QvFfmpegInput::open(void* opaque, ReadFunction read, SeekFunction seek, const char* demuxer, int bufferSize,
                         const std::string& name)
{
    // Closing first lets open be called again without leaking.
    close();
    static std::once_flag silenced;
    // The log call-back is process-wide, so it is set once for all inputs and threads.
    std::call_once(silenced, [] { av_log_set_callback(&DropLogMessage); });
    const AVInputFormat* input = av_find_input_format(demuxer);
    auto* buffer = static_cast<uint8_t*>(av_malloc(static_cast<size_t>(bufferSize)));
    fIO = buffer != nullptr ? avio_alloc_context(buffer, bufferSize, 0, opaque, read, nullptr, seek) : nullptr;
    // When the context fails, nothing owns the buffer, so it is freed here.
    if (fIO == nullptr)
        av_free(buffer);
    fFormat = input != nullptr && fIO != nullptr ? avformat_alloc_context() : nullptr;
    if (fFormat == nullptr) {
        close();
        return false;
    }
    fFormat->pb = fIO;
    fFormat->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // On failure FFmpeg frees fFormat and nulls it, and close then frees fIO.
    const int opened = avformat_open_input(&fFormat, name.empty() ? nullptr : name.c_str(), input, &options);
    av_dict_free(&options);
    if (opened < 0) {
        close();
        return false;
    }
    return true;
}
