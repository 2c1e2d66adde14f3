#pragma once
// Test-only MXF composer. It writes clips byte by byte (KLV items, local sets, primer pack,
// partition packs, index table segments, random index pack, content packages) and records where
// it placed every package, picture, sound and data element, so that reader tests compare what the
// library finds with the bytes actually written. It shares no code with the library's writer;
// only the labels come from the library's key table (placeholder labels included).
//
// Offsets in `Clip` are file offsets (the run-in included); offsets written inside the clip are
// partition-relative, as MXF counts them.

#include "mxf/ArriMxfLibrary.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mxfcompose {

using Bytes = std::vector<uint8_t>;

// Labels and value encoders.
const arrimxf_match_key_t& Key(const std::string& keyName);
Bytes Ul(const std::string& keyName);
Bytes BeBytes(uint64_t value, unsigned width);
Bytes Rational(uint32_t numerator, uint32_t denominator);
Bytes Float32(float value);
Bytes Utf16(const std::string& ascii);
Bytes Batch(const std::vector<Bytes>& elements, uint32_t elementSize);
// Shortest BER form, or a field of `size` bytes in all (2..9: the 0x8n marker and n bytes).
Bytes BerLength(uint64_t length, unsigned size = 0);
Bytes KlvItem(const Bytes& key, const Bytes& value, unsigned berSize = 0);
// A KLV fill item of exactly `total` bytes (at least 20).
Bytes FillItem(uint64_t total);

// One item of a local set: 16-byte label and value; the tag is the label's static local tag or,
// when it has none, a dynamic tag that the primer pack maps.
struct SetItem
{
    Bytes ul;
    Bytes value;
};

// One header-metadata local set.
struct LocalSet
{
    std::string name; // key record name, e.g. "color_processing"
    Bytes key;
    Bytes instanceUid;     // empty: no Instance UID item
    bool berItems = false; // items with BER lengths (key byte 5 becomes 0x13)
    std::vector<SetItem> items;

    // Adds the item, or replaces the value of an item with the same label.
    LocalSet& put(const std::string& itemName, Bytes value);
    LocalSet& putUl(const Bytes& ul, Bytes value);
    bool drop(const std::string& itemName);
    Bytes* value(const std::string& itemName);
};

// The header metadata before it is written: tests edit it through ClipLayout::editHeader.
struct HeaderModel
{
    std::vector<LocalSet> sets;
    std::vector<Bytes> trailingItems; // top-level KLV items after the sets
    LocalSet* find(const std::string& name, size_t nth = 0);
    LocalSet* byUid(const Bytes& uid);
    // Appends a set with a fresh Instance UID and returns it.
    LocalSet& add(const std::string& name, bool berItems = false);
    Bytes newUid();
    uint32_t uidCounter = 0;
    uint8_t uidSeed = 0;
};

// A DM set of an RDD 55 clip.
struct DmSet
{
    std::string name; // e.g. "Camera Device"
    Bytes nameUtf16;  // used instead of `name` when not empty
    std::string mediaType = "application/json";
    Bytes payload;
    std::string schemaUri = "https://example.invalid/schema/json/camera/camera_device/v1-0-0";
};

// The parts of one content package that tests may change before it is written.
struct PackageParts
{
    uint16_t continuityCount = 0;
    int umidByte16Delta = 1; // the package UMID: the clip's UMID with byte 16 raised by this
    bool withPackageMetadata = true;
    bool withPictureMetadata = false; // legacy per-frame block in the system item
    Bytes legacyBlock;                // 256 bytes normally
    bool withDataElement = false;
    Bytes dataElementValue;
};

enum class PictureKind
{
    ArrirawRdd54,
    ArrirawHdeRdd54,
    ArrirawLegacy,
    ArrirawHdeLegacy
};

