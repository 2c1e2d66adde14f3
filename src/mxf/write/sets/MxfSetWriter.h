#pragma once
// Inside the header-metadata writer: the primer pack, the local-set writer every set goes through,
// and the set writers that the header metadata calls.

#include "mxf/ArriMxfWriter.h"
#include "mxf/write/MxfWriterInternal.h"

#include <cstring>

namespace arrimxf::writer {

// Data definitions of the tracks.
inline constexpr uint8_t kPictureDef[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01,
                                            0x01, 0x03, 0x02, 0x02, 0x01, 0x00, 0x00, 0x00};
inline constexpr uint8_t kSoundDef[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01,
                                          0x01, 0x03, 0x02, 0x02, 0x02, 0x00, 0x00, 0x00};
inline constexpr uint8_t kTimecodeDef[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01,
                                             0x01, 0x03, 0x02, 0x01, 0x01, 0x00, 0x00, 0x00};
inline constexpr uint8_t kDataDef[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01,
                                         0x01, 0x03, 0x02, 0x02, 0x03, 0x00, 0x00, 0x00};
inline constexpr uint8_t kDmDef[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01,
                                       0x01, 0x03, 0x02, 0x01, 0x10, 0x00, 0x00, 0x00};
inline constexpr uint32_t kLastDynamicTag = 0xDFFF;
inline constexpr uint32_t kMaxPrimerEntries = 256;
// Tracks, sequences, components and descriptors take the running counter from here.
inline constexpr int64_t kFirstRunningUid = 32;

struct PrimerEntry
{
    uint16_t tag;
    uint8_t ul[16];
};

class Primer
{
public:
    // The tag of the item: its static tag, or the dynamic tag given to its label.
    int tag(const arrimxf_match_key_t& record, uint16_t& out)
    {
        const uint16_t fixed = static_cast<uint16_t>(record.local_tag[0] << 8 | record.local_tag[1]);
        for (uint32_t i = 0; i < fCount; ++i) {
            if (std::memcmp(fEntries[i].ul, record.ul, 16) == 0) {
                out = fEntries[i].tag;
                return ARRIMXF_OK;
            }
        }
        uint16_t tag = fixed;
        if (fixed == 0 || fixed >= 0x8000) {
            // A dynamic tag past 0xDFFF would give a wrong primer and corrupt every later set.
            if (fNextDynamic > kLastDynamicTag) {
                arrimxf_log(0, "%s: too many local tags for primer pack", "arrimxf_add_primer_pack_entry");
                return ARRIMXF_ERR_NO_SPACE;
            }
            tag = static_cast<uint16_t>(fNextDynamic++);
        }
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
    uint32_t count() const { return fCount; }
    const PrimerEntry& entry(uint32_t i) const { return fEntries[i]; }

private:
    PrimerEntry fEntries[kMaxPrimerEntries] = {};
    uint32_t fCount = 0;
    uint32_t fNextDynamic = 0x8000;
};

// Writes local sets into a bounded window (the header buffer itself: nothing is allocated on the
// way); statuses stick (the first failure is kept) and nothing is written after one.
class SetWriter
{
public:
    SetWriter(arrimxf_file_t* file, Primer& primer, Window& out)
        : fFile(file), fState(*State(file)), fPrimer(primer), fOut(out)
    {
    }

    int status() const { return fStatus; }
    void fail(int status)
    {
        if (fStatus == ARRIMXF_OK)
            fStatus = status;
    }
    uint8_t* newUid(int64_t number, uint8_t* out16)
    {
        if (fStatus == ARRIMXF_OK)
            fail(InstanceUid(fFile, number, out16));
        return out16;
    }
    int64_t nextNumber() { return fNext++; }
    // The local tag of an item the caller writes itself.
    int tag(const arrimxf_match_key_t& record, uint16_t& out) { return fPrimer.tag(record, out); }

    // Writes `record`'s set after the set being written (the sets it references follow it): the
    // key record goes on the handle's write stack, the UID and writer beside it.
    void push(const arrimxf_match_key_t& record, const uint8_t* uid,
              void (*write)(SetWriter& writer, const uint8_t* uid, uint32_t context), uint32_t context)
    {
        if (fStatus != ARRIMXF_OK)
            return;
        const uint32_t at = fFile->write_stack_count;
        if (const int status = arrimxf_write_stack_push(fFile, &record); status != ARRIMXF_OK) {
            fail(status);
            return;
        }
        PendingSet& pending = fState.pending[at];
        std::memcpy(pending.uid, uid, 16);
        pending.write = write;
        pending.context = context;
    }

    void begin(const uint8_t* key, const uint8_t* uid, bool berItems)
    {
        fBer = berItems;
        fStart = fOut.used();
        fStackDepth = fFile->write_stack_count;
        raw(key, 16);
        if (berItems && fStatus == ARRIMXF_OK)
            fOut.data()[fStart + 5] = 0x13;
        const uint8_t length[4] = {0x83, 0, 0, 0};
        raw(length, 4);
        item(arrimxf_key_instance_uid, uid, 16);
    }
    void end()
    {
        if (fStatus != ARRIMXF_OK)
            return;
        const uint64_t length = fOut.used() - fStart - 20;
        if (length >= (1u << 24)) {
            arrimxf_log(0, "%s: total length %lu > available length %lu", "arrimxf_write_generic_structure",
                        static_cast<unsigned long>(length), static_cast<unsigned long>((1u << 24) - 1));
            fail(ARRIMXF_ERR_NO_SPACE);
            return;
        }
        PutBe(fOut.data() + fStart + 17, length, 3);
        drain(fStackDepth);
    }

