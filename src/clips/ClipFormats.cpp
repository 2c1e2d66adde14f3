// What the program installs: the clip family's operations into the job center's hook, and each
// built format into its slot.

#include "clips/CameraSupports.h"
#include "clips/JobTaskFileVideo.h"
#include "clips/MakerClipFormats.h"
#include "clips/VideoFormats.h"
#include "clips/arri/JobTaskFileVideoArri.h"
#include "clips/quicktime/JobTaskFileVideoSV.h"
#include "jobcenter/engine/CameraClipHook.h"

void QvInstallCameraClipFormats()
{
    // Fields of the hook not set here keep their default values.
    QvCameraClipHook hook;
    hook.fInitCameraSupport = &JobTaskFileVideo::initCameraSupport;
    hook.fCloseCameraSupport = &JobTaskFileVideo::closeCameraSupport;
    hook.fCreateVideoFile = &JobTaskFileVideo::createVideoFile;
    hook.fMayBeVideoFile = &QvMayBeVideoFileByName;
    QvInstallCameraClipHook(hook);
    // Only these two video formats get factories here; QvInstallMakerClipFormats installs the
    // rest.
    QvSetVideoFormatFactory(QvVideoFormat::kQuickTime, &JobTaskFileVideoSV::Create);
    QvSetVideoFormatFactory(QvVideoFormat::kArri, &JobTaskFileVideoArri::formatFactory);
    // Only this support slot gets operations here; any slot left without operations counts as
    // started with no error.
    QvSetCameraSupportOperations(QvCameraSupport::kArri,
                                 {&JobTaskFileVideoArri::initARRISupport, &JobTaskFileVideoArri::closeARRISupport});
    QvInstallMakerClipFormats();
}
