#pragma once
// The records the ARRI image library's calls take and give: a clip's picture-track description, the
// capture values of a frame, one undecoded frame and one decoded frame. Enumerations carry the
// library's own names.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ArriImageSdk {

// An exact ratio; a denominator of 0 is no ratio.
struct Rational
{
    int64_t numerator = 0;
    int64_t denominator = 1;

    bool isValid() const { return denominator != 0; }
    // Equal as numbers, whatever the reduction.
    bool equals(const Rational& other) const;
    Rational multipliedBy(const Rational& other) const;
    Rational dividedBy(const Rational& other) const;
    Rational reduced() const;
};

enum class ColorimetricDataSet
{
    a3_rev_b,
    a3_rev_b_fsnd,
    a3_rev_c,
    a3_rev_c_fsnd,
    a2_x,
    a2_x_fsnd,
    a3_x,
    a4_rev_a,
    a4_rev_a_fsnd,
    a4_rev_a_fsnd_etbcc,
};

// The two HDE codings have no name of their own in the library, only a text.
enum class PictureEssenceCoding
{
    arriraw_uncompressed_12bit,
    arriraw_uncompressed_12bit_reverse,
    arriraw_uncompressed_13bit,
    arriraw_hde_12bit,
    arriraw_hde_13bit,
};
const char* PictureEssenceCodingText(PictureEssenceCoding coding);

enum class ColorFilterArrayLayout
{
    grbg,
    gbrg,
    bggr,
    rggb,
    none,
};

enum class ImageProcessingModel
{
    gen1,
    gen2,
    gen3,
};

enum class ColorPrimaries
{
    awg3,
    awg4,
    rec709,
    rec2020,
    p3,
};

enum class WhitePoint
{
    d65,
    d60,
    dci,
};

enum class TransferCurve
{
    logc3,
    logc4,
    bt1886,
    hlg,
    pq,
    dci,
};

enum class NoiseReductionMode
{
    off,
    anr1,
};

struct TextureGen1
{
    bool temporalProcessingApplied = false;
    NoiseReductionMode noiseReductionMode = NoiseReductionMode::off;
    std::optional<float> noiseReductionStrength;
    float imageSharpness = 0;
    float imageDetail = 0;
};

struct TextureGen2
{
    bool temporalProcessingApplied = false;
    std::vector<uint8_t> textureData;
};

struct ColorSpace
{
    std::optional<ColorPrimaries> colorPrimaries;
    std::optional<WhitePoint> whitePoint;
    std::optional<TransferCurve> transferCurve;
};

// The picture-track description of a clip. A property the clip does not give stays empty.
struct ArriRawPictureTrackDescriptor
{
    uint32_t storedWidth = 0;
    uint32_t storedHeight = 0;
    uint32_t sampledXOffset = 0;
    uint32_t sampledYOffset = 0;
    uint32_t sampledWidth = 0;
    uint32_t sampledHeight = 0;
    uint32_t displayXOffset = 0;
    uint32_t displayYOffset = 0;
    uint32_t displayWidth = 0;
    uint32_t displayHeight = 0;
    std::optional<ColorimetricDataSet> colorimetricDataSet;
    std::optional<PictureEssenceCoding> pictureEssenceCoding;
    std::optional<ColorFilterArrayLayout> colorFilterArrayLayout;
    std::optional<uint8_t> flip;
    std::optional<uint8_t> flop;
    std::optional<std::vector<uint8_t>> unitCalibrationData;
    std::vector<uint16_t> tbccForwardFilterMap;
    std::vector<std::vector<uint8_t>> tbccForwardDataSets;
    std::optional<ImageProcessingModel> imageProcessingModel;
    std::optional<TextureGen1> textureGen1;
    std::optional<TextureGen2> textureGen2;
    std::string minimumRequiredImageProcessingVersion;
    ColorSpace colorSpace;
    Rational aspectRatio;
    std::optional<uint32_t> exposureIndex;
};

// The capture values of a frame.
struct ArriRawFrameCaptureSet
{
    uint32_t exposureIndex = 0;
    uint16_t colorTemperature = 0;
    float tint = 0;
    uint16_t ndFilterIndex = 0;
};

// What the essence of a sample is, so a decoder knows whether it can read it.
enum class SampleEssence
{
    arriraw,
    prores,
};

// One undecoded frame.
struct Sample
{
    uint64_t frameIndex = 0;
    Rational duration;
    ArriRawFrameCaptureSet captureSet;
    SampleEssence essence = SampleEssence::arriraw;
    std::vector<uint8_t> bytes;
};

// One decoded frame: rows of `pitch` bytes in the named pixel format (one of the eleven names of
// ArriPixelFormat.h).
struct DecodedFrame
{
    std::vector<uint8_t> bytes;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pitch = 0;
    std::string pixelFormat;
};

} // namespace ArriImageSdk
