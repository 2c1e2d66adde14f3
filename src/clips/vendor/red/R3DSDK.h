#pragma once
// The RED decoder as the clip task uses it: the loader's entry points, which find, check and start
// a plug-in of our own interface (R3DPluginInterface.h), and the thin types that forward to the
// plug-in's function tables. Nothing here may be called while no start succeeded, except
// InitializeSdk, FinalizeSdk and GetSdkVersion. The loader keeps process-wide state without a
// lock of its own: its callers serialise InitializeSdk and FinalizeSdk.

#include "clips/vendor/red/R3DPluginInterface.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace R3DSDK {

// The loader's statuses (anything else is a library's own initialisation result).
enum InitializeStatus : int
{
    ISInitializeOK = 0,
    ISLibraryNotLoaded = 2,
    ISLibraryTooOld = 6,
    ISRequiredSymbolMissing = 7,
    ISCudaSymbolMissing = 8,
    ISOpenCLSymbolMissing = 9,
    ISDecoderSymbolMissing = 10,
    ISNoFolder = 15,
    ISTooManyFolders = 16, // also a folder listed twice, and too many libraries
    ISMetalSymbolMissing = 18,
};

// Finds, checks and starts the decoder from the folder and then the one named by "R3DSDKPATH".
int InitializeSdk(const char* folder, unsigned int options);
// Ends the start (libraries finalised and unloaded, last loaded first); nothing without a start.
void FinalizeSdk();
// The loader's identity, the build names of the loaded libraries and the chosen library's path.
std::string GetSdkVersion();
// Lines are printed to standard output only at level 255; the level starts at 0.
void SetLoaderLogLevel(uint32_t level);

class KeyValueStore final : public IKeyValueStore
{
public:
    bool AddUint64(uint64_t key, uint64_t value) override;
    bool AddPointer(uint64_t key, const void* value) override;
    bool Exists(uint64_t key) const override;
    uint64_t GetUint64(uint64_t key) const override;
    const void* GetPointer(uint64_t key) const override;
    void Reset() override;
    void Dump() const override;

private:
    std::map<uint64_t, uint64_t> fValues;
};

class StringTransfer final : public IStringTransfer
{
public:
    void Store(const char* text) override
    {
        fText = text != nullptr ? text : "";
        fStored = text != nullptr;
    }
    const char* Retrieve() const { return fStored ? fText.c_str() : nullptr; }

private:
    std::string fText;
    bool fStored = false;
};

// Copies the text into a buffer of `size` bytes, always terminated; false when it was cut.
bool SafeStringCopy(char* destination, size_t size, const char* source);

struct ImageProcessingSettings
{
    float Kelvin = 5600.0f;
    float Tint = 0.0f;
    float ExposureAdjust = 0.0f;
    float GainRed = 1.0f;
    float GainGreen = 1.0f;
    float GainBlue = 1.0f;
    float Saturation = 1.0f;
    float Contrast = 0.0f;
    float Brightness = 0.0f;

    // Clamps every field into its range.
    void CheckBounds();
};

enum VideoDecodeMode : uint32_t
{
    DECODE_HALF_RES_GOOD = 0x44485247,
};

enum VideoPixelType : uint32_t
{
    PixelType_16Bit_RGB_Planar = 0x52423650,
};

// The decode request, 72 bytes, copied whole into each decode call.
struct VideoDecodeJob
{
    uint32_t version = 2;
    uint32_t size = 72;
    uint32_t Mode = 0;
    uint32_t PixelType = 0;
    void* OutputBuffer = nullptr;
    size_t BytesPerRow = 0;
    size_t OutputBufferSize = 0;
    ImageProcessingSettings* ImageProcessing = nullptr;
    uint8_t reserved[24] = {};
};
static_assert(sizeof(VideoDecodeJob) == 72, "the decode request is 72 bytes");

// One clip of the decoder: a handle the plug-in gives (0 when none).
class Clip
{
public:
    explicit Clip(const char* path);
    ~Clip();
    Clip(const Clip&) = delete;
    Clip& operator=(const Clip&) = delete;

    // 0 when the clip is open; otherwise the plug-in's status (1 when there is no handle).
    int Status() const;
    size_t Width() const;
    size_t Height() const;
    size_t VideoFrameCount() const;
    float VideoAudioFramerate() const;
    // The plug-in's text (valid until the next call), or null.
    const char* Timecode(size_t frame) const;
    // Null when the plug-in has no such text.
    const char* MetadataItemAsString(const char* key, StringTransfer* transfer) const;
    float MetadataItemAsFloat(const char* key) const;
    void GetDefaultImageProcessingSettings(ImageProcessingSettings& settings) const;
    int DecodeVideoFrame(size_t frame, const VideoDecodeJob& job) const;

private:
    uint64_t fHandle = 0;
};

} // namespace R3DSDK
