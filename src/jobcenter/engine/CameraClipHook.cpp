// The hook through which the job center reaches the camera-clip formats.

#include "jobcenter/engine/CameraClipHook.h"

#include <mutex>

namespace {

// Guards gHook; CurrentHook copies the whole struct under it, so each call works with one
// consistent set of operations even while another thread installs new ones.
std::mutex gHookMutex;
QvCameraClipHook gHook;

QvCameraClipHook CurrentHook()
{
    std::lock_guard<std::mutex> lock(gHookMutex);
    return gHook;
}

} // namespace

QvCameraClipHook QvInstallCameraClipHook(const QvCameraClipHook& hook)
{
    std::lock_guard<std::mutex> lock(gHookMutex);
    // Read and replaced under one lock, so two concurrent installs each get back the hook the
    // other replaced, never a torn mix.
    const QvCameraClipHook previous = gHook;
    gHook = hook;
    return previous;
}

QvError QvCameraClipInitCameraSupport()
{
    const QvInitCameraSupportFunction function = CurrentHook().fInitCameraSupport;
    return function != nullptr ? function() : kQvNoError;
}

void QvCameraClipCloseCameraSupport()
{
    const QvCloseCameraSupportFunction function = CurrentHook().fCloseCameraSupport;
    if (function != nullptr)
        function();
}

JobTaskFile* QvCameraClipCreateVideoFile(const char* path, JobEngineContext* job, QvError* error)
{
    // Cleared first, so the default's null result reads as "no clip" rather than failure.
    QvErrorSet(error, kQvNoError);
    const QvCreateVideoFileFunction function = CurrentHook().fCreateVideoFile;
    return function != nullptr ? function(path, job, error) : nullptr;
}

bool QvCameraClipMayBeVideoFile(const char* path)
{
    const QvCameraClipHook hook = CurrentHook();
    if (hook.fMayBeVideoFile != nullptr)
        return hook.fMayBeVideoFile(path);
    // Without a name check, any path may be a clip exactly when clip creation is installed.
    return hook.fCreateVideoFile != nullptr;
}
