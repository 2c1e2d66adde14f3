// Header metadata of a written clip: the primer pack and every local set (preface,
// identifications, content storage, packages with their tracks, sequences and components, the
// essence descriptors, descriptive metadata) and the static metadata of the clip's variant.

#include "mxf/MxfWriterInternal.h"

#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace arrimxf::writer {

namespace {

// The five data-definition labels below go into tracks and their components. WriteHeaderMetadata
// later tells descriptor kinds apart by comparing a track's definition pointer with kPictureDef,
// kSoundDef and kDataDef. A Track must therefore point at these arrays themselves, never at copies
// of them.
constexpr uint8_t kPictureDef[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01,
                                     0x01, 0x03, 0x02, 0x02, 0x01, 0x00, 0x00, 0x00};
constexpr uint8_t kSoundDef[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01,
                                   0x01, 0x03, 0x02, 0x02, 0x02, 0x00, 0x00, 0x00};
constexpr uint8_t kTimecodeDef[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01,
                                      0x01, 0x03, 0x02, 0x01, 0x01, 0x00, 0x00, 0x00};
constexpr uint8_t kDataDef[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01,
                                  0x01, 0x03, 0x02, 0x02, 0x03, 0x00, 0x00, 0x00};
constexpr uint8_t kDmDef[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01,
                                0x01, 0x03, 0x02, 0x01, 0x10, 0x00, 0x00, 0x00};
// Labels for the preface's DM schemes batch: the first is listed for variant 3 clips, the second
// when the writer state holds live streaming values, so the batch has zero, one or two entries.
constexpr uint8_t kRdd55DmScheme[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x0d,
                                        0x0e, 0x17, 0x02, 0x01, 0x07, 0x01, 0x00, 0x00};
constexpr uint8_t kMxfLiveDmScheme[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x0d,
                                          0x0e, 0x17, 0x04, 0x04, 0x01, 0x01, 0x02, 0x01};
// Key of the primer pack. WriteHeaderMetadata writes the pack in front of all sets, but only after
// every set has been built, because only then are all local tags known.
constexpr uint8_t kPrimerKey[16] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01,
                                    0x0d, 0x01, 0x02, 0x01, 0x01, 0x05, 0x01, 0x00};
// Dynamic tags run from 0x8000 up to this value. kMaxPrimerEntries still caps the primer at 256
// entries in all, so the primer value never exceeds 8 + 18 × 256 = 4,616 bytes.
constexpr uint32_t kLastDynamicTag = 0xDFFF;
constexpr uint32_t kMaxPrimerEntries = 256;

// Fixed UID numbers; tracks, sequences, components and descriptors take the running counter.
constexpr int64_t kPrefaceUid = 1;
// Fixed numbers passed to InstanceUid for the sets that exist once per clip. Identification sets
// take kFirstIdentificationUid + i, and every other set draws from the running counter.
constexpr int64_t kContentStorageUid = 2;
constexpr int64_t kMaterialPackageUid = 4;
constexpr int64_t kSourcePackageUid = 5;
constexpr int64_t kEssenceContainerDataUid = 6;
constexpr int64_t kFirstIdentificationUid = 7;
// The running counter starts here, above the fixed numbers 1 to 7 and above the identification
// numbers 7 + i that follow them.
constexpr int64_t kFirstRunningUid = 32;

// One primer pack entry: a two-byte local tag and the 16-byte label it stands for.
// WriteHeaderMetadata writes it as 18 bytes in that order.
struct PrimerEntry
{
    uint16_t tag;
    uint8_t ul[16];
};

// Assigns and remembers local tags for one header-metadata write. SetWriter and the
// adopted-history appenders share one instance, through tagOf, so that every tag any of them emits
// appears in the single primer pack.
class Primer
{
public:
    // The tag of the item: its static tag, or the dynamic tag given to its label.
    int tag(const arrimxf_match_key_t& record, uint16_t& out)
    {
        // The record's static tag, read big-endian from its two local_tag bytes: {0x12, 0x34}
        // gives 0x1234.
        const uint16_t fixed = static_cast<uint16_t>(record.local_tag[0] << 8 | record.local_tag[1]);
        // A label already in the primer keeps the tag it got first, whether static or dynamic, so
        // repeated items of one kind share one entry. The lookup compares the full 16 label bytes;
        // the record's mask plays no part.
        for (uint32_t i = 0; i < fCount; ++i) {
            if (std::memcmp(fEntries[i].ul, record.ul, 16) == 0) {
                out = fEntries[i].tag;
                return ARRIMXF_OK;
            }
        }
        uint16_t tag = fixed;
        // Zero, or anything from 0x8000 upwards, counts as no static tag. Such a label gets the
        // next dynamic tag: 0x8000 for the first one, 0x8001 for the second, and so on.
        if (fixed == 0 || fixed >= 0x8000) {
            // A dynamic tag past 0xDFFF would give a wrong primer and corrupt every later set.
            if (fNextDynamic > kLastDynamicTag) {
                arrimxf_log(0, "%s: too many local tags for primer pack", "arrimxf_add_primer_pack_entry");
                return ARRIMXF_ERR_NO_SPACE;
            }
            tag = static_cast<uint16_t>(fNextDynamic++);
        }
        // The entry limit is checked on its own, because labels with static tags also use up
        // entries without touching the dynamic counter.
        if (fCount >= kMaxPrimerEntries) {
            arrimxf_log(0, "%s: too many local tags for primer pack", "arrimxf_add_primer_pack_entry");
            return ARRIMXF_ERR_NO_SPACE;
        }
        fEntries[fCount].tag = tag;
        std::memcpy(fEntries[fCount].ul, record.ul, 16);
        ++fCount;
        out = tag;
        return ARRIMXF_OK;
    }
    // count and entry expose the entries in the order they were added. WriteHeaderMetadata writes
    // them to the primer pack in that same order.
    uint32_t count() const { return fCount; }
    const PrimerEntry& entry(uint32_t i) const { return fEntries[i]; }

private:
    PrimerEntry fEntries[kMaxPrimerEntries] = {};
    uint32_t fCount = 0;
    uint32_t fNextDynamic = 0x8000;
};

// Writes local sets into a growing byte vector; statuses stick (the first failure is kept).
class SetWriter
{
public:
    // fState is bound by reference to the file's writer state, so each set sees the configuration,
    // flags and frame counter as they are at the moment it is written.
    SetWriter(arrimxf_file_t* file, Primer& primer, std::vector<uint8_t>& out)
        : fFile(file), fState(*State(file)), fPrimer(primer), fOut(out)
    {
    }

    int status() const { return fStatus; }
    // Keeps only the first non-OK status. Later failures and OK values leave it unchanged, so one
    // check at the end reports the earliest problem.
    void fail(int status)
    {
        if (fStatus == ARRIMXF_OK)
            fStatus = status;
    }
    // Calls InstanceUid for `number` only while no failure is recorded. After a failure the buffer
    // keeps its previous bytes; callers check status() before the output is used.
    uint8_t* newUid(int64_t number, uint8_t* out16)
    {
        if (fStatus == ARRIMXF_OK)
            fail(InstanceUid(fFile, number, out16));
        return out16;
    }
    // Hands out 32, 33, 34, … in call order. The order of the newUid(nextNumber()) calls therefore
    // decides which UID each set gets: moving one call shifts the UIDs of every set drawn after
    // it.
    int64_t nextNumber() { return fNext++; }
    // The local tag of an item the caller writes itself.
    int tag(const arrimxf_match_key_t& record, uint16_t& out) { return fPrimer.tag(record, out); }

    // Opens a local set: the key, a four-byte length placeholder 0x83 00 00 00 that end() patches,
    // then the set's Instance UID item. fStart and fBer hold a single position, so each begin must
    // be closed by end before the next begin. With berItems the key's sixth byte becomes 0x13 and
    // every item of the set gets a 3-byte length.
    void begin(const uint8_t* key, const uint8_t* uid, bool berItems)
    {
        fBer = berItems;
        fStart = fOut.size();
        raw(key, 16);
        if (berItems)
            fOut[fStart + 5] = 0x13;
        const uint8_t length[4] = {0x83, 0, 0, 0};
        raw(length, 4);
        item(arrimxf_key_instance_uid, uid, 16);
    }
    // The value length counts everything after the 20-byte head (16-byte key plus 4-byte length).
    // It must fit the 3 bytes after 0x83, so 16,777,215 is the largest. A set holding only its
    // Instance UID item has 4 + 16 = 20 value bytes.
    void end()
    {
        const uint64_t length = fOut.size() - fStart - 20;
        if (length >= (1u << 24)) {
            arrimxf_log(0, "%s: total length %lu > available length %lu", "arrimxf_write_generic_structure",
                        static_cast<unsigned long>(length), static_cast<unsigned long>((1u << 24) - 1));
            fail(ARRIMXF_ERR_NO_SPACE);
            return;
        }
        PutBe(fOut.data() + fStart + 17, length, 3);
    }

    // Appends bytes without checking or changing the status. Callers use it for set heads and for
    // whole blocks they build themselves, such as the legacy set and the XML block.
    void raw(const void* bytes, uint64_t count)
    {
        const auto* begin = static_cast<const uint8_t*>(bytes);
        fOut.insert(fOut.end(), begin, begin + count);
    }
    // Adds one local item: the 2-byte tag from the primer, then either a 2-byte length or, in a
    // BER set, 0x83 and a 3-byte length, then the value. Nothing is written once a failure is
    // recorded. A failed tag lookup also drops the item and records the failure.
    void item(const arrimxf_match_key_t& record, const void* value, uint64_t length)
    {
        if (fStatus != ARRIMXF_OK)
            return;
        uint16_t tag = 0;
        if (const int status = fPrimer.tag(record, tag); status != ARRIMXF_OK) {
            fail(status);
            return;
        }
        uint8_t head[6];
        PutBe(head, tag, 2);
        if (fBer) {
            head[2] = 0x83;
            PutBe(head + 3, length, 3);
            raw(head, 6);
        } else {
            // A length above 65,535 does not fit 2 bytes; such an item needs its set opened with
            // berItems, as WriteLut and the large sensor and DM sets do.
            if (length > 0xFFFF) {
                arrimxf_log(0, "%s: tag %02x%02x total length %lu > available length %lu",
                            "arrimxf_add_local_tag_header", tag >> 8, tag & 0xFF, static_cast<unsigned long>(length),
                            0xFFFFul);
                fail(ARRIMXF_ERR_NO_SPACE);
                return;
            }
            PutBe(head + 2, length, 2);
            raw(head, 4);
        }
        raw(value, length);
    }
    // Writes the value big-endian in the low `width` bytes, with width at most 8. For example,
    // width 2 with 0x0103 gives the bytes 01 03.
    void be(const arrimxf_match_key_t& record, uint64_t value, uint32_t width)
    {
        uint8_t bytes[8];
        PutBe(bytes, value, width);
        item(record, bytes, width);
    }
    void rational(const arrimxf_match_key_t& record, arrimxf_rational_t value)
    {
        uint8_t bytes[8];
        PutBe(bytes, value.numerator, 4);
        PutBe(bytes + 4, value.denominator, 4);
        item(record, bytes, 8);
    }
    // An array value: a 4-byte element count, a 4-byte element size, then count × size bytes. With
    // count 0 the value is just the 8 head bytes and `elements` is not read. Two 16-byte UIDs give
    // a 40-byte value.
    void batch(const arrimxf_match_key_t& record, const uint8_t* elements, uint32_t count, uint32_t size)
    {
        std::vector<uint8_t> value(8 + uint64_t{count} * size);
        PutBe(value.data(), count, 4);
        PutBe(value.data() + 4, size, 4);
        if (count != 0)
            std::memcpy(value.data() + 8, elements, uint64_t{count} * size);
        item(record, value.data(), value.size());
    }
    // Writes text.length bytes of the string, capped at the size of its fixed text array, so an
    // oversized length never reads past the record.
    void utf16(const arrimxf_match_key_t& record, const arrimxf_utf16_string_t& text)
    {
        item(record, text.text, text.length <= sizeof(text.text) ? text.length : sizeof(text.text));
    }

