// How many frames fit a file of a given size before a clip is written: the builder's estimate and
// the period arithmetic of segmented layouts that it uses.

#include "mxf/ArriMxfReader.h"
#include "mxf/ArriMxfWriter.h"
#include "mxf/write/MxfWriterInternal.h"

using namespace arrimxf::writer;

extern "C" {

int arrimxf_calc_body_frames_from_size(const arrimxf_builder_t* builder, uint32_t kag, int64_t rest,
                                       uint64_t frame_size, uint32_t seconds, uint32_t index_repetition,
                                       uint64_t header_size, uint64_t* frames)
{
    static constexpr const char* kFunction = "arrimxf_calc_body_frames_from_size";
    if (builder == nullptr || frames == nullptr)
        return arrimxf::NullArgument(kFunction);
    *frames = 0;
    const BuilderConfig& config = builder->writer;
    if (!config.cp.computed) {
        arrimxf_log(0, "%s: content package layout not computed", kFunction);
        return ARRIMXF_ERR_NOT_INITIALIZED;
    }
    // Segment lengths with one and two entries: e is what each further entry adds.
    const uint64_t l1 = ItsLength(config.cp, 1);
    const uint64_t e = ItsLength(config.cp, 2) - l1;
    const uint64_t t = arrimxf_calc_segment_duration(&config.timecode.edit_rate, seconds);
    if (rest < 0 || t == 0 || static_cast<uint64_t>(rest) < 2ull * kag + frame_size + l1) {
        arrimxf_log(0, "%s: no frame fits %lld bytes", kFunction, static_cast<long long>(rest));
        return ARRIMXF_ERR_NO_SPACE;
    }
    // One partition period: its index segment (with its pack and fill), its frames, in layout 5 the
    // repeated header, and with index repetition the segment's copy in the footer.
    uint64_t period = e * t + kag + 2 * l1 - (l1 + e);
    period += AlignmentGap(period, kag);
    period += t * frame_size;
    if (header_size != 0) {
        period += header_size;
        period += AlignmentGap(period, kag);
    }
    if (index_repetition != 0)
        period += AlignUp(l1 - e + e * t, kag);
    const uint64_t available = static_cast<uint64_t>(rest);
    const uint64_t rip = AlignUp(12 * (available - 2ull * kag) / period + 48, kag);
    if (available <= rip)
        return ARRIMXF_ERR_NO_SPACE;
    const uint64_t usable = available - rip;
    const uint64_t whole = usable / period;
    const uint64_t left = usable - whole * period;
    const uint64_t overhead = header_size + (l1 - e);
    *frames = t * whole + (left > overhead ? (left - overhead) / (e + frame_size) : 0);
    return *frames != 0 ? ARRIMXF_OK : ARRIMXF_ERR_NO_SPACE;
}

int arrimxfb_get_remaining_frames(arrimxf_builder_t* builder, uint64_t size_limit, uint64_t* frames)
{
    static constexpr const char* kFunction = "arrimxfb_get_remaining_frames";
    if (builder == nullptr || frames == nullptr)
        return arrimxf::NullArgument(kFunction);
    *frames = 0;
    if (const int status = arrimxfb_check_prerequisites(builder); status != ARRIMXF_OK)
        return status;
    const BuilderConfig& config = builder->writer;
    if (!config.cp.computed || config.estimatedFrameSize == 0) {
        arrimxf_log(0, "%s: called too early", kFunction);
        return ARRIMXF_ERR_NOT_INITIALIZED;
    }
    // The header estimate; a pure linear file repeats it in the footer.
    const uint64_t header = uint64_t{builder->metadata_buffer_size} + 65536 + config.historySize;
    const bool pureLinear =
        (config.alignment[2] & ARRIMXF_ALIGN_PURE_LINEAR_WRITE) != 0 || config.layout == ARRIMXF_LAYOUT_TRIADS;
    const uint64_t taken = pureLinear ? 2 * header : header;
    const uint64_t kag = config.alignment[0];
    if (size_limit <= taken) {
        arrimxf_log(0, "%s: no frame fits %lu bytes", kFunction, static_cast<unsigned long>(size_limit));
        return ARRIMXF_ERR_NO_SPACE;
    }
    const uint64_t rest = size_limit - taken;
    const bool segmented = config.layout >= ARRIMXF_LAYOUT_SEGMENTED;
    if (!config.cp.vbe && !segmented) {
        *frames = rest > kag ? (rest - kag) / config.estimatedFrameSize : 0;
        return *frames != 0 ? ARRIMXF_OK : ARRIMXF_ERR_NO_SPACE;
    }
    if (rest > static_cast<uint64_t>(INT64_MAX))
        return ARRIMXF_ERR_RANGE;
    const bool repetition =
        config.layout == ARRIMXF_LAYOUT_SEGMENTED_FOOTER_INDEX || config.layout == ARRIMXF_LAYOUT_TRIADS;
    return arrimxf_calc_body_frames_from_size(builder, static_cast<uint32_t>(kag), static_cast<int64_t>(rest),
                                              config.estimatedFrameSize, config.partitionSeconds, repetition ? 1 : 0,
                                              config.layout == ARRIMXF_LAYOUT_TRIADS ? header : 0, frames);
}

} // extern "C"
