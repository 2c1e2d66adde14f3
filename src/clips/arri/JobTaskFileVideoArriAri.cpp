// The task of one ARRIRAW frame file of an image sequence.

#include "clips/arri/JobTaskFileVideoArriAri.h"

#include "clips/ClipAnswers.h"
#include "clips/arri/ArriFrameAnswers.h"
#include "clips/arri/JobTaskFileVideoArriManager.h"
#include "clips/arri/JobTaskFileVideoArriMxf.h"
#include "jobcenter/archive/reports/DetailedReportTexts.h"

#include <sys/stat.h>

// The base constructor may already set error; fSequencePath and fReader are made from the same
// path either way.
JobTaskFileVideoArriAri::JobTaskFileVideoArriAri(const std::string& path, JobEngineContext* job, QvError* error)
    : JobTaskFileVideoArri(path, job, error), fSequencePath(path), fReader(path)
{
    // When the base failed, the frame file neither tests its path nor joins a sequence, so its
    // sequence pointer stays null.
    if (error != nullptr && *error != kQvNoError)
        return;
    // A FIFO or device put in place of a frame file is no frame of a clip.
    struct stat status = {};
    // lstat does not follow links, so a symbolic link, even one to a regular file, also gives 259.
    QvError code = lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) ? kQvNoError : 259;
    if (code == kQvNoError)
        code = QvArriExtractClipNameFromPath(path, &fClipName);
    if (code == kQvNoError)
        code = JobTaskFileVideoArriManager::assignArriFileToManager(this);
    // error receives the first failing code of the three steps, or no error.
    QvErrorSet(error, code);
}

JobTaskFileVideoArriAri::~JobTaskFileVideoArriAri()
{
    // A file that never joined gets 264 back, which is ignored here.
    JobTaskFileVideoArriManager::resignArriFileFromManager(this);
}

QvError JobTaskFileVideoArriAri::initAISupport()
{
    return JobTaskFileVideoArriManager::initManagerSupport();
}

void JobTaskFileVideoArriAri::closeAISupport()
{
    JobTaskFileVideoArriManager::closeManagerSupport();
}

bool JobTaskFileVideoArriAri::isAIType(const char* path, QvError* error)
{
    QvErrorSet(error, kQvNoError);
    // The same rule lists frame files in the TXT report.
    return path != nullptr && QvIsImageSequenceFramePath(path);
}

JobTask* JobTaskFileVideoArriAri::videoFile()
{
    JobTaskFileVideoArriManager* manager = fManager;
    // Without a sequence (its join failed) the file answers for itself, but canReadMetaData and
    // canCreateThumbnails then return false.
    return manager != nullptr ? static_cast<JobTask*>(manager) : this;
}

bool JobTaskFileVideoArriAri::canReadMetaData()
{
    return fManager != nullptr;
}

bool JobTaskFileVideoArriAri::canCreateThumbnails()
{
    return fManager != nullptr;
}

uint64_t JobTaskFileVideoArriAri::frameCount(QvError* error)
{
    QvErrorSet(error, kQvNoError);
    // One file holds one frame; the sequence counts its files.
    return 1;
}

float JobTaskFileVideoArriAri::frameRate(QvError* error)
{
    double rate = 0;
    // rate starts at 0; the reader's code goes to error as it is.
    QvErrorSet(error, fReader.frameRate(&rate));
    return static_cast<float>(rate);
}

float JobTaskFileVideoArriAri::duration(QvError* error)
{
    double seconds = 0;
    QvErrorSet(error, fReader.duration(&seconds));
    return static_cast<float>(seconds);
}

QvError JobTaskFileVideoArriAri::dimensions(uint32_t* width, uint32_t* height)
{
    return fReader.dimensions(width, height);
}

char* JobTaskFileVideoArriAri::codec(QvError* error)
{
    // Fixed text with no error, read from nothing in the file.
    return QvClipCopyText("ARRIRAW", kQvNoError, error);
}

char* JobTaskFileVideoArriAri::camera(QvError* error)
{
    std::string text;
    const QvError code = fReader.camera(&text);
    return QvClipCopyText(text, code, error);
}

char* JobTaskFileVideoArriAri::timecode(uint64_t, QvError* error)
{
    std::string text;
    // The frame index is ignored because the file has one frame.
    const QvError code = fReader.timecode(&text);
    return QvClipCopyText(text, code, error);
}

QvError JobTaskFileVideoArriAri::trackMetadata(ArriImageSdk::ArriRawPictureTrackDescriptor* track)
{
    return fReader.trackMetadata(track);
}

QvError JobTaskFileVideoArriAri::readSample(uint64_t frameIndex, ArriImageSdk::Sample* sample)
{
    return fReader.readSample(frameIndex, sample);
}
