// The Sony RAW developer wrapper over a scripted library of our own, the planes it develops into
// and the parameters a clip's metadata gives it. Nothing here claims what the maker's library does.

#include "clips/sony/SonyDevelopedPlanes.h"
#include "clips/sony/SonyRawDevParameters.h"
#include "clips/sony/SonyRawDeveloper5.h"
#include "clips/support/SonyDevelopmentFakes.h"

#include <gtest/gtest.h>

#include <QColorSpace>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace sony_raw_developer;
using sonytest::FakeDeveloper;

// Runs the call and returns the what() text of any std::exception it throws, or an empty string
// when it returns, so each case can name its expected failure and use "" for success; exceptions
// of other types are not caught.
std::string FailureOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& failure) {
        return failure.what();
    }
    return "";
}

// Copies the control block into sixteen 32-bit words, so a whole block compares in one expectation
// and its float fields show as bit patterns.
std::vector<uint32_t> Words(const RawDevControl5& control)
{
    std::vector<uint32_t> words(16);
    std::memcpy(words.data(), &control, sizeof control);
    return words;
}

// Gives the bit pattern of a float, so that a float field of a control block can stand among the
// integer words; 1.0f is the one used.
uint32_t FloatWord(float value)
{
    uint32_t word = 0;
    std::memcpy(&word, &value, 4);
    return word;
}

// Thumbnail parameters as the clip task gives them, for an F55 Sony RAW clip at 4096 x 2160.
SonyRawDeveloper5::initializer ThumbnailParameters()
{
    SonyRawDeveloper5::initializer parameters;
    parameters.outputResolution = 1024;
    parameters.debayerQuality = 7;
    parameters.colourTemperature = 5600;
    parameters.secondValue = 4000;
    parameters.gain = 2.0f;
    parameters.whiteBalanceMode = 2;
    parameters.unsignedParameter = 1;
    // 0x421 is what getSonyRawTypeAndQuality gives for an F55 camera set with compression 0x0021,
    // and at 4096 wide the tables turn it into bitstream type 16.
    parameters.typeAndQuality = 0x421;
    parameters.displaySize = {4096, 2160};
    parameters.flag = 0;
    return parameters;
}

