// What the program installs: the clip family's operations into the job center's hook, and each
// built format into its slot.

#include "clips/JobTaskFileVideo.h"
#include "clips/MakerClipFormats.h"
#include "jobcenter/engine/CameraClipHook.h"

void QvInstallCameraClipFormats()
{
    QvCameraClipHook hook;
    hook.fInitCameraSupport = &JobTaskFileVideo::initCameraSupport;
    hook.fCloseCameraSupport = &JobTaskFileVideo::closeCameraSupport;
    hook.fCreateVideoFile = &JobTaskFileVideo::createVideoFile;
    QvInstallCameraClipHook(hook);
    QvInstallMakerClipFormats();
}
