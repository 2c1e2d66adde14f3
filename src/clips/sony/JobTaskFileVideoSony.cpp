#include "clips/sony/JobTaskFileVideoSony.h"

#include "clips/sony/SonyClipFacts.h"
#include "clips/vendor/VendorLibraries.h"
#include "clips/vendor/sony/SonyClipReader.h"

#include <cstdlib>
#include <cstring>
#include <exception>

namespace {

char* CopyText(const std::string& text)
{
    return strdup(text.c_str());
}

// The header of the clip, or nothing when the file is no Sony clip.
std::optional<SonyMasterMetadata> ReadHeader(const char* path)
{
    if (!SonyBeginsWithHeaderPartitionKey(path))
        return std::nullopt;
    try {
        const std::shared_ptr<std::istream> stream = SonyOpenClipStream(path);
        if (!stream)
            return std::nullopt;
        return SonyCurrentClipReader().readHeader(*stream);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

bool JobTaskFileVideoSony::isType(const char* path, QvError* error)
{
    QvError code = 0;
    const bool sony = JobTaskFileVideoSonyMxf::isType(path, &code);
    QvErrorSet(error, code);
    return sony && code == 0;
}

JobTaskFile* JobTaskFileVideoSony::createJobTaskFileVideoSony(const char* path, JobEngineContext* job, QvError* error)
{
    QvErrorSet(error, 0);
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
    return ReadHeader(path).has_value();
}

QvError JobTaskFileVideoSonyMxf::loadVideo()
{
    fMetadata = ReadHeader(source()->path().c_str());
    return fMetadata ? 0 : kQvSonyFailed;
}

uint64_t JobTaskFileVideoSonyMxf::frameCount(QvError* error)
{
    QvErrorSet(error, fMetadata ? 0 : kQvSonyFailed);
    return fMetadata ? fMetadata->duration : 0;
}

float JobTaskFileVideoSonyMxf::frameRate(QvError* error)
{
    QvErrorSet(error, fMetadata ? 0 : kQvSonyFailed);
    return fMetadata ? static_cast<float>(SonyFrameRate(*fMetadata)) : 0.0f;
}

float JobTaskFileVideoSonyMxf::duration(QvError* error)
{
    QvErrorSet(error, 0);
    QvError countError = 0, rateError = 0;
    const uint64_t count = frameCount(&countError);
    const float rate = frameRate(&rateError);
    if (countError != 0 || rateError != 0 || !(rate > 0.0f))
        return 0.0f;
    return static_cast<float>(static_cast<double>(count) / SonyFrameRate(*fMetadata));
}

QvError JobTaskFileVideoSonyMxf::dimensions(uint32_t* width, uint32_t* height)
{
    if (width != nullptr)
        *width = fMetadata ? fMetadata->pictureWidth : 0;
    if (height != nullptr)
        *height = fMetadata ? fMetadata->pictureHeight : 0;
    return 0;
}

char* JobTaskFileVideoSonyMxf::codec(QvError* error)
{
    QvErrorSet(error, 0);
    return CopyText("N/A");
}

char* JobTaskFileVideoSonyMxf::camera(QvError* error)
{
    QvErrorSet(error, 0);
    if (!fMetadata || !fMetadata->productUid)
        return CopyText("");
    return CopyText(SonyProductName(fMetadata->productUid->data()));
}

char* JobTaskFileVideoSonyMxf::timecode(uint64_t, QvError* error)
{
    QvErrorSet(error, 0);
    if (!fMetadata) {
        QvErrorSet(error, kQvSonyFailed);
        return nullptr;
    }
    try {
        return CopyText(SonyStartTimecodeString(*fMetadata));
    } catch (const std::exception&) {
        QvErrorSet(error, kQvSonyFailed); // the record keeps "N/A"
        return nullptr;
    }
}

QImage JobTaskFileVideoSonyMxf::createImageDataAtFrameIndex(uint64_t, QvError* error)
{
    // Developing the cameras' RAW pictures needs the maker's essence reading and developer.
    if (!SonyCurrentClipReader().readsEssence())
        QvLogAbsentVendorLibrary("Sony RAW developer", "Sony MXF", true);
    QvErrorSet(error, kQvSonyFailed);
    return {};
}