TEST(SonyRawDeveloper5, ControlBlockCallsAndFailures)
{
    // The default block: word 2 is 256, word 4 is 255, words 5 and 6 are 3200, word 7 is 1.0f and
    // word 12 is 1.
    EXPECT_EQ(Words(RawDevControl5Default),
              (std::vector<uint32_t>{0, 0, 256, 0, 255, 3200, 3200, FloatWord(1.0f), 0, 0, 0, 0, 1, 0, 0, 0}));
    // After the thumbnail parameters, words 0 and 1 hold 1 and the bitstream type 16, and word 2
    // holds the resolution 1024. Words 4 and 5 take the mode 2 and 5600 K. Word 12 drops to 0,
    // while secondValue 4000 and gain 2.0 leave words 6 and 7 at 3200 and 1.0.
    const std::vector<uint32_t> thumbnailBlock = {1, 16, 1024, 0, 2, 5600, 3200, FloatWord(1.0f),
                                                  0, 0,  0,    0, 0, 0,    0,    0};
    // The library calls that construction, reconfigure and initialize make, in this order, before
    // any case's own calls.
    const std::vector<std::string> setUp = {"createSonyRawDev", "setControl", "getAttribute", "initialize"};
    // 300 bytes are enough for every develop; the size cases pass only 128 or 127 of them, and 128
    // is the length the wrapper accepts.
    const std::string frame(300, 'f');
    const struct
    {
        const char* name;
        std::function<void(FakeDeveloper&)> script;
        std::function<void(SonyRawDeveloper5&)> use;
        const char* failure;
        std::vector<std::string> calls; // after the set-up's, when given
    } cases[] = {
        {"set up and develop",
         nullptr,
         [&](SonyRawDeveloper5& developer) {
             RawDevBuffer buffer{};
             developer.develop(frame.data(), 300, &buffer);
         },
         "",
         {"isInitialized", "develop", "destroySonyRawDev"}},
        {"initialised again when the library forgot",
         [](FakeDeveloper& library) { library.forgetsAfterDevelopments = 1; },
         [&](SonyRawDeveloper5& developer) {
             RawDevBuffer buffer{};
             developer.develop(frame.data(), 300, &buffer);
             developer.develop(frame.data(), 300, &buffer);
         },
         "",
         {"isInitialized", "develop", "isInitialized", "initialize", "develop", "destroySonyRawDev"}},
        {"develop fails",
         [](FakeDeveloper& library) { library.failing["develop"] = 0; },
         [&](SonyRawDeveloper5& developer) {
             RawDevBuffer buffer{};
             developer.develop(frame.data(), 300, &buffer);
         },
         "assertion failure: SonyRawDev.develop (scripted failure)",
         {"isInitialized", "develop", "getErrorText", "destroySonyRawDev"}},
        {"a library text that fills the buffer",
         [](FakeDeveloper& library) {
             library.failing["develop"] = 0;
             library.errorText = std::string(300, 'e');
         },
         [&](SonyRawDeveloper5& developer) {
             RawDevBuffer buffer{};
             developer.develop(frame.data(), 300, &buffer);
         },
         nullptr,
         {}},
        {"a frame of 128 bytes",
         nullptr,
         [&](SonyRawDeveloper5& developer) { EXPECT_EQ(developer.getBitstreamSize(frame.data(), 128, 1024), 200u); },
         "",
         {"getBitstreamSize", "destroySonyRawDev"}},
        {"a frame of 127 bytes",
         nullptr,
         [&](SonyRawDeveloper5& developer) { developer.getBitstreamSize(frame.data(), 127, 1024); },
         "assertion failure: valid buffer size",
         {"destroySonyRawDev"}},
        {"the size question fails",
         [](FakeDeveloper& library) { library.failing["getBitstreamSize"] = 0; },
         [&](SonyRawDeveloper5& developer) { developer.getBitstreamSize(frame.data(), 300, 1024); },
         "assertion failure: SonyRawDev.getBitstreamSize (scripted failure)",
         {}},
    };
    // Each case gets a fresh fake, so scripted failures and recorded calls never carry over from
    // one case to the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDeveloper library;
        if (c.script)
            c.script(library);
        std::string failure;
        {
            // The developer lives in this inner scope so that its destruction, seen as the closing
            // destroySonyRawDev, is recorded before the calls are compared.
            SonyRawDeveloper5 developer(library);
            developer.reconfigure(ThumbnailParameters());
            developer.initialize();
            // The developer's own block and the one the library received must both match, so
            // reconfigure and initialize hand the block on unchanged.
            EXPECT_EQ(Words(developer.control()), thumbnailBlock);
            EXPECT_EQ(Words(library.control), thumbnailBlock);
            // The developer keeps the attributes it fetched with getAttribute during set-up.
            EXPECT_EQ(developer.attributes().planes[2].width, 4u);
            failure = FailureOf([&] { c.use(developer); });
        }
        // A null failure marks the case whose library text is cut to 256 characters.
        if (c.failure != nullptr)
            EXPECT_EQ(failure, c.failure);
        else
            EXPECT_EQ(failure, "assertion failure: SonyRawDev.develop (" + std::string(256, 'e') + ")");
        if (!c.calls.empty()) {
            std::vector<std::string> expected = setUp;
            expected.insert(expected.end(), c.calls.begin(), c.calls.end());
            EXPECT_EQ(library.calls, expected);
        }
        // The fake records the arguments of getBitstreamSize: for 128 bytes at resolution 1024
        // these are 1024, a zero word and 128.
        if (std::string(c.name) == "a frame of 128 bytes") {
            EXPECT_EQ(library.sizeQuestion, (std::vector<uint32_t>{1024, 0, 128})) << "resolution, word 3, length";
        }
    }
}

