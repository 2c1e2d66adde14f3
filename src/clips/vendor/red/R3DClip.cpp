// The RED clip calls, forwarded to the function tables the loader found.

#include "clips/vendor/red/R3DLoader.h"
#include "clips/vendor/red/R3DSDK.h"

#include <algorithm>
#include <cstring>

namespace R3DSDK {
namespace {

// Positions in the loader's ClipApi table, which holds the group's names in the order they are
// listed there: kOpen is the first name, kDecode the tenth.
enum ClipEntry : size_t
{
    kOpen,
    kClose,
    kStatus,
    kWidth,
    kHeight,
    kFrameCount,
    kFramerate,
    kTimecode,
    kDefaultSettings,
    kDecode,
};

// Positions in the loader's MetadataApi table: the string lookup is the group's first name, the
// float lookup its second.
enum MetadataEntry : size_t
{
    kMetadataString,
    kMetadataFloat,
};

// The table is read on every call, so once the loader is finalized or has not started, every clip
// method sees null and takes its fallback.
template <typename Function>
Function ClipFunction(ClipEntry entry)
{
    return reinterpret_cast<Function>(LoadedFunction(FunctionGroup::kClipApi, entry));
}

template <typename Function>
Function MetadataFunction(MetadataEntry entry)
{
    return reinterpret_cast<Function>(LoadedFunction(FunctionGroup::kMetadataApi, entry));
}

float Clamp(float value, float low, float high)
{
    return std::min(std::max(value, low), high);
}

} // namespace

// fHandle keeps its default when the loader is not started or path is null; every other method
// tests it for 0 before calling through.
Clip::Clip(const char* path)
{
    if (const auto open = ClipFunction<ClipOpenFunction>(kOpen); open != nullptr && path != nullptr)
        fHandle = open(path);
}

// No close is made for a clip that never opened, so a failed open needs no cleanup.
Clip::~Clip()
{
    if (const auto close = ClipFunction<ClipCloseFunction>(kClose); close != nullptr && fHandle != 0)
        close(fHandle);
}

// Without a clip or a loaded function this answers 1 without calling through, so callers see it as
// a failure like any non-zero status.
int Clip::Status() const
{
    const auto status = ClipFunction<ClipStatusFunction>(kStatus);
    if (fHandle == 0 || status == nullptr)
        return 1;
    return status(fHandle);
}

size_t Clip::Width() const
{
    const auto width = ClipFunction<ClipSizeFunction>(kWidth);
    return fHandle != 0 && width != nullptr ? width(fHandle) : 0;
}

size_t Clip::Height() const
{
    const auto height = ClipFunction<ClipSizeFunction>(kHeight);
    return fHandle != 0 && height != nullptr ? height(fHandle) : 0;
}

size_t Clip::VideoFrameCount() const
{
    const auto count = ClipFunction<ClipFrameCountFunction>(kFrameCount);
    return fHandle != 0 && count != nullptr ? count(fHandle) : 0;
}

float Clip::VideoAudioFramerate() const
{
    const auto rate = ClipFunction<ClipFramerateFunction>(kFramerate);
    return fHandle != 0 && rate != nullptr ? rate(fHandle) : 0.0f;
}

const char* Clip::Timecode(size_t frame) const
{
    const auto timecode = ClipFunction<ClipTimecodeFunction>(kTimecode);
    return fHandle != 0 && timecode != nullptr ? timecode(fHandle, frame) : nullptr;
}

// The returned text comes from the transfer object, so it lives only as long as the transfer's own
// storage; null when the item call answers false.
const char* Clip::MetadataItemAsString(const char* key, StringTransfer* transfer) const
{
    const auto item = MetadataFunction<MetadataStringFunction>(kMetadataString);
    if (fHandle == 0 || item == nullptr || transfer == nullptr || !item(fHandle, key, transfer))
        return nullptr;
    return transfer->Retrieve();
}

float Clip::MetadataItemAsFloat(const char* key) const
{
    const auto item = MetadataFunction<MetadataFloatFunction>(kMetadataFloat);
    return fHandle != 0 && item != nullptr ? item(fHandle, key) : 0.0f;
}

void Clip::GetDefaultImageProcessingSettings(ImageProcessingSettings& settings) const
{
    if (const auto defaults = ClipFunction<ClipDefaultSettingsFunction>(kDefaultSettings);
        fHandle != 0 && defaults != nullptr)
        defaults(fHandle, &settings);
}

int Clip::DecodeVideoFrame(size_t frame, const VideoDecodeJob& job) const
{
    const auto decode = ClipFunction<ClipDecodeFunction>(kDecode);
    if (fHandle == 0 || decode == nullptr)
        return 1;
    // The callee gets a pointer to a local copy, so nothing it writes reaches the caller's job.
    VideoDecodeJob copy = job; // copied whole into each call
    return decode(fHandle, frame, &copy);
}

// Each field is forced into its range, e.g. Kelvin 1500 becomes 1700 and Saturation 5 becomes 4;
// values inside the range are unchanged.
void ImageProcessingSettings::CheckBounds()
{
    Kelvin = Clamp(Kelvin, 1700.0f, 100000.0f);
    Tint = Clamp(Tint, -100.0f, 100.0f);
    ExposureAdjust = Clamp(ExposureAdjust, -7.0f, 7.0f);
    GainRed = Clamp(GainRed, 0.0f, 10.0f);
    GainGreen = Clamp(GainGreen, 0.0f, 10.0f);
    GainBlue = Clamp(GainBlue, 0.0f, 10.0f);
    Saturation = Clamp(Saturation, 0.0f, 4.0f);
    Contrast = Clamp(Contrast, -1.0f, 1.0f);
    Brightness = Clamp(Brightness, -10.0f, 10.0f);
}

// Copies at most size - 1 characters and always terminates; false means truncation or no usable
// destination. Example: size 4 with "abcdef" gives "abc" and false; a null source writes an empty
// string and answers true.
bool SafeStringCopy(char* destination, size_t size, const char* source)
{
    if (destination == nullptr || size == 0)
        return false;
    const size_t length = source != nullptr ? std::strlen(source) : 0;
    const size_t copied = std::min(length, size - 1);
    if (copied != 0)
        std::memcpy(destination, source, copied);
    destination[copied] = '\0';
    return copied == length;
}

} // namespace R3DSDK
