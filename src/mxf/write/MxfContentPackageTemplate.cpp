// Content packages: the layout computed from the builder, the package head template (system item)
// made once per builder, and the per-frame completion of the structure around the caller's picture,
// sound and data bytes.

#include "mxf/ArriMxfReader.h"
#include "mxf/ArriMxfWriter.h"
#include "mxf/write/MxfWriterInternal.h"

#include <cstdlib>
#include <cstring>

namespace arrimxf::writer {

namespace {

constexpr uint8_t kSystemPackKey[16] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01,
                                        0x0d, 0x01, 0x03, 0x01, 0x04, 0x01, 0x01, 0x00};
constexpr uint8_t kPackageSetKey[16] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x43, 0x01, 0x01,
                                        0x0d, 0x01, 0x03, 0x01, 0x04, 0x01, 0x02, 0x01};
constexpr uint8_t kAes3ElementKey[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01,
                                         0x0d, 0x01, 0x03, 0x01, 0x16, 0x00, 0x03, 0x00};
constexpr uint8_t kProResCodingPrefix[14] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01,
                                             0x0d, 0x04, 0x01, 0x02, 0x02, 0x03, 0x06};
constexpr uint8_t kMpeg2CodingPrefix[13] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01,
                                            0x03, 0x04, 0x01, 0x02, 0x02, 0x01};
// The system pack is a 16-byte key, a 4-byte BER length and 57 value bytes, giving 16 + 4 + 57 =
// 77.
constexpr uint32_t kSystemPackLength = 77;
// 16 + 4 + 5 puts the continuity count right after the five leading value bytes of the system
// pack.
constexpr uint32_t kContinuityOffset = 25;
// 25 + 2 + 16 + 17 = 60: the user bytes follow the continuity count, the 16-byte container label
// and the 17-byte creation stamp.
constexpr uint32_t kUserTimestampOffset = 60;
// 77 + 20 + 3 = 100: past the system pack, then the package set's key and 4-byte BER, then its
// 1-byte tag and 2-byte length.
constexpr uint32_t kUmidOffset = kSystemPackLength + 20 + 3;

// Compares all 16 bytes, so a label that differs in any byte does not match.
bool Matches(const uint8_t* label, const arrimxf_match_key_t& record)
{
    return std::memcmp(label, record.ul, 16) == 0;
}

// ProRes needs the 14-byte prefix with byte 14 between 1 and 6 and byte 15 zero. MPEG needs only
// the 13-byte prefix. The ARRIRAW kinds need an exact 16-byte match. Returns 0 when nothing
// matches.
uint32_t PictureTypeFromCoding(const uint8_t* coding)
{
    if (std::memcmp(coding, kProResCodingPrefix, 14) == 0 && coding[14] >= 1 && coding[14] <= 6 && coding[15] == 0)
        return ARRIMXF_PICTURE_PRORES;
    if (std::memcmp(coding, kMpeg2CodingPrefix, 13) == 0)
        return ARRIMXF_PICTURE_MPEG;
    if (Matches(coding, arrimxf_key_arriraw_essence_12_bit_coding) ||
        Matches(coding, arrimxf_key_arriraw_essence_12_bit_reverse_coding) ||
        Matches(coding, arrimxf_key_arriraw_essence_13_bit_coding) ||
        Matches(coding, arrimxf_key_arriraw_picture_essence_coding))
        return ARRIMXF_PICTURE_ARRIRAW;
    if (Matches(coding, arrimxf_key_arriraw_hde_picture_essence_coding) ||
        Matches(coding, arrimxf_key_arriraw_essence_12_bit_high_density_coding) ||
        Matches(coding, arrimxf_key_arriraw_essence_13_bit_high_density_coding))
        return ARRIMXF_PICTURE_ARRIRAW_HDE;
    return 0;
}