TEST(SonyRawDeveloper5, SetUpFailures)
{
    const struct
    {
        const char* name;
        std::function<void(FakeDeveloper&, SonyRawDeveloper5::initializer&)> script;
        const char* failure;
    } cases[] = {
        {"no developer", [](FakeDeveloper& library, auto&) { library.makesHandles = false; },
         "assertion failure: createSonyRawDev successful"},
        {"the attributes fail", [](FakeDeveloper& library, auto&) { library.failing["getAttribute"] = 0; },
         "assertion failure: SonyRawDev.getAttribute (scripted failure)"},
        {"the initialisation fails", [](FakeDeveloper& library, auto&) { library.failing["initialize"] = 0; },
         "assertion failure: SonyRawDev.initialize (scripted failure)"},
        {"a display width the tables lack",
         [](auto&, auto& parameters) {
             parameters.displaySize = {1920, 1080};
         },
         "unsupported display width"},
        {"a code the tables lack", [](auto&, auto& parameters) { parameters.typeAndQuality = 0x521; },
         "unsupported Sony Raw type and quality"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDeveloper library;
        SonyRawDeveloper5::initializer parameters = ThumbnailParameters();
        // The script may break the fake or change the parameters before the developer is made.
        c.script(library, parameters);
        // Construction, reconfigure and initialize all run inside FailureOf, so a throw from any
        // of them is caught. A developer that was already constructed is destroyed while
        // unwinding, but one whose constructor threw is not.
        EXPECT_EQ(FailureOf([&] {
                      SonyRawDeveloper5 developer(library);
                      developer.reconfigure(parameters);
                      developer.initialize();
                  }),
                  c.failure);
        // Whatever failed after the developer was made, it is destroyed once.
        EXPECT_EQ(library.count("destroySonyRawDev"), library.makesHandles ? 1u : 0u);
    }
}

// Each plane must hold plane 0's width x height 16-bit samples; otherwise the image would be read
// past a plane.
TEST(SonyDevelopedPlanes, EveryPlaneHoldsTheImagesSamples)
{
    const char* const mismatch = "assertion failure: developed planes of width x height 16-bit samples";
    const char* const allocation = "assertion failure: allocateBuffer successful";
    // An empty plane, and one of 65536 x 32768 x 2 = 2^32 bytes, both fail at allocation. For the
    // empty plane this failure is reported rather than the mismatch.
    const struct
    {
        const char* name;
        RawDevAttribute attributes;
        const char* failure;
    } cases[] = {
        {"three equal planes", {{{4, 2, 2}, {4, 2, 2}, {4, 2, 2}}}, ""},
        {"one pixel", {{{1, 1, 2}, {1, 1, 2}, {1, 1, 2}}}, ""},
        {"plane 1 narrower", {{{4, 2, 2}, {2, 2, 2}, {4, 2, 2}}}, mismatch},
        {"plane 2 shorter", {{{4, 2, 2}, {4, 2, 2}, {4, 1, 2}}}, mismatch},
        {"plane 0 larger than the others", {{{8, 2, 2}, {4, 2, 2}, {4, 2, 2}}}, mismatch},
        {"plane 0 of 8-bit samples", {{{4, 2, 1}, {4, 2, 2}, {4, 2, 2}}}, mismatch},
        {"32-bit samples", {{{4, 2, 4}, {4, 2, 4}, {4, 2, 4}}}, mismatch},
        {"an empty plane", {{{4, 2, 2}, {0, 2, 2}, {4, 2, 2}}}, allocation},
        {"a plane beyond 4 GiB", {{{65536, 32768, 2}, {4, 2, 2}, {4, 2, 2}}}, allocation},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image;
        const std::string failure = FailureOf([&] {
            SonyDevelopedPlanes planes(c.attributes);
            const RawDevBuffer buffer = planes.buffer();
            // Each plane gets FakeSample(0x42, p, i) as its i-th 16-bit sample, so the image's
            // channels can be checked against the same function.
            for (int p = 0; p < 3; ++p) {
                EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.planes[p]) % 16, 0u);
                const RawDevPlane& plane = c.attributes.planes[p];
                // A plane's buffer holds exactly width x height x bytesPerSample bytes, for
                // example 4 x 2 x 2 = 16 for the equal planes.
                EXPECT_EQ(buffer.sizes[p], plane.width * plane.height * plane.bytesPerSample);
                for (size_t i = 0; i < buffer.sizes[p] / 2; ++i) {
                    const uint16_t sample = sonytest::FakeSample(0x42, p, i);
                    std::memcpy(static_cast<uint8_t*>(buffer.planes[p]) + i * 2, &sample, 2);
                }
            }
            image = planes.image();
        });
        EXPECT_EQ(failure, c.failure);
        // A case that failed has no image to check.
        if (*c.failure != '\0')
            continue;
        const uint32_t width = c.attributes.planes[0].width, height = c.attributes.planes[0].height;
        // The image takes plane 0's size and is 64-bit RGBX in linear sRGB.
        ASSERT_EQ(image.size(), QSize(static_cast<int>(width), static_cast<int>(height)));
        EXPECT_EQ(image.format(), QImage::Format_RGBX64);
        EXPECT_EQ(image.colorSpace(), QColorSpace(QColorSpace::SRgbLinear));
        for (uint32_t y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const QRgba64*>(image.constScanLine(static_cast<int>(y)));
            for (uint32_t x = 0; x < width; ++x) {
                // Samples are taken in row order, so at width 4 the pixel at x 3, y 1 uses sample
                // 7 of each plane. Planes 0, 1 and 2 become red, green and blue.
                const size_t i = size_t{y} * width + x;
                EXPECT_EQ(row[x].red(), sonytest::FakeSample(0x42, 0, i)) << x << "," << y;
                EXPECT_EQ(row[x].green(), sonytest::FakeSample(0x42, 1, i)) << x << "," << y;
                EXPECT_EQ(row[x].blue(), sonytest::FakeSample(0x42, 2, i)) << x << "," << y;
            }
        }
    }
}

