#pragma once
// Frames of a movie's first video stream, decoded with one thread. Frame i is the frame presented at
// i divided by the stream's average frame rate after the stream's start: the decoder starts at the
// key frame at or before that time and takes the first frame at or after it (the last one decoded
// when the stream ends first). A movie cut short after its header lists frames its file does not
// hold: those are no frames.

#include "foundation/QvError.h"

#include <QImage>

#include <cstdint>

class QvMovieFile;

constexpr QvError kQvMovieNoDecoder = 181; // the decoder cannot be opened
constexpr QvError kQvMovieNoFrame = 182;   // no video stream, no decoder for it, or no frame

// The frame as 8-bit sRGB, converted with the frame's own colour matrix and range (BT.709 when
// none is declared and the frame has 720 lines or more, else BT.601). Null with the code; 182 with
// `cutShort` set when the stream's index lists the frame but the file ends before it.
QImage QvMovieDecodeFrame(const QvMovieFile& movie, uint64_t frameIndex, QvError* error, bool* cutShort = nullptr);

// The size of the first decoded frame.
QvError QvMovieFirstFrameSize(const QvMovieFile& movie, uint32_t* width, uint32_t* height);
