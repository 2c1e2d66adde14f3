#pragma once
// What one frame file says about its clip, read from its header: time code, frame rate, the
// aspect ratio of its picture, and the clip name its file name carries.

#include "clips/vendor/arri/ArriFileHeader.h"
#include "clips/vendor/arri/ArriImageTypes.h"
#include "foundation/QvError.h"

#include <cstdint>
#include <string>

// "HH:MM:SS:FF" of a binary-coded decimal word (hours tens in the top nibble); 252 when a nibble
// is no decimal digit.
QvError QvArriFrameTimeCodeText(uint32_t word, std::string* text);

// Frames per second of a rate word in thousandths (23,976 gives 23.976).
double QvArriFrameRate(uint32_t rateMilli);

// The squeeze factor times width / height at 44 and 48; 272 for a squeeze of no known lens
// factor or a height of 0.
QvError QvArriAspectRatioFromV3Header(const ArriImageSdk::ArriFileHeaderV3& header, ArriImageSdk::Rational* ratio);

// The base name up to its first "." ("A001C003_200101_R1AB" of ".../A001C003_200101_R1AB.0000123.ari");
// 252 for a base name without ".".
QvError QvArriExtractClipNameFromPath(const std::string& path, std::string* clipName);