// Makes a camera unit set with a white balance in kelvin, an auto white balance mode and an
// optional tint.
std::shared_ptr<CameraUnitMetadata> CameraUnit(uint32_t kelvin, uint8_t mode, std::optional<int32_t> tint = {})
{
    auto set = std::make_shared<CameraUnitMetadata>();
    set->whiteBalance = kelvin;
    set->autoWhiteBalanceMode = mode;
    set->tintCorrection = tint;
    return set;
}

typedef UserDefinedAcquisitionMetadata::Key Key;

// The Sony RAW camera set with the camera bytes 10 and 11, and its two dark properties.
std::shared_ptr<UserDefinedAcquisitionMetadata>
CameraSet(uint8_t byte10, uint8_t byte11, std::vector<unsigned char> dark, std::vector<unsigned char> gain)
{
    auto set = std::make_shared<UserDefinedAcquisitionMetadata>();
    // The given bytes 10 and 11 take positions 10 and 11 of the identifier; byte 12 is 0xf0 here.
    set->setIdentifier = {0x96, 0x69, 0x08,   0x00,   0x46, 0x78, 0x03, 0x1c,
                          0x20, 0x50, byte10, byte11, 0xf0, 0xc0, 0x11, 0x81};
    const Key darkKey = {0x9c, 0xef, 0x38, 0xe7, 0xd8, 0x04, 0x25, 0xc1,
                         0xc3, 0xd1, 0xe1, 0x1a, 0x9c, 0xad, 0x11, 0xe0};
    // The gain property's key differs from the dark one only in byte 11.
    Key gainKey = darkKey;
    gainKey[11] = 0x1c;
    set->properties = {{darkKey, std::move(dark)}, {gainKey, std::move(gain)}};
    return set;
}

