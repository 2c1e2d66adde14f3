// An MXF clip's header facts read by FFmpeg's MXF demuxer, for the product clip reader.

#include "clips/vendor/sony/SonyFfmpegHeader.h"

#include "clips/ffmpeg/FfmpegInput.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/timecode.h>
}

#include <array>
#include <cstdint>
#include <stdexcept>

namespace {

constexpr int kStreamBufferSize = 16384;

// The opaque pointer given to FFmpeg's callbacks: the stream and its total size, the size being
// what a size query answers.
struct StreamIo
{
    std::istream* stream;
    int64_t size;
};

int ReadPacket(void* opaque, uint8_t* buffer, int size)
{
    auto* io = static_cast<StreamIo*>(opaque);
    // Flags are cleared first because a short read at the end sets eof and fail, which would make
    // every later read return nothing even after a seek back. Zero bytes is reported as
    // AVERROR_EOF.
    io->stream->clear();
    io->stream->read(reinterpret_cast<char*>(buffer), size);
    const auto got = static_cast<int>(io->stream->gcount());
    return got > 0 ? got : AVERROR_EOF;
}

int64_t SeekStream(void* opaque, int64_t offset, int whence)
{
    auto* io = static_cast<StreamIo*>(opaque);
    // A size query answers the size measured in SonyReadMxfHeader without moving the stream.
    if ((whence & AVSEEK_SIZE) != 0)
        return io->size;
    io->stream->clear();
    // Any whence other than SEEK_CUR or SEEK_END is taken as from the start. The new position is
    // returned, or -1 when the stream fails.
    const std::ios_base::seekdir way = whence == SEEK_CUR   ? std::ios_base::cur
                                       : whence == SEEK_END ? std::ios_base::end
                                                            : std::ios_base::beg;
    io->stream->seekg(offset, way);
    if (!*io->stream)
        return -1;
    return static_cast<int64_t>(io->stream->tellg());
}

// "adab4424-2f25-4dc7-92ff-29bd000c0002": the 16 bytes in file order.
bool ParseUid(const char* text, std::array<uint8_t, 16>* uid)
{
    size_t count = 0;
    int high = -1;
    // Dashes are skipped wherever they are, and each other character must be a hex digit in either
    // case. Digits are paired high nibble first, so "adab4424-..." begins 0xAD, 0xAB, 0x44, 0x24.
    // A stray character, a 33rd digit or an odd digit count fails, so success needs exactly 32
    // digits.
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '-')
            continue;
        int value = -1;
        if (*p >= '0' && *p <= '9')
            value = *p - '0';
        else if (*p >= 'a' && *p <= 'f')
            value = *p - 'a' + 10;
        else if (*p >= 'A' && *p <= 'F')
            value = *p - 'A' + 10;
        if (value < 0 || count == 16)
            return false;
        if (high < 0) {
            high = value;
        } else {
            (*uid)[count++] = static_cast<uint8_t>(high << 4 | value);
            high = -1;
        }
    }
    return count == 16 && high < 0;
}

} // namespace

SonyMasterMetadata SonyReadMxfHeader(std::istream& stream)
{
    stream.clear();
    // The size is found by seeking to the end. When tellg fails the size is -1, and the function
    // throws before FFmpeg sees the stream.
    stream.seekg(0, std::ios_base::end);
    const int64_t size = stream ? static_cast<int64_t>(stream.tellg()) : -1;
    stream.seekg(0, std::ios_base::beg);
    if (size < 0 || !stream)
        throw std::runtime_error("the clip cannot be read");
    // io is declared before input so that it outlives the input reading through it.
    StreamIo io{&stream, size};
    QvFfmpegInput input;
    if (!input.open(&io, &ReadPacket, &SeekStream, "mxf", kStreamBufferSize, ""))
        throw std::runtime_error("no MXF header");
    const AVFormatContext* format = input.format();

    const AVStream* picture = nullptr;
    // The first video stream is taken as the picture track, and the other tracks are ignored.
    for (unsigned i = 0; i < format->nb_streams && picture == nullptr; ++i) {
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            picture = format->streams[i];
    }
    if (picture == nullptr)
        throw std::runtime_error("no picture track");

    SonyMasterMetadata metadata;
    // The stream's time base is the inverted edit rate.
    metadata.editRateNumerator = picture->time_base.den;
    metadata.editRateDenominator = picture->time_base.num;
    // A duration of zero or below, including FFmpeg's unset value, is stored as 0, and so are such
    // widths and heights.
    metadata.duration = picture->duration > 0 ? static_cast<uint64_t>(picture->duration) : 0;
    metadata.pictureWidth = picture->codecpar->width > 0 ? static_cast<uint32_t>(picture->codecpar->width) : 0;
    metadata.pictureHeight = picture->codecpar->height > 0 ? static_cast<uint32_t>(picture->codecpar->height) : 0;
    if (const AVDictionaryEntry* uid = av_dict_get(format->metadata, "product_uid", nullptr, 0)) {
        std::array<uint8_t, 16> bytes{};
        // The bytes are copied only when the whole UID parses, so a bad text leaves productUid
        // empty.
        if (ParseUid(uid->value, &bytes))
            metadata.productUid = bytes;
    }
    const AVDictionaryEntry* timecode = av_dict_get(format->metadata, "timecode", nullptr, 0);
    // The container's time code comes first, and the picture stream's is used only when the
    // container has none.
    if (timecode == nullptr)
        timecode = av_dict_get(picture->metadata, "timecode", nullptr, 0);
    if (timecode != nullptr && metadata.editRateDenominator > 0 && metadata.editRateNumerator > 0) {
        // The time-code base is the edit rate rounded up: 24000/1001 gives (24000 + 1000) / 1001 =
        // 24, 30000/1001 gives 30, and 25/1 stays 25.
        const int64_t rounded =
            (int64_t{metadata.editRateNumerator} + metadata.editRateDenominator - 1) / metadata.editRateDenominator;
        AVTimecode parsed{};
        // The base must fit AVRational's int. On a failed parse or a negative start, the time code
        // stays 0 and drop-frame stays false.
        const bool read =
            rounded <= INT32_MAX && av_timecode_init_from_string(&parsed, AVRational{static_cast<int>(rounded), 1},
                                                                 timecode->value, nullptr) == 0;
        if (read && parsed.start >= 0) {
            metadata.startTimecode = static_cast<uint64_t>(parsed.start);
            metadata.dropFrame = (parsed.flags & AV_TIMECODE_FLAG_DROPFRAME) != 0;
        }
    }
    // pictureCoding and compression are never set here, so they stay 0.
    return metadata;
}
