// One delivery of the volume-details stream read into texts.

#include "ui/toolkit/forms/VolumeFigures.h"

#include "foundation/QvString.h"
#include "shell/core/FrontEndUtilities.h"
#include "ui/toolkit/UiErrors.h"

#include <optional>

namespace {

// Copies one string value into `into`, which is left untouched on failure. When the reader yields
// nothing without reporting an error, 2005 is returned instead, so a missing value never passes as
// success.
QvError ReadText(const QvPlistValue& delivery, const char* frame, const char* key, std::string& into)
{
    QvError error = kQvNoError;
    const std::optional<std::string> text = GetStringData(delivery, frame, key, &error);
    if (!text)
        return error != kQvNoError ? error : 2005;
    into = *text;
    return kQvNoError;
}

// Reads an unsigned byte count and stores its converted text. The conversion's own error is what
// is returned, and `into` is assigned either way.
QvError ReadSize(const QvPlistValue& delivery, const char* frame, const char* key, std::string& into)
{
    QvError error = kQvNoError;
    const std::optional<uint64_t> bytes = GetULongLongData(delivery, frame, key, &error);
    if (!bytes)
        return error != kQvNoError ? error : 2005;
    into = QvStringGetByteConvertedNSString(*bytes, &error);
    return error;
}

// Drops every trailing slash but never the last character: "/media/CARD//" gives "/media/CARD",
// "///" gives "/" and "" stays "".
std::string WithoutTrailingSlash(const std::string& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    return trimmed;
}

} // namespace

QvError QvExtractVolumeFigures(const QvPlistValue& delivery, QvVolumeFigures& figures)
{
    const QvPlistDictionary* frames = delivery.dictionary();
    if (frames == nullptr || frames->empty())
        return kQvNoDelivery;
    // Values go into a local copy first, so the caller's `figures` keeps its previous content on
    // every failure and changes only at the final move.
    QvVolumeFigures read;
    // The volume's path and name must both be present; the name is read only when the path was
    // read.
    QvError error = ReadText(delivery, "kIdentifierFrameType", "kVolumePathKey", read.fVolumePath);
    if (error == kQvNoError)
        error = ReadText(delivery, "kIdentifierFrameType", "kVolumeNameKey", read.fVolumeName);
    if (error != kQvNoError)
        return error;
    // A volume without an icon of its own shows the standard drive icon.
    if (ReadText(delivery, "kIdentifierFrameType", "kVolumeIconPathKey", read.fVolumeIconPath) != kQvNoError)
        read.fVolumeIconPath.clear();

    // Each row names the frame, the key and the field it fills, and says whether the value is a
    // byte count to format or a text to copy.
    const struct
    {
        const char* frame;
        const char* key;
        std::string* into;
        bool isSize;
    } values[] = {
        {"kGeneralInfoFrameType", "kVolumeCreationDateKey", &read.fCreatedDate, false},
        {"kGeneralInfoFrameType", "kVolumeLastModifiedDateKey", &read.fModifiedDate, false},
        {"kGeneralInfoFrameType", "kVolumeTotalSizeKey", &read.fCapacity, true},
        {"kGeneralInfoFrameType", "kVolumeAvailableSpaceKey", &read.fAvailableSpace, true},
        {"kGeneralInfoFrameType", "kVolumeUsedSizeKey", &read.fUsedSpace, true},
        {"kByteActivityFrameType", "kBytesReadKey", &read.fBytesRead, true},
        {"kByteActivityFrameType", "kBytesToReadKey", &read.fBytesToRead, true},
        {"kByteActivityFrameType", "kBytesWrittenKey", &read.fBytesWritten, true},
        {"kByteActivityFrameType", "kBytesToWriteKey", &read.fBytesToWrite, true},
        {"kByteActivityFrameType", "kBytesVerifiedKey", &read.fBytesVerified, true},
        {"kByteActivityFrameType", "kBytesToVerifyKey", &read.fBytesToVerify, true},
    };
    // Rows are read in table order, and the first failing row ends the read with its code.
    for (const auto& value : values) {
        error = value.isSize ? ReadSize(delivery, value.frame, value.key, *value.into)
                             : ReadText(delivery, value.frame, value.key, *value.into);
        if (error != kQvNoError)
            return error;
    }
    figures = std::move(read);
    return kQvNoError;
}

bool QvPathIsOnVolume(const std::string& path, const std::string& volumePath)
{
    const std::string volume = WithoutTrailingSlash(volumePath);
    const std::string shown = WithoutTrailingSlash(path);
    if (volume.empty() || shown.empty())
        return false;
    if (shown == volume)
        return true;
    // A root volume stays "/" after trimming and holds every path that starts with "/", while a
    // relative path such as "media" is not on it.
    if (volume == "/")
        return shown.front() == '/';
    return shown.size() > volume.size() && shown.compare(0, volume.size(), volume) == 0 && shown[volume.size()] == '/';
}