TEST(SonyRawDevParameters, FromTheClipsMetadata)
{
    SonyMasterMetadata raw; // no camera set: the compression code names the family
    raw.compression = 0x0321;
    raw.pictureWidth = 4096;
    raw.pictureHeight = 2160;
    // The X-OCN master differs from the RAW one only in its picture coding and compression 0x0600.
    SonyMasterMetadata xocn = raw;
    xocn.pictureCoding = kSonyPictureCodingXocn;
    xocn.compression = 0x0600;
    auto other = CameraSet(0x00, 0x02, {0x01, 0x02}, {150});
    // Changing byte 12 gives a set that is not taken for the camera set, so the start values
    // remain.
    other->setIdentifier[12] = 0xf1;
    // The dark bytes are read most significant first, so {0x01, 0x02} gives a second value of 258
    // and {0, 1} gives 1. A gain byte of 150 gives 1.5 and 100 gives 1.0. A camera unit reading 0
    // K in mode 0xFF keeps the start values 3200 and 255, and mode 4 is refused.
    const struct
    {
        const char* name;
        const SonyMasterMetadata* master;
        AcquisitionMetadataList acquisition;
        const char* failure;
        uint32_t kelvin;
        uint32_t mode;
        uint32_t second;
        float gain;
        uint16_t code;
        std::optional<int32_t> tint;
    } cases[] = {
        {"nothing recorded: the start values", &raw, {}, "", 3200, 255, 3200, 1.0f, 0x321, {}},
        {"camera unit 5600 K, mode 0, tint -3", &raw, {CameraUnit(5600, 0, -3)}, "", 5600, 0, 3200, 1.0f, 0x321, -3},
        {"camera unit without values", &raw, {CameraUnit(0, 0xFF)}, "", 3200, 255, 3200, 1.0f, 0x321, {}},
        {"mode 3", &raw, {CameraUnit(4300, 3)}, "", 4300, 3, 3200, 1.0f, 0x321, {}},
        {"mode 4", &raw, {CameraUnit(4300, 4)}, "assertion failure: recognised white balance mode", 0, 0, 0, 0, 0, {}},
        {"F55 camera set with dark properties",
         &raw,
         {CameraSet(0x00, 0x02, {0x01, 0x02}, {150})},
         "",
         3200,
         255,
         258,
         1.5f,
         0x421,
         {}},
        {"a set of another identifier", &raw, {other}, "", 3200, 255, 3200, 1.0f, 0x321, {}},
        {"the camera set's bytes 10 and 11 are not compared",
         &raw,
         {CameraSet(0x01, 0x02, {0, 9}, {100})},
         "assertion failure: recognised Sony RAW camera metadata key",
         0,
         0,
         0,
         0,
         0,
         {}},
        {"a dark value cut short",
         &raw,
         {CameraSet(0x00, 0x02, {0x01}, {150})},
         "assertion failure: successful get()",
         0,
         0,
         0,
         0,
         0,
         {}},
        {"X-OCN from the F5", &xocn, {CameraSet(0x00, 0x01, {0, 1}, {100})}, "", 3200, 255, 1, 1.0f, 0xF33, {}},
        {"X-OCN from the FS700",
         &xocn,
         {CameraSet(0x00, 0x03, {0, 1}, {100})},
         "assertion failure: valid XOCN camera",
         0,
         0,
         0,
         0,
         0,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SonyRawDeveloper5::initializer parameters;
        // The tint comes back through this pointer and stays empty unless a camera unit records
        // one.
        std::optional<int32_t> tint;
        EXPECT_EQ(FailureOf([&] { getRawDevParameters(*c.master, c.acquisition, parameters, &tint); }), c.failure);
        if (*c.failure != '\0')
            continue;
        EXPECT_EQ(parameters.colourTemperature, c.kelvin);
        EXPECT_EQ(parameters.whiteBalanceMode, c.mode);
        EXPECT_EQ(parameters.secondValue, c.second);
        EXPECT_FLOAT_EQ(parameters.gain, c.gain);
        EXPECT_EQ(parameters.typeAndQuality, c.code);
        EXPECT_EQ(tint, c.tint);
        // The display size comes from the master's picture width and height, 4096 x 2160.
        EXPECT_EQ(parameters.displaySize, (std::pair<uint32_t, uint32_t>{4096, 2160}));
        // 256 is the output resolution of the default control block.
        EXPECT_EQ(parameters.outputResolution, 256u) << "left to the splitter";
    }
}

} // namespace