    arrimxf_file_t* file() const { return fFile; }
    WriterState& state() const { return fState; }

private:
    arrimxf_file_t* fFile;
    WriterState& fState;
    Primer& fPrimer;
    std::vector<uint8_t>& fOut;
    int fStatus = ARRIMXF_OK;
    bool fBer = false;
    uint64_t fStart = 0;
    int64_t fNext = kFirstRunningUid;
};

// One track of a package. id and number go into the track set, and the flags pick the component:
// timecode tracks get a timecode component, staticDm tracks a DM segment, all others a source
// clip.
struct Track
{
    uint32_t id;
    uint32_t number;
    const uint8_t* definition;
    bool timecode;
    bool staticDm;
    bool live; // the MXF-Live framework's static track
};

// Descriptive metadata frameworks the static tracks refer to.
struct Frameworks
{
    // These point at UID buffers that WriteHeaderMetadata fills after building this record, so
    // sequences written later see the drawn UIDs. A buffer stays at its initial bytes when its
    // framework is not written.
    const uint8_t* clip;
    const uint8_t* live;
};

// While finalising, this is the number of frames written. Before that, all 64 bits are set, which
// read as a signed length is −1.
uint64_t Duration(const WriterState& state)
{
    return (state.flags & kWFinalising) != 0 ? state.frameCounter : ~uint64_t{0};
}

// Packs four bytes into one number: byte 12 of the element key, the element count, byte 14 of the
// key and the element index, from high to low. Count and index are cut to 8 bits. Stream 2 of 4
// gives the bytes (key[12], 4, key[14], 2).
uint32_t TrackNumber(const uint8_t* elementKey, uint32_t count, uint32_t index)
{
    return uint32_t{elementKey[12]} << 24 | (count & 0xFF) << 16 | uint32_t{elementKey[14]} << 8 | (index & 0xFF);
}

// The essence tracks of both packages, timecode first.
uint32_t EssenceTracks(const WriterState& state, Track* tracks, bool material)
{
    // Fills `tracks` in a fixed order: timecode (id 1), picture, each sound stream, then data,
    // with ids counting up from 2. Static DM tracks are appended only for the material package.
    // Because they come last, both packages give their essence tracks the same ids, which lets a
    // material source clip name its source track by track.id.
    const CpLayout& cp = state.config.cp;
    uint32_t count = 0;
    tracks[count++] = {1, 0, kTimecodeDef, true, false, false};
    uint32_t id = 2;
    if (cp.pictureType != ARRIMXF_PICTURE_CONTAINER_NONE) {
        // A variant 1 ARRIRAW picture track takes the fixed number 0x15010500 instead of one
        // derived from its element key.
        const uint32_t number = state.config.clipVariant == 1 && cp.pictureType == ARRIMXF_PICTURE_ARRIRAW
                                    ? 0x15010500u
                                    : TrackNumber(cp.pictureElementKey, 1, 0);
        tracks[count++] = {id++, number, kPictureDef, false, false, false};
    }
    static constexpr uint8_t kAes3Key[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01,
                                             0x0d, 0x01, 0x03, 0x01, 0x16, 0x00, 0x03, 0x00};
    // Every sound track is numbered from the same AES3 key, with the stream count and its own
    // index k in the low bytes. Stream 0 of 4 and stream 3 of 4 therefore differ only in the last
    // byte.
    for (uint32_t k = 0; k < cp.soundStreams; ++k)
        tracks[count++] = {id++, TrackNumber(kAes3Key, cp.soundStreams, k), kSoundDef, false, false, false};
    if (cp.dataPart != 0)
        tracks[count++] = {id++, TrackNumber(cp.dataElementKey, 1, 0), kDataDef, false, false, false};
    // DM tracks get number 0. The variant 3 clip framework track comes before the live framework
    // track, matching the order of the framework UIDs drawn in WriteHeaderMetadata.
    if (material && state.config.clipVariant == 3)
        tracks[count++] = {id++, 0, kDmDef, false, true, false};
    if (material && state.live != nullptr)
        tracks[count++] = {id++, 0, kDmDef, false, true, true};
    return count;
}

// Writes the track's sequence and its single component. The component UID is drawn before the
// sequence set opens because the sequence lists it; the component set follows only after the
// sequence is closed.
void WriteSequence(SetWriter& w, const uint8_t* uid, const Track& track, bool material, const uint8_t* sourceUmid,
                   const Frameworks& frameworks)
{
    const WriterState& state = w.state();
    uint8_t componentUid[16];
    w.newUid(w.nextNumber(), componentUid);
    w.begin(arrimxf_key_generic_sequence.ul, uid, false);
    w.item(arrimxf_key_structural_component_data_definition, track.definition, 16);
    // Static DM sequences carry no duration, so only timeline tracks depend on the finalising
    // state here.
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
        // For triads layouts and for streamed clips not yet finalising, the start timecode is
        // moved on by the frames written so far: start 1000 after 250 frames is written as 1250.
        // When finalising, the configured start is kept.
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
    // Material clips point at the source package UMID and at the same track id there. Source
    // package clips write kZeroUmid and track 0 instead.
    static constexpr uint8_t kZeroUmid[32] = {};
    w.begin(arrimxf_key_source_clip.ul, componentUid, false);
    w.item(arrimxf_key_structural_component_data_definition, track.definition, 16);
    w.be(arrimxf_key_structural_component_duration, Duration(state), 8);
    w.be(arrimxf_key_source_clip_start_position, 0, 8);
    w.item(arrimxf_key_source_clip_source_package_id, material ? sourceUmid : kZeroUmid, 32);
    w.be(arrimxf_key_source_clip_source_track_id, material ? track.id : 0, 4);
    w.end();
}

