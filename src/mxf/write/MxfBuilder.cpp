// The builder of a clip to be written: its setters with their checks, the configuration-done
// trigger and the frame-size estimate.

#include "mxf/ArriMxfWriter.h"
#include "mxf/write/MxfWriterInternal.h"

#include <cstring>
#include <new>

using arrimxf::writer::BuilderConfig;

namespace {

constexpr uint8_t kDefaultToolkitVersion[5] = {4, 1, 16, 0, 0};

// Null maps to null, so each setter's single null check covers both a missing builder and its
// configuration.
BuilderConfig* Config(arrimxf_builder_t* builder)
{
    return builder != nullptr ? &builder->writer : nullptr;
}

// Compares the first 13 bytes of the coding label with the prefix, then requires exact values at
// bytes 13 and 14. Byte 15 is never looked at, so any value there matches. The caller must supply
// at least 15 readable bytes.
bool IsXdcamCoding(const uint8_t* coding)
{
    static constexpr uint8_t kPrefix[13] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01,
                                            0x03, 0x04, 0x01, 0x02, 0x02, 0x01};
    return std::memcmp(coding, kPrefix, 13) == 0 && coding[13] == 0x04 && coding[14] == 0x03;
}

// The package layout for an audio element head or trailer: a 20-byte buffer and a configured
// sound stream are needed.
int AudioLayout(arrimxf_builder_t* builder, const uint8_t* buffer, uint32_t bufferSize, uint32_t streamIndex,
                const char* function, const arrimxf::writer::CpLayout** cp)
{
    BuilderConfig* config = Config(builder);
    if (config == nullptr || buffer == nullptr)
        return arrimxf::NullArgument(function);
    // The head written for a stream is a 16-byte key followed by a 4-byte length field, so the
    // buffer needs at least 20 bytes.
    if (bufferSize < 20) {
        arrimxf_log(0, "%s: not enough space", function);
        return ARRIMXF_ERR_NO_SPACE;
    }
    // The layout is computed lazily. Every setter that changes the layout clears `computed`, so a
    // stale layout is never read here.
    if (!config->cp.computed) {
        if (const int status = arrimxf::writer::CalculateCpLayout(builder); status != ARRIMXF_OK)
            return status;
    }
    // The index is checked against the hardware stream count, not the configured sound streams.
    // With 2 streams and 4 hardware streams, indexes 0 to 3 pass. Without sound streams, any index
    // fails.
    if (config->cp.soundStreams == 0 || streamIndex >= config->cp.hwStreams) {
        arrimxf_log(0, "%s: no audio configured", function);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    *cp = &config->cp;
    return ARRIMXF_OK;
}

// Samples of a frame: one more in the long frames of a sequence when flag bit 0 asks for them.
uint32_t FrameSamples(const arrimxf::writer::CpLayout& cp, uint32_t flags)
{
    // With base 1601 and a nonzero cycle, setting flag bit 0 gives 1602. When the cycle is 0, the
    // flag is ignored and the base is always returned.
    return cp.sequence.base + ((flags & 1u) != 0 && cp.sequence.cycle != 0 ? 1 : 0);
}

} // namespace

namespace arrimxf::writer {

// Checks a descriptive metadata list before anything is copied. The count is checked first, so the
// loop reads at most ARRIMXF_MAX_DM_SETS entries.
int CheckDmList(const arrimxf_dm_list_t& list, uint64_t room, const char* function)
{
    if (list.count > ARRIMXF_MAX_DM_SETS) {
        arrimxf_log(2, "%s: count %lu exceeds limit %lu", function, static_cast<unsigned long>(list.count),
                    static_cast<unsigned long>(ARRIMXF_MAX_DM_SETS));
        return ARRIMXF_ERR_NO_SPACE;
    }
    uint64_t total = 0;
    for (uint32_t i = 0; i < list.count; ++i) {
        // A null payload is accepted only when its length is 0.
        if (list.sets[i].payload == nullptr && list.sets[i].payload_length != 0)
            return arrimxf::NullArgument(function);
        total += list.sets[i].payload_length;
    }
    // With room 1000 and payloads of 600 and 500, the total of 1100 exceeds the room, so the list
    // is refused as a whole.
    if (total > room) {
        arrimxf_log(2, "%s: remaining space %lu not enough for %lu", function, static_cast<unsigned long>(room),
                    static_cast<unsigned long>(total));
        return ARRIMXF_ERR_NO_SPACE;
    }
    return ARRIMXF_OK;
}

} // namespace arrimxf::writer

