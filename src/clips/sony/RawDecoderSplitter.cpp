// The Sony clip reader's handlers: header and acquisition metadata, and the one picture to develop.

#include "clips/sony/RawDecoderSplitter.h"

#include "clips/sony/SonyAssertion.h"
#include "clips/sony/SonyMxfValues.h"
#include "clips/sony/SonyRawDevParameters.h"
#include "clips/vendor/sony/SonyClipReader.h"

#include <limits>
#include <vector>

using namespace sony_raw_developer;

namespace {

// Frame-wrapped elements; compared without byte 7, the label version.
constexpr uint8_t kF65RawFrameWrapElement[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x06,
                                                 0x0e, 0x06, 0x7f, 0x03, 0x15, 0x01, 0x7f, 0x00};
constexpr uint8_t kXocnFrameWrapElement[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x06,
                                               0x0e, 0x06, 0x0d, 0x03, 0x19, 0x01, 0x45, 0x00};
constexpr uint8_t kAncPacketFrameWrapElement[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01,
                                                    0x0d, 0x01, 0x03, 0x01, 0x17, 0x01, 0x02, 0x01};

// The developer takes 32-bit lengths.
unsigned int DeveloperLength(uint64_t length)
{
    // A length above UINT_MAX throws util::assertion_failure instead of being cut to 32 bits.
    util::require(length <= std::numeric_limits<unsigned int>::max(), "valid buffer size");
    return static_cast<unsigned int>(length);
}

} // namespace

// The settings are only stored here; initRawDev builds the developer from them once the header is
// known.
RawDecoderSplitter::RawDecoderSplitter(bool flag, OUTPUT_RESOLUTION outputResolution, DEBAYER_QUALITY debayerQuality,
                                       OUTPUT_FORMAT outputFormat, unsigned int unsignedParameter)
    : fFlag(flag), fOutputResolution(outputResolution), fDebayerQuality(debayerQuality), fOutputFormat(outputFormat),
      fUnsignedParameter(unsignedParameter)
{
}

RawDecoderSplitter::~RawDecoderSplitter() = default;

void RawDecoderSplitter::model(const SonyMasterMetadata& metadata)
{
    // The header is kept for initRawDev, which refuses to build the developer without it.
    fMasterMetadata = metadata;
}

void RawDecoderSplitter::endEditUnit()
{
    // The counter starts at -1, so it reaches 0 when the first edit unit ends, and pictures are
    // wanted from then on.
    ++fEditUnitCounter;
}

bool RawDecoderSplitter::wantsEssence(const uint8_t key[16], uint64_t)
{
    // ANC packets are taken from the very first edit unit, so their acquisition metadata is
    // already in fAcquisition when initRawDev builds the developer.
    if (SonySameKey(key, kAncPacketFrameWrapElement))
        return true;
    // The first edit unit's pictures are never wanted: the counter is -1 until it ends.
    return fEditUnitCounter != -1 &&
           (SonySameKey(key, kF65RawFrameWrapElement) || SonySameKey(key, kXocnFrameWrapElement));
}

void RawDecoderSplitter::wantPicture(uint64_t ordinal)
{
    // An ordinal too large for int64_t becomes -1, which no counter value matches, so nothing is
    // developed. The count restarts at 0, so ordinals count from this call: wantPicture(2)
    // develops the third picture delivered after it.
    fWantedPictureIndex =
        ordinal <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? static_cast<int64_t>(ordinal) : -1;
    fPictureCounter = 0;
}

QImage RawDecoderSplitter::takeImage()
{
    // The moved-from image is reset explicitly so the slot is null afterwards and a second call
    // returns a null image.
    QImage image = std::move(fImage);
    fImage = QImage();
    return image;
}

void RawDecoderSplitter::pictureElement(const uint8_t*, const uint8_t* bytes, uint64_t length)
{
    // A negative wanted index never matches, so no picture is developed until wantPicture sets a
    // valid one.
    if (fWantedPictureIndex >= 0 && static_cast<uint64_t>(fWantedPictureIndex) == fPictureCounter) {
        initRawDev();
        sony_raw_dev::RawDevBuffer buffer = fPlanes->buffer();
        fDeveloper->develop(bytes, DeveloperLength(length), &buffer);
        // Only output format 0 is turned into an image; for other formats the buffer is filled but
        // fImage is left as it was.
        if (fOutputFormat == 0)
            fImage = fPlanes->image();
    }
    // Counts every picture the reader delivers, developed or not.
    ++fPictureCounter;
}

void RawDecoderSplitter::dataElement(const uint8_t key[16], const uint8_t* bytes, uint64_t length)
{
    // Essence elements other than ANC packets are ignored here.
    if (!SonySameKey(key, kAncPacketFrameWrapElement))
        return;
    const std::vector<unsigned char> value(bytes, bytes + length);
    MXFANCFrameValue frame;
    mxfutil::internalize(value, frame);
    // A frame with no packets keeps the acquisition metadata read so far.
    if (frame.packets.empty())
        return;
    // The parser is made once, at the first non-empty ANC frame, and reused afterwards.
    if (!fParser)
        fParser = SonyCurrentClipReader().createMXFAcquisitionMetadataModelParser();
    SonyTaggedItem item;
    item.bytes = SonyCollectAcquisitionPayload(frame);
    // An empty payload clears the list rather than keeping the previous one.
    fAcquisition = item.bytes.empty() ? AcquisitionMetadataList() : fParser->parse(item);
}

uint64_t RawDecoderSplitter::getBitstreamLength(const uint8_t* data, uint64_t length, uint64_t fallback)
{
    // During the first edit unit the developer is not built, so the reader's fallback length is
    // returned.
    if (fEditUnitCounter == -1)
        return fallback;
    initRawDev();
    return fDeveloper->getBitstreamSize(data, DeveloperLength(length), fOutputResolution);
}

void RawDecoderSplitter::initRawDev()
{
    // The developer is built only once, so acquisition metadata that arrives later does not change
    // it.
    if (fDeveloper)
        return;
    util::require(fMasterMetadata.has_value(), "master metadata read");
    SonyRawDeveloper5::initializer parameters;
    // The parameters come from the header and the acquisition metadata collected so far; the
    // assignments below then override some of them.
    getRawDevParameters(*fMasterMetadata, fAcquisition, parameters);
    parameters.outputResolution = fOutputResolution;
    parameters.debayerQuality = fDebayerQuality;
    parameters.word9 = 0;
    parameters.outputFormat = fOutputFormat;
    parameters.word10 = 0;
    parameters.unsignedParameter = fUnsignedParameter;
    // When fFlag is set, flag keeps the value that getRawDevParameters chose.
    if (!fFlag)
        parameters.flag = 0;
    // Kept only once it is whole: a developer that failed half-way is made again at the next
    // picture, never used without its planes.
    auto developer = std::make_unique<SonyRawDeveloper5>();
    developer->reconfigure(parameters);
    developer->initialize();
    auto planes = std::make_unique<SonyDevelopedPlanes>(developer->attributes());
    fDeveloper = std::move(developer);
    fPlanes = std::move(planes);
}