// For each track: draw the sequence UID, write the track set that refers to it, then write the
// sequence and component. Track UIDs come from the caller, which has already listed them in the
// package set.
void WriteTracks(SetWriter& w, const Track* tracks, uint32_t count, const uint8_t* trackUids, bool material,
                 const uint8_t* sourceUmid, const Frameworks& frameworks)
{
    const arrimxf_rational_t rate = w.state().config.timecode.edit_rate;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t sequenceUid[16];
        w.newUid(w.nextNumber(), sequenceUid);
        // Static DM tracks have no edit rate or origin, and their number is always 0.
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

// The file descriptor items shared by the picture, sound and data descriptors: linked track id,
// sample rate and essence container label. Every caller here passes the clip's edit rate as the
// sample rate.
void WriteFileDescriptorItems(SetWriter& w, uint32_t linkedTrack, arrimxf_rational_t rate, const uint8_t* container)
{
    w.be(arrimxf_key_file_descriptor_linked_track_id, linkedTrack, 4);
    w.rational(arrimxf_key_file_descriptor_sample_rate, rate);
    w.item(arrimxf_key_file_descriptor_essence_container, container, 16);
}

// Unset (zero) sizes fall back along stored → sampled → display. A 4096×2160 stored image with
// nothing else set is written with sampled and display sizes of 4096×2160 as well.
void WritePictureCommon(SetWriter& w, const arrimxf_picture_essence_descriptor_t& d)
{
    const uint32_t sampledWidth = d.sampled_width != 0 ? d.sampled_width : d.stored_width;
    const uint32_t sampledHeight = d.sampled_height != 0 ? d.sampled_height : d.stored_height;
    const uint32_t displayWidth = d.display_width != 0 ? d.display_width : sampledWidth;
    const uint32_t displayHeight = d.display_height != 0 ? d.display_height : sampledHeight;
    w.be(arrimxf_key_picture_essence_stored_width, d.stored_width, 4);
    w.be(arrimxf_key_picture_essence_stored_height, d.stored_height, 4);
    if (d.stored_f2_offset_present != 0)
        w.be(arrimxf_key_picture_essence_stored_f2_offset, static_cast<uint32_t>(d.stored_f2_offset), 4);
    w.be(arrimxf_key_picture_essence_sampled_width, sampledWidth, 4);
    w.be(arrimxf_key_picture_essence_sampled_height, sampledHeight, 4);
    w.be(arrimxf_key_picture_essence_sampled_x_offset, d.sampled_x_offset, 4);
    w.be(arrimxf_key_picture_essence_sampled_y_offset, d.sampled_y_offset, 4);
    w.be(arrimxf_key_picture_essence_display_height, displayHeight, 4);
    w.be(arrimxf_key_picture_essence_display_width, displayWidth, 4);
    w.be(arrimxf_key_picture_essence_display_x_offset, d.display_x_offset, 4);
    w.be(arrimxf_key_picture_essence_display_y_offset, d.display_y_offset, 4);
    if (d.display_f2_offset_present != 0 && d.display_f2_offset != 0)
        w.be(arrimxf_key_picture_essence_display_f2_offset, static_cast<uint32_t>(d.display_f2_offset), 4);
    // An aspect ratio with a zero part is replaced by display width over display height, for
    // example 1920/1080. A zero height becomes 1 so the written denominator is never zero.
    arrimxf_rational_t aspect = d.aspect_ratio;
    if (aspect.numerator == 0 || aspect.denominator == 0)
        aspect = {displayWidth, displayHeight != 0 ? displayHeight : 1};
    w.rational(arrimxf_key_picture_essence_aspect_ratio, aspect);
    if (d.image_start_offset_present != 0)
        w.be(arrimxf_key_picture_essence_image_start_offset, d.image_start_offset, 4);
    if (d.image_end_offset_present != 0)
        w.be(arrimxf_key_picture_essence_image_end_offset, d.image_end_offset, 4);
}

// A label of sixteen zero bytes counts as unset, and callers then leave its item out.
bool NonZero(const uint8_t* label)
{
    for (int i = 0; i < 16; ++i) {
        if (label[i] != 0)
            return true;
    }
    return false;
}

// The video line map is written as a batch of two 4-byte integers: first the line for field one,
// then the line for field two.
void WriteLineMap(SetWriter& w, const arrimxf_picture_essence_descriptor_t& d)
{
    uint8_t map[8];
    PutBe(map, d.video_line_map_first, 4);
    PutBe(map + 4, d.video_line_map_second, 4);
    w.batch(arrimxf_key_picture_essence_video_line_map, map, 2, 4);
}

// The set head and the items every picture descriptor starts with: file descriptor, common
// picture items, frame layout and video line map.
void BeginPictureDescriptor(SetWriter& w, const arrimxf_match_key_t& key, const uint8_t* uid, uint32_t linkedTrack)
{
    // Leaves the set open. Each caller adds its own items afterwards and then calls end().
    const WriterState& state = w.state();
    const arrimxf_picture_essence_descriptor_t& d = state.config.picture;
    w.begin(key.ul, uid, false);
    WriteFileDescriptorItems(w, linkedTrack, state.config.timecode.edit_rate, state.config.cp.pictureContainer);
    WritePictureCommon(w, d);
    w.be(arrimxf_key_picture_essence_frame_layout, d.frame_layout, 1);
    WriteLineMap(w, d);
}

// The ARRI subdescriptors below a picture descriptor. Referenced sets take the next numbers of the
// running counter; each set is written whole before the sets it references.

void WriteF32(SetWriter& w, const arrimxf_match_key_t& record, float value)
{
    // Writes the float's bit pattern big-endian; 1.0f, for example, is written as 3F 80 00 00.
    w.be(record, std::bit_cast<uint32_t>(value), 4);
}

// Three floats as a batch of 3 elements of 4 bytes each: 8 head bytes plus 12 value bytes.
void WriteCdl(SetWriter& w, const arrimxf_match_key_t& record, const float (&values)[3])
{
    uint8_t bytes[12];
    for (int i = 0; i < 3; ++i)
        PutBe(bytes + 4 * i, std::bit_cast<uint32_t>(values[i]), 4);
    w.batch(record, bytes, 3, 4);
}

// Logs at level 0, records the status and returns false, so checks can `return Refuse(...)` in one
// line.
bool Refuse(SetWriter& w, const char* function, const char* message, int status)
{
    arrimxf_log(0, "%s: %s", function, message);
    w.fail(status);
    return false;
}

// Both labels are copied as given, 16 bytes each, with no check for unset labels.
void WriteColorEncoding(SetWriter& w, const uint8_t* uid, const arrimxf_color_encoding_t& encoding)
{
    w.begin(arrimxf_key_color_encoding.ul, uid, false);
    w.item(arrimxf_key_color_encoding_primaries_and_white_point, encoding.primaries, 16);
    w.item(arrimxf_key_color_encoding_transfer_function, encoding.transfer_characteristic, 16);
    w.end();
}

// Data that is null but has a nonzero length is refused before anything is written. The source and
// target encoding UIDs are drawn first, the LUT set opens with BER item lengths because its data
// can exceed 65,535 bytes, and the two encoding sets follow once it is closed.
void WriteLut(SetWriter& w, const uint8_t* uid, const arrimxf_lut3d_t& lut)
{
    if (lut.data == nullptr && lut.data_length != 0) {
        Refuse(w, "arrimxf_write_3d_lut", "data unset", ARRIMXF_ERR_INVALID_DATA);
        return;
    }
    uint8_t source[16];
    uint8_t target[16];
    w.newUid(w.nextNumber(), source);
    w.newUid(w.nextNumber(), target);
    w.begin(arrimxf_key_3d_lut.ul, uid, true);
    w.be(arrimxf_key_3d_lut_scaling_factor, lut.scaling_factor, 4);
    WriteF32(w, arrimxf_key_3d_lut_normalization_gain, lut.normalization_gain);
    WriteF32(w, arrimxf_key_3d_lut_normalization_offset, lut.normalization_offset);
    w.be(arrimxf_key_3d_lut_mesh_points_per_channel, lut.mesh_points_per_channel, 2);
    w.item(arrimxf_key_3d_lut_data, lut.data, lut.data_length);
    w.item(arrimxf_key_3d_lut_data_layout, lut.data_layout, 16);
    if (lut.identifier_present != 0)
        w.utf16(arrimxf_key_3d_lut_identifier, lut.identifier);
    w.item(arrimxf_key_3d_lut_source_color_encoding, source, 16);
    w.item(arrimxf_key_3d_lut_target_color_encoding, target, 16);
    w.end();
    WriteColorEncoding(w, source, lut.source_color_encoding);
    WriteColorEncoding(w, target, lut.target_color_encoding);
}

// Both colour correction batches name one table per ND filter through their index maps.
bool CheckTbcc(SetWriter& w, const arrimxf_color_processing_t& colour)
{
    // Checks both lists before any UID is drawn: at most ARRIMXF_MAX_TBCC filters and entries,
    // every index_map slot below entry_count, and no entry with null data but a nonzero length.
    // tbcc_count 3 with index_map {0, 0, 1} and entry_count 2 passes; {0, 2, 1} fails on the 2.
    static constexpr const char* kFunction = "arrimxf_write_tbcc_data_sets";
    if (colour.tbcc_count > ARRIMXF_MAX_TBCC)
        return Refuse(w, kFunction, "tbcc data set index is out of bounds", ARRIMXF_ERR_NO_SPACE);
    for (const arrimxf_tbcc_list_t* list : {&colour.forward_tbcc, &colour.inverse_tbcc}) {
        if (list->entry_count > ARRIMXF_MAX_TBCC)
            return Refuse(w, kFunction, "tbcc data set index is out of bounds", ARRIMXF_ERR_NO_SPACE);
        for (uint32_t i = 0; i < colour.tbcc_count; ++i) {
            if (list->index_map[i] >= list->entry_count)
                return Refuse(w, kFunction, "tbcc data set index is out of bounds", ARRIMXF_ERR_NO_SPACE);
        }
        for (uint32_t i = 0; i < list->entry_count; ++i) {
            if (list->entries[i].data == nullptr && list->entries[i].length != 0)
                return Refuse(w, "arrimxf_write_tbcc_data", "data unset", ARRIMXF_ERR_INVALID_DATA);
        }
    }
    return true;
}

void WriteColorProcessing(SetWriter& w, const uint8_t* uid, const arrimxf_color_processing_t& colour)
{
    // The count is checked before the arrays sized ARRIMXF_MAX_LUT3D below are filled.
    if (colour.lut3d_count > ARRIMXF_MAX_LUT3D) {
        Refuse(w, "arrimxf_write_color_processing", "too many 3D LUTs", ARRIMXF_ERR_INVALID_DATA);
        return;
    }
    if (!CheckTbcc(w, colour))
        return;
    // UIDs are drawn in a fixed order: scene encoding, each LUT, then the forward tables, then the
    // inverse tables. The sets are later written in that same order, after the colour processing
    // set.
    uint8_t scene[16];
    w.newUid(w.nextNumber(), scene);
    uint8_t luts[ARRIMXF_MAX_LUT3D][16];
    for (uint32_t i = 0; i < colour.lut3d_count; ++i)
        w.newUid(w.nextNumber(), luts[i]);
    const arrimxf_tbcc_list_t* lists[2] = {&colour.forward_tbcc, &colour.inverse_tbcc};
    uint8_t tables[2][ARRIMXF_MAX_TBCC][16];
    uint8_t references[2][ARRIMXF_MAX_TBCC][16];
    const uint32_t filters = colour.tbcc_count;
    // With no filters, neither list gets UIDs, no table sets are written and both correction
    // batches are left out.
    for (int k = 0; k < 2 && filters != 0; ++k) {
        for (uint32_t i = 0; i < lists[k]->entry_count; ++i)
            w.newUid(w.nextNumber(), tables[k][i]);
        // Each filter's reference is a copy of the table UID its index map names, so filters that
        // share a table share its UID. index_map {0, 0, 1} gives the references T0, T0, T1.
        for (uint32_t i = 0; i < filters; ++i)
            std::memcpy(references[k][i], tables[k][lists[k]->index_map[i]], 16);
    }
    w.begin(arrimxf_key_color_processing.ul, uid, false);
    // Each flag is written as a single byte, normalised to 0 or 1.
    w.be(arrimxf_key_white_balance_applied, colour.white_balance_applied != 0 ? 1 : 0, 1);
    w.be(arrimxf_key_color_look_applied, colour.color_look_applied != 0 ? 1 : 0, 1);
    w.be(arrimxf_key_look_modified, colour.look_modified != 0 ? 1 : 0, 1);
    w.item(arrimxf_key_scene_color_encoding, scene, 16);
    WriteCdl(w, arrimxf_key_cdl_slope, colour.cdl_slope);
    WriteCdl(w, arrimxf_key_cdl_offset, colour.cdl_offset);
    WriteCdl(w, arrimxf_key_cdl_power, colour.cdl_power);
    WriteF32(w, arrimxf_key_cdl_saturation, colour.cdl_saturation);
    if (colour.look_intensity_present != 0)
        w.be(arrimxf_key_look_intensity, colour.look_intensity, 4);
    if (colour.look_file_name_present != 0)
        w.utf16(arrimxf_key_look_file_name, colour.look_file_name);
    if (colour.look_note_present != 0)
        w.utf16(arrimxf_key_look_note, colour.look_note);
    if (colour.video_rendering_version_present != 0)
        w.utf16(arrimxf_key_video_rendering_version, colour.video_rendering_version);
    if (colour.lut3d_count != 0)
        w.batch(arrimxf_key_3d_luts, luts[0], colour.lut3d_count, 16);
    if (filters != 0) {
        w.batch(arrimxf_key_forward_color_correction, references[0][0], filters, 16);
        w.batch(arrimxf_key_inverse_color_correction, references[1][0], filters, 16);
    }
    w.end();
    WriteColorEncoding(w, scene, colour.scene_color_encoding);
    for (uint32_t i = 0; i < colour.lut3d_count; ++i)
        WriteLut(w, luts[i], colour.lut3d[i]);
    for (int k = 0; k < 2 && filters != 0; ++k) {
        for (uint32_t i = 0; i < lists[k]->entry_count; ++i) {
            w.begin(arrimxf_key_color_correction_table.ul, tables[k][i], true);
            w.item(arrimxf_key_color_correction_table_data, lists[k]->entries[i].data, lists[k]->entries[i].length);
            w.end();
        }
    }
}

// The pixel mask is checked first, so a refusal writes nothing. Four reference UIDs are drawn
// before the clip subdescriptor opens. The sets they name follow in the order sensor
// characteristics, sensor dimensions, acquisition rectangle, then colour processing.
void WriteClipSubdescriptor(SetWriter& w, const uint8_t* uid, const arrimxf_clip_subdescriptor_t& clip)
{
    const bool mask = clip.user_pixel_mask_present != 0;
    if (mask && clip.user_pixel_mask == nullptr && clip.user_pixel_mask_length != 0) {
        Refuse(w, "arrimxf_write_sensor_characteristics", "data unset", ARRIMXF_ERR_INVALID_DATA);
        return;
    }
    uint8_t sensor[16];
    uint8_t colour[16];
    uint8_t dimensions[16];
    uint8_t rectangle[16];
    for (uint8_t* reference : {sensor, colour, dimensions, rectangle})
        w.newUid(w.nextNumber(), reference);
    w.begin(arrimxf_key_clip_subdescriptor.ul, uid, false);
    w.item(arrimxf_key_image_sensor_characteristics, sensor, 16);
    w.item(arrimxf_key_clip_color_processing, colour, 16);
    if (clip.image_checksum_type_present != 0)
        w.be(arrimxf_key_image_checksum_type, clip.image_checksum_type, 1);
    w.end();
    // A pixel mask too long for 2-byte item lengths takes the set with BER lengths.
    const bool ber = mask && clip.user_pixel_mask_length > 0xFFFF;
    w.begin(arrimxf_key_sensor_characteristics.ul, sensor, ber);
    w.utf16(arrimxf_key_sensor_name, clip.sensor_name);
    WriteF32(w, arrimxf_key_sensor_pixel_pitch, clip.sensor_pixel_pitch);
    if (mask)
        w.item(arrimxf_key_sensor_user_pixel_mask_data, clip.user_pixel_mask, clip.user_pixel_mask_length);
    w.item(arrimxf_key_overall_sensor_dimensions, dimensions, 16);
    w.item(arrimxf_key_sensor_acquisition_rectangle, rectangle, 16);
    // The active flag is always written, even when no mask data is present.
    w.be(arrimxf_key_sensor_user_pixel_mask_active, clip.user_pixel_mask_active != 0 ? 1 : 0, 1);
    w.end();
    w.begin(arrimxf_key_sensor_dimensions.ul, dimensions, false);
    WriteF32(w, arrimxf_key_sensor_width, clip.sensor_width);
    WriteF32(w, arrimxf_key_sensor_height, clip.sensor_height);
    w.end();
    w.begin(arrimxf_key_rectangle.ul, rectangle, false);
    w.be(arrimxf_key_rectangle_top_offset, clip.acquisition_top_offset, 2);
    w.be(arrimxf_key_rectangle_left_offset, clip.acquisition_left_offset, 2);
    w.be(arrimxf_key_rectangle_width, clip.acquisition_width, 2);
    w.be(arrimxf_key_rectangle_height, clip.acquisition_height, 2);
    w.end();
    WriteColorProcessing(w, colour, clip.color_processing);
}

// The ARRIRAW form carries the CFA layout and calibration; a record without its own set label
// takes it for ARRIRAW pictures with a CFA layout.
bool ArrirawProcessing(const arrimxf_picture_essence_processing_subdescriptor_t& p, uint32_t pictureType)
{
    // An explicit set label decides: the ARRIRAW label gives true, the generic label false. Any
    // other label falls back to the picture type together with cfa_layout_present.
    if (KeyMatch(p.set_ul, arrimxf_key_arriraw_picture_essence_processing_subdescriptor) == ARRIMXF_OK)
        return true;
    if (KeyMatch(p.set_ul, arrimxf_key_picture_essence_processing_subdescriptor) == ARRIMXF_OK)
        return false;
    return (pictureType == ARRIMXF_PICTURE_ARRIRAW || pictureType == ARRIMXF_PICTURE_ARRIRAW_HDE) &&
           p.cfa_layout_present != 0;
}

void WriteProcessingSubdescriptor(SetWriter& w, const uint8_t* uid,
                                  const arrimxf_picture_essence_processing_subdescriptor_t& p)
{
    // An explicit ARRIRAW label without a CFA layout is refused here rather than written without
    // one.
    const bool arriraw = ArrirawProcessing(p, w.state().config.cp.pictureType);
    if (arriraw && p.cfa_layout_present == 0) {
        Refuse(w, "arrimxf_write_arriraw_picture_essence_subdescriptor", "no bayer pattern set",
               ARRIMXF_ERR_INVALID_DATA);
        return;
    }
    // Calibration data is written only in the ARRIRAW form; in the generic form it is ignored.
    const bool calibration = arriraw && p.unit_calibration_data_present != 0;
    if (calibration && p.unit_calibration_data == nullptr && p.unit_calibration_data_length != 0) {
        Refuse(w, "arrimxf_write_arriraw_picture_essence_subdescriptor", "data unset", ARRIMXF_ERR_INVALID_DATA);
        return;
    }
    w.begin(arriraw ? arrimxf_key_arriraw_picture_essence_processing_subdescriptor.ul
                    : arrimxf_key_picture_essence_processing_subdescriptor.ul,
            uid, false);
    w.item(arrimxf_key_image_processing_model, p.image_processing_model, 16);
    w.item(arrimxf_key_colorimetric_data_set_identifier, p.colorimetric_data_set, 16);
    if (p.flip_present != 0)
        w.be(arrimxf_key_flip, p.flip, 1);
    if (p.flop_present != 0)
        w.be(arrimxf_key_flop, p.flop, 1);
    if (arriraw) {
        w.item(arrimxf_key_cfa_layout, p.cfa_layout, 16);
        if (calibration)
            w.item(arrimxf_key_unit_calibration_data, p.unit_calibration_data, p.unit_calibration_data_length);
        if (p.image_processing_version_present != 0)
            w.utf16(arrimxf_key_image_processing_version, p.image_processing_version);
        if (p.minimum_required_image_processing_version_present != 0)
            w.utf16(arrimxf_key_minimum_required_image_processing_version, p.minimum_required_image_processing_version);
    }
    w.end();
}

void WriteTextureSubdescriptor(SetWriter& w, const uint8_t* uid, const arrimxf_texture_processing_subdescriptor_t& t)
{
    // The set label must be gen1 or gen2, and gen2 also needs non-empty texture data. The three
    // applied flags are common to both; the remaining items depend on the generation.
    const bool gen2 = KeyMatch(t.set_ul, arrimxf_key_texture_gen2_processing_subdescriptor) == ARRIMXF_OK;
    if (!gen2 && KeyMatch(t.set_ul, arrimxf_key_texture_gen1_processing_subdescriptor) != ARRIMXF_OK) {
        Refuse(w, "arrimxf_write_texture_processing_subdescriptor", "invalid texture processing subdescriptor",
               ARRIMXF_ERR_INVALID_DATA);
        return;
    }
    if (gen2 && (t.gen2.texture_data == nullptr || t.gen2.texture_data_length == 0)) {
        Refuse(w, "arrimxf_write_texture_gen2_processing_subdescriptor", "req'd element texture_data is empty",
               ARRIMXF_ERR_INVALID_DATA);
        return;
    }
    w.begin(gen2 ? arrimxf_key_texture_gen2_processing_subdescriptor.ul
                 : arrimxf_key_texture_gen1_processing_subdescriptor.ul,
            uid, false);
    w.be(arrimxf_key_texture_applied, t.texture_applied != 0 ? 1 : 0, 1);
    w.be(arrimxf_key_temporal_processing_applied, t.temporal_processing_applied != 0 ? 1 : 0, 1);
    w.be(arrimxf_key_burst_noise_reduction_applied, t.burst_noise_reduction_applied != 0 ? 1 : 0, 1);
    if (gen2) {
        if (t.gen2.texture_file_name_present != 0)
            w.utf16(arrimxf_key_texture_file_name, t.gen2.texture_file_name);
        w.item(arrimxf_key_texture_data, t.gen2.texture_data, t.gen2.texture_data_length);
    } else {
        w.be(arrimxf_key_texture_noise_reduction_mode, t.gen1.noise_reduction_mode, 1);
        if (t.gen1.noise_reduction_strength_present != 0)
            WriteF32(w, arrimxf_key_texture_noise_reduction_strength, t.gen1.noise_reduction_strength);
        WriteF32(w, arrimxf_key_texture_image_sharpness, t.gen1.image_sharpness);
        WriteF32(w, arrimxf_key_texture_image_detail, t.gen1.image_detail);
    }
    w.end();
}

// The subdescriptors a picture descriptor references. Legacy (variant 1) clips carry the clip
// subdescriptor in their static metadata instead: written twice, a reader would count its LUTs twice.
struct Subdescriptors
{
    // The UIDs for a descriptor's sub_descriptors batch, at most three: processing, texture and
    // clip.
    uint32_t count = 0;
    uint8_t uids[3][16] = {};
};

Subdescriptors PlanSubdescriptors(SetWriter& w)
{
    const WriterState& state = w.state();
    const arrimxf_picture_essence_descriptor_t& d = state.config.picture;
    Subdescriptors plan;
    // Counts the processing, texture and clip sets, leaving the clip out in variant 1. One UID is
    // drawn per counted set before the descriptor opens, so the descriptor can list them.
    const uint32_t count = (d.processing != nullptr ? 1 : 0) + (d.texture != nullptr ? 1 : 0) +
                           (d.clip != nullptr && state.config.clipVariant != 1 ? 1 : 0);
    for (uint32_t i = 0; i < count; ++i)
        w.newUid(w.nextNumber(), plan.uids[plan.count++]);
    return plan;
}

void WriteSubdescriptors(SetWriter& w, const Subdescriptors& plan)
{
    const arrimxf_picture_essence_descriptor_t& d = w.state().config.picture;
    uint32_t next = 0;
    // Consumes the UIDs in the plan's order: processing, texture, clip. The clip is last so that
    // in variant 1, where the plan left it out, `next < plan.count` runs out just before it.
    // Variant 1 with all three set plans 2 UIDs; processing and texture take them and the clip is
    // skipped.
    if (d.processing != nullptr && next < plan.count)
        WriteProcessingSubdescriptor(w, plan.uids[next++], *d.processing);
    if (d.texture != nullptr && next < plan.count)
        WriteTextureSubdescriptor(w, plan.uids[next++], *d.texture);
    if (d.clip != nullptr && next < plan.count)
        WriteClipSubdescriptor(w, plan.uids[next++], *d.clip);
}

void WritePictureDescriptor(SetWriter& w, const uint8_t* uid, uint32_t linkedTrack)
{
    const WriterState& state = w.state();
    const CpLayout& cp = state.config.cp;
    const arrimxf_picture_essence_descriptor_t& d = state.config.picture;
    // The default component depth is 8 for MPEG and 10 otherwise. The ARRIRAW branch ignores this
    // value and writes 12 when no depth is set.
    const uint32_t depth =
        d.component_depth != 0 ? d.component_depth : (cp.pictureType == ARRIMXF_PICTURE_MPEG ? 8 : 10);
    switch (cp.pictureType) {
    case ARRIMXF_PICTURE_ARRIRAW:
    case ARRIMXF_PICTURE_ARRIRAW_HDE: {
        static constexpr const char* kFunction = "arrimxf_write_aped";
        // Clips in the ARRIRAW container use the ARRIRAW descriptor, with orientation and Bayer
        // pattern as its items; RDD 55 clips use the generic picture descriptor, whose processing
        // subdescriptor carries them.
        const bool items = state.config.clipVariant != 3;
        const bool legacy = items;
        const arrimxf_picture_essence_processing_subdescriptor_t* processing = d.processing;
        uint32_t pattern = 0;
        // The ARRIRAW descriptor form needs a processing subdescriptor with a CFA layout, both
        // flip and flop, and a layout that converts to a Bayer pattern. Each failure logs and
        // records ARRIMXF_ERR_INVALID_DATA before anything of the descriptor is written.
        if (items) {
            if (processing == nullptr) {
                arrimxf_log(0, "%s: image_essence_processing_subdescriptor unset", kFunction);
                w.fail(ARRIMXF_ERR_INVALID_DATA);
                return;
            }
            if (processing->cfa_layout_present == 0) {
                arrimxf_log(0, "%s: no bayer pattern set", kFunction);
                w.fail(ARRIMXF_ERR_INVALID_DATA);
                return;
            }
            if (processing->flip_present == 0 || processing->flop_present == 0) {
                arrimxf_log(0, "%s: no flip/flop data set", kFunction);
                w.fail(ARRIMXF_ERR_INVALID_DATA);
                return;
            }
            if (arrimxf_metadata_convert_cfa_layout_to_bayer_pattern(processing->cfa_layout, &pattern) != ARRIMXF_OK) {
                arrimxf_log(0, "%s: invalid bayer pattern UL", kFunction);
                w.fail(ARRIMXF_ERR_INVALID_DATA);
                return;
            }
        }
        // The ARRIRAW descriptor form lists no subdescriptors; only the generic form used for
        // variant 3 plans them.
        const Subdescriptors subdescriptors = legacy ? Subdescriptors{} : PlanSubdescriptors(w);
        BeginPictureDescriptor(w,
                               legacy ? arrimxf_key_arriraw_picture_essence_descriptor : arrimxf_key_picture_descriptor,
                               uid, linkedTrack);
        if (NonZero(d.transfer_characteristic))
            w.item(arrimxf_key_picture_essence_transfer_characteristic, d.transfer_characteristic, 16);
        if (NonZero(d.color_primaries))
            w.item(arrimxf_key_picture_essence_color_primaries, d.color_primaries, 16);
        w.item(arrimxf_key_picture_essence_coding, d.picture_essence_coding, 16);
        w.be(arrimxf_key_cdci_component_depth, d.component_depth != 0 ? d.component_depth : 12, 4);
        if (items) {
            w.be(arrimxf_key_cdci_padding_bits, 0, 2);
            // Scanning direction from flip and flop: flip adds 2 and flop adds 1, so both set
            // gives 3 and neither gives 0.
            w.be(arrimxf_key_rgba_picture_essence_scanning_direction,
                 (processing->flip != 0 ? 2u : 0u) + (processing->flop != 0 ? 1u : 0u), 1);
            w.be(arrimxf_key_arriraw_bayer_pattern_descriptor, pattern, 4);
        }
        if (subdescriptors.count != 0)
            w.batch(arrimxf_key_sub_descriptors, subdescriptors.uids[0], subdescriptors.count, 16);
        w.end();
        // The subdescriptor sets are written only after the descriptor is closed, in the order
        // their UIDs were planned.
        WriteSubdescriptors(w, subdescriptors);
        return;
    }
    case ARRIMXF_PICTURE_MPEG:
        BeginPictureDescriptor(w, arrimxf_key_mpeg_video_descriptor, uid, linkedTrack);
        if (NonZero(d.transfer_characteristic))
            w.item(arrimxf_key_picture_essence_transfer_characteristic, d.transfer_characteristic, 16);
        if (d.coding_equations_present != 0)
            w.item(arrimxf_key_picture_essence_coding_equations, d.coding_equations, 16);
        w.be(arrimxf_key_picture_essence_image_alignment_offset, d.image_alignment_offset, 4);
        w.be(arrimxf_key_picture_essence_field_dominance, d.field_dominance, 1);
        w.item(arrimxf_key_picture_essence_coding, d.picture_essence_coding, 16);
        w.be(arrimxf_key_cdci_component_depth, depth, 4);
        w.be(arrimxf_key_cdci_horizontal_subsampling, d.horizontal_subsampling, 4);
        w.be(arrimxf_key_cdci_vertical_subsampling, d.vertical_subsampling, 4);
        w.be(arrimxf_key_mpeg_video_closed_gop_flag, d.closed_gop != 0 ? 1 : 0, 1);
        w.be(arrimxf_key_mpeg_video_maximum_gop_size, d.maximum_gop_size, 2);
        w.be(arrimxf_key_mpeg_video_b_picture_count, d.b_picture_count, 2);
        w.be(arrimxf_key_mpeg_video_bit_rate, d.bit_rate, 4);
        w.be(arrimxf_key_mpeg_video_profile_and_level, 0x82, 1);
        w.end();
        return;
    case ARRIMXF_PICTURE_PRORES: {
        const Subdescriptors subdescriptors = PlanSubdescriptors(w);
        BeginPictureDescriptor(w, arrimxf_key_cdci_descriptor, uid, linkedTrack);
        w.be(arrimxf_key_picture_essence_signal_standard, 0, 1);
        if (NonZero(d.transfer_characteristic))
            w.item(arrimxf_key_picture_essence_transfer_characteristic, d.transfer_characteristic, 16);
        if (NonZero(d.color_primaries))
            w.item(arrimxf_key_picture_essence_color_primaries, d.color_primaries, 16);
        if (d.coding_equations_present != 0)
            w.item(arrimxf_key_picture_essence_coding_equations, d.coding_equations, 16);
        w.be(arrimxf_key_cdci_horizontal_subsampling, d.horizontal_subsampling, 4);
        w.be(arrimxf_key_cdci_vertical_subsampling, d.vertical_subsampling, 4);
        w.be(arrimxf_key_cdci_component_depth, depth, 4);
        w.item(arrimxf_key_picture_essence_coding, d.picture_essence_coding, 16);
        if (subdescriptors.count != 0)
            w.batch(arrimxf_key_sub_descriptors, subdescriptors.uids[0], subdescriptors.count, 16);
        w.end();
        WriteSubdescriptors(w, subdescriptors);
        return;
    }
    // Other picture types write no descriptor set.
    default:
        return;
    }
}

void WriteSoundDescriptor(SetWriter& w, const uint8_t* uid, uint32_t linkedTrack, uint32_t stream)
{
    const WriterState& state = w.state();
    const arrimxf_sound_essence_descriptor_t& s = state.config.sound[stream];
    w.begin(arrimxf_key_aes3_sound_essence_descriptor.ul, uid, false);
    WriteFileDescriptorItems(w, linkedTrack, state.config.timecode.edit_rate,
                             arrimxf_key_aes_audio_frame_wrapped_container.ul);
    w.rational(arrimxf_key_generic_sound_essence_audio_sampling_rate, s.sample_rate);
    w.be(arrimxf_key_generic_sound_essence_locked_unlocked_flag, s.locked != 0 ? 1 : 0, 1);
    w.be(arrimxf_key_generic_sound_essence_audio_ref_level, static_cast<uint8_t>(s.reference_level), 1);
    // One channel per descriptor, because each sound stream has its own track and its own
    // descriptor.
    w.be(arrimxf_key_generic_sound_essence_channel_count, 1, 4);
    w.be(arrimxf_key_generic_sound_essence_quantization_bits, s.quantization_bits, 4);
    // Block alignment defaults to whole bytes per sample: 24 bits gives 3, and 20 bits also gives
    // 3.
    const uint32_t blockAlign = s.block_align != 0 ? s.block_align : (s.quantization_bits + 7) / 8;
    w.be(arrimxf_key_wave_audio_essence_sample_block_alignment, blockAlign, 2);
    // The default byte rate is numerator divided by denominator in integer arithmetic, then
    // multiplied by the block alignment: 48000/1 with alignment 3 gives 144,000. A zero
    // denominator gives 0.
    const uint64_t perSecond =
        s.sample_rate.denominator != 0 ? uint64_t{s.sample_rate.numerator} / s.sample_rate.denominator * blockAlign : 0;
    w.be(arrimxf_key_wave_audio_essence_average_bytes_per_second,
         s.average_bytes_per_second != 0 ? s.average_bytes_per_second : perSecond, 4);
    // Two batches: one 1-byte element for the mode and one 24-byte element for the fixed channel
    // status data.
    w.batch(arrimxf_key_aes3_audio_essence_channel_status_mode, &s.channel_status_mode, 1, 1);
    w.batch(arrimxf_key_aes3_audio_essence_fixed_channel_status_data, s.fixed_channel_status_data, 1, 24);
    w.end();
}

void WriteDataDescriptor(SetWriter& w, const uint8_t* uid, uint32_t linkedTrack)
{
    const WriterState& state = w.state();
    const arrimxf_data_essence_descriptor_t& d = state.config.data;
    // A stream count above ARRIMXF_MAX_DATA_SUBDESCRIPTORS writes no streams rather than a
    // truncated list.
    const uint32_t streams = d.stream_count <= ARRIMXF_MAX_DATA_SUBDESCRIPTORS ? d.stream_count : 0;
    uint8_t subUids[ARRIMXF_MAX_DATA_SUBDESCRIPTORS][16];
    // Each stream's set label is checked, and its UID drawn, before the descriptor opens. An
    // unknown label fails the write with nothing of this descriptor written.
    for (uint32_t i = 0; i < streams; ++i) {
        const bool known = std::memcmp(d.streams[i].set_ul, arrimxf_key_data_stream_subdescriptor.ul, 16) == 0 ||
                           std::memcmp(d.streams[i].set_ul, arrimxf_key_data_stream_device_subdescriptor.ul, 16) == 0;
        if (!known) {
            arrimxf_log(0, "%s: invalid data stream subdescriptor UL",
                        "arrimxf_write_supplemental_data_element_essence_descriptor");
            w.fail(ARRIMXF_ERR_INVALID_DATA);
            return;
        }
        w.newUid(w.nextNumber(), subUids[i]);
    }
    w.begin(arrimxf_key_supplemental_data_essence_descriptor.ul, uid, false);
    WriteFileDescriptorItems(w, linkedTrack, state.config.timecode.edit_rate, state.config.cp.dataContainer);
    // With no streams this writes an 8-byte empty batch and reads nothing from subUids.
    w.batch(arrimxf_key_sub_descriptors, subUids[0], streams, 16);
    w.end();
    for (uint32_t i = 0; i < streams; ++i) {
        const arrimxf_data_stream_t& s = d.streams[i];
        const bool device = std::memcmp(s.set_ul, arrimxf_key_data_stream_device_subdescriptor.ul, 16) == 0;
        // Each subdescriptor uses its own set_ul as its key; the device form adds four strings.
        w.begin(s.set_ul, subUids[i], false);
        w.item(arrimxf_key_linked_data_stream_id, s.linked_data_stream_id, 16);
        w.utf16(arrimxf_key_data_stream_scheme_uri, s.data_scheme_uri);
        if (s.sample_rate_present != 0)
            w.rational(arrimxf_key_data_stream_sample_rate, s.sample_rate);
        if (device) {
            w.utf16(arrimxf_key_device_creator_name, s.device_creator_name);
            w.utf16(arrimxf_key_device_product_name, s.device_product_name);
            w.utf16(arrimxf_key_device_version, s.device_version);
            w.utf16(arrimxf_key_device_instance_identifier, s.device_instance_identifier);
        }
        w.end();
    }
}

// `stamp` is the modification date written. Callers pass either the adopted record's own date or
// the state's modification time for this generation.
void WriteIdentification(SetWriter& w, const uint8_t* uid, const arrimxf_identification_t& id, const uint8_t* stamp)
{
    w.begin(arrimxf_key_identification_set.ul, uid, false);
    w.item(arrimxf_key_this_generation_uid, id.this_generation_uid, 16);
    w.utf16(arrimxf_key_company_name, id.company_name);
    w.utf16(arrimxf_key_application_name, id.application_name);
    w.utf16(arrimxf_key_application_version_string, id.application_version_string);
    w.item(arrimxf_key_product_uid, id.product_uid, 16);
    if (id.application_version_present != 0) {
        uint8_t version[10];
        // Five 16-bit version parts, big-endian, making 10 bytes.
        for (int i = 0; i < 5; ++i)
            PutBe(version + 2 * i, id.application_version[i], 2);
        w.item(arrimxf_key_application_version_number, version, 10);
    }
    if (id.toolkit_version_present != 0) {
        uint8_t version[10];
        for (int i = 0; i < 5; ++i)
            PutBe(version + 2 * i, id.toolkit_version[i], 2);
        w.item(arrimxf_key_toolkit_version, version, 10);
    }
    w.item(arrimxf_key_modification_date, stamp, 8);
    w.end();
}

// Estimates the set's value size from its string and payload lengths plus 32 fixed bytes, and 4
// more when a schema URI is present. Above 65,535 the set uses 3-byte item lengths; a 70,000-byte
// payload alone is enough.
bool DmNeedsBer(const arrimxf_dm_set_t& set)
{
    uint64_t total = uint64_t{set.name.length} + set.media_type.length + set.payload_length + 32;
    if (set.schema_uri_present != 0)
        total += set.schema_uri.length + 4;
    return total > 65535;
}

void WriteDescriptiveMetadata(SetWriter& w, const uint8_t* frameworkUid)
{
    // A list count above ARRIMXF_MAX_DM_SETS writes an empty framework. DM set UIDs are drawn
    // first, the framework set lists them, and each DM set follows in list order.
    const arrimxf_dm_list_t& list = w.state().config.dm;
    uint8_t uids[ARRIMXF_MAX_DM_SETS][16];
    const uint32_t count = list.count <= ARRIMXF_MAX_DM_SETS ? list.count : 0;
    for (uint32_t i = 0; i < count; ++i)
        w.newUid(w.nextNumber(), uids[i]);
    w.begin(arrimxf_key_clip_descriptive_metadata_framework.ul, frameworkUid, false);
    w.batch(arrimxf_key_descriptive_metadata, uids[0], count, 16);
    w.end();
    for (uint32_t i = 0; i < count; ++i) {
        const arrimxf_dm_set_t& set = list.sets[i];
        w.begin(arrimxf_key_clip_descriptive_metadata.ul, uids[i], DmNeedsBer(set));
        w.utf16(arrimxf_key_descriptive_metadata_name, set.name);
        w.utf16(arrimxf_key_descriptive_metadata_media_type, set.media_type);
        w.item(arrimxf_key_descriptive_metadata_payload, set.payload, set.payload_length);
        if (set.schema_uri_present != 0)
            w.utf16(arrimxf_key_descriptive_metadata_schema_uri, set.schema_uri);
        w.end();
    }
}

// Static metadata of a legacy (variant 1) clip: the ARRI colour processing metadata set holding
// the 4,096-byte header block, the look information, the video parameters and LUT design data
// (from the clip's descriptive metadata) and the 3D LUTs, each value 4-byte aligned in the set.

constexpr const char* kLegacyFunction = "arrimxf_write_arri_legacy_metadata";
// The design name field has a fixed size: the name is zero-padded to 64 bytes and the design value
// starts right after it.
constexpr uint64_t kLegacyDesignNameLength = 64;
constexpr uint64_t kLegacyElementSlack = 9 + 6; // largest alignment fill and the item head

// A DM set carries a payload by its name, or by the schema path at the end of its name or URI.
bool DmSetIs(const arrimxf_dm_set_t& set, const char* name, const char* path)
{
    // Converts the name into a C string in a buffer one byte larger than the UTF-16 text array. It
    // matches when the name equals `name` or ends in `path`; otherwise a present schema URI ending
    // in `path` matches. A failed name conversion logs and counts as no match.
    auto endsWith = [](const char* text, const char* tail) {
        const size_t length = std::strlen(text);
        const size_t tailLength = std::strlen(tail);
        return length >= tailLength && std::strcmp(text + length - tailLength, tail) == 0;
    };
    char text[sizeof set.name.text + 1];
    int status = arrimxf_metadata_convert_utf16_to_cstr(&set.name, text, sizeof text);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: conversion of DM schema uri failed: %ld (%s)", kLegacyFunction, static_cast<long>(status),
                    arrimxf_strerror(status));
        return false;
    }
    if (std::strcmp(text, name) == 0 || endsWith(text, path))
        return true;
    if (set.schema_uri_present == 0)
        return false;
    status = arrimxf_metadata_convert_utf16_to_cstr(&set.schema_uri, text, sizeof text);
    return status == ARRIMXF_OK && endsWith(text, path);
}