// Writes exactly `total` bytes as one fill item. A zero total writes nothing. A non-zero total
// below kMinimumGap cannot hold a fill item, so it fails.
int PutFill(arrimxf_media_buffer_t* buffer, const arrimxf_callbacks_t& callbacks, uint64_t offset, uint64_t total)
{
    if (total == 0)
        return ARRIMXF_OK;
    if (total < kMinimumGap)
        return ARRIMXF_ERR_INTERNAL;
    uint8_t head[20];
    uint32_t size = 4;
    // The header is written with a 4-byte BER length, and its value is total - 20. For example, a
    // total of 100 gives an 80-byte value, written as one zero chunk.
    if (const int64_t written = arrimxf_write_filler_header(head, total - 20, &size); written < 0)
        return static_cast<int>(written);
    if (const int status = PutMediaBytes(buffer, callbacks, offset, head, 20); status != ARRIMXF_OK)
        return status;
    // The value is zeroed so that equal inputs give equal files.
    static constexpr uint8_t kZeros[4096] = {};
    uint64_t done = 0;
    while (done < total - 20) {
        const uint64_t chunk = total - 20 - done < sizeof(kZeros) ? total - 20 - done : sizeof(kZeros);
        if (const int status = PutMediaBytes(buffer, callbacks, offset + 20 + done, kZeros, chunk);
            status != ARRIMXF_OK)
            return status;
        done += chunk;
    }
    return ARRIMXF_OK;
}

// Picture metadata set: one element (0x88 and a 16-bit length) holding the RDD 18 lens unit set
// with the ARRI dynamic binary item (tag 82 00), zeroed until a frame's metadata is put.
int WriteLegacyPictureMetadata(Window& head)
{
    // The item is a 2-byte tag, a 2-byte length and the block. The lens set adds a 16-byte key and
    // a 4-byte BER. The outer element adds a 1-byte tag and a 2-byte length. With a 256-byte block
    // this gives 260, 280 and 283.
    static constexpr uint32_t kItem = 4 + ARRIMXF_LEGACY_DYNMETA_SIZE;
    static constexpr uint32_t kLensSet = 20 + kItem;
    int status = head.bytes(arrimxf_key_picture_metadata_set.ul, 16, __LINE__);
    status = status != ARRIMXF_OK ? status : head.ber(3 + kLensSet, 4, __LINE__);
    status = status != ARRIMXF_OK ? status : head.be(0x88, 1, __LINE__);
    status = status != ARRIMXF_OK ? status : head.be(kLensSet, 2, __LINE__);
    status = status != ARRIMXF_OK ? status : head.bytes(arrimxf_key_rdd18_lens_unit_metadata_set.ul, 16, __LINE__);
    status = status != ARRIMXF_OK ? status : head.ber(kItem, 4, __LINE__);
    status = status != ARRIMXF_OK ? status : head.be(0x8200, 2, __LINE__);
    status = status != ARRIMXF_OK ? status : head.be(ARRIMXF_LEGACY_DYNMETA_SIZE, 2, __LINE__);
    return status != ARRIMXF_OK ? status : head.zeros(ARRIMXF_LEGACY_DYNMETA_SIZE, __LINE__);
}

} // namespace

// Writes into a media buffer through the copy-out call-back, or at its host address.
int PutMediaBytes(arrimxf_media_buffer_t* buffer, const arrimxf_callbacks_t& callbacks, uint64_t offset,
                  const void* bytes, uint64_t count)
{
    // The bound is checked as offset first, then count against the remaining size, so offset +
    // count is never formed where it could overflow. The copy-out call-back is preferred when set,
    // with the buffer's own user data taking precedence over the call-backs' user data. A negative
    // call-back result becomes the status.
    if (count == 0)
        return ARRIMXF_OK;
    if (offset > buffer->size || count > buffer->size - offset) {
        arrimxf_log(0, "%s: buffer size mismatch, %lu != %lu", "arrimxf_add_cp_structures",
                    static_cast<unsigned long>(offset + count), static_cast<unsigned long>(buffer->size));
        return ARRIMXF_ERR_NO_SPACE;
    }
    if (callbacks.cpyout != nullptr) {
        void* userData = buffer->user_data != nullptr ? buffer->user_data : callbacks.user_data;
        const int64_t copied = callbacks.cpyout(buffer, offset, bytes, count, userData);
        return copied < 0 ? static_cast<int>(copied) : ARRIMXF_OK;
    }
    if (buffer->host_address == nullptr) {
        arrimxf_log(0, "%s: called with 0 pointer", "arrimxf_cpyout");
        return ARRIMXF_ERR_PARAMETER;
    }
    std::memcpy(buffer->host_address + offset, bytes, count);
    return ARRIMXF_OK;
}

