#pragma once
// Inside the clip writer: the write handle's state (kept in the file record's owned write buffer, so
// arrimxf_release frees it with the handle), the content-package layout computation and the
// header-metadata writer that the clip writer and the builder share.

#include "mxf/ArriMxfWriter.h"
#include "mxf/common/MxfInternal.h"
#include "mxf/common/MxfWriterConfig.h"
#include "mxf/write/MxfWriterWindow.h"

#include <cstdint>
#include <functional>
#include <vector>

struct arrimxf_set_writer;

namespace arrimxf::writer {

class SetWriter;

// A set pushed on the handle's write stack, kept by stack position beside the key record: its
// Instance UID and what writes it (arrimxf_write_stack_process pops both).
struct PendingSet
{
    uint8_t uid[16];
    void (*write)(SetWriter& writer, const uint8_t* uid, uint32_t context);
    uint32_t context; // which set of its kind (DM set index, subdescriptor, ...)
};

// Handle flag bits of the writer (kept in WriterState::flags).
constexpr uint32_t kWStarted = 0x40000000;
constexpr uint32_t kWFinalising = 0x20000000;
constexpr uint32_t kWHeaderBusy = 0x08000000;
constexpr uint32_t kWScratchBusy = 0x04000000;
constexpr uint32_t kWFooterKagAligned = 0x01000000;
constexpr uint32_t kWStreaming = 0x00800000;
constexpr uint32_t kWNoRip = 0x00100000;
constexpr uint32_t kWExtendedUmid = 0x00004000;
constexpr uint32_t kWDistinguished = 0x00002000;
constexpr uint32_t kWAlwaysMultiple = 0x00001000;
constexpr uint32_t kWIndexEntries = 0x00000008;
constexpr uint32_t kWPureLinear = 0x00000002;

constexpr uint32_t kIndexSid = 2;
constexpr uint32_t kBodySid = 1;
constexpr uint32_t kMaxWrittenPartitions = 512;
constexpr uint32_t kEntryBytes = 15; // one recorded index entry (with slice offset)

enum PartitionKind : uint32_t
{
    kKindMeasure = 0xFF,
    kKindHeader = 2,
    kKindBody = 3,
    kKindFooter = 4
};

struct WriterState
{
    uint32_t flags;
    BuilderConfig config;
    uint8_t umid[32];
    uint8_t creation[8];
    uint8_t modification[8];
    bool creationGiven;
    bool modificationGiven;
    uint32_t kag;
    uint64_t minIo;
    uint32_t partitionPackSize;
    uint64_t framesPerPartition;
    uint64_t headerByteTarget; // w2

    uint64_t position;
    uint64_t granted;
    bool grantedOnce;
    uint64_t previousPartition;
    uint64_t footerPartition;
    bool haveFirstEssence;
    uint64_t firstEssencePartition;
    uint64_t nonEssenceBytes;
    uint64_t essenceBytes; // package bytes written: the next package's stream offset
    uint32_t bodyCount;

    uint64_t framesInPartition;
    uint64_t frameCounter;
    uint64_t indexStart;
    uint64_t pendingEntries;
    uint64_t entryCapacity;
    uint64_t collectedUsed;
    uint32_t collectedCount;

    uint64_t headerEnd;         // end of the header partition (first body partition pack)
    uint64_t headerMetadataEnd; // end of its header metadata and fill
    uint64_t firstWriteLength;  // bytes of the first header write
    arrimxf_media_buffer_t footer;
    bool footerAllocated;
    bool footerFromCallback;
    bool footerBusy;
    uint32_t stage;
    uint64_t footerStart;
    uint64_t footerSize;
    bool headerRewritten;
    bool recovering;
    uint32_t uidCounter;
    uint64_t primerBytes; // of the last header metadata written (0: none yet)
    uint64_t xmlLength;
    const uint8_t* xml;
    const arrimxf_streaming_md_t* live; // MXF-Live values of a streaming handle, the caller's
    uint64_t liveValue;
    bool loggedScratchBusy;
    bool loggedHeaderBusy;