const arrimxf_dm_set_t* FindDmSet(const arrimxf_dm_list_t& list, const char* name, const char* path)
{
    // Returns the first matching set; sets without a payload are never considered.
    const uint32_t count = list.count <= ARRIMXF_MAX_DM_SETS ? list.count : 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (list.sets[i].payload != nullptr && DmSetIs(list.sets[i], name, path))
            return &list.sets[i];
    }
    return nullptr;
}

// One element of the legacy block: the element type passed to the element header writer, and the
// value bytes that follow that header.
struct LegacyValue
{
    uint32_t type;
    std::vector<uint8_t> bytes;
};

// Logs which conversion failed and passes its status through, so callers can return it directly.
int LegacyFailure(const char* what, int status)
{
    arrimxf_log(0, "%s: conversion of %s failed, %ld (%s)", kLegacyFunction, what, static_cast<long>(status),
                arrimxf_strerror(status));
    return status;
}

// Header block, look information, video parameters and LUT design data, in writing order.
int LegacyValues(const BuilderConfig& config, std::vector<LegacyValue>& values)
{
    const arrimxf_picture_essence_descriptor_t& picture = config.picture;
    arrimxf_arri_file_header_t header{};
    // Every later change to the header block starts from this conversion of the picture
    // descriptor.
    int status = arrimxf_rdd55_descriptor_to_4k(&picture, &header);
    if (status != ARRIMXF_OK)
        return LegacyFailure("header block", status);
    // A reader takes the aspect ratio from the header's display size and squeeze factor: both are
    // set here as the picture descriptor gives them (an unset squeeze would make the clip unreadable).
    const uint32_t sampledWidth = picture.sampled_width != 0 ? picture.sampled_width : picture.stored_width;
    const uint32_t sampledHeight = picture.sampled_height != 0 ? picture.sampled_height : picture.stored_height;
    const uint32_t displayWidth = picture.display_width != 0 ? picture.display_width : sampledWidth;
    const uint32_t displayHeight = picture.display_height != 0 ? picture.display_height : sampledHeight;
    const arrimxf_rational_t aspect = picture.aspect_ratio;
    float squeeze = 1.0f;
    // Squeeze is the aspect ratio × display height / display width. 32/9 at 1920×1080 gives 32 ×
    // 1080 / (9 × 1920) = 2.0, and 16/9 gives 1.0. An unset aspect or a zero display size keeps
    // 1.0.
    if (aspect.numerator != 0 && aspect.denominator != 0 && displayWidth != 0 && displayHeight != 0)
        squeeze = static_cast<float>(static_cast<double>(aspect.numerator) * displayHeight /
                                     (static_cast<double>(aspect.denominator) * displayWidth));
    // Written as a negated range test so that NaN also fails; only values in (0, 100] pass.
    if (!(squeeze > 0.0f && squeeze <= 100.0f)) {
        arrimxf_log(0, "%s: aspect ratio %u/%u does not fit a squeeze factor", kLegacyFunction, aspect.numerator,
                    aspect.denominator);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    // Display width, display height and the squeeze bit pattern go to byte offsets 44, 48 and 196
    // of the header block, least significant byte first.
    const uint32_t fields[3][2] = {{44, displayWidth}, {48, displayHeight}, {196, std::bit_cast<uint32_t>(squeeze)}};
    for (const auto& [at, value] : fields) {
        for (uint32_t i = 0; i < 4; ++i)
            header.bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
    values.push_back({0, std::vector<uint8_t>(header.bytes, header.bytes + sizeof header.bytes)});

    // Room for 76 fixed bytes and two UTF-16 string records. The converter returns the number of
    // bytes used or a negative status, and the vector is cut to that length.
    std::vector<uint8_t> look(76 + 2 * sizeof(arrimxf_utf16_string_t));
    const int64_t lookLength =
        arrimxf_rdd55_to_look_file_information(&picture.clip->color_processing, look.data(), look.size());
    if (lookLength < 0)
        return LegacyFailure("look information", static_cast<int>(lookLength));
    look.resize(static_cast<size_t>(lookLength));
    values.push_back({7, std::move(look)});

    // The video parameters are copied as the raw bytes of the converted structure, in host layout.
    if (const arrimxf_dm_set_t* set = FindDmSet(config.dm, "ARRI Video Parameters Gen2",
                                                "/schema/json/camera/processing/arri2_video_params/v1-0-0")) {
        arrimxf_look_video_parameters_t parameters{};
        status = arrimxf_metadata_convert_look_video_param_from_json(
            &parameters, reinterpret_cast<const char*>(set->payload), set->payload_length);
        if (status != ARRIMXF_OK)
            return LegacyFailure("video parameters", status);
        const auto* bytes = reinterpret_cast<const uint8_t*>(&parameters);
        values.push_back({1, std::vector<uint8_t>(bytes, bytes + sizeof parameters)});
    }
    if (const arrimxf_dm_set_t* set = FindDmSet(config.dm, "Custom 3D LUT Design Data",
                                                "/schema/json/camera/processing/custom_lut3d_design/v1-1-0")) {
        arrimxf_lut_design_data_t design{};
        status = arrimxf_metadata_convert_lut_design_data_from_json(
            &design, reinterpret_cast<const char*>(set->payload), set->payload_length);
        // A converted design name longer than 64 bytes, or a null value with a nonzero length,
        // fails as invalid data.
        if (status == ARRIMXF_OK && design.design_key_length > kLegacyDesignNameLength) {
            arrimxf_log(0, "%s: LUT design name of %u bytes exceeds %u", kLegacyFunction, design.design_key_length,
                        static_cast<unsigned>(kLegacyDesignNameLength));
            status = ARRIMXF_ERR_INVALID_DATA;
        }
        if (status == ARRIMXF_OK && design.design_value == nullptr && design.design_value_length != 0)
            status = ARRIMXF_ERR_INVALID_DATA;
        if (status == ARRIMXF_OK) {
            std::vector<uint8_t> block(kLegacyDesignNameLength + design.design_value_length, 0);
            std::memcpy(block.data(), design.design_key, design.design_key_length);
            if (design.design_value_length != 0)
                std::memcpy(block.data() + kLegacyDesignNameLength, design.design_value, design.design_value_length);
            values.push_back({2, std::move(block)});
        }
        // The converter's allocations are freed on every path after the conversion call, failed or
        // not, before any return.
        arrimxf_metadata_convert_lut_design_data_from_json_free(&design);
        if (status != ARRIMXF_OK)
            return LegacyFailure("LUT design data", status);
    }
    return ARRIMXF_OK;
}

// Builds the ARRI colour processing metadata set by hand in a local block sized in advance, then
// appends only the used part. Without a clip subdescriptor nothing is written and OK is returned;
// without a processing subdescriptor, or with more than 4 LUTs, the write fails.
int WriteLegacyMetadata(SetWriter& w)
{
    const BuilderConfig& config = w.state().config;
    const arrimxf_picture_essence_descriptor_t& picture = config.picture;
    if (picture.clip == nullptr) {
        arrimxf_log(2, "%s: clip_subdescriptor unset, no legacy static metadata written", kLegacyFunction);
        return ARRIMXF_OK;
    }
    if (picture.processing == nullptr) {
        arrimxf_log(0, "%s: image_essence_processing_subdescriptor unset", kLegacyFunction);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    const arrimxf_color_processing_t& colour = picture.clip->color_processing;
    if (colour.lut3d_count > 4) {
        arrimxf_log(0, "%s: %u 3D LUTs, a legacy clip holds 4", kLegacyFunction, colour.lut3d_count);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    std::vector<LegacyValue> values;
    int status = LegacyValues(config, values);
    if (status != ARRIMXF_OK)
        return status;

    // Every element is sized from its converted value: a LUT's target colour-space name moves its
    // samples, so no fixed size fits all.
    uint64_t total = 20 + 2 * (6 + 16);
    // The upper bound is 20 head bytes, two 22-byte UID items, then each element's size plus 15
    // for its largest fill and item head. A 4,096-byte header block alone adds 4,111.
    for (const LegacyValue& value : values)
        total += kLegacyElementSlack + value.bytes.size();
    for (uint32_t i = 0; i < colour.lut3d_count; ++i) {
        uint64_t size = 0;
        status = LegacyLutElementSize(colour.lut3d[i], &size);
        if (status != ARRIMXF_OK)
            return LegacyFailure("3D LUT", status);
        total += kLegacyElementSlack + size;
    }
    // The whole set must fit the 3-byte length after 0x83.
    if (total >= (1u << 24)) {
        arrimxf_log(0, "%s: total length %lu > available length %lu", kLegacyFunction,
                    static_cast<unsigned long>(total), static_cast<unsigned long>((1u << 24) - 1));
        return ARRIMXF_ERR_NO_SPACE;
    }

    // The fill, element, Instance UID and Generation UID tags are registered in the primer before
    // the block is built, because the block's items are written by hand and never pass through
    // item().
    LegacyElements elements{};
    status = w.tag(arrimxf_key_fill_item, elements.fillTag);
    for (uint32_t type = 0; type < kLegacyElementTypes && status == ARRIMXF_OK; ++type)
        status = w.tag(LegacyElementKey(type), elements.tags[type]);
    uint16_t uidTag = 0;
    uint16_t generationTag = 0;
    if (status == ARRIMXF_OK)
        status = w.tag(arrimxf_key_instance_uid, uidTag);
    if (status == ARRIMXF_OK)
        status = w.tag(arrimxf_key_generation_uid, generationTag);
    // The set's UID takes the next running number. The w.status() check just below also catches a
    // failure in drawing it.
    uint8_t uid[16];
    w.newUid(w.nextNumber(), uid);
    if (status == ARRIMXF_OK)
        status = w.status();
    if (status != ARRIMXF_OK)
        return status;

    std::vector<uint8_t> block(total, 0);
    std::memcpy(block.data(), arrimxf_key_arri_color_processing_metadata_set.ul, 16);
    block[16] = 0x83;
    uint64_t at = 20;
    // Both UID items use BER heads: tag, 0x83, length 16 in 3 bytes, then the 16-byte UID, 22
    // bytes each.
    const uint16_t tags[2] = {uidTag, generationTag};
    const uint8_t* uids[2] = {uid, config.identification.this_generation_uid};
    for (int i = 0; i < 2; ++i) {
        PutBe(block.data() + at, tags[i], 2);
        block[at + 2] = 0x83;
        PutBe(block.data() + at + 3, 16, 3);
        std::memcpy(block.data() + at + 6, uids[i], 16);
        at += 22;
    }
    for (const LegacyValue& value : values) {
        // The element header writer returns its head size, including any alignment fill, or a
        // negative status. The value is copied right after that head.
        const int64_t head = arrimxf_legacy_md_element_header_write(&elements, block.data(), at, block.size() - at,
                                                                    value.type, value.bytes.size());
        if (head < 0)
            return static_cast<int>(head);
        std::memcpy(block.data() + at + static_cast<uint64_t>(head), value.bytes.data(), value.bytes.size());
        at += static_cast<uint64_t>(head) + value.bytes.size();
    }
    uint32_t written = 0;
    // Each LUT goes through its own element writer, which reports the element type it used.
    // `written` keeps one bit per type, so a second LUT of an already used type is rejected.
    for (uint32_t i = 0; i < colour.lut3d_count; ++i) {
        uint32_t type = 0;
        const int64_t length =
            LegacyLutElementWrite(&elements, block.data(), at, block.size() - at, colour.lut3d[i], &type);
        if (length < 0)
            return static_cast<int>(length);
        // Two LUTs of one slot would leave the reader only the first.
        if ((written & (1u << type)) != 0) {
            arrimxf_log(0, "%s: two 3D LUTs for slot %u", kLegacyFunction, type - 3);
            return ARRIMXF_ERR_INVALID_DATA;
        }
        written |= 1u << type;
        at += static_cast<uint64_t>(length);
    }
    // The set length, at − 20, is patched only after every element is in place. Only `at` bytes
    // are appended, so the unused slack at the end of the block is dropped.
    PutBe(block.data() + 17, at - 20, 3);
    w.raw(block.data(), at);
    return ARRIMXF_OK;
}

} // namespace

// All sets are built in a vector first, because the primer pack in front of them lists tags that
// are known only once every set is written. Then space is reserved in the window and the primer
// goes out ahead of the sets. A clip needs either a picture or a data part.
int WriteHeaderMetadata(arrimxf_file_t* file, Window& window)
{
    static constexpr const char* kFunction = "arrimxf_write_header_metadata";
    WriterState& state = *State(file);
    const BuilderConfig& config = state.config;
    const CpLayout& cp = config.cp;
    if (cp.pictureType == ARRIMXF_PICTURE_CONTAINER_NONE && cp.dataPart == 0) {
        arrimxf_log(0, "%s: invalid data, either video or data needs to be present", kFunction);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    // The 256-entry primer is kept on the heap rather than on the stack.
    auto primer = std::make_unique<Primer>();
    std::vector<uint8_t> sets;
    sets.reserve(65536);
    SetWriter w(file, *primer, sets);

    // The source package takes the UMID from PackageUmid(state, …, 1); the material package writes
    // state.umid.
    uint8_t sourceUmid[32];
    PackageUmid(state, sourceUmid, 1);

    // Preface.
    const uint32_t history = AdoptedHistoryCount(config);
    // With adopted history, its count is used. Otherwise the configured adopted records are used,
    // or none when their count exceeds ARRIMXF_MAX_IDENTIFICATIONS. identificationUids gets
    // adopted + 1 entries, the last for this generation.
    const uint32_t adopted = history != 0                                          ? history
                             : config.adopted.count <= ARRIMXF_MAX_IDENTIFICATIONS ? config.adopted.count
                                                                                   : 0;
    uint8_t identificationUids[ARRIMXF_MAX_IDENTIFICATIONS + 1][16];
    for (uint32_t i = 0; i <= adopted; ++i) {
        // Adopted history keeps the earlier identification sets' own Instance UIDs.
        if (i < history)
            std::memcpy(identificationUids[i], AdoptedHistoryUid(config, i), 16);
        else
            w.newUid(kFirstIdentificationUid + i, identificationUids[i]);
    }
    // tagOf shares this primer with the adopted-history appenders, so their tags land in the same
    // primer pack.
    const TagOf tagOf = [&primer](const arrimxf_match_key_t& record, uint16_t& tag) {
        return primer->tag(record, tag);
    };
    uint8_t uid[16];
    uint8_t contentStorageUid[16];
    // The content storage UID is drawn before the preface opens because the preface refers to it.
    w.newUid(kContentStorageUid, contentStorageUid);
    w.begin(arrimxf_key_preface_set.ul, w.newUid(kPrefaceUid, uid), false);
    w.item(arrimxf_key_last_modified_date, state.modification, 8);
    w.be(arrimxf_key_version, 0x0103, 2);
    // Is RIP present is written only when the writer state lacks kWNoRip.
    if ((state.flags & kWNoRip) == 0)
        w.be(arrimxf_key_is_rip_present, 1, 1);
    w.batch(arrimxf_key_identifications, identificationUids[0], adopted + 1, 16);
    w.item(arrimxf_key_content_storage, contentStorageUid, 16);
    w.item(arrimxf_key_operational_pattern, arrimxf_key_operational_pattern_1a.ul, 16);
    {
        uint8_t labels[kMaxContainers + 1][16];
        uint32_t count = 0;
        // The multiple-mappings container label, when flagged, comes before the clip's own
        // container labels.
        if (cp.multipleMappings)
            std::memcpy(labels[count++], arrimxf_key_smpte_generic_essence_multiple_mappings_container.ul, 16);
        for (uint32_t i = 0; i < cp.containerCount; ++i)
            std::memcpy(labels[count++], cp.containers[i], 16);
        w.batch(arrimxf_key_essence_containers, labels[0], count, 16);
    }
    {
        uint8_t schemes[2][16];
        uint32_t count = 0;
        if (config.clipVariant == 3)
            std::memcpy(schemes[count++], kRdd55DmScheme, 16);
        if (state.live != nullptr)
            std::memcpy(schemes[count++], kMxfLiveDmScheme, 16);
        w.batch(arrimxf_key_dm_schemes, schemes[0], count, 16);
    }
    w.end();

    // Identifications: the earlier generations' first, this one last.
    if (history != 0)
        w.fail(AppendAdoptedIdentifications(config, tagOf, sets));
    // Without history, each adopted record is written with its own date, and this generation comes
    // last with the state's modification time. With history, the appended identifications take
    // their place, and fail() keeps their status.
    for (uint32_t i = 0; i < adopted && history == 0; ++i)
        WriteIdentification(w, identificationUids[i], config.adopted.records[i],
                            config.adopted.records[i].modification_date);
    WriteIdentification(w, identificationUids[adopted], config.identification, state.modification);

    // Content storage and essence container data.
    uint8_t packageUids[2][16];
    // Both packages and the essence container data use fixed numbers, so their UIDs do not depend
    // on how many running numbers were drawn.
    w.newUid(kMaterialPackageUid, packageUids[0]);
    w.newUid(kSourcePackageUid, packageUids[1]);
    uint8_t ecdUid[16];
    w.newUid(kEssenceContainerDataUid, ecdUid);
    w.begin(arrimxf_key_content_storage_md_set.ul, contentStorageUid, false);
    w.batch(arrimxf_key_packages, packageUids[0], 2, 16);
    w.batch(arrimxf_key_essence_container_data, ecdUid, 1, 16);
    w.end();
    w.begin(arrimxf_key_essence_container_md_set.ul, ecdUid, false);
    w.item(arrimxf_key_linked_package_uid, sourceUmid, 32);
    // The essence container data ties the source package UMID to the index and body stream ids.
    w.be(arrimxf_key_index_sid, kIndexSid, 4);
    w.be(arrimxf_key_body_sid, kBodySid, 4);
    w.end();

    // Material package.
    Track tracks[2 + ARRIMXF_MAX_SOUND_STREAMS + 2];
    uint8_t trackUids[2 + ARRIMXF_MAX_SOUND_STREAMS + 2][16];
    // These stay at their zero start when no framework of that kind is written; Frameworks points
    // at them, so UIDs drawn below are seen by WriteTracks.
    uint8_t frameworkUid[16] = {};
    uint8_t liveUid[16] = {};
    const Frameworks frameworks{frameworkUid, liveUid};
    uint32_t count = EssenceTracks(state, tracks, true);
    // UID order in the material package: each track, then the clip framework, then the live
    // framework; WriteTracks draws the sequence and component UIDs afterwards.
    for (uint32_t i = 0; i < count; ++i)
        w.newUid(w.nextNumber(), trackUids[i]);
    if (config.clipVariant == 3)
        w.newUid(w.nextNumber(), frameworkUid);
    if (state.live != nullptr)
        w.newUid(w.nextNumber(), liveUid);
    w.begin(arrimxf_key_material_package.ul, packageUids[0], false);
    w.item(arrimxf_key_package_uid, state.umid, 32);
    w.item(arrimxf_key_package_creation_date, state.creation, 8);
    w.item(arrimxf_key_package_modified_date, state.modification, 8);
    w.batch(arrimxf_key_package_tracks, trackUids[0], count, 16);
    w.end();
    WriteTracks(w, tracks, count, trackUids[0], true, sourceUmid, frameworks);
    if (config.clipVariant == 3)
        WriteDescriptiveMetadata(w, frameworkUid);
    if (state.live != nullptr) {
        // Read when the header is written: the caller keeps the values alive meanwhile.
        const arrimxf_streaming_md_t& live = *state.live;
        w.begin(arrimxf_key_mxf_live_descriptive_metadata_framework_set.ul, liveUid, false);
        w.be(arrimxf_key_mxf_live_segment_of_interest_flag, live.segment_of_interest != 0 ? 1 : 0, 1);
        w.be(arrimxf_key_mxf_live_stream_generation_index, live.stream_generation_index, 4);
        w.be(arrimxf_key_mxf_live_primary_stream_flag, live.primary_stream != 0 ? 1 : 0, 1);
        w.be(arrimxf_key_mxf_live_streaming_mode, live.streaming_mode, 1);
        w.end();
    }

    // Source package with its descriptors.
    count = EssenceTracks(state, tracks, false);
    // The source package's tracks get fresh UIDs, since it is a separate set of tracks with the
    // same ids.
    for (uint32_t i = 0; i < count; ++i)
        w.newUid(w.nextNumber(), trackUids[i]);
    // Every source track except the timecode one gets a descriptor: timecode, picture, 4 sound
    // streams and data give 7 tracks and 6 descriptors.
    const uint32_t essenceDescriptors = count - 1;
    uint8_t descriptorUids[1 + ARRIMXF_MAX_SOUND_STREAMS + 2][16];
    for (uint32_t i = 0; i < essenceDescriptors; ++i)
        w.newUid(w.nextNumber(), descriptorUids[i]);
    uint8_t multipleUid[16];
    // More than one descriptor is wrapped in a multiple descriptor, which the source package then
    // references in place of a single descriptor.
    const bool multiple = essenceDescriptors > 1;
    if (multiple)
        w.newUid(w.nextNumber(), multipleUid);
    w.begin(arrimxf_key_structural_metadata_source_package_descriptor.ul, packageUids[1], false);
    w.item(arrimxf_key_package_uid, sourceUmid, 32);
    w.item(arrimxf_key_package_creation_date, state.creation, 8);
    w.item(arrimxf_key_package_modified_date, state.modification, 8);
    w.batch(arrimxf_key_package_tracks, trackUids[0], count, 16);
    w.item(arrimxf_key_source_package_descriptor, multiple ? multipleUid : descriptorUids[0], 16);
    w.end();
    WriteTracks(w, tracks, count, trackUids[0], false, sourceUmid, frameworks);
    if (multiple) {
        w.begin(arrimxf_key_multiple_descriptor.ul, multipleUid, false);
        w.rational(arrimxf_key_file_descriptor_sample_rate, config.timecode.edit_rate);
        w.item(arrimxf_key_file_descriptor_essence_container,
               arrimxf_key_smpte_generic_essence_multiple_mappings_container.ul, 16);
        w.batch(arrimxf_key_file_descriptors, descriptorUids[0], essenceDescriptors, 16);
        w.end();
    }
    uint32_t next = 0;
    uint32_t soundStream = 0;
    // Walks the tracks from index 1, skipping timecode, so the descriptors follow track order.
    // soundStream counts sound tracks so that the k-th sound track writes config.sound[k].
    for (uint32_t i = 1; i < count; ++i) {
        if (tracks[i].definition == kPictureDef)
            WritePictureDescriptor(w, descriptorUids[next++], tracks[i].id);
        else if (tracks[i].definition == kSoundDef)
            WriteSoundDescriptor(w, descriptorUids[next++], tracks[i].id, soundStream++);
        else if (tracks[i].definition == kDataDef)
            WriteDataDescriptor(w, descriptorUids[next++], tracks[i].id);
    }
    // A failure in any set stops here, before any static metadata is added.
    if (w.status() != ARRIMXF_OK)
        return w.status();

    // Static metadata of variant 1: the legacy ARRI colour processing metadata set.
    if (config.clipVariant == 1) {
        if (const int status = WriteLegacyMetadata(w); status != ARRIMXF_OK)
            return status;
    }

    // Static metadata of variant 2: the clip's XML block.
    if (config.clipVariant == 2 && state.xmlLength != 0) {
        // The XML block is not a local set: its key, a BER length of up to 9 bytes, then the XML
        // bytes, with no local tag.
        w.raw(arrimxf_key_amwa_xml_metadata.ul, 16);
        uint8_t length[9];
        uint32_t size = 0;
        if (const int status = arrimxf_write_ber_length(length, state.xmlLength, &size); status != ARRIMXF_OK)
            return status;
        w.raw(length, size);
        w.raw(state.xml, state.xmlLength);
    }
    // The earlier generations' static metadata blocks.
    if (history != 0) {
        if (const int status = AppendAdoptedMetadata(config, tagOf, sets); status != ARRIMXF_OK)
            return status;
    }

    // The primer pack, then the sets.
    const uint64_t primerValue = 8 + 18ull * primer->count();
    // One reservation covers the primer and all sets before any byte is written to the window.
    if (const int status = window.reserve(20 + primerValue + sets.size(), __LINE__); status != ARRIMXF_OK)
        return status;
    int status = window.bytes(kPrimerKey, 16, __LINE__);
    // Each step runs only while the previous ones succeeded; the first failure is what gets
    // returned.
    status = status != ARRIMXF_OK ? status : window.ber(primerValue, 4, __LINE__);
    status = status != ARRIMXF_OK ? status : window.be(primer->count(), 4, __LINE__);
    status = status != ARRIMXF_OK ? status : window.be(18, 4, __LINE__);
    for (uint32_t i = 0; i < primer->count() && status == ARRIMXF_OK; ++i) {
        status = window.be(primer->entry(i).tag, 2, __LINE__);
        status = status != ARRIMXF_OK ? status : window.bytes(primer->entry(i).ul, 16, __LINE__);
    }
    return status != ARRIMXF_OK ? status : window.bytes(sets.data(), sets.size(), __LINE__);
}

} // namespace arrimxf::writer
