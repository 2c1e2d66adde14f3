#pragma once
// Pictures decoded by FFmpeg as packed RGB: one conversion for every decoder of the clips, with the
// picture's own colour matrix and range (BT.709 when none is declared and the picture has 720 lines
// or more, else BT.601), as players show them.

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <cstdint>

// Writes the picture's rows in `target` (a packed RGB format such as AV_PIX_FMT_RGB24 or
// AV_PIX_FMT_RGB48LE) into `pixels`, `pitch` bytes a row; false when no conversion can be made.
bool QvConvertPictureToRgb(const AVFrame& picture, AVPixelFormat target, uint8_t* pixels, int pitch);
