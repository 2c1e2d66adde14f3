#pragma once
// One delivery of the volume-details stream, read whole into texts on the thread that delivers it,
// so that the pop-over displays one delivery's complete set of figures at once. Qt-free.

#include "foundation/QvError.h"
#include "platform/QvPlistValue.h"

#include <string>

struct QvVolumeFigures
{
    std::string fVolumePath;
    std::string fVolumeName;
    std::string fVolumeIconPath; // "" when the volume has no icon of its own
    std::string fCreatedDate;
    std::string fModifiedDate;
    std::string fCapacity;
    std::string fAvailableSpace;
    std::string fUsedSpace;
    std::string fBytesRead;
    std::string fBytesToRead;
    std::string fBytesWritten;
    std::string fBytesToWrite;
    std::string fBytesVerified;
    std::string fBytesToVerify;
};

// Reads the delivery's three frames; sizes and byte counts become byte-count texts. 2145 for a
// delivery that is no dictionary or is empty, the readers' code (2005 and others) at the first value
// missing or of another type; `figures` is complete only when 0 is returned.
[[nodiscard]] QvError QvExtractVolumeFigures(const QvPlistValue& delivery, QvVolumeFigures& figures);

// True when `path` lies on the volume mounted at `volumePath`: the same path, or one below it on a
// whole path-component boundary (a trailing "/" of either is not counted). "/media/CARD" holds
// "/media/CARD/DCIM" but not "/media/CARD2".
bool QvPathIsOnVolume(const std::string& path, const std::string& volumePath);
