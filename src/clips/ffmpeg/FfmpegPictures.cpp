// The conversion of FFmpeg's decoded pictures to packed RGB with their own colour matrix and range.

#include "clips/ffmpeg/FfmpegPictures.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <memory>

namespace {

struct ScalerFree
{
    void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};

int MatrixOf(const AVFrame& picture)
{
    switch (picture.colorspace) {
    case AVCOL_SPC_BT709:
        return SWS_CS_ITU709;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
        return SWS_CS_ITU601;
    case AVCOL_SPC_FCC:
        return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M:
        return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return SWS_CS_BT2020;
    default:
        // With no declared matrix, 720 lines or more counts as HD: 1920 by 1080 uses BT.709, while
        // 720 by 576 uses BT.601.
        return picture.height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    }
}

// Old full-range YUV formats carry their range in the format itself.
bool FullRange(const AVFrame& picture)
{
    switch (picture.format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
        return true;
    default:
        return picture.color_range == AVCOL_RANGE_JPEG;
    }
}

} // namespace

bool QvConvertPictureToRgb(const AVFrame& picture, AVPixelFormat target, uint8_t* pixels, int pitch)
{
    const int width = picture.width;
    const int height = picture.height;
    // A picture with no size, or no output, fails before any scaler is made.
    if (width <= 0 || height <= 0 || pixels == nullptr)
        return false;
    // Full chroma interpolation goes wrong into 16-bit RGB (FFmpeg 5.1): there the chroma is scaled.
    const bool sixteenBits = target == AV_PIX_FMT_RGB48LE || target == AV_PIX_FMT_RGB48BE;
    const int flags = SWS_BILINEAR | SWS_ACCURATE_RND | (sixteenBits ? 0 : SWS_FULL_CHR_H_INT);
    const std::unique_ptr<SwsContext, ScalerFree> scaler(
        sws_getContext(width, height, static_cast<AVPixelFormat>(picture.format), width, height, target, flags, nullptr,
                       nullptr, nullptr));
    // The owner frees the scaler on every return below.
    if (scaler == nullptr)
        return false;
    // The source takes the picture's matrix and range, and the destination takes the default
    // coefficients at full range. Brightness is 0, and contrast and saturation are 1 << 16, which
    // is 1.0 in 16.16 fixed point.
    sws_setColorspaceDetails(scaler.get(), sws_getCoefficients(MatrixOf(picture)), FullRange(picture) ? 1 : 0,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    // Packed RGB has one plane, so only the first plane and pitch are set.
    uint8_t* planes[4] = {pixels, nullptr, nullptr, nullptr};
    const int pitches[4] = {pitch, 0, 0, 0};
    // sws_scale returns the number of rows written, so anything short of the full height counts as
    // failure.
    return sws_scale(scaler.get(), picture.data, picture.linesize, 0, height, planes, pitches) == height;
}