    uint32_t writtenCount;
    arrimxf_written_partition_t written[kMaxWrittenPartitions];
    PendingSet pending[kArrimxfWriteStackDepth];
};

WriterState* State(arrimxf_file_t* file);
// -1 for a null handle, -14 ("file is no write file") for a reader's handle.
int CheckWriteFile(arrimxf_file_t* file, const char* function);

// A descriptive metadata list whose payloads fit `room` bytes: -12 above 10 sets or past the room
// (logged at level 2), -1 for a set without its payload.
int CheckDmList(const arrimxf_dm_list_t& list, uint64_t room, const char* function);

// Content-package layout (builder).
int CalculateCpLayout(arrimxf_builder_t* builder);
// Sound bytes of one stream in a frame of `samples` samples.
uint32_t SoundBytes(const CpLayout& cp, uint32_t samples);
uint32_t MaxSamples(const CpLayout& cp);
// Where the parts of a package with `pictureBytes` picture bytes lie.
struct PackagePlan
{
    uint32_t pictureKey; // offset of the picture element key
    uint32_t pictureStart;
    uint32_t pictureEnd;
    uint32_t soundStart;
    uint32_t dataStart;
    uint32_t end; // package size
};
PackagePlan PlanPackage(const CpLayout& cp, uint32_t pictureBytes);
// Writes into a media buffer through the copy-out call-back, or at its host address; never past
// the buffer's size.
int PutMediaBytes(arrimxf_media_buffer_t* buffer, const arrimxf_callbacks_t& callbacks, uint64_t offset,
                  const void* bytes, uint64_t count);
// The data area of a package (cp.dataPart bytes) holding one frame's RDD 55 sets, or the 256-byte
// legacy block at cp.legacyBlockOffset: where and what to copy for this frame's metadata.
int ComposeFrameMetadata(const CpLayout& cp, uint32_t dynamicVariant, const arrimxf_dynamic_metadata_t& md,
                         uint8_t* out, uint64_t capacity, uint64_t* length);
// Builds the package head template into the builder's (or handle's) cpbuffers.
int CreateCpTemplate(const CpLayout& cp, arrimxf_cpbuffers_t** buffers, bool staticBuffers);
int CompleteCp(const CpLayout& cp, const arrimxf_cpbuffers_t* buffers, arrimxf_media_buffer_t* buffer,
               const arrimxf_callbacks_t& callbacks, uint32_t pictureBytes, uint32_t samples, PackagePlan* plan);

// Index table segment sizes (delta entries from the layout).
uint64_t ItsLength(const CpLayout& cp, uint64_t entries);
uint32_t EntryLength(const CpLayout& cp);

// Structural packs; the window advances.
int64_t WritePartitionPack(arrimxf_file_t* file, Window& window, uint32_t kind, uint64_t thisOffset,
                           uint64_t headerBytes, uint64_t indexBytes, bool carriesEssence, bool record);
uint64_t PartitionPackLength(const WriterState& state);
int64_t WriteIts(arrimxf_file_t* file, Window& window, bool withEntries, bool cbeEmpty);
int WriteRip(arrimxf_file_t* file, Window& window);

// Header metadata: primer pack and every set, into the window.
int WriteHeaderMetadata(arrimxf_file_t* file, Window& window);

// Adopted metadata history (arrimxfb_adopt_metadata_history): the earlier clip's identification
// sets and static metadata blocks, appended with their local tags moved onto the new primer pack.
using TagOf = std::function<int(const arrimxf_match_key_t& record, uint16_t& tag)>;
uint32_t AdoptedHistoryCount(const BuilderConfig& config);
const uint8_t* AdoptedHistoryUid(const BuilderConfig& config, uint32_t index);
int AppendAdoptedIdentifications(const BuilderConfig& config, const TagOf& tagOf, Window& out);
int AppendAdoptedMetadata(const BuilderConfig& config, const TagOf& tagOf, Window& out);
void ReleaseMetadataHistory(BuilderConfig& config);

// UMIDs and Instance UIDs.
int InstanceUid(arrimxf_file_t* file, int64_t number, uint8_t* out16);

int64_t Write(arrimxf_file_t* file, arrimxf_media_buffer_t* buffer, uint64_t offsetInBuffer, uint64_t position,
              uint64_t count, const char* function);
int RequestSize(arrimxf_file_t* file, uint64_t size, const char* function);

// Legacy (variant 1) elements of the ARRI colour processing metadata set. Types: 0 header block,
// 1 video parameters, 2 LUT design data, 3 to 6 the 3D LUTs by index, 7 look information.
constexpr uint32_t kLegacyElementTypes = 8;
struct LegacyElements
{
    uint16_t fillTag; // local tags from the primer pack
    uint16_t tags[kLegacyElementTypes];
    uint64_t offset[kLegacyElementTypes]; // value offsets from the block start
    uint64_t length[kLegacyElementTypes];
};
arrimxf_match_key_t LegacyElementKey(uint32_t type);
// Writes, at `at` in `block` with `room` bytes left, a fill item aligning the value to 4 bytes and
// the element's item head; records offset and length. Returns the bytes before the value.
int64_t arrimxf_legacy_md_element_header_write(LegacyElements* elements, uint8_t* block, uint64_t at, uint64_t room,
                                               uint32_t type, uint64_t length);
// A 3D LUT's legacy element: sized from its converted block (name length and N^3 x 6 samples).
int LegacyLutElementSize(const arrimxf_lut3d_t& lut, uint64_t* size);
// Writes the element in the slot its identifier names; `type` (when given) gets that slot's type.
int64_t LegacyLutElementWrite(LegacyElements* elements, uint8_t* block, uint64_t at, uint64_t room,
                              const arrimxf_lut3d_t& lut, uint32_t* type = nullptr);

// Deep-copies the descriptor's subdescriptors and their data into the end of a metadata buffer,
// above its first `front` bytes, and points `kept` at them; `used` gets the bytes taken. Nothing
// in the buffer changes when they do not fit (-12).
int KeepPictureSubdescriptors(const arrimxf_picture_essence_descriptor_t& descriptor,
                              arrimxf_picture_essence_descriptor_t* kept, uint8_t* buffer, uint64_t size,
                              uint64_t front, uint64_t* used, const char* function);

} // namespace arrimxf::writer
