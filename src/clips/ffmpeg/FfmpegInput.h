#pragma once
// A demuxer of FFmpeg over read and seek call-backs of ours: the bytes come only through them, no
// protocol opens anything (a movie's data references included), and no format is probed. FFmpeg's
// process-wide log is silenced once; our codes carry the failures.

#include <cstdint>
#include <string>

struct AVFormatContext;
struct AVIOContext;

class QvFfmpegInput
{
public:
    // FFmpeg's own call-back forms: the bytes read or an AVERROR; the position or an AVERROR.
    using ReadFunction = int (*)(void* opaque, uint8_t* buffer, int size);
    using SeekFunction = int64_t (*)(void* opaque, int64_t offset, int whence);

    QvFfmpegInput() = default;
    ~QvFfmpegInput();
    QvFfmpegInput(const QvFfmpegInput&) = delete;
    QvFfmpegInput& operator=(const QvFfmpegInput&) = delete;

    // Opens the named demuxer ("mov", "mxf") over the call-backs, reading `bufferSize` bytes at a
    // time; `name` is for FFmpeg's messages only ("" for none). False when it cannot be opened.
    bool open(void* opaque, ReadFunction read, SeekFunction seek, const char* demuxer, int bufferSize,
              const std::string& name);
    void close();

    AVFormatContext* format() const { return fFormat; }

private:
    AVFormatContext* fFormat = nullptr;
    AVIOContext* fIO = nullptr;
};
