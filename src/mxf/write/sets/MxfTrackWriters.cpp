// Tracks of the material and source packages, each with its sequence and its one component
// (timecode, source clip or descriptive metadata segment).

#include "mxf/ArriMxfWriter.h"
#include "mxf/write/sets/MxfSetWriter.h"

namespace arrimxf::writer {

namespace {

// While finalising, the duration is the number of frames counted. Before that, it is all ones, the
// largest 64-bit value.
uint64_t Duration(const WriterState& state)
{
    return (state.flags & kWFinalising) != 0 ? state.frameCounter : ~uint64_t{0};
}

// Packs byte 12 of the element key, the element count, byte 14 and the element index into one
// number. For example, the AES3 key with 2 sound streams and index 1 gives 0x16 << 24 | 2 << 16 |
// 0 << 8 | 1 = 0x16020001. Count and index keep only their low byte.
uint32_t TrackNumber(const uint8_t* elementKey, uint32_t count, uint32_t index)
{
    return uint32_t{elementKey[12]} << 24 | (count & 0xFF) << 16 | uint32_t{elementKey[14]} << 8 | (index & 0xFF);
}

// Draws one component UID and writes a sequence referring to it, then writes exactly one
// component: timecode, a descriptive metadata segment or a source clip, tested in that order.
void WriteSequence(SetWriter& w, const uint8_t* uid, const Track& track, bool material, const uint8_t* sourceUmid,
                   const Frameworks& frameworks)
{
    const WriterState& state = w.state();
    uint8_t componentUid[16];
    w.newUid(w.nextNumber(), componentUid);
    w.begin(arrimxf_key_generic_sequence.ul, uid, false);
    w.item(arrimxf_key_structural_component_data_definition, track.definition, 16);
    // A static descriptive metadata sequence carries no duration.
    if (!track.staticDm)
        w.be(arrimxf_key_structural_component_duration, Duration(state), 8);
    w.batch(arrimxf_key_structural_components, componentUid, 1, 16);
    w.end();

    if (track.timecode) {
        const arrimxf_timecode_descriptor_t& tc = state.config.timecode;
        w.begin(arrimxf_key_structural_metadata_timecode_component.ul, componentUid, false);
        w.item(arrimxf_key_structural_component_data_definition, kTimecodeDef, 16);
        w.be(arrimxf_key_structural_component_duration, Duration(state), 8);
        w.be(arrimxf_key_timecode_component_rounded_timecode_base, tc.rounded_base, 2);
        uint64_t start = tc.start_timecode;
        // With the triads layout or when streaming, and only before finalising, the start is moved
        // forward by the frames already counted. For example, start 1000 with 250 frames gives
        // 1250. Once finalising, the configured start is written unchanged.
        if ((state.config.layout == ARRIMXF_LAYOUT_TRIADS || (state.flags & kWStreaming) != 0) &&
            (state.flags & kWFinalising) == 0)
            start += state.frameCounter;
        w.be(arrimxf_key_timecode_component_start_timecode, start, 8);
        w.be(arrimxf_key_timecode_component_drop_frame_flag, tc.drop_frame != 0 ? 1 : 0, 1);
        w.end();
        return;
    }
    if (track.staticDm) {
        w.begin(arrimxf_key_structural_metadata_dm_segment.ul, componentUid, false);
        w.item(arrimxf_key_structural_component_data_definition, kDmDef, 16);
        w.item(arrimxf_key_descriptive_metadata_framework, track.live ? frameworks.live : frameworks.clip, 16);
        w.end();
        return;
    }
    // On the material package, the source clip points at the source package UMID and the same
    // track ID. On the source package, it carries a zero UMID and track 0.
    static constexpr uint8_t kZeroUmid[32] = {};
    w.begin(arrimxf_key_source_clip.ul, componentUid, false);
    w.item(arrimxf_key_structural_component_data_definition, track.definition, 16);
    w.be(arrimxf_key_structural_component_duration, Duration(state), 8);
    w.be(arrimxf_key_source_clip_start_position, 0, 8);
    w.item(arrimxf_key_source_clip_source_package_id, material ? sourceUmid : kZeroUmid, 32);
    w.be(arrimxf_key_source_clip_source_track_id, material ? track.id : 0, 4);
    w.end();
}

} // namespace

// The essence tracks of both packages, timecode first.
uint32_t EssenceTracks(const WriterState& state, Track* tracks, bool material)
{
    // Timecode is always track 1. Each following track takes the next ID in the order picture,
    // sound streams, data, then descriptive metadata tracks. `tracks` must have room for all of
    // them.
    const CpLayout& cp = state.config.cp;
    uint32_t count = 0;
    tracks[count++] = {1, 0, kTimecodeDef, true, false, false};
    uint32_t id = 2;
    if (cp.pictureType != ARRIMXF_PICTURE_CONTAINER_NONE) {
        // With clip variant 1 and ARRIRAW pictures, the picture track takes this fixed number
        // instead of one derived from the element key.
        const uint32_t number = state.config.clipVariant == 1 && cp.pictureType == ARRIMXF_PICTURE_ARRIRAW
                                    ? 0x15010500u
                                    : TrackNumber(cp.pictureElementKey, 1, 0);
        tracks[count++] = {id++, number, kPictureDef, false, false, false};
    }
    static constexpr uint8_t kAes3Key[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01,
                                             0x0d, 0x01, 0x03, 0x01, 0x16, 0x00, 0x03, 0x00};
    // Each sound stream gets its own track, numbered from the AES3 key with the stream count and
    // its index.
    for (uint32_t k = 0; k < cp.soundStreams; ++k)
        tracks[count++] = {id++, TrackNumber(kAes3Key, cp.soundStreams, k), kSoundDef, false, false, false};
    if (cp.dataPart != 0)
        tracks[count++] = {id++, TrackNumber(cp.dataElementKey, 1, 0), kDataDef, false, false, false};
    // The two static descriptive metadata tracks exist only in the material package. The second,
    // marked live, is added only when live metadata is present.
    if (material && state.config.clipVariant == 3)
        tracks[count++] = {id++, 0, kDmDef, false, true, false};
    if (material && state.live != nullptr)
        tracks[count++] = {id++, 0, kDmDef, false, true, true};
    return count;
}

// Writes each track at `trackUids + 16 * i`. Each track draws its sequence UID from the running
// counter just before the track is written, and `WriteSequence` then draws the component UID after
// it.
void WriteTracks(SetWriter& w, const Track* tracks, uint32_t count, const uint8_t* trackUids, bool material,
                 const uint8_t* sourceUmid, const Frameworks& frameworks)
{
    const arrimxf_rational_t rate = w.state().config.timecode.edit_rate;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t sequenceUid[16];
        w.newUid(w.nextNumber(), sequenceUid);
        // Static descriptive metadata tracks get number 0 and no edit rate or origin. Timeline
        // tracks all share the timecode edit rate and origin 0.
        if (tracks[i].staticDm) {
            w.begin(arrimxf_key_static_track_dm.ul, trackUids + 16 * i, false);
            w.be(arrimxf_key_generic_track_id, tracks[i].id, 4);
            w.be(arrimxf_key_generic_track_number, 0, 4);
            w.item(arrimxf_key_generic_track_sequence, sequenceUid, 16);
            w.end();
        } else {
            w.begin(arrimxf_key_timeline_track.ul, trackUids + 16 * i, false);
            w.be(arrimxf_key_generic_track_id, tracks[i].id, 4);
            w.be(arrimxf_key_generic_track_number, tracks[i].number, 4);
            w.rational(arrimxf_key_timeline_edit_rate, rate);
            w.be(arrimxf_key_timeline_origin, 0, 8);
            w.item(arrimxf_key_generic_track_sequence, sequenceUid, 16);
            w.end();
        }
        WriteSequence(w, sequenceUid, tracks[i], material, sourceUmid, frameworks);
    }
}

} // namespace arrimxf::writer
