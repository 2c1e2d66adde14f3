// A movie's answers for its clip task: frame rate, duration, frame count, codec and size.

#include "clips/quicktime/MovieAsset.h"

#include "clips/quicktime/MovieFrames.h"
#include "foundation/QvString.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <cmath>

namespace {

// Stream 0, or null with 180.
const AVStream* FirstTrack(const QvMovieFile& movie, QvError* error)
{
    // An unopened movie has no format context, so every answer built on FirstTrack gives 180 for
    // it.
    const AVFormatContext* format = movie.format();
    if (format == nullptr || format->nb_streams == 0) {
        QvErrorSet(error, kQvMovieUnreadable);
        return nullptr;
    }
    QvErrorSet(error, kQvNoError);
    // Stream 0 is taken whatever its kind, so for a movie whose first stream is sound, the answers
    // describe that sound stream.
    return format->streams[0];
}

} // namespace

float QvMovieFrameRate(const QvMovieFile& movie, QvError* error)
{
    const AVStream* track = FirstTrack(movie, error);
    if (track == nullptr)
        return 0.0f;
    const AVRational rate = track->avg_frame_rate;
    // Audio streams carry 0/0 here. The rate is then 0 with no error, because FirstTrack already
    // set 0.
    if (rate.num <= 0 || rate.den <= 0)
        return 0.0f;
    return static_cast<float>(av_q2d(rate));
}

float QvMovieDuration(const QvMovieFile& movie, QvError* error)
{
    const AVStream* track = FirstTrack(movie, error);
    if (track == nullptr)
        return 0.0f;
    const AVFormatContext* format = movie.format();
    // The container's duration is in AV_TIME_BASE units (microseconds), for example 10010000 gives
    // 10.01 seconds.
    if (format->duration != AV_NOPTS_VALUE && format->duration >= 0)
        return static_cast<float>(static_cast<double>(format->duration) / AV_TIME_BASE);
    // The fallback uses the stream's own time base, for example 240240 ticks at 1/24000 gives
    // 10.01 seconds.
    if (track->duration != AV_NOPTS_VALUE && track->duration >= 0 && track->time_base.num > 0 &&
        track->time_base.den > 0)
        return static_cast<float>(static_cast<double>(track->duration) * av_q2d(track->time_base));
    QvErrorSet(error, kQvMovieUnreadable);
    return 0.0f;
}

uint64_t QvMovieFrameCount(const QvMovieFile& movie, QvError* error)
{
    QvError code = kQvNoError;
    // Duration is only asked once the rate succeeded, so the first failure's code is the one
    // reported.
    const float rate = QvMovieFrameRate(movie, &code);
    float seconds = 0.0f;
    if (code == kQvNoError)
        seconds = QvMovieDuration(movie, &code);
    if (code != kQvNoError) {
        QvErrorSet(error, code);
        return 0;
    }
    // The track's own count, else its index: a rate and a duration that are rounded (23.976 frames a
    // second, a duration in microseconds) multiply to one frame less than the track holds.
    const AVStream* track = movie.format()->streams[0];
    // A stream with no rate skips the stored counts. It then reaches QvFrameCountOf with a product
    // of 0, giving 0 frames with no error.
    if (rate > 0.0f) {
        if (track->nb_frames > 0) {
            QvErrorSet(error, kQvNoError);
            return static_cast<uint64_t>(track->nb_frames);
        }
        // Each index entry is one sample of the stream, so the entry count stands in when the
        // container stores no frame count.
        const int entries = avformat_index_get_entries_count(track);
        if (entries > 0) {
            QvErrorSet(error, kQvNoError);
            return static_cast<uint64_t>(entries);
        }
    }
    // For example, 23.976 frames a second over 10.0 seconds gives 239.76, which rounds to 240.
    return QvFrameCountOf(rate, seconds, error);
}

uint64_t QvFrameCountOf(float rate, float seconds, QvError* error)
{
    const float product = rate * seconds;
    // 2^64 as a float: anything from there on has no 64-bit count.
    if (!std::isfinite(product) || product < 0.0f || product >= 18446744073709551616.0f) {
        QvErrorSet(error, kQvMovieUnreadable);
        return 0;
    }
    QvErrorSet(error, kQvNoError);
    // Adding 0.5 before the floor rounds to the nearest frame: 239.76 becomes 240.26, then 240.
    return static_cast<uint64_t>(std::floor(static_cast<double>(product) + 0.5));
}

char* QvMovieCreateCodecString(const QvMovieFile& movie, QvError* error)
{
    QvError code = kQvNoError;
    const std::string bytes = QvMovieCodecBytes(movie, &code);
    if (code != kQvNoError) {
        QvErrorSet(error, code);
        return nullptr;
    }
    unsigned int tag = 0;
    // The bytes are packed with the first character in the highest byte: "avc1" becomes
    // 0x61766331.
    for (const char byte : bytes)
        tag = (tag << 8) | static_cast<unsigned char>(byte);
    return QvStringCreateString(tag, error);
}

std::string QvMovieCodecBytes(const QvMovieFile& movie, QvError* error)
{
    const AVStream* track = FirstTrack(movie, error);
    if (track == nullptr)
        return {};
    const uint32_t tag = track->codecpar->codec_tag;
    // A tag of 0 means the container named no codec, and it is reported as 180 rather than as four
    // NUL bytes.
    if (tag == 0) {
        QvErrorSet(error, kQvMovieUnreadable);
        return {};
    }
    // FFmpeg keeps the first character in the lowest byte.
    std::string bytes(4, '\0');
    // Byte i comes from bits 8i to 8i+7. For example, the tag 0x31637661 yields "a", "v", "c",
    // "1".
    for (size_t at = 0; at < 4; ++at)
        bytes[at] = static_cast<char>((tag >> (8 * at)) & 0xFF);
    QvErrorSet(error, kQvNoError);
    return bytes;
}

QvError QvMovieDimensions(const QvMovieFile& movie, bool fromFirstFrame, uint32_t* width, uint32_t* height)
{
    *width = 0;
    *height = 0;
    // The format check comes first so that an unopened movie gives 180 before any decoding is
    // attempted.
    if (fromFirstFrame)
        return movie.format() != nullptr ? QvMovieFirstFrameSize(movie, width, height) : kQvMovieUnreadable;
    QvError code = kQvNoError;
    const AVStream* track = FirstTrack(movie, &code);
    if (track == nullptr)
        return code;
    // A stream without a coded size, such as sound, leaves 0 x 0 yet still returns no error.
    if (track->codecpar->width > 0 && track->codecpar->height > 0) {
        *width = static_cast<uint32_t>(track->codecpar->width);
        *height = static_cast<uint32_t>(track->codecpar->height);
    }
    return kQvNoError;
}
