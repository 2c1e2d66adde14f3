#pragma once
// What a QuickTime or MPEG-4 movie answers for its clip task, read through FFmpeg. "The first track"
// is stream 0, whatever its kind. Each function reports through its QvError; an unopened movie
// answers 180.

#include "clips/quicktime/MovieFile.h"
#include "foundation/QvError.h"

#include <QImage>

#include <cstdint>
#include <string>

// Stream 0's average frame rate; 0 when FFmpeg gives none (an audio track: 0/0).
float QvMovieFrameRate(const QvMovieFile& movie, QvError* error);
// The container's duration in seconds, else stream 0's; 180 when neither is known.
float QvMovieDuration(const QvMovieFile& movie, QvError* error);
// The frames of stream 0: the count the container gives for it, else the entries of its index, else
// rate times duration. A stream without a frame rate (sound) has none.
uint64_t QvMovieFrameCount(const QvMovieFile& movie, QvError* error);
// Rate times duration as 32-bit floats, rounded to the nearest frame; 0 with 180 when the product is
// no number of frames a 64-bit count can hold (NaN, infinite, negative, 2^64 or more).
uint64_t QvFrameCountOf(float rate, float seconds, QvError* error);
// Stream 0's four-character codec tag, most significant character first (malloc'ed); 180 for none.
char* QvMovieCreateCodecString(const QvMovieFile& movie, QvError* error);
// The same four bytes whole, a NUL among them included; "" with 180 for none.
std::string QvMovieCodecBytes(const QvMovieFile& movie, QvError* error);
// Stream 0's coded size (0 x 0 for audio) or, with `fromFirstFrame`, the first decoded frame's size
// of the first video stream (181 no decoder, 182 no frame). Both 0 on failure.
QvError QvMovieDimensions(const QvMovieFile& movie, bool fromFirstFrame, uint32_t* width, uint32_t* height);