// The product is taken in 64 bits before dividing. For example, 1602 samples at 24 bits give 38448
// bits, or 4806 bytes.
uint32_t SoundBytes(const CpLayout& cp, uint32_t samples)
{
    return static_cast<uint32_t>(uint64_t{samples} * cp.bitsPerSample / 8);
}

// Each sound slot is sized for this count: the base sample count plus one when the sequence has a
// cycle.
uint32_t MaxSamples(const CpLayout& cp)
{
    return cp.sequence.base + (cp.sequence.cycle != 0 ? 1 : 0);
}

// All positions are relative to the package start. Without a picture, the picture range collapses
// to headLength. Sound is aligned after the picture. Data is aligned only when there is no sound,
// so with sound it follows the sound slots directly. The end is always aligned, giving the package
// size.
PackagePlan PlanPackage(const CpLayout& cp, uint32_t pictureBytes)
{
    PackagePlan plan{};
    plan.pictureKey = cp.headLength;
    const bool picture = cp.pictureType != ARRIMXF_PICTURE_CONTAINER_NONE;
    plan.pictureStart = picture ? cp.pictureStart : cp.headLength;
    plan.pictureEnd = picture ? plan.pictureStart + pictureBytes : plan.pictureStart;
    uint64_t position = plan.pictureEnd;
    if (cp.soundStreams != 0) {
        position += AlignmentGap(position, cp.packageAlignment);
        plan.soundStart = static_cast<uint32_t>(position);
        position += cp.soundPart;
    } else {
        plan.soundStart = static_cast<uint32_t>(position);
    }
    if (cp.dataPart != 0) {
        if (cp.soundStreams == 0)
            position += AlignmentGap(position, cp.packageAlignment);
        plan.dataStart = static_cast<uint32_t>(position);
        position += cp.dataPart;
    } else {
        plan.dataStart = static_cast<uint32_t>(position);
    }
    position += AlignmentGap(position, cp.packageAlignment);
    plan.end = static_cast<uint32_t>(position);
    return plan;
}

