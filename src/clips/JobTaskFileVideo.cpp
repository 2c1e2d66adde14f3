#include "clips/JobTaskFileVideo.h"

#include "clips/CameraSupports.h"
#include "clips/VideoFormats.h"
#include "jobcenter/engine/CameraClipHook.h"

JobTaskFileVideo::JobTaskFileVideo(const std::string& path, JobEngineContext* job, QvError* error)
    : JobTaskFile(path, job, error)
{
}

QvError JobTaskFileVideo::initCameraSupport()
{
    return QvStartCameraSupports();
}

void JobTaskFileVideo::closeCameraSupport()
{
    QvCloseCameraSupports();
}

JobTaskFile* JobTaskFileVideo::createVideoFile(const char* path, Job* job, QvError* error)
{
    return QvCreateVideoFileForPath(path, job, error);
}

void QvInstallCameraClipFormats()
{
    QvCameraClipHook hook;
    hook.fInitCameraSupport = &JobTaskFileVideo::initCameraSupport;
    hook.fCloseCameraSupport = &JobTaskFileVideo::closeCameraSupport;
    hook.fCreateVideoFile = &JobTaskFileVideo::createVideoFile;
    QvInstallCameraClipHook(hook);
}
