// The base of the ARRI clip tasks: the ARRI support, the format's type test and factory, and frame decoding.

#include "clips/arri/JobTaskFileVideoArri.h"

#include "clips/arri/ArriMxfAccess.h"
#include "clips/arri/ArriSdkUse.h"
#include "clips/arri/JobTaskFileVideoArriAri.h"
#include "clips/arri/JobTaskFileVideoArriManager.h"
#include "clips/arri/JobTaskFileVideoArriMxf.h"
#include "clips/vendor/VendorLibraries.h"

#include <new>
#include <sys/stat.h>

// No library hold is taken when the base constructor reports an error. A failed QvArriSdkLoad only
// leaves fHoldsLibrary false with no error reported, so the destructor gives back exactly the
// holds taken.
JobTaskFileVideoArri::JobTaskFileVideoArri(const std::string& path, JobEngineContext* job, QvError* error)
    : JobTaskFileVideo(path, job, error)
{
    if (error != nullptr && *error != kQvNoError)
        return;
    fHoldsLibrary = QvArriSdkLoad() == kQvNoError;
}

// This constructor takes no library hold.
JobTaskFileVideoArri::JobTaskFileVideoArri(QvError* error) : JobTaskFileVideo(error) {}

JobTaskFileVideoArri::~JobTaskFileVideoArri()
{
    if (fHoldsLibrary)
        QvArriSdkUnload();
}

// Dimensions come first because the frame decoding needs them; without them a null image is
// returned with their code.
QImage JobTaskFileVideoArri::createImageDataAtFrameIndex(uint64_t frameIndex, QvError* error)
{
    uint32_t width = 0;
    uint32_t height = 0;
    QvError code = dimensions(&width, &height);
    if (code != kQvNoError) {
        QvErrorSet(error, code);
        return QImage();
    }
    bool arrirawRefused = false;
    QImage image = QvArriCreateImageDataAtFrameIndex(*this, frameIndex, width, height, fileBasename(), uuid(), &code,
                                                     &arrirawRefused);
    if (arrirawRefused)
        QvLogAbsentVendorLibrary("ARRI image library", "ARRIRAW clips", true);
    QvErrorSet(error, code);
    return image;
}

// Order: library support, then the ARI part, then MXF. Any failure closes the ARI part and the
// library support again, even when the ARI start itself failed, so a later start is not refused
// with 253.
QvError JobTaskFileVideoArri::initARRISupport()
{
    QvError code = QvArriSdkSupportStart();
    if (code != kQvNoError)
        return code;
    code = JobTaskFileVideoArriAri::initAISupport();
    if (code == kQvNoError)
        code = QvArriMxfStart();
    if (code != kQvNoError) {
        JobTaskFileVideoArriAri::closeAISupport();
        QvArriSdkSupportClose();
    }
    return code;
}

// Each part is closed whether or not its start succeeded; library holds still live are unaffected.
void JobTaskFileVideoArri::closeARRISupport()
{
    JobTaskFileVideoArriAri::closeAISupport();
    QvArriMxfStop();
    QvArriSdkSupportClose();
}

// The error is reset first, so a false answer with no error means the path is simply of neither
// kind; the ARI test runs before the MXF one.
bool JobTaskFileVideoArri::isType(const char* path, QvError* error)
{
    QvErrorSet(error, kQvNoError);
    if (path == nullptr)
        return false;
    if (JobTaskFileVideoArriAri::isAIType(path, error))
        return true;
    return QvArriMxfIsType(path, error);
}

JobTaskFile* JobTaskFileVideoArri::createFile(const char* path, JobEngineContext* job, QvError* error)
{
    QvErrorSet(error, kQvNoError);
    if (path == nullptr)
        return nullptr;
    QvError code = kQvNoError;
    // MXF is tested first here, the reverse of isType; a failed allocation reports -1, otherwise
    // the constructor's own code.
    if (QvArriMxfIsType(path, &code)) {
        QvError built = kQvNoError;
        auto* clip = new (std::nothrow) JobTaskFileVideoArriMxf(path, job, &built);
        QvErrorSet(error, clip == nullptr ? -1 : built);
        return clip;
    }
    code = kQvNoError;
    // A frame file is built only when its test reports no error; otherwise that test's code is
    // passed on.
    if (JobTaskFileVideoArriAri::isAIType(path, &code) && code == kQvNoError) {
        QvError built = kQvNoError;
        auto* frame = new (std::nothrow) JobTaskFileVideoArriAri(path, job, &built);
        QvErrorSet(error, frame == nullptr ? -1 : built);
        return frame;
    }
    QvErrorSet(error, code);
    return nullptr;
}

JobTaskFile* JobTaskFileVideoArri::formatFactory(const char* path, JobEngineContext* job, QvError* error)
{
    QvErrorSet(error, kQvNoError);
    if (!isType(path, error))
        return nullptr;
    // A frame file's name on what is no regular file (gone, a FIFO, a folder) is no clip: the later
    // formats, and then the plain copy, decide.
    struct stat status = {};
    // lstat does not follow links, so a symbolic link to a frame file is also no regular file here
    // and is left to the later formats.
    if (JobTaskFileVideoArriAri::isAIType(path, nullptr) && (lstat(path, &status) != 0 || !S_ISREG(status.st_mode)))
        return nullptr;
    return createFile(path, job, error);
}