// Layouts as the composer writes them (partition 0 is the first body partition):
//  1  header partition: metadata and the whole index; partition 0: all essence.
//  2  partition 0: the whole index, then all essence.
//  3  constant size: partition 0 all essence, partition k + 1 the index of segment k;
//     variable size: partition 0 segment 0's essence, partition k segment k - 1's index and segment
//     k's essence, the last partition the last segment's index.
//  4  footer: metadata and the whole index; constant size: partition 0 all essence; variable size:
//     partition k segment k's index and essence.
//  5  footer: metadata and the whole index; triads of partitions per segment: essence, index, and a
//     third partition (empty, or repeating the header metadata).
struct ClipLayout
{
    int layout = 2;           // 1..5
    bool constantSize = true; // constant package size (no index entries)
    uint32_t frames = 10;
    uint32_t segmentDuration = 0; // frames per index segment and essence partition; 0: 4 in
                                  // layouts 3 to 5, the whole clip in layouts 1 and 2
    uint32_t kag = 512;
    uint64_t runIn = 0;
    PictureKind picture = PictureKind::ArrirawRdd54;
    uint32_t pictureSize = 1500;                           // image bytes of every frame (constant size) or the base
    std::function<uint32_t(uint32_t frame)> pictureSizeOf; // variable size; default varies
    uint32_t imageStartOffset = 0;                         // element-internal header before the image bytes
    uint32_t imageEndOffset = 0;                           // bytes after the image
    uint32_t width = 64;
    uint32_t height = 32;
    uint32_t componentDepth = 12; // 0: no component depth item
    int scanningDirection = -1;   // -1: no item
    arrimxf_rational_t editRate{25, 1};
    uint32_t soundStreams = 0;
    uint32_t sampleRate = 48000;
    uint32_t quantizationBits = 24;
    bool dataStream = false;           // RDD 55 per-frame data element
    int metadataVariant = 3;           // 1 legacy, 2 XML, 3 RDD 55
    bool legacyDynamicMetadata = true; // variant 1 without data stream: legacy block per frame
    uint64_t startTimecode = 90000;
    bool dropFrame = false;
    uint8_t seed = 1; // UMIDs and UIDs
    uint32_t identificationCount = 1;
    std::string cameraName = "Composer Cam";
    std::vector<DmSet> dmSets;                                      // variant 3; empty: one "Camera Device" set
    bool dmBatch = true;                                            // variant 3: the framework carries its DM batch
    std::string xml = "<clip><camera>Composer Cam</camera></clip>"; // variant 2
    bool textureGen2 = false;
    uint32_t lutCount = 1;     // variant 2/3: 3D LUT references of the colour processing
    uint32_t headerStatus = 0; // 0: by layout
    uint32_t footerStatus = 4;
    bool durationUnknown = false;          // the time-code component says all ones (a camera never closed it)
    bool metadataInThirdPartition = false; // layout 5: the third partition of each triad repeats the header metadata
    unsigned indexBerSize = 4;             // BER size of index table segment lengths
    unsigned ripBerSize = 4;
    // Variant 1 blocks; empty vectors are left out. Defaults are filled by Compose when `legacy
    // defaults` is set.
    bool legacyDefaults = true;
    Bytes legacyHeaderBlock;
    Bytes legacyLookInformation;
    std::vector<Bytes> legacyLutBlocks; // index = LUT index; an empty entry is left out
    Bytes legacyVideoParameters;
    Bytes legacyLutDesign;
    bool legacyWithoutLookInformation = false;
    bool legacyWithoutHeaderBlock = false;
    // Essence-container labels of the partition packs and the preface, when given (else by content).
    bool containerLabelsGiven = false;
    std::vector<Bytes> containerLabels;

    std::function<void(HeaderModel&)> editHeader;
    std::function<void(uint32_t frame, PackageParts&)> editPackage;
};

struct FrameTruth
{
    uint64_t packageOffset = 0;
    uint64_t packageLength = 0;
    uint64_t systemItemLength = 0;      // bytes before the picture element's key
    uint64_t pictureElementOffset = 0;  // of the key
    uint64_t pictureElementLength = 0;  // value length (image bytes and internal offsets)
    uint64_t pictureOffset = 0;         // first image byte
    uint32_t pictureSize = 0;           // image bytes
    std::vector<uint64_t> soundOffsets; // of each stream's element value
    uint32_t soundSize = 0;             // value bytes per stream
    uint32_t samples = 0;
    uint64_t dataElementOffset = 0; // of the key; 0 when none
    uint64_t dataElementSize = 0;   // key, length field and value
    uint64_t streamOffset = 0;      // in the essence stream
};

struct PartitionTruth
{
    uint64_t offset = 0; // file offset
    uint32_t kind = 0;   // 2 header, 3 body, 4 footer
    uint64_t headerByteCount = 0;
    uint64_t indexByteCount = 0;
    uint32_t bodySid = 0;
    uint32_t indexSid = 0;
    uint64_t packSize = 0; // pack KLV and the fill after it
};

struct Clip
{
    ClipLayout clipSpec;
    Bytes bytes;
    std::vector<FrameTruth> frames;
    std::vector<PartitionTruth> partitions;     // header, body partitions, footer in file order
    std::vector<uint64_t> bodyPartitionOffsets; // file offsets, as in the random index pack
    uint64_t footerOffset = 0;                  // file offset
    uint64_t ripOffset = 0;
    uint64_t headerMetadataOffset = 0; // of the primer pack in the header partition
    uint64_t packageSize = 0;          // constant package size; 0 when packages vary
    Bytes materialUmid;                // 32 bytes
    Bytes sourceUmid;
    uint32_t segmentDuration = 0;
    std::vector<uint32_t> samplesPerFrame;

    // The image bytes placed for a frame.
    Bytes picture(uint32_t frame) const;
    Bytes sound(uint32_t frame, uint32_t stream) const;
    std::string write(const std::string& path) const;
};

Clip Compose(const ClipLayout& clipSpec);

// The image bytes that Compose places for a frame (a pattern that differs from frame to frame).
Bytes PictureBytes(uint32_t frame, uint32_t size);
// Default per-frame RDD 55 data element value (frame capture and the other two sets).
Bytes DefaultDataElementValue(uint32_t frame, bool withTint = true);
// Legacy variant-1 blocks that the library's conversions accept.
// An ArriFileV3 header block with exposure index 800.
// The ArriFileV3 header block says exposure index 800.
Bytes LegacyHeaderBlock(uint32_t cameraType = 2);
Bytes LegacyLookInformation(const std::string& note = "look note");
Bytes LegacyLutBlock(uint16_t mesh, const std::string& colorSpaceName);
// A 256-byte legacy per-frame block: exposure time and the image checksum 0xC0FFEE00 + frame.
Bytes LegacyDynamicBlock(uint32_t frame);

// Flat view of the top-level KLV items of a byte string (offset, whole size), from `start`.
struct TopLevelItem
{
    uint64_t offset;
    uint64_t size;
    uint32_t lengthSize;
    uint64_t valueLength;
    Bytes key;
};
std::vector<TopLevelItem> WalkTopLevel(const Bytes& bytes, uint64_t start);

} // namespace mxfcompose
