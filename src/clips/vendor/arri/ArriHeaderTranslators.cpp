// The translators of a frame file's header into the image library's decoding records.

#include "clips/vendor/arri/ArriHeaderTranslators.h"

#include "mxf/ArriMxfMetadata.h"

#include <cstring>

namespace ArriImageSdk::Metadata::Structural {

namespace {

bool LayoutFromLetters(const std::string& letters, ColorFilterArrayLayout* layout)
{
    static constexpr struct
    {
        const char* letters;
        ColorFilterArrayLayout layout;
    } kLayouts[] = {
        {"GRBG", ColorFilterArrayLayout::grbg},
        {"GBRG", ColorFilterArrayLayout::gbrg},
        {"BGGR", ColorFilterArrayLayout::bggr},
        {"RGGB", ColorFilterArrayLayout::rggb},
    };
    for (const auto& entry : kLayouts) {
        // Exact, case-sensitive match of all four letters; anything else, such as lowercase or a
        // shorter string, leaves *layout unchanged and answers false.
        if (letters == entry.letters) {
            *layout = entry.layout;
            return true;
        }
    }
    return false;
}

} // namespace

bool translateArriRawPictureTrack(const ArriFileHeaderV3& header, ArriRawPictureTrackDescriptor* track)
{
    if (track == nullptr)
        return false;
    track->storedWidth = header.imageWidth();
    track->storedHeight = header.imageHeight();
    // The sampled area is the whole stored image, with its offsets left at zero.
    track->sampledWidth = track->storedWidth;
    track->sampledHeight = track->storedHeight;
    track->displayWidth = header.aspectWidth();
    track->displayHeight = header.aspectHeight();
    // The coding is set before the checks, so a false return still leaves the sizes and coding
    // filled but no colour filter layout.
    track->pictureEssenceCoding = PictureEssenceCoding::arriraw_uncompressed_12bit;
    if (track->storedWidth == 0 || track->storedHeight == 0)
        return false;
    ColorFilterArrayLayout layout = ColorFilterArrayLayout::none;
    if (!LayoutFromLetters(header.colorFilterLayout(), &layout))
        return false;
    track->colorFilterArrayLayout = layout;
    return true;
}

bool translateArriRawFrameCaptureSet(const ArriFileHeaderV3& header, ArriRawFrameCaptureSet* captureSet)
{
    if (captureSet == nullptr)
        return false;
    arrimxf_arri_file_header_t block;
    // Copies the header's bytes into the metadata library's block, the count taken from the
    // block's own size.
    std::memcpy(block.bytes, header.bytes().data(), sizeof block.bytes);
    arrimxf_dynamic_metadata_t record;
    // Zeroed first so fields the conversion does not set read as 0.
    std::memset(&record, 0, sizeof record);
    if (arrimxf_add_4k_legacy_to_dynmeta(&block, &record) != ARRIMXF_OK)
        return false;
    // Only four of the record's values are carried over; on failure captureSet is left as it was.
    captureSet->exposureIndex = record.exposure_index;
    captureSet->colorTemperature = record.color_temperature;
    captureSet->tint = record.tint;
    captureSet->ndFilterIndex = record.nd_filter_index;
    return true;
}

} // namespace ArriImageSdk::Metadata::Structural