extern "C" {

// Allocates a builder and starts its configuration from zero. Only three things are filled in: the
// created flag, 10-second partitions and a KAG of 512.
arrimxf_builder_t* arrimxf_builder_create(void)
{
    arrimxf_builder_t* builder = arrimxf_builder_alloc();
    if (builder == nullptr) {
        arrimxf_log(0, "%s: could not allocate builder", "arrimxf_builder_create");
        return nullptr;
    }
    // Zeroing leaves layout 0, all counts and configured bits clear and `cp.computed` false.
    // arrimxfb_check_prerequisites reads layout 0 as unconfigured.
    std::memset(static_cast<void*>(&builder->writer), 0, sizeof(builder->writer));
    BuilderConfig& config = builder->writer;
    config.flags = arrimxf::writer::kBuilderCreated;
    config.partitionSeconds = 10;
    // Slot 0 holds the KAG, as arrimxfb_constraints_alignments_set fills it. The prerequisites
    // still require that setter to be called, even with this default in place.
    config.alignment[0] = 512;
    return builder;
}

int arrimxfb_set_partition_duration(arrimxf_builder_t* builder, uint32_t seconds)
{
    static constexpr const char* kFunction = "arrimxfb_set_partition_duration";
    BuilderConfig* config = Config(builder);
    if (config == nullptr)
        return arrimxf::NullArgument(kFunction);
    // 0 frames per partition would make every "multiple of the partition duration" check divide by 0.
    if (seconds == 0) {
        arrimxf_log(0, "%s: partition duration must not be 0", kFunction);
        return ARRIMXF_ERR_RANGE;
    }
    config->partitionSeconds = seconds;
    return ARRIMXF_OK;
}

// Any value is stored without a range check. Any nonzero layout passes
// arrimxfb_check_prerequisites.
int arrimxfb_file_layout(arrimxf_builder_t* builder, uint32_t layout)
{
    BuilderConfig* config = Config(builder);
    if (config == nullptr)
        return arrimxf::NullArgument("arrimxfb_file_layout");
    config->layout = layout;
    // Clearing `computed` makes the next layout request recalculate with the new layout.
    config->cp.computed = false;
    return ARRIMXF_OK;
}

int arrimxfb_constraints_alignments_set(arrimxf_builder_t* builder, const arrimxf_alignments_t* alignments)
{
    static constexpr const char* kFunction = "arrimxfb_constraints_alignments_set";
    BuilderConfig* config = Config(builder);
    if (config == nullptr || alignments == nullptr)
        return arrimxf::NullArgument(kFunction);
    // Only the layout stored at the time of this call is compared with the flags. Setting the
    // layout first makes this check apply.
    if (config->layout == ARRIMXF_LAYOUT_INDEX_IN_HEADER &&
        (alignments->flags & ARRIMXF_ALIGN_PURE_LINEAR_WRITE) != 0) {
        arrimxf_log(0, "%s: can not combine \"index in header\" and \"pure linear write\" flags", kFunction);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    // Every alignment and the picture-start check divide by the KAG.
    if (alignments->kag == 0) {
        arrimxf_log(0, "%s: KAG must not be 0", kFunction);
        return ARRIMXF_ERR_RANGE;
    }
    // The six slots are, in order: KAG, package alignment, flags, reserved, picture start
    // alignment and frame alignment. Slot 2 is replaced whole, so an extended-UMID bit set earlier
    // by arrimxfb_metadata_variants_set is lost.
    config->alignment[0] = alignments->kag;
    config->alignment[1] = alignments->package_alignment;
    config->alignment[2] = alignments->flags;
    config->alignment[3] = alignments->reserved;
    config->alignment[4] = alignments->picture_start_alignment;
    config->alignment[5] = alignments->frame_alignment;
    config->flags |= arrimxf::writer::kBuilderAlignments;
    config->cp.computed = false;
    return ARRIMXF_OK;
}

int arrimxfb_callbacks(arrimxf_builder_t* builder, const arrimxf_callbacks_t* callbacks)
{
    static constexpr const char* kFunction = "arrimxfb_callbacks";
    BuilderConfig* config = Config(builder);
    // A write and a uuid callback are mandatory. Missing pointers give ARRIMXF_ERR_PARAMETER here
    // rather than the usual null-argument result.
    if (config == nullptr || callbacks == nullptr || callbacks->write == nullptr || callbacks->uuid == nullptr) {
        arrimxf_log(0, "%s: called with (void*) 0 pointer", kFunction);
        return ARRIMXF_ERR_PARAMETER;
    }
    // An alloc callback is accepted only together with a release callback. Release alone is
    // accepted.
    if (callbacks->alloc != nullptr && callbacks->release == nullptr) {
        arrimxf_log(0, "%s: release callback needed when alloc callback is given", kFunction);
        return ARRIMXF_ERR_PARAMETER;
    }
    // Starting from a zeroed struct, only the listed members are taken over. Any other member of
    // the caller's struct stays 0 in the builder.
    arrimxf_callbacks_t copy{};
    copy.write = callbacks->write;
    copy.size = callbacks->size;
    copy.alloc = callbacks->alloc;
    copy.release = callbacks->release;
    copy.uuid = callbacks->uuid;
    copy.cpyout = callbacks->cpyout;
    copy.user_data = callbacks->user_data;
    copy.min_io = callbacks->min_io;
    config->callbacks = copy;
    config->flags |= arrimxf::writer::kBuilderCallbacks;
    return ARRIMXF_OK;
}

int arrimxfb_number_of_audio_streams_set(arrimxf_builder_t* builder, uint32_t streams, uint32_t hw_streams)
{
    static constexpr const char* kFunction = "arrimxfb_number_of_audio_streams_set";
    BuilderConfig* config = Config(builder);
    if (config == nullptr)
        return arrimxf::NullArgument(kFunction);
    // The checks run in order, streams against hardware streams first, so streams 5 with hw 3
    // fails with INVALID_DATA before the limit is checked. Streams 2 with hw 4 passes when 4 is
    // within ARRIMXF_MAX_SOUND_STREAMS.
    if (streams > hw_streams) {
        arrimxf_log(0, "%s: number of streams greater than number of hw streams (%u streams / %u hw streams)",
                    kFunction, streams, hw_streams);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    if (hw_streams > ARRIMXF_MAX_SOUND_STREAMS) {
        arrimxf_log(0, "%s: stream_index out of range (%u / %u)", kFunction, hw_streams, ARRIMXF_MAX_SOUND_STREAMS);
        return ARRIMXF_ERR_RANGE;
    }
    // The configured bits of streams set before are kept when the counts change.
    config->soundStreams = streams;
    config->hwStreams = hw_streams;
    config->cp.computed = false;
    return ARRIMXF_OK;
}

int arrimxfb_aes3_sound_essence_descriptor_set(arrimxf_builder_t* builder, uint32_t stream_index,
                                               const arrimxf_sound_essence_descriptor_t* descriptor)
{
    static constexpr const char* kFunction = "arrimxfb_aes3_sound_essence_descriptor_set";
    BuilderConfig* config = Config(builder);
    if (config == nullptr || descriptor == nullptr)
        return arrimxf::NullArgument(kFunction);
    // The stream count must be set before the descriptors. Each accepted index sets its own bit,
    // which the done trigger requires for every stream.
    if (stream_index >= config->soundStreams) {
        arrimxf_log(0, "%s: stream_index out of range (%u / %u)", kFunction, stream_index, config->soundStreams);
        return ARRIMXF_ERR_RANGE;
    }
    config->sound[stream_index] = *descriptor;
    config->soundConfigured |= 1u << stream_index;
    config->cp.computed = false;
    return ARRIMXF_OK;
}

int arrimxfb_number_of_data_streams_set(arrimxf_builder_t* builder, uint32_t count)
{
    static constexpr const char* kFunction = "arrimxfb_number_of_data_streams_set";
    BuilderConfig* config = Config(builder);
    if (config == nullptr)
        return arrimxf::NullArgument(kFunction);
    // Only a count of 1 is accepted. The count drops back to 0 only through
    // arrimxfb_metadata_variants_set with a variant other than 3.
    if (count != 1) {
        arrimxf_log(0, "%s: currently, only supports a single data stream in case of RDD 55", kFunction);
        return ARRIMXF_ERR_RANGE;
    }
    config->dataStreams = count;
    config->cp.computed = false;
    return ARRIMXF_OK;
}

int arrimxfb_data_essence_descriptor_set(arrimxf_builder_t* builder, uint32_t stream_index,
                                         const arrimxf_data_essence_descriptor_t* descriptor)
{
    static constexpr const char* kFunction = "arrimxfb_data_essence_descriptor_set";
    BuilderConfig* config = Config(builder);
    if (config == nullptr || descriptor == nullptr)
        return arrimxf::NullArgument(kFunction);
    // Any valid index fills the single data descriptor and sets bit 0. The data stream count, from
    // the setter above or variant 3, must be nonzero first.
    if (stream_index >= config->dataStreams) {
        arrimxf_log(0, "%s: stream_index out of range (%u / %u)", kFunction, stream_index, config->dataStreams);
        return ARRIMXF_ERR_RANGE;
    }
    config->data = *descriptor;
    config->dataConfigured |= 1u;
    config->cp.computed = false;
    return ARRIMXF_OK;
}

int arrimxfb_vbe_data_set(arrimxf_builder_t* builder, uint64_t bit_rate, uint32_t value)
{
    BuilderConfig* config = Config(builder);
    if (config == nullptr)
        return arrimxf::NullArgument("arrimxfb_vbe_data_set");
    // The values are stored without checks. The bit rate becomes the picture size per frame in the
    // VBE estimate of the done trigger.
    config->vbeBitRate = bit_rate;
    config->vbeValue = value;
    config->flags |= arrimxf::writer::kBuilderVbe;
    config->cp.computed = false;
    return ARRIMXF_OK;
}

int arrimxfb_timecode_descriptor_set(arrimxf_builder_t* builder, const arrimxf_timecode_descriptor_t* timecode)
{
    BuilderConfig* config = Config(builder);
    if (config == nullptr || timecode == nullptr)
        return arrimxf::NullArgument("arrimxfb_timecode_descriptor_set");
    config->timecode = *timecode;
    config->flags |= arrimxf::writer::kBuilderTimecode;
    config->cp.computed = false;
    return ARRIMXF_OK;
}

int arrimxfb_picture_essence_descriptor_set(arrimxf_builder_t* builder,
                                            const arrimxf_picture_essence_descriptor_t* descriptor)
{
    BuilderConfig* config = Config(builder);
    if (config == nullptr || descriptor == nullptr)
        return arrimxf::NullArgument("arrimxfb_picture_essence_descriptor_set");
    // The subdescriptors and their data are copied to the end of the metadata buffer, so that the
    // caller's records need not outlive the builder.
    arrimxf_picture_essence_descriptor_t kept{};
    uint64_t used = 0;
    // The metadata buffer is shared: DM payloads fill it from the start, and subdescriptors are
    // placed at its end. The bytes the payloads already use limit the subdescriptors here.
    const int status = arrimxf::writer::KeepPictureSubdescriptors(*descriptor, &kept, builder->metadata_buffer,
                                                                  builder->metadata_buffer_size, config->dmPayloadBytes,
                                                                  &used, "arrimxfb_picture_essence_descriptor_set");
    // On failure the previous picture descriptor, its subdescriptor byte count and its flag are
    // left as they were.
    if (status != ARRIMXF_OK)
        return status;
    config->picture = kept;
    config->subdescriptorBytes = used;
    config->flags |= arrimxf::writer::kBuilderPicture;
    config->cp.computed = false;
    return ARRIMXF_OK;
}

int arrimxfb_identification_set_set(arrimxf_builder_t* builder, const arrimxf_identification_t* identification)
{
    BuilderConfig* config = Config(builder);
    if (config == nullptr || identification == nullptr)
        return arrimxf::NullArgument("arrimxfb_identification_set_set");
    // The caller's record is assigned whole. The default version below is filled in only when the
    // caller marked none as present.
    config->identification = *identification;
    // The identification names the writing toolkit: 4.1.16.0, release 0.
    if (config->identification.toolkit_version_present == 0) {
        for (int i = 0; i < 5; ++i)
            config->identification.toolkit_version[i] = kDefaultToolkitVersion[i];
        config->identification.toolkit_version_present = 1;
    }
    config->flags |= arrimxf::writer::kBuilderIdentification;
    return ARRIMXF_OK;
}

int arrimxfb_metadata_variants_set(arrimxf_builder_t* builder, uint32_t clip_variant, uint32_t dynamic_variant)
{
    BuilderConfig* config = Config(builder);
    if (config == nullptr)
        return arrimxf::NullArgument("arrimxfb_metadata_variants_set");
    config->clipVariant = clip_variant;
    config->dynamicVariant = dynamic_variant;
    // Variant 3 gives one data stream. Any other variant removes the data stream and adds the
    // extended-UMID flag to the alignment flags. A later arrimxfb_number_of_data_streams_set or
    // alignment call overrides either part.
    if (clip_variant == 3) {
        config->dataStreams = 1;
    } else {
        config->dataStreams = 0;
        config->alignment[2] |= ARRIMXF_ALIGN_EXTENDED_UMID;
    }
    config->cp.computed = false;
    return ARRIMXF_OK;
}

int arrimxfb_metadata_dynamic_md_udam_label_set(arrimxf_builder_t* builder, const uint8_t* label16)
{
    BuilderConfig* config = Config(builder);
    // Only null is checked. The 16 label bytes are not read here.
    if (config == nullptr || label16 == nullptr)
        return arrimxf::NullArgument("arrimxfb_metadata_dynamic_md_udam_label_set");
    config->udamLabel = label16;
    return ARRIMXF_OK;
}

int arrimxfb_metadata_distinguished_values_flag_set(arrimxf_builder_t* builder, uint32_t on)
{
    static constexpr const char* kFunction = "arrimxfb_metadata_distinguished_values_flag_set";
    BuilderConfig* config = Config(builder);
    if (config == nullptr)
        return arrimxf::NullArgument(kFunction);
    // Once the done trigger has succeeded, this is the one setter shown that refuses further
    // changes.
    if ((config->flags & arrimxf::writer::kBuilderDone) != 0) {
        arrimxf_log(0, "%s: arrimxfb_essence_configuration_done_trigger() already called.", kFunction);
        return ARRIMXF_ERR_ALREADY_INITIALIZED;
    }
    // Both bits are cleared before one is set, so a later call replaces an earlier one and never
    // both are set.
    config->flags &= ~(arrimxf::writer::kBuilderDvOn | arrimxf::writer::kBuilderDvOff);
    config->flags |= on != 0 ? arrimxf::writer::kBuilderDvOn : arrimxf::writer::kBuilderDvOff;
    return ARRIMXF_OK;
}

int arrimxfb_adopt_identification_list(arrimxf_builder_t* builder, const arrimxf_identification_list_t* list)
{
    static constexpr const char* kFunction = "arrimxfb_adopt_identification_list";
    BuilderConfig* config = Config(builder);
    if (config == nullptr || list == nullptr)
        return arrimxf::NullArgument(kFunction);
    // The list must hold 1 to ARRIMXF_MAX_IDENTIFICATIONS entries. It is then assigned by value.
    if (list->count == 0) {
        arrimxf_log(0, "%s: identification_list has no entries", kFunction);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    if (list->count > ARRIMXF_MAX_IDENTIFICATIONS) {
        arrimxf_log(0, "%s: identification_list has too many entries", kFunction);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    config->adopted = *list;
    return ARRIMXF_OK;
}

int arrimxfb_descriptive_metadata_set(arrimxf_builder_t* builder, const arrimxf_dm_list_t* list)
{
    static constexpr const char* kFunction = "arrimxfb_descriptive_metadata_set";
    BuilderConfig* config = Config(builder);
    if (config == nullptr || list == nullptr)
        return arrimxf::NullArgument(kFunction);
    // Room is what the subdescriptors leave of the buffer. With a buffer of 4096 and 1000
    // subdescriptor bytes, 3096 remain. If they fill it all, room is 0.
    const uint64_t room = builder->metadata_buffer_size > config->subdescriptorBytes
                              ? builder->metadata_buffer_size - config->subdescriptorBytes
                              : 0;
    if (const int status = arrimxf::writer::CheckDmList(*list, room, kFunction); status != ARRIMXF_OK)
        return status;
    // Payloads are copied into the data area from its start; the list points at the copies.
    arrimxf_dm_list_t copy = *list;
    uint64_t used = 0;
    // Payloads are packed in list order. Lengths 10, 0 and 20 give offsets 0, null and 10, for 30
    // bytes used. The caller's list is read, while the stored copy points into the buffer.
    for (uint32_t i = 0; i < copy.count; ++i) {
        if (copy.sets[i].payload_length != 0) {
            std::memcpy(builder->metadata_buffer + used, list->sets[i].payload, list->sets[i].payload_length);
            copy.sets[i].payload = builder->metadata_buffer + used;
            used += list->sets[i].payload_length;
        } else {
            copy.sets[i].payload = nullptr;
        }
    }
    config->dm = copy;
    config->dmPayloadBytes = used;
    return ARRIMXF_OK;
}

int arrimxfb_essence_configuration_done_trigger(arrimxf_builder_t* builder)
{
    static constexpr const char* kFunction = "arrimxfb_essence_configuration_done_trigger";
    BuilderConfig* config = Config(builder);
    if (config == nullptr)
        return arrimxf::NullArgument(kFunction);
    // Every step of the trigger must pass before the done flag is set. A failure leaves the
    // builder open to further setters and a retry.
    const bool picture = (config->flags & arrimxf::writer::kBuilderPicture) != 0;
    if (!picture && config->dataStreams == 0) {
        arrimxf_log(0, "%s: either video or data stream needs to be configured",
                    "arrimxf_essence_descriptors_consistency_check");
        return ARRIMXF_ERR_NOT_INITIALIZED;
    }
    // An XDCAM picture coding requires both the clip variant and the dynamic variant to be 2.
    if (picture && IsXdcamCoding(config->picture.picture_essence_coding) &&
        (config->clipVariant != 2 || config->dynamicVariant != 2)) {
        arrimxf_log(0, "%s: static (%lu) or dynamic (%lu) MD variant not valid for XDCAM", kFunction,
                    static_cast<unsigned long>(config->clipVariant),
                    static_cast<unsigned long>(config->dynamicVariant));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    // Bit i of the configured mask must be set for each configured sound stream.
    for (uint32_t i = 0; i < config->soundStreams; ++i) {
        if ((config->soundConfigured & (1u << i)) == 0) {
            arrimxf_log(0, "%s: audio stream %lu not configured", kFunction, static_cast<unsigned long>(i));
            return ARRIMXF_ERR_NOT_INITIALIZED;
        }
    }
    if (config->dataStreams != 0 && (config->dataConfigured & 1u) == 0) {
        arrimxf_log(0, "%s: data stream %lu not configured", kFunction, 0ul);
        return ARRIMXF_ERR_NOT_INITIALIZED;
    }
    // The layout is recalculated even when it is marked current, so the estimate always uses the
    // latest settings.
    config->cp.computed = false;
    if (const int status = arrimxf::writer::CalculateCpLayout(builder); status != ARRIMXF_OK)
        return status;
    // A VBE layout cannot be combined with the index-in-header layout. This is checked only after
    // the layout is calculated, because `vbe` comes from it.
    if (config->layout == ARRIMXF_LAYOUT_INDEX_IN_HEADER && config->cp.vbe) {
        arrimxf_log(0, "%s: SINGLE HEADER and SINGLE BODY layouts not allowed for VBE", kFunction);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    // Frame size estimate.
    const arrimxf::writer::CpLayout& cp = config->cp;
    uint64_t pictureBytes = cp.pictureBytes;
    // For VBE the picture size is the bit rate over one edit unit, in bytes. At 240,000,000 bit/s
    // and 24/1, this gives 240,000,000 × 1 / 24 / 8 = 1,250,000 bytes.
    if (cp.vbe) {
        const arrimxf_rational_t rate = config->timecode.edit_rate;
        // A zero edit rate would divide by 0, so the trigger fails until a timecode descriptor
        // with a rate has been set.
        if (rate.numerator == 0 || rate.denominator == 0) {
            arrimxf_log(0, "%s: called too early", "arrimxfb_estimate_frame_size");
            config->estimatedFrameSize = 0;
            return ARRIMXF_ERR_NO_SPACE;
        }
        pictureBytes = config->vbeBitRate * rate.denominator / rate.numerator / 8;
    }
    // Clamping before the cast to 32 bits keeps a large picture size from wrapping to a small one.
    const arrimxf::writer::PackagePlan plan = arrimxf::writer::PlanPackage(
        cp, static_cast<uint32_t>(pictureBytes > 0xFFFFFFF0u ? 0xFFFFFFF0u : pictureBytes));
    // The end of the planned package is rounded up to the frame alignment. A result of 0 is taken
    // to mean the configuration cannot yet give a size.
    uint64_t estimate = arrimxf::writer::AlignUp(plan.end, config->alignment[5]);
    if (estimate == 0) {
        arrimxf_log(0, "%s: called too early", "arrimxfb_estimate_frame_size");
        config->estimatedFrameSize = 0;
        return ARRIMXF_ERR_NO_SPACE;
    }
    config->estimatedFrameSize = estimate;
    // The done flag is set only together with a nonzero estimate.
    config->flags |= arrimxf::writer::kBuilderDone;
    return ARRIMXF_OK;
}

// Checks, in order, the created and identification flags, a nonzero layout and the alignment flag.
// The callbacks are not checked here.
int arrimxfb_check_prerequisites(const arrimxf_builder_t* builder)
{
    static constexpr const char* kFunction = "arrimxfb_check_prerequisites";
    if (builder == nullptr)
        return arrimxf::NullArgument(kFunction);
    const BuilderConfig& config = builder->writer;
    if ((config.flags & arrimxf::writer::kBuilderCreated) == 0 ||
        (config.flags & arrimxf::writer::kBuilderIdentification) == 0) {
        arrimxf_log(0, "%s: basic configuration missing", kFunction);
        return ARRIMXF_ERR_NOT_INITIALIZED;
    }
    if (config.layout == 0) {
        arrimxf_log(0, "%s: file layout not configured", kFunction);
        return ARRIMXF_ERR_NOT_INITIALIZED;
    }
    if ((config.flags & arrimxf::writer::kBuilderAlignments) == 0) {
        arrimxf_log(0, "%s: 0x%08lx != 0x%08lx", kFunction, 0ul, 1ul);
        return ARRIMXF_ERR_NOT_INITIALIZED;
    }
    return ARRIMXF_OK;
}

int arrimxfb_picture_essence_descriptor_consistency_check(const arrimxf_picture_essence_descriptor_t* descriptor,
                                                          size_t size)
{
    // Only a null descriptor or a size of 0 is refused. The descriptor's fields are not inspected.
    if (descriptor == nullptr || size == 0)
        return arrimxf::NullArgument("arrimxfb_picture_essence_descriptor_consistency_check");
    return ARRIMXF_OK;
}

int arrimxfb_timecode_descriptor_consistency_check(const arrimxf_timecode_descriptor_t* timecode, size_t size)
{
    if (timecode == nullptr || size == 0)
        return arrimxf::NullArgument("arrimxfb_timecode_descriptor_consistency_check");
    return ARRIMXF_OK;
}

// Returns 0 for a null builder and until a done trigger has succeeded, because create zeroes the
// field and failed triggers reset it to 0.
uint64_t arrimxfb_estimated_frame_size(const arrimxf_builder_t* builder)
{
    return builder != nullptr ? builder->writer.estimatedFrameSize : 0;
}

int arrimxfb_cp_sizes(arrimxf_builder_t* builder, arrimxf_builder_cp_sizes_t* sizes)
{
    static constexpr const char* kFunction = "arrimxfb_cp_sizes";
    BuilderConfig* config = Config(builder);
    if (config == nullptr || sizes == nullptr)
        return arrimxf::NullArgument(kFunction);
    // The layout is calculated on demand, as in AudioLayout.
    if (!config->cp.computed) {
        if (const int status = arrimxf::writer::CalculateCpLayout(builder); status != ARRIMXF_OK)
            return status;
    }
    const arrimxf::writer::CpLayout& cp = config->cp;
    sizes->package_size = cp.packageSize;
    sizes->system_item_length = cp.systemItemLength;
    sizes->picture_ber_size = cp.pictureBerSize;
    sizes->video_hdr = cp.videoHdr;
    sizes->picture_bytes = cp.pictureBytes;
    // No picture trailer is reported. The sound element head is reported as 20 bytes whenever
    // sound streams exist, which matches the head arrimxfb_get_audio_header writes.
    sizes->picture_trailer = 0;
    sizes->sound_element_head = cp.soundStreams != 0 ? 20 : 0;
    sizes->sound_slot_size = cp.slotSize;
    sizes->sound_part_size = cp.soundPart;
    sizes->data_part_size = cp.dataPart;
    sizes->picture_start = cp.pictureStart;
    return ARRIMXF_OK;
}

int arrimxfb_get_audio_header(arrimxf_builder_t* builder, uint8_t* buffer, uint32_t buffer_size, uint32_t stream_index,
                              uint32_t flags)
{
    const arrimxf::writer::CpLayout* cp = nullptr;
    if (const int status = AudioLayout(builder, buffer, buffer_size, stream_index, "arrimxfb_get_audio_header", &cp);
        status != ARRIMXF_OK)
        return status;
    // Bytes 13 and 15 of this key are replaced by the sound stream count and the stream index,
    // each cut to 8 bits.
    static constexpr uint8_t kKey[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01,
                                         0x0d, 0x01, 0x03, 0x01, 0x16, 0x00, 0x03, 0x00};
    std::memcpy(buffer, kKey, 16);
    buffer[13] = static_cast<uint8_t>(cp->soundStreams);
    buffer[15] = static_cast<uint8_t>(stream_index);
    uint32_t size = 4;
    // The length is the byte count of this frame's samples, written as a BER length at offset 16
    // with size 4 passed in.
    return arrimxf_write_ber_length(buffer + 16, arrimxf::writer::SoundBytes(*cp, FrameSamples(*cp, flags)), &size);
}

int arrimxfb_get_audio_trailer(arrimxf_builder_t* builder, uint8_t* buffer, uint32_t buffer_size, uint32_t stream_index,
                               uint32_t flags)
{
    const arrimxf::writer::CpLayout* cp = nullptr;
    if (const int status = AudioLayout(builder, buffer, buffer_size, stream_index, "arrimxfb_get_audio_trailer", &cp);
        status != ARRIMXF_OK)
        return status;
    // The filler covers what the samples leave of the stream's slot. With a slot of 4000 and 3843
    // sound bytes, this gives 4000 − 3843 − 40 = 117.
    uint64_t value = cp->slotSize - arrimxf::writer::SoundBytes(*cp, FrameSamples(*cp, flags)) - 40;
    // The last hardware stream also takes what the slots leave of the sound part. For example, a
    // part of 16100 with 4 slots of 4000 adds 100. The product is formed in 64 bits.
    if (stream_index + 1 == cp->hwStreams)
        value += cp->soundPart - uint64_t{cp->slotSize} * cp->hwStreams;
    uint32_t size = 4;
    // A negative result from the filler writer becomes ARRIMXF_ERR_RANGE. Any other result counts
    // as success.
    return arrimxf_write_filler_header(buffer, value, &size) < 0 ? ARRIMXF_ERR_RANGE : ARRIMXF_OK;
}

} // extern "C"