// Computes the package layout once per builder and stores it in config.cp, setting computed only
// on success. Every early return leaves config.cp as it was.
int CalculateCpLayout(arrimxf_builder_t* builder)
{
    static constexpr const char* kFunction = "arrimxfb_cp_data_calculate";
    BuilderConfig& config = builder->writer;
    if (const int status = arrimxfb_check_prerequisites(builder); status != ARRIMXF_OK)
        return status;
    CpLayout cp{};
    // The alignment array holds the KAG at index 0, the picture alignment at 1, the flags at 2 and
    // the picture start alignment at 4. A picture start alignment of 0 or 1 becomes 1.
    const uint32_t flags = config.alignment[2];
    const uint32_t kag = config.alignment[0];
    const uint32_t psa = config.alignment[4] > 1 ? config.alignment[4] : 1;
    // The picture alignment replaces the KAG only when the flag is set and the value is above 1.
    cp.packageAlignment = (flags & ARRIMXF_CP_FLAG_ALIGN_PICTURE_ESSENCE_NOT_KLV) != 0 && config.alignment[1] > 1
                              ? config.alignment[1]
                              : kag;
    cp.pictureNotKlv = (flags & ARRIMXF_CP_FLAG_ALIGN_PICTURE_ESSENCE_NOT_KLV) != 0 && psa > 1;
    cp.extendedUmid = (flags & ARRIMXF_ALIGN_EXTENDED_UMID) != 0;
    const arrimxf_rational_t rate = config.timecode.edit_rate;

    const bool picture = (config.flags & kBuilderPicture) != 0;
    cp.pictureType = ARRIMXF_PICTURE_CONTAINER_NONE;
    if (picture) {
        cp.pictureType = PictureTypeFromCoding(config.picture.picture_essence_coding);
        // An unknown coding is logged, and the layout is still computed as ARRIRAW.
        if (cp.pictureType == 0) {
            arrimxf_log(0, "%s: invalid container type %u", kFunction, 0u);
            cp.pictureType = ARRIMXF_PICTURE_ARRIRAW;
        }
    }
    const arrimxf_match_key_t* container = nullptr;
    const arrimxf_match_key_t* element = nullptr;
    switch (cp.pictureType) {
    // Each ARRIRAW container has its own element key: the legacy containers (variants 1 and 2)
    // the frame wrapping key, the RDD 54 containers the picture element key.
    case ARRIMXF_PICTURE_ARRIRAW:
        container = config.clipVariant == 3 ? &arrimxf_key_arriraw_frame_wrapped_packed_essence_container
                                            : &arrimxf_key_arriraw_picture_essence_container;
        element = config.clipVariant == 3 ? &arrimxf_key_arriraw_picture_element
                                          : &arrimxf_key_arriraw_picture_essence_frame_wrapping;
        break;
    case ARRIMXF_PICTURE_ARRIRAW_HDE:
        container = config.clipVariant == 3 ? &arrimxf_key_arriraw_frame_wrapped_hde_encoded_essence_container
                                            : &arrimxf_key_arriraw_hde_picture_essence_container;
        element = config.clipVariant == 3 ? &arrimxf_key_arriraw_picture_element
                                          : &arrimxf_key_arriraw_picture_essence_frame_wrapping;
        cp.vbe = true;
        break;
    case ARRIMXF_PICTURE_MPEG:
        container = &arrimxf_key_mxf_gc_frame_wrapped_mpeg_es_videostream_0_sid;
        element = &arrimxf_key_mpeg_picture_essence_wrapping;
        cp.vbe = true;
        break;
    case ARRIMXF_PICTURE_PRORES:
        container = &arrimxf_key_picture_essence_container_prores;
        element = &arrimxf_key_picture_essence_element_prores;
        cp.vbe = true;
        break;
    default:
        break;
    }
    // VBE picture types cannot be laid out without the builder's VBE configuration.
    if (cp.vbe && (config.flags & kBuilderVbe) == 0) {
        arrimxf_log(0, "%s: VBE configuration missing", kFunction);
        return ARRIMXF_ERR_NOT_INITIALIZED;
    }
    if (container != nullptr) {
        std::memcpy(cp.pictureContainer, container->ul, 16);
        std::memcpy(cp.pictureElementKey, element->ul, 16);
        // Placeholder labels keep their identifying bytes.
        if ((element->value_type & ARRIMXF_VT_UNVERIFIED) == 0) {
            cp.pictureElementKey[13] = 1;
            cp.pictureElementKey[15] = 0;
        }
        // Containers are collected as picture, then sound, then data. More than one container
        // switches the system pack to the multiple-mappings label.
        std::memcpy(cp.containers[cp.containerCount++], container->ul, 16);
    }

    cp.soundStreams = config.soundStreams;
    cp.hwStreams = config.hwStreams;
    if (cp.soundStreams != 0) {
        const arrimxf_sound_essence_descriptor_t& sound = config.sound[0];
        // Only the first sound descriptor is consulted. Its quantization must be 1 to 32 bits, and
        // it sets the sample sequence and sample size for all streams.
        if (sound.quantization_bits == 0 || sound.quantization_bits > 32) {
            arrimxf_log(0, "%s: no audio type set", kFunction);
            return ARRIMXF_ERR_INVALID_DATA;
        }
        if (const int status = arrimxf_setup_audio_sample_sequence(&cp.sequence, &sound.sample_rate, &rate);
            status != ARRIMXF_OK) {
            arrimxf_log(0, "%s: unable to set up audio sample sequence", kFunction);
            return status;
        }
        cp.bitsPerSample = sound.quantization_bits;
        // Key and length, the longest frame's samples, and room for the fill item that completes
        // the slot in shorter frames.
        cp.slotSize = arrimxf_audio_channel_offset(&cp.sequence, cp.bitsPerSample, 1) + kMinimumGap;
        // Slots are reserved for hwStreams. CompleteCp fills any slots beyond soundStreams
        // entirely with a fill item.
        cp.soundPart = cp.slotSize * cp.hwStreams;
        std::memcpy(cp.containers[cp.containerCount++], arrimxf_key_aes_audio_frame_wrapped_container.ul, 16);
    }
    // A data part of fixed size kDataPartSize exists only for dynamic variant 3 with data streams.
    // Its linked stream id is copied from the first data stream alone.
    if (config.dataStreams != 0 && config.dynamicVariant == 3) {
        cp.dataPart = kDataPartSize;
        std::memcpy(cp.dataContainer, arrimxf_key_supplemental_data_essence_container.ul, 16);
        std::memcpy(cp.dataElementKey, arrimxf_key_supplemental_data_element.ul, 16);
        if ((arrimxf_key_supplemental_data_element.value_type & ARRIMXF_VT_UNVERIFIED) == 0) {
            cp.dataElementKey[13] = 1;
            cp.dataElementKey[15] = 0;
        }
        std::memcpy(cp.containers[cp.containerCount++], cp.dataContainer, 16);
        if (config.data.stream_count != 0)
            std::memcpy(cp.dataStreamId, config.data.streams[0].linked_data_stream_id, 16);
    }
    cp.multipleMappings = cp.containerCount > 1 || (flags & ARRIMXF_ALIGN_ALWAYS_MULTIPLE_MAPPINGS) != 0;

    // Picture element: BER field and head.
    if (cp.pictureType == ARRIMXF_PICTURE_ARRIRAW) {
        // The depth defaults to 12. For example, 4448 x 3096 x 12 / 8 gives 20656512 bytes. With
        // any picture start alignment, this reaches 2^24 (16777216), so the BER takes 8 bytes; it
        // takes 8 bytes in the triads layout regardless of size.
        uint32_t depth = config.picture.component_depth != 0 ? config.picture.component_depth : 12;
        cp.pictureBytes =
            static_cast<uint32_t>(uint64_t{config.picture.stored_width} * config.picture.stored_height * depth / 8);
        cp.pictureBerSize =
            config.layout == ARRIMXF_LAYOUT_TRIADS || uint64_t{cp.pictureBytes} + 2ull * psa - 2 >= (1ull << 24) ? 8
                                                                                                                 : 4;
    } else if (cp.pictureType == ARRIMXF_PICTURE_ARRIRAW_HDE) {
        cp.pictureBerSize = 8;
    } else if (cp.pictureType == ARRIMXF_PICTURE_PRORES) {
        cp.pictureBerSize = cp.pictureNotKlv ? 5 : 4;
    } else {
        cp.pictureBerSize = 4;
    }
    // The picture element's key and BER length, or nothing without a picture.
    cp.videoHdr = cp.pictureType != ARRIMXF_PICTURE_CONTAINER_NONE ? 16 + cp.pictureBerSize : 0;

    cp.systemItemLength = cp.extendedUmid ? kExtendedSystemItemLength : kSystemItemLength;
    // Legacy clips carry each frame's 256-byte dynamic block in a picture metadata set of the head.
    if (config.clipVariant == 1 && config.dynamicVariant != 3) {
        cp.pictureMetadataLength = kLegacyPictureMetadataLength;
        // The dynamic block is the last part of the picture metadata set, which directly follows
        // the system item in the head.
        cp.legacyBlockOffset = cp.systemItemLength + kLegacyPictureMetadataLength - ARRIMXF_LEGACY_DYNMETA_SIZE;
    }
    const uint32_t headItems = cp.systemItemLength + cp.pictureMetadataLength;
    // Here the picture value, not its key, starts on a picture start alignment multiple. The gap
    // before the key must be zero or large enough to hold a fill item. For example, head items of
    // 400, a 20-byte header and alignment 512 give start 512 and head length 492. Head items of
    // 490 leave a gap of 2, so start moves to 1024 and the head length becomes 1004.
    if (cp.pictureNotKlv) {
        // The package alignment must be a multiple of the picture start alignment.
        if (cp.packageAlignment % psa != 0) {
            arrimxf_log(0, "%s: alignment_size and picture_start_alignment do not match (%u, %u)",
                        "arrimxf_calculate_cp_header_length", cp.packageAlignment, psa);
            return ARRIMXF_ERR_INVALID_DATA;
        }
        uint64_t start = AlignUp(headItems + cp.videoHdr, psa);
        while (start - cp.videoHdr - headItems != 0 && start - cp.videoHdr - headItems < kMinimumGap)
            start += psa;
        cp.pictureStart = static_cast<uint32_t>(start);
        cp.headLength = static_cast<uint32_t>(start - cp.videoHdr);
    } else {
        cp.headLength = headItems + static_cast<uint32_t>(AlignmentGap(headItems, cp.packageAlignment));
        cp.pictureStart = cp.headLength + cp.videoHdr;
    }

    // Constant size and the delta entries.
    const PackagePlan plan = PlanPackage(cp, cp.pictureBytes);
    // VBE packages have no constant size, which is marked by 0.
    cp.packageSize = cp.vbe ? 0 : plan.end;
    cp.soundStart = plan.soundStart;
    cp.dataStart = plan.dataStart;
    // The delta entries start with the system item at 0, then the picture key at headLength (slice
    // 0, with -1 for MPEG). Sound and data entries follow. For VBE they sit in slice 1 and are
    // relative to the slice start; for CBE they are absolute offsets in slice 0. Sound entries are
    // made per soundStreams, not per hwStreams.
    cp.sliceCount = cp.vbe && (cp.soundStreams != 0 || cp.dataPart != 0) ? 1 : 0;
    cp.deltaCount = 0;
    cp.deltas[cp.deltaCount++] = {0, 0, 0};
    if (cp.pictureType != ARRIMXF_PICTURE_CONTAINER_NONE)
        cp.deltas[cp.deltaCount++] = {static_cast<int8_t>(cp.pictureType == ARRIMXF_PICTURE_MPEG ? -1 : 0), 0,
                                      cp.headLength};
    for (uint32_t k = 0; k < cp.soundStreams; ++k)
        cp.deltas[cp.deltaCount++] =
            cp.vbe ? DeltaEntry{0, 1, k * cp.slotSize} : DeltaEntry{0, 0, cp.soundStart + k * cp.slotSize};
    if (cp.dataPart != 0)
        cp.deltas[cp.deltaCount++] =
            cp.vbe ? DeltaEntry{0, 1, cp.soundStreams != 0 ? cp.soundPart : 0} : DeltaEntry{0, 0, cp.dataStart};

    const bool timecode = config.timecode.rounded_base != 0;
    // The base value depends on whether a rounded timecode base is set. Bits 0x04 and 0x02 are
    // added when sound or data is present. Only the timecode base value includes bit 0x10, which
    // CreateCpTemplate tests.
    cp.systemBitmap = static_cast<uint8_t>((timecode ? 0x58 : 0x48) | (cp.soundStreams != 0 ? 0x04 : 0) |
                                           (cp.dataPart != 0 ? 0x02 : 0));
    // A zero denominator skips the rate lookup and leaves the code 0.
    cp.rateCode = rate.denominator != 0 ? arrimxf_get_st0326_rate(&rate) : 0;
    cp.continuityOffset = kContinuityOffset;
    cp.userTimestampOffset = kUserTimestampOffset;
    cp.umidOffset = kUmidOffset;
    // The UMID is 64 bytes when extended and 32 otherwise. This sets both the package set's
    // lengths and its zeroed value.
    cp.umidLength = cp.extendedUmid ? 64 : 32;
    cp.computed = true;
    config.cp = cp;
    return ARRIMXF_OK;
}

