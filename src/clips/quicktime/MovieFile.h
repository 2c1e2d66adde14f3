#pragma once
// A movie opened with one FFmpeg demuxer (no format probing) over a descriptor of our own: the file
// is opened as every clip file is (never waiting, a regular file only), so a path holding ":" or
// "?" is never taken for another protocol, and the movie's data references open nothing.

#include "clips/ffmpeg/FfmpegInput.h"
#include "foundation/QvError.h"

#include <cstdint>
#include <string>

constexpr QvError kQvMovieNoPath = 144;     // an empty path
constexpr QvError kQvMovieUnreadable = 180; // the demuxer cannot open or read the file

class QvMovieFile
{
public:
    QvMovieFile() = default;
    ~QvMovieFile();
    QvMovieFile(const QvMovieFile&) = delete;
    QvMovieFile& operator=(const QvMovieFile&) = delete;

    // Opens the file with the named demuxer ("mov" for QuickTime and MPEG-4) and reads its streams'
    // parameters: 144 for an empty path, 180 when the file cannot be opened or read as such a movie.
    QvError open(const std::string& path, const char* demuxer);
    void close();

    AVFormatContext* format() const { return fInput.format(); }
    // The file's size when it was opened.
    uint64_t size() const { return fSize; }
    // Reads `length` bytes at `offset` of the file; false when they do not all lie inside it.
    bool readAt(uint64_t offset, void* buffer, size_t length) const;

private:
    static int Read(void* opaque, uint8_t* buffer, int size);
    static int64_t Seek(void* opaque, int64_t offset, int whence);

    int fDescriptor = -1;
    uint64_t fSize = 0;
    uint64_t fPosition = 0;
    QvFfmpegInput fInput;
};
