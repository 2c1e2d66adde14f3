#pragma once
// The builder's writer configuration (kept inside the builder record, so that a static builder slot
// holds it without any allocation) and the content-package layout computed from it.

#include "mxf/ArriMxfRecords.h"

#include <cstdint>

namespace arrimxf::writer {

static_assert(sizeof(arrimxf_identification_t) == 844, "identification record");

constexpr uint32_t kDataPartSize = 8192;
constexpr uint32_t kSystemItemLength = 132;
constexpr uint32_t kExtendedSystemItemLength = 164;
constexpr uint32_t kMaxDeltaEntries = ARRIMXF_MAX_DELTA_ENTRIES;
constexpr uint32_t kMaxContainers = 4;
// Picture metadata set holding the legacy dynamic block: set head, element head, lens unit set
// head, item head and the 256-byte block.
constexpr uint32_t kLegacyPictureMetadataLength = 20 + 3 + 20 + 4 + ARRIMXF_LEGACY_DYNMETA_SIZE;

struct DeltaEntry
{
    int8_t posTableIndex;
    uint8_t slice;
    uint32_t delta;
};

// One content package's structure, as arrimxfb_cp_data_calculate computes it.
struct CpLayout
{
    bool computed;
    uint32_t pictureType; // ARRIMXF_PICTURE_* or ARRIMXF_PICTURE_CONTAINER_NONE
    bool vbe;
    bool pictureNotKlv;
    bool multipleMappings;
    bool extendedUmid;
    uint8_t pictureContainer[16];
    uint8_t pictureElementKey[16];
    uint8_t dataContainer[16];
    uint8_t dataElementKey[16];
    uint32_t containerCount;
    uint8_t containers[kMaxContainers][16];
    uint32_t systemItemLength;
    uint32_t headLength; // system item and its fill; the picture element key follows
    uint32_t pictureBerSize;
    uint32_t videoHdr;     // picture element key and length field
    uint32_t pictureStart; // offset of the picture value
    uint32_t pictureBytes; // constant picture size (0 for VBE)
    uint32_t packageAlignment;
    uint32_t soundStreams;
    uint32_t hwStreams;
    uint32_t bitsPerSample;
    arrimxf_audio_sample_sequence_t sequence;
    uint32_t slotSize; // per sound stream
    uint32_t soundPart;
    uint32_t dataPart;
    uint32_t soundStart;  // constant size only
    uint32_t dataStart;   // constant size only
    uint32_t packageSize; // 0 when packages vary
    uint32_t sliceCount;
    uint32_t deltaCount;
    DeltaEntry deltas[kMaxDeltaEntries];
    uint8_t systemBitmap;
    uint8_t rateCode;
    uint32_t continuityOffset; // inside the package
    uint32_t userTimestampOffset;
    uint32_t umidOffset;
    uint32_t umidLength;
    uint32_t pictureMetadataLength; // picture metadata set after the system item (legacy block), or 0
    uint32_t legacyBlockOffset;     // inside the package; 0 without a legacy block
    uint8_t dataStreamId[16];       // the data stream identifier of the RDD 55 sets
};

// Builder flags.
constexpr uint32_t kBuilderCreated = 0x01;
constexpr uint32_t kBuilderCallbacks = 0x02;
constexpr uint32_t kBuilderIdentification = 0x04;
constexpr uint32_t kBuilderDvOn = 0x08;
constexpr uint32_t kBuilderDvOff = 0x10;
constexpr uint32_t kBuilderAlignments = 0x20;
constexpr uint32_t kBuilderPicture = 0x40;
constexpr uint32_t kBuilderTimecode = 0x80;
constexpr uint32_t kBuilderVbe = 0x100;
constexpr uint32_t kBuilderDone = 0x200;

struct BuilderConfig
{
    uint32_t flags;
    uint32_t layout;
    uint32_t partitionSeconds;
    uint32_t alignment[6]; // arrimxf_alignments_t words
    arrimxf_callbacks_t callbacks;
    arrimxf_picture_essence_descriptor_t picture; // its subdescriptors: see subdescriptorBytes
    uint32_t soundStreams;
    uint32_t hwStreams;
    uint32_t soundConfigured; // bit per stream
    arrimxf_sound_essence_descriptor_t sound[ARRIMXF_MAX_SOUND_STREAMS];
    uint32_t dataStreams;
    uint32_t dataConfigured;
    arrimxf_data_essence_descriptor_t data;
    arrimxf_timecode_descriptor_t timecode;
    uint64_t vbeBitRate;
    uint32_t vbeValue;
    uint32_t clipVariant;
    uint32_t dynamicVariant;
    const uint8_t* udamLabel;
    arrimxf_identification_t identification;
    arrimxf_identification_list_t adopted;
    // Adopted metadata history of an earlier generation (dynamic mode only): entries, that clip's
    // primer pack and the copied sets. The builder owns its block; a handle holds a copy.
    uint8_t* history;
    uint64_t historySize;
    uint32_t historyCount;
    arrimxf_dm_list_t dm;
    uint64_t dmPayloadBytes;     // used at the start of the builder's metadata buffer
    uint64_t subdescriptorBytes; // the picture's subdescriptors, kept at the end of the metadata buffer
    uint64_t estimatedFrameSize;
    CpLayout cp;
};

} // namespace arrimxf::writer
