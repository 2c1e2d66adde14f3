#pragma once
// What the Sony clip reader calls back while it walks a clip: keeps the header metadata, collects
// the acquisition metadata of the ANC packets, counts the picture elements and develops the one
// that is wanted into a 16-bit linear-sRGB image. The developer is set up once, at the first
// picture developed or the first X-OCN size question after the first edit unit. Failures throw
// util::assertion_failure or std::invalid_argument; the clip task turns them into its code.
// Used by the one thread that drives the task's reader.

#include "clips/sony/SonyDevelopedPlanes.h"
#include "clips/sony/SonyRawDeveloper5.h"
#include "clips/vendor/sony/SonyAcquisitionMetadata.h"
#include "clips/vendor/sony/SonyReaderHandlers.h"

#include <QImage>

#include <cstdint>
#include <memory>
#include <optional>

class RawDecoderSplitter final : public SonyMetadataHandler,
                                 public SonyStructureHandler,
                                 public SonyEssenceHandler,
                                 public SonyBitstreamSizeCalculator
{
public:
    RawDecoderSplitter(bool flag, sony_raw_dev::OUTPUT_RESOLUTION outputResolution,
                       sony_raw_dev::DEBAYER_QUALITY debayerQuality, sony_raw_dev::OUTPUT_FORMAT outputFormat,
                       unsigned int unsignedParameter);
    ~RawDecoderSplitter() override;

    void model(const SonyMasterMetadata& metadata) override;
    void startEditUnit() override {}
    void endEditUnit() override;
    // Sony RAW and X-OCN pictures from the second edit unit of the first pass on; ANC packets
    // always.
    bool wantsEssence(const uint8_t key[16], uint64_t length) override;
    void pictureElement(const uint8_t key[16], const uint8_t* bytes, uint64_t length) override;
    void dataElement(const uint8_t key[16], const uint8_t* bytes, uint64_t length) override;
    uint64_t getBitstreamLength(const uint8_t* data, uint64_t length, uint64_t fallback) override;

    // Wants the picture of that ordinal among those delivered from now on (counting from 0).
    void wantPicture(uint64_t ordinal);
    // The developed image, which the caller then holds (the slot is cleared); null when none was.
    QImage takeImage();
    const std::optional<SonyMasterMetadata>& masterMetadata() const { return fMasterMetadata; }

private:
    void initRawDev();

    std::optional<SonyMasterMetadata> fMasterMetadata;
    QImage fImage;
    int64_t fWantedPictureIndex = -1;
    uint64_t fPictureCounter = 0;
    const bool fFlag;
    const sony_raw_dev::OUTPUT_RESOLUTION fOutputResolution;
    const sony_raw_dev::DEBAYER_QUALITY fDebayerQuality;
    const sony_raw_dev::OUTPUT_FORMAT fOutputFormat;
    const unsigned int fUnsignedParameter;
    std::shared_ptr<MXFAcquisitionMetadataModelParser> fParser;
    AcquisitionMetadataList fAcquisition;
    int64_t fEditUnitCounter = -1;
    std::unique_ptr<sony_raw_developer::SonyRawDeveloper5> fDeveloper;
    std::unique_ptr<SonyDevelopedPlanes> fPlanes;
};
