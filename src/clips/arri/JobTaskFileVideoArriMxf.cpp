// The task of one ARRI MXF clip.

#include "clips/arri/JobTaskFileVideoArriMxf.h"

#include "clips/ClipAnswers.h"

// fReader is made from the path whatever the base puts in error.
JobTaskFileVideoArriMxf::JobTaskFileVideoArriMxf(const std::string& path, JobEngineContext* job, QvError* error)
    : JobTaskFileVideoArri(path, job, error), fReader(path)
{
}

uint64_t JobTaskFileVideoArriMxf::frameCount(QvError* error)
{
    // frames starts at 0 and is returned whatever the reader's code, which goes to error.
    uint64_t frames = 0;
    QvErrorSet(error, fReader.frameCount(&frames));
    return frames;
}

float JobTaskFileVideoArriMxf::frameRate(QvError* error)
{
    double rate = 0;
    QvErrorSet(error, fReader.frameRate(&rate));
    return static_cast<float>(rate);
}

float JobTaskFileVideoArriMxf::duration(QvError* error)
{
    // The reader gives seconds as a double, which are narrowed to float.
    double seconds = 0;
    QvErrorSet(error, fReader.duration(&seconds));
    return static_cast<float>(seconds);
}

QvError JobTaskFileVideoArriMxf::dimensions(uint32_t* width, uint32_t* height)
{
    return fReader.dimensions(width, height);
}

char* JobTaskFileVideoArriMxf::codec(QvError* error)
{
    std::string text;
    // text stays empty unless the reader fills it; text and code go together to QvClipCopyText.
    const QvError code = fReader.codec(&text);
    return QvClipCopyText(text, code, error);
}

char* JobTaskFileVideoArriMxf::camera(QvError* error)
{
    std::string text;
    const QvError code = fReader.camera(&text);
    return QvClipCopyText(text, code, error);
}

// The frame index is ignored, so every frame gets the clip's one time code.
char* JobTaskFileVideoArriMxf::timecode(uint64_t, QvError* error)
{
    std::string text;
    const QvError code = fReader.timecode(&text);
    return QvClipCopyText(text, code, error);
}

QvError JobTaskFileVideoArriMxf::trackMetadata(ArriImageSdk::ArriRawPictureTrackDescriptor* track)
{
    return fReader.trackMetadata(track);
}

QvError JobTaskFileVideoArriMxf::readSample(uint64_t frameIndex, ArriImageSdk::Sample* sample)
{
    // The frame index goes straight to the reader.
    return fReader.readSample(frameIndex, sample);
}
