#pragma once
// The start time code of a movie: the first sample of its time code track (a big-endian frame
// number) read with the track's description (flags and frames per second), as text.

#include "foundation/QvError.h"

#include <cstdint>
#include <string>

class QvMovieFile;

constexpr QvError kQvTimecodeUnreadable = 232; // no readable time code sample, or 0 frames per second
constexpr QvError kQvTimecodeNoTrack = 233;    // the movie has no time code track

// Flags of a time code description.
constexpr uint32_t kQvTimecodeDropFrame = 1;
constexpr uint32_t kQvTimecodeWraps24Hours = 2;
constexpr uint32_t kQvTimecodeNegativeAllowed = 4;

// "HH:MM:SS.FF", or "HH:MM:SS,FF" for drop frame, of the frame number at `framesPerSecond`
// (frames per second rounded up, as the description stores it). Drop-frame numbers are counted
// without the frames dropped at each minute but every tenth (two per 30 frames per second). A
// negative time code is shown with a leading "-", except on a 24-hour clock that does not allow
// negative times, where it is the time before midnight. "N/A" with 232 for 0 frames per second.
std::string QvTimecodeText(int32_t frameNumber, uint32_t flags, int32_t framesPerSecond, QvError* error);

// The movie's start time code: "N/A" with 233 when it has no time code track ("tmcd" data stream),
// with 232 when its description or first sample cannot be read.
std::string QvMovieStartTimecode(const QvMovieFile& movie, QvError* error);