// Builds the head (headLength bytes) and the data part template (dataPart bytes) back to back in
// one buffer. Static buffers must already be large enough. Otherwise the buffers are allocated on
// first use and grown with realloc, keeping their old capacity when it suffices. The whole used
// range is zeroed first, so any field not written here is 0.
int CreateCpTemplate(const CpLayout& cp, arrimxf_cpbuffers_t** buffers, bool staticBuffers)
{
    static constexpr const char* kFunction = "arrimxf_create_cp_template";
    const uint64_t size = uint64_t{cp.headLength} + cp.dataPart;
    arrimxf_cpbuffers_t* target = *buffers;
    if (staticBuffers) {
        if (target == nullptr || size > target->capacity) {
            arrimxf_log(0, "%s: %lu > max. static cp_header buffer size %lu", kFunction,
                        static_cast<unsigned long>(size),
                        static_cast<unsigned long>(target != nullptr ? target->capacity : 0));
            return ARRIMXF_ERR_ALLOCATION;
        }
    } else {
        if (target == nullptr) {
            target = arrimxf_cpbuffers_alloc();
            if (target == nullptr)
                return ARRIMXF_ERR_ALLOCATION;
            *buffers = target;
        }
        if (target->capacity < size) {
            auto* data = static_cast<uint8_t*>(std::realloc(target->data, size));
            if (data == nullptr) {
                arrimxf_log(0, "%s: alloc of %lu bytes for cp_header buffer failed", kFunction,
                            static_cast<unsigned long>(size));
                return ARRIMXF_ERR_ALLOCATION;
            }
            target->data = data;
            target->capacity = size;
        }
    }
    std::memset(target->data, 0, size);
    Window head(target->data, cp.headLength, kFunction);
    // System metadata pack.
    int status = head.bytes(kSystemPackKey, 16, __LINE__);
    if (status == ARRIMXF_OK)
        status = head.ber(57, 4, __LINE__);
    if (status == ARRIMXF_OK) {
        const uint8_t fields[5] = {cp.systemBitmap, cp.rateCode, 0, 0, 0};
        status = head.bytes(fields, 5, __LINE__);
    }
    if (status == ARRIMXF_OK)
        status = head.zeros(2, __LINE__); // continuity count, patched per frame
    if (status == ARRIMXF_OK)
        status = head.bytes(cp.multipleMappings ? arrimxf_key_smpte_generic_essence_multiple_mappings_container.ul
                                                : cp.pictureContainer,
                            16, __LINE__);
    if (status == ARRIMXF_OK)
        status = head.zeros(17, __LINE__); // creation date/time stamp
    if (status == ARRIMXF_OK) {
        uint8_t user[17] = {};
        // The first user byte is set only when the layout's bitmap has bit 0x10.
        if ((cp.systemBitmap & 0x10) != 0)
            user[0] = 0x81;
        status = head.bytes(user, 17, __LINE__);
    }
    // Package metadata set with the package UMID (patched per frame).
    if (status == ARRIMXF_OK)
        status = head.bytes(kPackageSetKey, 16, __LINE__);
    if (status == ARRIMXF_OK)
        status = head.ber(3 + cp.umidLength, 4, __LINE__);
    if (status == ARRIMXF_OK)
        status = head.be(0x83, 1, __LINE__);
    if (status == ARRIMXF_OK)
        status = head.be(cp.umidLength, 2, __LINE__);
    if (status == ARRIMXF_OK)
        status = head.zeros(cp.umidLength, __LINE__);
    if (status == ARRIMXF_OK && cp.pictureMetadataLength != 0)
        status = WriteLegacyPictureMetadata(head);
    if (status == ARRIMXF_OK)
        status = head.fill(cp.headLength - head.used(), __LINE__);
    if (status != ARRIMXF_OK)
        return status;
    target->head_length = cp.headLength;
    target->data_area = target->data + cp.headLength;
    target->data_area_size = cp.dataPart;
    // The data element template is its key, a zero BER length and fill up to dataPart. CompleteCp
    // copies it as it stands.
    if (cp.dataPart != 0) {
        Window data(target->data_area, cp.dataPart, kFunction);
        status = data.bytes(cp.dataElementKey, 16, __LINE__);
        if (status == ARRIMXF_OK)
            status = data.ber(0, 4, __LINE__);
        if (status == ARRIMXF_OK)
            status = data.fill(cp.dataPart - data.used(), __LINE__);
    }
    return status;
}

