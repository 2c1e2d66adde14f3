// The clip task of Sony MXF clips: metadata from the header, frames from the RAW developer.

#include "clips/sony/JobTaskFileVideoSony.h"

#include "clips/ClipAnswers.h"
#include "clips/arri/ArriMxfAccess.h"
#include "clips/sony/SonyClipFacts.h"
#include "clips/vendor/VendorLibraries.h"
#include "clips/vendor/sony/SonyClipReader.h"
#include "clips/vendor/sony/SonyRawDevLibrary.h"

#include <cstdlib>
#include <cstring>
#include <exception>

namespace {

// The clip over its whole length, or null when the file is no Sony clip or fails to read.
std::unique_ptr<SonyOpenClip> OpenClip(const char* path, SonyOpenClip::Purpose purpose)
{
    // The cheap key check runs first, so a file that does not begin with the header partition key
    // never reaches the full reader.
    if (!SonyBeginsWithHeaderPartitionKey(path))
        return nullptr;
    // Any std::exception from the reader, such as util::assertion_failure, means no clip rather
    // than an error.
    try {
        return SonyOpenClip::open(path, purpose);
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace

bool JobTaskFileVideoSony::isType(const char* path, QvError* error)
{
    QvError code = 0;
    // A clip that is reported together with a non-zero code still counts as not Sony.
    const bool sony = JobTaskFileVideoSonyMxf::isType(path, &code);
    QvErrorSet(error, code);
    return sony && code == 0;
}

JobTaskFile* JobTaskFileVideoSony::createJobTaskFileVideoSony(const char* path, JobEngineContext* job, QvError* error)
{
    QvErrorSet(error, 0);
    // When the path is not a Sony clip, the code set by isType is passed on unchanged.
    if (!isType(path, error))
        return nullptr;
    QvError made = 0;
    auto* task = new JobTaskFileVideoSonyMxf(path, job, &made);
    if (made != 0) {
        delete task;
        QvErrorSet(error, made);
        return nullptr;
    }
    return task;
}

bool JobTaskFileVideoSonyMxf::isType(const char* path, QvError* error)
{
    QvErrorSet(error, 0);
    return OpenClip(path, SonyOpenClip::Purpose::kRecognition) != nullptr;
}

QvError JobTaskFileVideoSonyMxf::loadVideo()
{
    // A failed open leaves fClip null, and every getter then finds no header.
    fClip = OpenClip(source()->path().c_str(), SonyOpenClip::Purpose::kThumbnails);
    fDisplayWidth = fDisplayHeight = 0;
    // The display size is asked for only once the clip has opened; when the MXF library cannot
    // give it, 0 × 0 makes dimensions fall back to the header's stored size.
    if (fClip && !QvMxfPictureDisplaySize(source()->path(), &fDisplayWidth, &fDisplayHeight))
        fDisplayWidth = fDisplayHeight = 0;
    return fClip ? 0 : kQvSonyFailed;
}

uint64_t JobTaskFileVideoSonyMxf::frameCount(QvError* error)
{
    const SonyMasterMetadata* header = metadata();
    QvErrorSet(error, header ? 0 : kQvSonyFailed);
    // The header's duration is returned as the frame count.
    return header ? header->duration : 0;
}

float JobTaskFileVideoSonyMxf::frameRate(QvError* error)
{
    const SonyMasterMetadata* header = metadata();
    QvErrorSet(error, header ? 0 : kQvSonyFailed);
    return header ? static_cast<float>(SonyFrameRate(*header)) : 0.0f;
}

float JobTaskFileVideoSonyMxf::duration(QvError* error)
{
    QvErrorSet(error, 0);
    QvError countError = 0, rateError = 0;
    const uint64_t count = frameCount(&countError);
    // frameRate is called only for its code; the rate itself is taken again as a double, and a
    // code of 0 guarantees that metadata() is non-null there.
    frameRate(&rateError);
    double seconds = 0;
    QvClipDuration(count, countError, rateError == 0 ? SonyFrameRate(*metadata()) : 0.0, rateError, &seconds);
    return static_cast<float>(seconds);
}

QvError JobTaskFileVideoSonyMxf::dimensions(uint32_t* width, uint32_t* height)
{
    const SonyMasterMetadata* header = metadata();
    // The display size wins only when it was read; e.g. a stored 3840 × 2176 with a display size
    // of 3840 × 2160 answers 2160 lines.
    const bool displayed = header != nullptr && fDisplayWidth != 0;
    if (width != nullptr)
        *width = displayed ? fDisplayWidth : header ? header->pictureWidth : 0;
    if (height != nullptr)
        *height = displayed ? fDisplayHeight : header ? header->pictureHeight : 0;
    return 0;
}

char* JobTaskFileVideoSonyMxf::codec(QvError* error)
{
    QvErrorSet(error, 0);
    return QvClipCopyText("N/A");
}

char* JobTaskFileVideoSonyMxf::camera(QvError* error)
{
    QvErrorSet(error, 0);
    const SonyMasterMetadata* header = metadata();
    // No header or no product UID gives an empty name rather than "N/A", and an unknown UID also
    // comes back empty from SonyProductName.
    if (!header || !header->productUid)
        return QvClipCopyText("");
    return QvClipCopyText(SonyProductName(header->productUid->data()));
}

char* JobTaskFileVideoSonyMxf::timecode(uint64_t, QvError* error)
{
    QvErrorSet(error, 0);
    const SonyMasterMetadata* header = metadata();
    if (!header) {
        QvErrorSet(error, kQvSonyFailed);
        return nullptr;
    }
    try {
        // SonyStartTimecodeString throws when the edit rate has a zero denominator or fits no 24,
        // 25 or 30 base.
        return QvClipCopyText(SonyStartTimecodeString(*header));
    } catch (const std::exception&) {
        QvErrorSet(error, kQvSonyFailed); // the record keeps "N/A"
        return nullptr;
    }
}

QImage JobTaskFileVideoSonyMxf::createImageDataAtFrameIndex(uint64_t frameIndex, QvError* error)
{
    // 279 is preset so that every early return fails; only a return from developPicture ends with
    // 0.
    QvErrorSet(error, kQvSonyFailed);
    // Developing the cameras' RAW pictures needs the maker's essence reading and developer.
    if (!SonyCurrentClipReader().readsEssence() || !SonyCurrentRawDevLibrary().isAvailable()) {
        QvLogAbsentVendorLibrary("Sony RAW developer", "Sony MXF", true);
        return {};
    }
    if (!fClip)
        return {};
    try {
        // Any std::exception thrown while developing becomes a null image with 279.
        QImage image = fClip->developPicture(frameIndex);
        QvErrorSet(error, 0);
        return image;
    } catch (const std::exception&) {
        return {};
    }
}
