// The clip task of plain QuickTime and MPEG-4 movies, read through FFmpeg.

#include "clips/quicktime/JobTaskFileVideoSV.h"

#include "clips/quicktime/MovieAsset.h"
#include "clips/quicktime/MovieFrames.h"
#include "clips/quicktime/MovieTimecode.h"
#include "foundation/QvPathNames.h"
#include "foundation/QvString.h"

#include <new>

namespace {

// The four spellings are compared exactly as written, so "Mov" or "Mp4" is not taken; the count 4
// passed below must stay equal to this array's length.
constexpr const char* kExtensions[] = {"MOV", "mov", "mp4", "MP4"};

} // namespace

JobTaskFileVideoSV::JobTaskFileVideoSV(const std::string& path, JobEngineContext* job, QvError* error)
    : JobTaskFileVideo(path, job, error)
{
}

bool JobTaskFileVideoSV::isSVType(const char* path, QvError* error)
{
    // This check cannot fail. The code is always cleared, and a null path is simply no match.
    QvErrorSet(error, kQvNoError);
    return path != nullptr && DoesExtensionMatch(path, kExtensions, 4, nullptr);
}

JobTaskFile* JobTaskFileVideoSV::Create(const char* path, JobEngineContext* job, QvError* error)
{
    QvError code = kQvNoError;
    // When the extension does not match, the caller gets null with the code isSVType left, which
    // is 0.
    if (!isSVType(path, &code)) {
        QvErrorSet(error, code);
        return nullptr;
    }
    // With nothrow, an allocation failure gives null rather than an exception and is reported as
    // -1. A task whose constructor reported an error is deleted, so the caller gets either a
    // usable task or null.
    auto* task = new (std::nothrow) JobTaskFileVideoSV(path, job, &code);
    if (task == nullptr)
        code = -1;
    else if (code != kQvNoError) {
        delete task;
        task = nullptr;
    }
    QvErrorSet(error, code);
    return task;
}

QvError JobTaskFileVideoSV::loadVideo()
{
    // MOV and MP4 files alike go through the "mov" demuxer. Resetting fCutShortLogged lets each
    // new opening log a cut-short clip once more.
    const QvError code = fMovie.open(source()->path(), "mov");
    fLoaded = code == kQvNoError;
    fCutShortLogged = false;
    return code;
}

void JobTaskFileVideoSV::unloadVideo()
{
    // With fLoaded cleared, timecode answers "N/A" with 180 until the next successful loadVideo.
    fMovie.close();
    fLoaded = false;
}

uint64_t JobTaskFileVideoSV::frameCount(QvError* error)
{
    return QvMovieFrameCount(fMovie, error);
}

float JobTaskFileVideoSV::frameRate(QvError* error)
{
    return QvMovieFrameRate(fMovie, error);
}

float JobTaskFileVideoSV::duration(QvError* error)
{
    return QvMovieDuration(fMovie, error);
}

QvError JobTaskFileVideoSV::dimensions(uint32_t* width, uint32_t* height)
{
    // An MPEG-4 file takes its size from its first decoded picture (the extension compared case-sensitively).
    const bool fromFirstFrame =
        DoesExtensionMatch(source()->path(), "mp4", nullptr) || DoesExtensionMatch(source()->path(), "MP4", nullptr);
    // For MP4 files this decodes the first frame, which costs far more than reading stream 0's
    // coded size for MOV files.
    return QvMovieDimensions(fMovie, fromFirstFrame, width, height);
}

char* JobTaskFileVideoSV::codec(QvError* error)
{
    return QvMovieCreateCodecString(fMovie, error);
}

std::string JobTaskFileVideoSV::codecBytes(QvError* error)
{
    return QvMovieCodecBytes(fMovie, error);
}

char* JobTaskFileVideoSV::camera(QvError* error)
{
    // A copy is made on every call, so the caller owns the returned string just as with the other
    // string answers.
    return QvStringCreateString(std::string("N/A"), error);
}

char* JobTaskFileVideoSV::timecode(uint64_t /*frameIndex*/, QvError* error)
{
    QvError code = kQvNoError;
    // An unloaded movie gives "N/A" with 180. A loaded one keeps the time code's own code, which
    // may be 232 or 233 with "N/A" as text.
    const std::string text = fLoaded ? QvMovieStartTimecode(fMovie, &code) : "N/A";
    if (!fLoaded)
        code = kQvMovieUnreadable;
    // The copy is made without an error pointer, so a failed copy shows up only as null and is
    // reported as -1 in place of the time code's code.
    char* copy = QvStringCreateString(text, nullptr);
    QvErrorSet(error, copy == nullptr ? -1 : code);
    return copy;
}

QImage JobTaskFileVideoSV::createImageDataAtFrameIndex(uint64_t frameIndex, QvError* error)
{
    bool cutShort = false;
    // cutShort comes back true only when no frame was decoded and the stream's index lists bytes
    // past the file's end.
    QImage image = QvMovieDecodeFrame(fMovie, frameIndex, error, &cutShort);
    // A damaged clip must not pass for a whole one: its frame fails, and the log says why.
    if (cutShort && !fCutShortLogged) {
        fCutShortLogged = true;
        logLine("The clip " + source()->path() + " is cut short: frame " + std::to_string(frameIndex) +
                " that its index lists is not in the file");
    }
    // In the cut-short case the image is null, and the error is the decoder's 182.
    return image;
}