// Writes only the structure around the caller's picture, sound and data bytes: the head, the
// picture key and length, the sound keys, lengths and fills, the data template and the final fill.
// VBE uses the caller's picture size, while CBE always uses the layout's constant. It fails before
// writing anything if the buffer is shorter than the plan or the samples exceed a slot.
int CompleteCp(const CpLayout& cp, const arrimxf_cpbuffers_t* buffers, arrimxf_media_buffer_t* buffer,
               const arrimxf_callbacks_t& callbacks, uint32_t pictureBytes, uint32_t samples, PackagePlan* out)
{
    static constexpr const char* kFunction = "arrimxf_add_cp_structures";
    const PackagePlan plan = PlanPackage(cp, cp.vbe ? pictureBytes : cp.pictureBytes);
    if (buffer->size < plan.end) {
        arrimxf_log(0, "%s: buffer size mismatch, %lu != %lu", kFunction, static_cast<unsigned long>(buffer->size),
                    static_cast<unsigned long>(plan.end));
        return ARRIMXF_ERR_NO_SPACE;
    }
    if (cp.soundStreams != 0 && samples > MaxSamples(cp)) {
        arrimxf_log(0, "%s: %u samples exceed the slot of %u", kFunction, samples, MaxSamples(cp));
        return ARRIMXF_ERR_RANGE;
    }
    int status = PutMediaBytes(buffer, callbacks, 0, buffers->data, cp.headLength);
    if (status == ARRIMXF_OK && cp.pictureType != ARRIMXF_PICTURE_CONTAINER_NONE) {
        uint8_t head[24];
        std::memcpy(head, cp.pictureElementKey, 16);
        uint32_t size = cp.pictureBerSize;
        // The length is forced into the layout's fixed BER size, so the key and length end exactly
        // at the picture start.
        status = arrimxf_write_ber_length(head + 16, plan.pictureEnd - plan.pictureStart, &size);
        if (status == ARRIMXF_OK)
            status = PutMediaBytes(buffer, callbacks, plan.pictureKey, head, 16 + size);
    }
    if (status == ARRIMXF_OK && cp.soundStreams != 0) {
        // The alignment gap between picture and sound becomes a fill item. A non-zero gap below
        // kMinimumGap makes PutFill fail.
        status = PutFill(buffer, callbacks, plan.pictureEnd, plan.soundStart - plan.pictureEnd);
        const uint32_t bytes = SoundBytes(cp, samples);
        for (uint32_t k = 0; status == ARRIMXF_OK && k < cp.hwStreams; ++k) {
            const uint64_t slot = plan.soundStart + uint64_t{k} * cp.slotSize;
            if (k >= cp.soundStreams) {
                status = PutFill(buffer, callbacks, slot, cp.slotSize);
                continue;
            }
            uint8_t head[20];
            std::memcpy(head, kAes3ElementKey, 16);
            // The shared key is patched with the stream count at byte 13 and the stream index at
            // byte 15.
            head[13] = static_cast<uint8_t>(cp.soundStreams);
            head[15] = static_cast<uint8_t>(k);
            uint32_t size = 4;
            status = arrimxf_write_ber_length(head + 16, bytes, &size);
            if (status == ARRIMXF_OK)
                status = PutMediaBytes(buffer, callbacks, slot, head, 20);
            if (status == ARRIMXF_OK)
                status = PutFill(buffer, callbacks, slot + 20 + bytes, cp.slotSize - 20 - bytes);
        }
    }
    if (status == ARRIMXF_OK && cp.dataPart != 0) {
        // This mirrors PlanPackage: data is aligned and preceded by fill only when there is no
        // sound.
        if (cp.soundStreams == 0)
            status = PutFill(buffer, callbacks, plan.pictureEnd, plan.dataStart - plan.pictureEnd);
        if (status == ARRIMXF_OK)
            status = PutMediaBytes(buffer, callbacks, plan.dataStart, buffers->data_area, cp.dataPart);
    }
    if (status == ARRIMXF_OK) {
        // The fill closes the package from the end of its last part up to the aligned end.
        const uint64_t tail = cp.dataPart != 0       ? plan.dataStart + cp.dataPart
                              : cp.soundStreams != 0 ? plan.soundStart + uint64_t{cp.soundPart}
                                                     : plan.pictureEnd;
        status = PutFill(buffer, callbacks, tail, plan.end - tail);
    }
    if (status == ARRIMXF_OK && out != nullptr)
        *out = plan;
    return status;
}

} // namespace arrimxf::writer

// Computes the layout on first use, then rebuilds the template on every call. A non-negative
// static slot selects fixed buffers that must already be large enough. The picture size passed on
// is the layout's constant one.
extern "C" int arrimxfb_add_cp_structures(arrimxf_builder_t* builder, arrimxf_media_buffer_t* media_buffer,
                                          uint32_t sample_count)
{
    static constexpr const char* kFunction = "arrimxfb_add_cp_structures";
    if (builder == nullptr || media_buffer == nullptr)
        return arrimxf::NullArgument(kFunction);
    arrimxf::writer::BuilderConfig& config = builder->writer;
    if (!config.cp.computed) {
        if (const int status = arrimxf::writer::CalculateCpLayout(builder); status != ARRIMXF_OK)
            return status;
    }
    if (const int status = arrimxf::writer::CreateCpTemplate(config.cp, &builder->cpbuffers, builder->static_slot >= 0);
        status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: error creating content package template", kFunction);
        return status;
    }
    return arrimxf::writer::CompleteCp(config.cp, builder->cpbuffers, media_buffer, config.callbacks,
                                       config.cp.pictureBytes, sample_count, nullptr);
}
