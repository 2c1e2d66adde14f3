// A movie's start time code read from the first sample of its time code track.

#include "clips/quicktime/MovieTimecode.h"

#include "clips/quicktime/MovieFile.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <cinttypes>
#include <cstdio>

namespace {

// This text is returned for every failure, alongside its code.
constexpr const char* kNotAvailable = "N/A";
// The description's flags (bytes 4 to 7) and frames per second (byte 16).
constexpr int kDescriptionLength = 17;

// The time code sample and the description's flags are both stored most significant byte first.
uint32_t BigEndian32(const uint8_t* bytes)
{
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
}

} // namespace

std::string QvTimecodeText(int32_t frameNumber, uint32_t flags, int32_t framesPerSecond, QvError* error)
{
    // This check keeps the divisions and remainders by the frame rate below from dividing by zero.
    if (framesPerSecond <= 0) {
        QvErrorSet(error, kQvTimecodeUnreadable);
        return kNotAvailable;
    }
    const int64_t q = framesPerSecond;
    const bool dropFrame = (flags & kQvTimecodeDropFrame) != 0;
    bool negative = frameNumber < 0;
    // The negation is done in 64 bits, so INT32_MIN does not overflow.
    int64_t n = negative ? -static_cast<int64_t>(frameNumber) : frameNumber;
    if (dropFrame) {
        // Frames dropped per minute: 2 per 30 frames per second (SMPTE ST 12-1), none at every tenth.
        const int64_t dropped = 2 * ((q + 29) / 30);
        // At 30 frames per second, ten minutes hold 18000 - 18 = 17982 numbered frames, and a
        // minute holds 1800 frames.
        const int64_t tenMinutes = q * 600 - 9 * dropped;
        const int64_t minute = q * 60;
        const int64_t tens = n / tenMinutes;
        const int64_t rest = n % tenMinutes;
        n += 9 * dropped * tens;
        // Frame 1800 at 30 drop frame has tens 0 and rest 1800. It gains 2 * (0 / 1798) + 2,
        // becoming 1802, which is shown as 00:01:00,02.
        if (rest >= minute)
            n += dropped * ((rest - minute) / (minute - dropped)) + dropped;
    }
    if ((flags & kQvTimecodeWraps24Hours) != 0) {
        const int64_t day = q * 86400;
        // Only a 24-hour clock is wrapped. Without that flag, hours can exceed 23.
        n %= day;
        // A clock without negative times shows the time before midnight.
        if (negative && (flags & kQvTimecodeNegativeAllowed) == 0) {
            // One second before midnight at 30 frames per second is n = 30, which becomes 2591970,
            // shown as 23:59:59.00.
            n = (day - n) % day;
            negative = false;
        }
    }
    const int64_t frames = n % q;
    const int64_t seconds = n / q;
    char text[64];
    // A "-" is never written for a time of zero, so -0 shows as 00:00:00.00.
    std::snprintf(text, sizeof text, "%s%02" PRId64 ":%02" PRId64 ":%02" PRId64 "%c%02" PRId64,
                  negative && n != 0 ? "-" : "", seconds / 3600, seconds / 60 % 60, seconds % 60, dropFrame ? ',' : '.',
                  frames);
    QvErrorSet(error, kQvNoError);
    return text;
}

std::string QvMovieStartTimecode(const QvMovieFile& movie, QvError* error)
{
    const AVFormatContext* format = movie.format();
    if (format == nullptr) {
        QvErrorSet(error, kQvMovieUnreadable);
        return kNotAvailable;
    }
    const AVStream* track = nullptr;
    // The search stops at the first data stream tagged "tmcd", so only the first time code track
    // is read.
    for (unsigned index = 0; index < format->nb_streams && track == nullptr; ++index) {
        const AVStream* stream = format->streams[index];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_DATA &&
            stream->codecpar->codec_tag == MKTAG('t', 'm', 'c', 'd'))
            track = stream;
    }
    if (track == nullptr) {
        QvErrorSet(error, kQvTimecodeNoTrack);
        return kNotAvailable;
    }
    const AVCodecParameters* description = track->codecpar;
    // The first index entry gives the file position of the first sample, which is then read
    // straight from the file.
    const AVIndexEntry* first = avformat_index_get_entry(const_cast<AVStream*>(track), 0);
    uint8_t sample[4];
    // 17 bytes make sure bytes 4 to 7 and byte 16 exist. readAt refuses a sample that lies outside
    // the file.
    if (description->extradata == nullptr || description->extradata_size < kDescriptionLength || first == nullptr ||
        first->size < 4 || first->pos < 0 || !movie.readAt(static_cast<uint64_t>(first->pos), sample, sizeof sample)) {
        QvErrorSet(error, kQvTimecodeUnreadable);
        return kNotAvailable;
    }
    const auto frameNumber = static_cast<int32_t>(BigEndian32(sample));
    const uint32_t flags = BigEndian32(description->extradata + 4);
    // Byte 16 is unsigned, so the frame rate is 0 to 255, and 0 gives "N/A" with 232.
    return QvTimecodeText(frameNumber, flags, description->extradata[16], error);
}
