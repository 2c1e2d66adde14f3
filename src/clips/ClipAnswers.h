#pragma once
// What the clip formats' video operations share in their answers: the arithmetic of a duration and
// the texts they hand out.

#include "foundation/QvError.h"

#include <cstdint>
#include <string_view>

// The arithmetic of a format's duration: `frames` frames at `rate` frames a second, 0 when either
// could not be read (its code is not 0) or the rate is no positive number. The code of the frames,
// else of the rate; each format decides which codes its duration passes on.
QvError QvClipDuration(uint64_t frames, QvError framesCode, double rate, QvError rateCode, double* seconds);

// A text of a video operation (codec, camera, time code): a malloc'ed copy that the caller frees.
// With a `code` other than 0 there is no text and the code is passed out; a text that cannot be
// copied is null with 230.
char* QvClipCopyText(std::string_view text, QvError code = kQvNoError, QvError* error = nullptr);
