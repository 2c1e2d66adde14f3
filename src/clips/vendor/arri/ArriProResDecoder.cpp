// The ProRes decoder in place of the image library, through libavcodec.

#include "clips/vendor/arri/ArriProResDecoder.h"

#include "clips/ffmpeg/FfmpegOwners.h"
#include "clips/ffmpeg/FfmpegPictures.h"
#include "clips/vendor/arri/ArriPixelFormat.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

#include <cstring>
#include <limits>
#include <memory>

namespace ArriImageSdk {

namespace {

// The largest frame side taken from a card's data.
constexpr int kMaximumSide = 16384;

} // namespace

bool ProResDecoder::initialize(const std::string&)
{
    return true;
}

void ProResDecoder::uninitialize() {}

bool ProResDecoder::isValid() const
{
    return avcodec_find_decoder(AV_CODEC_ID_PRORES) != nullptr;
}

bool ProResDecoder::decode(const ArriRawPictureTrackDescriptor& track, const Sample& sample, DecodedFrame* frame)
{
    if (sample.essence != SampleEssence::prores || sample.bytes.empty() ||
        sample.bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max() - AV_INPUT_BUFFER_PADDING_SIZE)) {
        return false;
    }
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_PRORES);
    if (codec == nullptr)
        return false;
    QvAVCodecContextOwner context(avcodec_alloc_context3(codec));
    QvAVPacketOwner packet(av_packet_alloc());
    QvAVFrameOwner decoded(av_frame_alloc());
    if (!context || !packet || !decoded)
        return false;
    context->thread_count = 1;
    // The sample carries no FourCC; any ProRes tag lets the decoder read the frame's own header.
    context->codec_tag = MKTAG('a', 'p', 'c', 'n');
    if (track.storedWidth <= kMaximumSide && track.storedHeight <= kMaximumSide) {
        context->width = static_cast<int>(track.storedWidth);
        context->height = static_cast<int>(track.storedHeight);
    }
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        return false;
    // libavcodec reads up to the padding beyond the data.
    if (av_new_packet(packet.get(), static_cast<int>(sample.bytes.size())) < 0)
        return false;
    std::memcpy(packet->data, sample.bytes.data(), sample.bytes.size());
    if (avcodec_send_packet(context.get(), packet.get()) < 0 || avcodec_send_packet(context.get(), nullptr) < 0 ||
        avcodec_receive_frame(context.get(), decoded.get()) < 0) {
        return false;
    }
    const int width = decoded->width;
    const int height = decoded->height;
    if (width <= 0 || height <= 0 || width > kMaximumSide || height > kMaximumSide)
        return false;
    const int pitch = width * 6;
    DecodedFrame result;
    result.bytes.assign(static_cast<size_t>(pitch) * height, 0);
    // With the colour matrix the frame declares, as the clip's movies are shown.
    if (!QvConvertPictureToRgb(*decoded, AV_PIX_FMT_RGB48LE, result.bytes.data(), pitch))
        return false;
    result.width = static_cast<uint32_t>(width);
    result.height = static_cast<uint32_t>(height);
    result.pitch = static_cast<uint32_t>(pitch);
    result.pixelFormat = PixelFormat::rgb_ushort_interleaved;
    *frame = std::move(result);
    return true;
}

} // namespace ArriImageSdk
