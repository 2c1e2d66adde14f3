// Decoding frame i of a movie's first video stream, and the size of its first frame.

#include "clips/quicktime/MovieFrames.h"

#include "clips/ffmpeg/FfmpegOwners.h"
#include "clips/ffmpeg/FfmpegPictures.h"
#include "clips/image/ClipImage.h"
#include "clips/quicktime/MovieFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

#include <QColorSpace>

#include <memory>

namespace {

using CodecContext = QvAVCodecContextOwner;
using Frame = QvAVFrameOwner;
using Packet = QvAVPacketOwner;

// The first video stream that is no attached picture, or null.
AVStream* FirstVideoStream(AVFormatContext* format)
{
    for (unsigned index = 0; index < format->nb_streams; ++index) {
        AVStream* stream = format->streams[index];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0)
            return stream;
    }
    return nullptr;
}

// Whether the stream's index lists bytes beyond the file's end: the file was cut after its header.
bool IndexReachesPast(AVStream* stream, uint64_t fileSize)
{
    // The last entries lie furthest into the file.
    for (int index = avformat_index_get_entries_count(stream) - 1; index >= 0; --index) {
        const AVIndexEntry* entry = avformat_index_get_entry(stream, index);
        if (entry != nullptr && entry->pos >= 0 && static_cast<uint64_t>(entry->pos) + entry->size > fileSize)
            return true;
    }
    return false;
}

// Decodes the stream from the key frame at or before `target` (in the stream's time base) to the
// first frame presented at or after it; the last frame decoded when the stream ends first, unless
// it ends because the file is cut short.
Frame DecodeAt(AVFormatContext* format, AVStream* stream, uint64_t fileSize, int64_t target, int64_t tolerance,
               QvError* error, bool* cutShort)
{
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (codec == nullptr) {
        QvErrorSet(error, kQvMovieNoFrame);
        return nullptr;
    }
    CodecContext decoder(avcodec_alloc_context3(codec));
    if (decoder == nullptr || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0) {
        QvErrorSet(error, kQvMovieNoDecoder);
        return nullptr;
    }
    // Thumbnails are few, and made while the same job copies.
    decoder->thread_count = 1;
    decoder->pkt_timebase = stream->time_base;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        QvErrorSet(error, kQvMovieNoDecoder);
        return nullptr;
    }
    if (av_seek_frame(format, stream->index, target, AVSEEK_FLAG_BACKWARD) < 0)
        av_seek_frame(format, stream->index, INT64_MIN, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
    Packet packet(av_packet_alloc());
    Frame frame(av_frame_alloc());
    Frame last(av_frame_alloc());
    if (packet == nullptr || frame == nullptr || last == nullptr) {
        QvErrorSet(error, kQvMovieNoFrame);
        return nullptr;
    }
    bool haveLast = false;
    bool draining = false;
    for (;;) {
        int received = avcodec_receive_frame(decoder.get(), frame.get());
        if (received == 0) {
            const int64_t presented = frame->best_effort_timestamp;
            if (presented == AV_NOPTS_VALUE || presented >= target - tolerance) {
                QvErrorSet(error, kQvNoError);
                return frame;
            }
            av_frame_unref(last.get());
            av_frame_move_ref(last.get(), frame.get());
            haveLast = true;
            continue;
        }
        if (received == AVERROR_EOF || (received != AVERROR(EAGAIN)))
            break;
        if (draining)
            break;
        // The decoder wants more: the next packet of the stream, or the end.
        int read = 0;
        while ((read = av_read_frame(format, packet.get())) >= 0 && packet->stream_index != stream->index)
            av_packet_unref(packet.get());
        if (read < 0) {
            draining = true;
            *cutShort = IndexReachesPast(stream, fileSize);
            avcodec_send_packet(decoder.get(), nullptr);
            continue;
        }
        const int sent = avcodec_send_packet(decoder.get(), packet.get());
        av_packet_unref(packet.get());
        // A damaged packet is skipped; the decoder may still give the frames after it.
        (void)sent;
    }
    if (haveLast && !*cutShort) {
        QvErrorSet(error, kQvNoError);
        return last;
    }
    QvErrorSet(error, kQvMovieNoFrame);
    return nullptr;
}

Frame DecodeFrame(const QvMovieFile& movie, uint64_t frameIndex, QvError* error, bool* cutShort)
{
    AVFormatContext* format = movie.format();
    AVStream* stream = format != nullptr ? FirstVideoStream(format) : nullptr;
    if (stream == nullptr) {
        QvErrorSet(error, format == nullptr ? kQvMovieUnreadable : kQvMovieNoFrame);
        return nullptr;
    }
    const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    const AVRational rate = stream->avg_frame_rate;
    int64_t target = start;
    int64_t tolerance = 0;
    if (rate.num > 0 && rate.den > 0) {
        // Frame i at i / rate seconds; half a frame's tolerance for timestamps rounded by the muxer.
        const AVRational frameDuration = av_inv_q(rate);
        const uint64_t index = frameIndex > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : frameIndex;
        target = start + av_rescale_q(static_cast<int64_t>(index), frameDuration, stream->time_base);
        tolerance = av_rescale_q(1, frameDuration, stream->time_base) / 2;
    }
    return DecodeAt(format, stream, movie.size(), target, tolerance, error, cutShort);
}

} // namespace

QImage QvMovieDecodeFrame(const QvMovieFile& movie, uint64_t frameIndex, QvError* error, bool* cutShort)
{
    QvError code = kQvNoError;
    bool cut = false;
    const Frame frame = DecodeFrame(movie, frameIndex, &code, &cut);
    if (cutShort != nullptr)
        *cutShort = frame == nullptr && cut;
    if (frame == nullptr) {
        QvErrorSet(error, code);
        return {};
    }
    QImage image(frame->width, frame->height, QImage::Format_RGB888);
    if (image.isNull() ||
        !QvConvertPictureToRgb(*frame, AV_PIX_FMT_RGB24, image.bits(), static_cast<int>(image.bytesPerLine()))) {
        QvErrorSet(error, kQvMovieNoFrame);
        return {};
    }
    image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    QvErrorSet(error, kQvNoError);
    return image;
}

QvError QvMovieFirstFrameSize(const QvMovieFile& movie, uint32_t* width, uint32_t* height)
{
    *width = 0;
    *height = 0;
    QvError code = kQvNoError;
    bool cutShort = false;
    const Frame frame = DecodeFrame(movie, 0, &code, &cutShort);
    if (frame == nullptr)
        return code;
    if (frame->width <= 0 || frame->height <= 0)
        return kQvMovieNoFrame;
    *width = static_cast<uint32_t>(frame->width);
    *height = static_cast<uint32_t>(frame->height);
    return kQvNoError;
}
