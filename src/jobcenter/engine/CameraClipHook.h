#pragma once
// The job center's door to the camera-clip formats. The clip tasks derive from the job center's
// tasks, so the clip library links the job center and never the other way: the clip library
// installs its operations here at start, and job-center tests install a fake instead.
//
// Until something is installed the defaults answer: starting the supports gives 0, closing them
// does nothing, and every path is "no clip" (null with 0), so the job center copies every file as
// a plain file. Safe from any thread; a call in flight finishes on the operations it started with.

#include "foundation/QvError.h"

class JobEngineContext;
class JobTaskFile;

typedef QvError (*QvInitCameraSupportFunction)();
typedef void (*QvCloseCameraSupportFunction)();
// A new clip task for the path (owned by the job), or null: with 0 when the path is no clip of a
// known format, with the code when recognising it failed. `job` is the context of the task being
// made (a job, or the engine-only context of a test or benchmark), so the clip knows its job.
typedef JobTaskFile* (*QvCreateVideoFileFunction)(const char* path, JobEngineContext* job, QvError* error);
// Whether the path may be a clip of a known format, told by its name alone (its extension), so a
// check before the job can count what clips add to its reports without opening the card's files.
typedef bool (*QvMayBeVideoFileFunction)(const char* path);

// A null member stands for the default operation.
struct QvCameraClipHook
{
    QvInitCameraSupportFunction fInitCameraSupport = nullptr;
    QvCloseCameraSupportFunction fCloseCameraSupport = nullptr;
    QvCreateVideoFileFunction fCreateVideoFile = nullptr;
    QvMayBeVideoFileFunction fMayBeVideoFile = nullptr;
};

// Installs the operations and returns those installed before (for a test to restore them).
QvCameraClipHook QvInstallCameraClipHook(const QvCameraClipHook& hook);

// Called once while the job center opens; a non-zero code ends its start-up.
QvError QvCameraClipInitCameraSupport();
// Called once when the job center closes.
void QvCameraClipCloseCameraSupport();
// Offered every file of a sweep before it becomes a plain file task.
JobTaskFile* QvCameraClipCreateVideoFile(const char* path, JobEngineContext* job, QvError* error);
// Whether the file at the path may become a clip task, by its name. Without that operation: no file
// when no clip formats are installed, every file when they are.
bool QvCameraClipMayBeVideoFile(const char* path);