    void raw(const void* bytes, uint64_t count)
    {
        if (fStatus == ARRIMXF_OK)
            fail(fOut.bytes(bytes, count, __LINE__));
    }
    void item(const arrimxf_match_key_t& record, const void* value, uint64_t length)
    {
        if (head(record, length))
            raw(value, length);
    }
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
    void batch(const arrimxf_match_key_t& record, const uint8_t* elements, uint32_t count, uint32_t size)
    {
        if (!head(record, 8 + uint64_t{count} * size))
            return;
        uint8_t header[8];
        PutBe(header, count, 4);
        PutBe(header + 4, size, 4);
        raw(header, 8);
        if (count != 0)
            raw(elements, uint64_t{count} * size);
    }
    void utf16(const arrimxf_match_key_t& record, const arrimxf_utf16_string_t& text)
    {
        item(record, text.text, text.length <= sizeof(text.text) ? text.length : sizeof(text.text));
    }

    // Writes the sets pushed above `depth`, the last pushed first.
    void drain(uint32_t depth);

    arrimxf_file_t* file() const { return fFile; }
    WriterState& state() const { return fState; }
    // The window the sets go into, for writers that lay out a whole set themselves.
    Window& out() const { return fOut; }

private:
    // The item's local tag and length; false (status kept) when it can not be written.
    bool head(const arrimxf_match_key_t& record, uint64_t length)
    {
        if (fStatus != ARRIMXF_OK)
            return false;
        uint16_t tag = 0;
        if (const int status = fPrimer.tag(record, tag); status != ARRIMXF_OK) {
            fail(status);
            return false;
        }
        uint8_t bytes[6];
        PutBe(bytes, tag, 2);
        if (fBer) {
            bytes[2] = 0x83;
            PutBe(bytes + 3, length, 3);
            raw(bytes, 6);
        } else {
            if (length > 0xFFFF) {
                arrimxf_log(0, "%s: tag %02x%02x total length %lu > available length %lu",
                            "arrimxf_add_local_tag_header", tag >> 8, tag & 0xFF, static_cast<unsigned long>(length),
                            0xFFFFul);
                fail(ARRIMXF_ERR_NO_SPACE);
                return false;
            }
            PutBe(bytes + 2, length, 2);
            raw(bytes, 4);
        }
        return fStatus == ARRIMXF_OK;
    }

    arrimxf_file_t* fFile;
    WriterState& fState;
    Primer& fPrimer;
    Window& fOut;
    int fStatus = ARRIMXF_OK;
    bool fBer = false;
    uint64_t fStart = 0;
    uint32_t fStackDepth = 0;
    int64_t fNext = kFirstRunningUid;
};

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
    const uint8_t* clip;
    const uint8_t* live;
};

// Tracks and sequences of both packages.
uint32_t EssenceTracks(const WriterState& state, Track* tracks, bool material);
void WriteTracks(SetWriter& w, const Track* tracks, uint32_t count, const uint8_t* trackUids, bool material,
                 const uint8_t* sourceUmid, const Frameworks& frameworks);

// Essence descriptors.
void WriteFileDescriptorItems(SetWriter& w, uint32_t linkedTrack, arrimxf_rational_t rate, const uint8_t* container);
void WritePictureDescriptor(SetWriter& w, const uint8_t* uid, uint32_t linkedTrack);
void WriteSoundDescriptor(SetWriter& w, const uint8_t* uid, uint32_t linkedTrack, uint32_t stream);
void WriteDataDescriptor(SetWriter& w, const uint8_t* uid, uint32_t linkedTrack);

// Subdescriptors of a picture descriptor.
// The subdescriptors a picture descriptor references. Legacy (variant 1) clips carry the clip
// subdescriptor in their static metadata instead: written twice, a reader would count its LUTs twice.
struct Subdescriptors
{
    uint32_t count = 0;
    uint8_t uids[3][16] = {};
};
Subdescriptors PlanSubdescriptors(SetWriter& w);
// Pushes the planned subdescriptors, to follow the descriptor being written.
void PushSubdescriptors(SetWriter& w, const Subdescriptors& plan);
void WriteF32(SetWriter& w, const arrimxf_match_key_t& record, float value);
void WriteCdl(SetWriter& w, const arrimxf_match_key_t& record, const float (&values)[3]);
// Logs, keeps `status` as the writer's failure and answers false.
bool Refuse(SetWriter& w, const char* function, const char* message, int status);
// The ARRI colour processing set with its scene colour encoding, 3D LUTs and colour correction tables.
void WriteColorProcessing(SetWriter& w, const uint8_t* uid, const arrimxf_color_processing_t& colour);

// Identification and descriptive metadata.
void WriteIdentification(SetWriter& w, const uint8_t* uid, const arrimxf_identification_t& id, const uint8_t* stamp);
void WriteDescriptiveMetadata(SetWriter& w, const uint8_t* frameworkUid);

// Static metadata of a legacy (variant 1) clip.
int WriteLegacyMetadata(SetWriter& w);

} // namespace arrimxf::writer

// The header-metadata writer under its public name (arrimxf_write_stack_process).
struct arrimxf_set_writer : arrimxf::writer::SetWriter
{
    using SetWriter::SetWriter;
};

inline void arrimxf::writer::SetWriter::drain(uint32_t depth)
{
    while (fStatus == ARRIMXF_OK && fFile->write_stack_count > depth)
        fail(arrimxf_write_stack_process(fFile, static_cast<arrimxf_set_writer*>(this)));
}
