#pragma once
// The camera-clip tasks. For now the family's static operations only: the vendors' supports are
// started and closed through CameraSupports, and files are offered to the formats of VideoFormats,
// none of which is built yet, so every support is absent and every path is "no clip".

#include "foundation/QvError.h"

class Job;
class JobTaskFile;

class JobTaskFileVideo
{
public:
    // Starts RED, Blackmagic RAW, ARRI and Canon in that order; the first non-zero code stops the
    // walk and is returned.
    static QvError initCameraSupport();
    // Closes the started supports in the same order.
    static void closeCameraSupport();
    // A new clip task for the path, or null: with 0 when the path is no clip of a known format,
    // with the code when recognising it failed.
    static JobTaskFile* createVideoFile(const char* path, Job* job, QvError* error);
};

// Makes the three operations above the job center's camera-clip operations. The program calls it
// once at start, before the job center opens.
void QvInstallCameraClipFormats();
