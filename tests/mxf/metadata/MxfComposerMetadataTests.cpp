// Header metadata and the three metadata variants read from composer clips: damaged descriptors
// and containers, the picture descriptor's defaults and mappings, the ARRI subdescriptor tree, the
// RDD 55 descriptive metadata sets, the XML document and the legacy blocks.

#include "mxf/ArriMxfMetadata.h"
#include "mxf/support/MxfComposer.h"
#include "mxf/support/MxfMemoryClip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

using namespace mxfcompose;
using mxftest::LibraryScope;
using mxftest::MemoryClip;

// Opening without "keep the clip when its metadata fails", so metadata errors fail the open.
constexpr uint32_t kStrictMode = ARRIMXF_MODE_RECOVERY_ALLOWED | ARRIMXF_MODE_CHECK_UMID;
// The default mode of open(): the strict mode plus the flag that keeps a clip whose metadata
// fails. A metadata error then leaves the clip open and shows up in later getters, as XmlDocument
// shows with -11 from the XML getter.
constexpr uint32_t kMode7 = kStrictMode | ARRIMXF_MODE_KEEP_WITHOUT_METADATA;

// Every case starts from this layout and changes only what it tests: layout 2 with three frames,
// so frame index 2 in EveryPictureKindOpens is the last frame.
ClipLayout BaseSpec()
{
    ClipLayout clipSpec;
    clipSpec.layout = 2;
    clipSpec.frames = 3;
    return clipSpec;
}

// Keeps the second byte of each two-byte unit, which holds the character when ASCII text is stored
// high byte first, as the "ALEV III" checks require. The loop stops at the reported length or at
// the end of the text array, whichever comes first, and drops an odd trailing byte; length 4 with
// bytes 00 'l' 00 'u' gives "lu".
std::string Utf16Text(const arrimxf_utf16_string_t& s)
{
    std::string text;
    for (uint32_t i = 0; i + 1 < s.length && i + 1 < sizeof s.text; i += 2)
        text.push_back(static_cast<char>(s.text[i + 1]));
    return text;
}

// Compares the 16-byte label with the UL that the composer's key table gives for keyName.
bool SameUl(const uint8_t* ul, const char* keyName)
{
    return std::memcmp(ul, Key(keyName).ul, 16) == 0;
}

// Each open() replaces the held clip, so descriptor() and every fMemory call in a test read from
// the most recently opened clip.
class MxfComposerMetadata : public ::testing::Test
{
protected:
    // Opens a clip of the clipSpec; the memory stays alive with the fixture.
    arrimxf_file_t* open(const ClipLayout& clipSpec, uint32_t mode = kMode7)
    {
        // Compose runs the layout's callbacks, such as editHeader, while it builds the bytes; the
        // new MemoryClip replaces and frees the previous one.
        fMemory = std::make_unique<MemoryClip>(Compose(clipSpec).bytes);
        // Returns null when the open is refused; the reason is then read from fMemory->status().
        return fMemory->open(mode);
    }
    // Uses EXPECT rather than ASSERT so the helper can return a value; on failure it returns null
    // and callers stop at their ASSERT_NE.
    arrimxf_picture_essence_descriptor_t* descriptor()
    {
        arrimxf_picture_essence_descriptor_t* d = nullptr;
        EXPECT_EQ(arrimxf_picture_essence_descriptor_get(fMemory->file(), &d), 0);
        return d;
    }

    // Declared before fMemory, so C++ destroys it after the clip memory and the library stays up
    // while the clip is torn down.
    LibraryScope fLibrary;
    std::unique_ptr<MemoryClip> fMemory;
};

// Metadata that must refuse the clip, and with which status.
TEST_F(MxfComposerMetadata, DamagedMetadataFailsTheOpen)
{
    // One refused layout: change edits a fresh BaseSpec, and status is what fMemory->status() must
    // report after the open fails.
    struct Case
    {
        const char* name;
        std::function<void(ClipLayout&)> change;
        int status;
    };
    // Builds an editHeader callback that overwrites one item in the set found by name. The inner
    // lambda copies set, item and value, so it stays valid after setItem returns.
    const auto setItem = [](const char* set, const char* item, Bytes value) {
        return [=](HeaderModel& model) { model.find(set)->put(item, value); };
    };
    const Case cases[] = {
        {"no container labels", [](ClipLayout& s) { s.containerLabelsGiven = true; }, -9},
        {"five container labels",
         [](ClipLayout& s) {
             // The flag with an empty list writes a container label list with no entries.
             s.containerLabelsGiven = true;
             // Five copies of the picture container label; only the count differs from a valid
             // clip.
             s.containerLabels.assign(5, Ul("arriraw_frame_wrapped_packed_essence_container"));
         },
         -9},
        {"AES3 label only",
         [](ClipLayout& s) {
             s.containerLabelsGiven = true;
             // Only a sound container label and no picture one, which is refused with -13 rather
             // than -9.
             s.containerLabels = {Ul("aes_audio_frame_wrapped_container")};
         },
         -13},
        {"quantization bits 0",
         [&](ClipLayout& s) {
             // One sound stream makes the composer write the AES3 descriptor, so the edit below
             // has a set to change.
             s.soundStreams = 1;
             s.editHeader =
                 setItem("aes3_sound_essence_descriptor", "generic_sound_essence_quantization_bits", BeBytes(0, 4));
         },
         -9},
        {"picture sample rate 25/0",
         [&](ClipLayout& s) {
             // A zero denominator.
             s.editHeader = setItem("picture_descriptor", "file_descriptor_sample_rate", Rational(25, 0));
         },
         -9},
        {"picture sample rate 0/1",
         [&](ClipLayout& s) {
             // A zero numerator with a valid denominator is refused as well.
             s.editHeader = setItem("picture_descriptor", "file_descriptor_sample_rate", Rational(0, 1));
         },
         -9},
        {"DM name of 257 bytes",
         [](ClipLayout& s) {
             DmSet dm;
             // 257 raw bytes as the UTF-16 name: one byte past the 256-byte name that
             // DescriptiveMetadataSets accepts, and an odd length.
             dm.nameUtf16 = Bytes(257, 0x41);
             dm.payload = Bytes{'{', '}'};
             s.dmSets = {dm};
         },
         -9},
        {"eleven DM sets",
         [](ClipLayout& s) {
             DmSet dm;
             dm.name = "Camera Device";
             dm.payload = Bytes{'{', '}'};
             // Eleven identical sets; DescriptiveMetadataSets shows that one and two sets open.
             s.dmSets.assign(11, dm);
         },
         -9},
        {"TBCC forward 2, inverse 1",
         [](ClipLayout& s) {
             // Two distinct tables: the forward batch names both and the inverse batch names only
             // the first. Differing counts are refused, while SubdescriptorTree shows that two
             // batches of two entries, each naming one table twice, are accepted.
             s.editHeader = [](HeaderModel& model) {
                 LocalSet& a = model.add("color_correction_table", true);
                 a.put("color_correction_table_data", Bytes(12, 1));
                 LocalSet& b = model.add("color_correction_table", true);
                 b.put("color_correction_table_data", Bytes(12, 2));
                 model.find("color_processing")
                     ->put("forward_color_correction", Batch({a.instanceUid, b.instanceUid}, 16));
                 model.find("color_processing")->put("inverse_color_correction", Batch({a.instanceUid}, 16));
             };
         },
         -9},
        {"legacy clip without header block",
         [](ClipLayout& s) {
             // Variant 1 selects the legacy blocks; XmlDocument gets the same -11 when those
             // blocks are missing.
             s.metadataVariant = 1;
             s.legacyWithoutHeaderBlock = true;
         },
         -11},
        // Read as a zeroed 4,096-byte record: camera type 0 is refused, nothing is read past the block.
        {"legacy header block of 100 bytes",
         [](ClipLayout& s) {
             s.metadataVariant = 1;
             s.legacyHeaderBlock = LegacyHeaderBlock();
             s.legacyHeaderBlock.resize(100);
         },
         -9},
        {"legacy header block of 4,097 bytes",
         [](ClipLayout& s) {
             s.metadataVariant = 1;
             s.legacyHeaderBlock = LegacyHeaderBlock();
             // One byte past the 4,096-byte record.
             s.legacyHeaderBlock.resize(4097);
         },
         -9},
        {"legacy LUT block whose mesh needs more samples than it holds",
         [](ClipLayout& s) {
             s.metadataVariant = 1;
             Bytes lut = LegacyLutBlock(2, "com.apple.proapps.colorspace.rec1886");
             // Changes byte 25, read here as part of the mesh size, so the mesh claims more
             // samples than the block built for two points stores.
             lut[25] = 40;
             s.legacyLutBlocks = {lut};
         },
         -9},
        {"legacy LUT block whose own length passes the item",
         [](ClipLayout& s) {
             s.metadataVariant = 1;
             Bytes lut = LegacyLutBlock(2, "com.apple.proapps.colorspace.rec1886");
             // Sets the top byte of the block's own length, so the block claims more bytes than
             // the item carries.
             lut[0] = 0x7f;
             s.legacyLutBlocks = {lut};
         },
         -9},
        {"legacy LUT design data of 63 bytes",
         [](ClipLayout& s) {
             s.metadataVariant = 1;
             // One byte short of the 64-byte name that LegacyBlocks accepts.
             s.legacyLutDesign = Bytes(63, 'n');
         },
         -9},
    };
    // Each case builds its own layout from BaseSpec and opens in strict mode, so a metadata error
    // refuses the clip instead of keeping it. SCOPED_TRACE attaches the case name to any failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClipLayout clipSpec = BaseSpec();
        c.change(clipSpec);
        EXPECT_EQ(open(clipSpec, kStrictMode), nullptr);
        EXPECT_EQ(fMemory->status(), c.status);
    }
}

TEST_F(MxfComposerMetadata, PictureDescriptorValues)
{
    {
        SCOPED_TRACE("sizes default from stored to sampled to display");
        ClipLayout clipSpec = BaseSpec();
        // With all four sizes dropped, the sampled size falls back to the stored size and the
        // display size falls back to the sampled one, so all four read as the base layout's 64 by
        // 32.
        clipSpec.editHeader = [](HeaderModel& model) {
            LocalSet* picture = model.find("picture_descriptor");
            for (const char* item : {"picture_essence_sampled_width", "picture_essence_sampled_height",
                                     "picture_essence_display_width", "picture_essence_display_height"})
                picture->drop(item);
        };
        // Opens in the default mode; if the open still fails, the status is printed.
        ASSERT_NE(open(clipSpec), nullptr) << fMemory->status();
        const arrimxf_picture_essence_descriptor_t* d = descriptor();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->sampled_width, 64u);
        EXPECT_EQ(d->sampled_height, 32u);
        EXPECT_EQ(d->display_width, 64u);
        EXPECT_EQ(d->display_height, 32u);
    }
    // A legacy coding label is reported as the coding of the component depth.
    struct Coding
    {
        const char* label;
        uint32_t depth;
        const char* expected;
    };
    // The legacy label and the component depth together choose the coding. With the plain label,
    // depth 13 gives the 13-bit coding and depth 0 gives the 12-bit reverse coding; the HDE label
    // gives the high-density coding of depth 12 or 13.
    for (const Coding& c :
         {Coding{"arriraw_picture_essence_coding", 13, "arriraw_essence_13_bit_coding"},
          Coding{"arriraw_picture_essence_coding", 0, "arriraw_essence_12_bit_reverse_coding"},
          Coding{"arriraw_hde_picture_essence_coding", 13, "arriraw_essence_13_bit_high_density_coding"},
          Coding{"arriraw_hde_picture_essence_coding", 12, "arriraw_essence_12_bit_high_density_coding"}}) {
        SCOPED_TRACE(std::string(c.label) + " to " + c.expected);
        ClipLayout clipSpec = BaseSpec();
        clipSpec.componentDepth = c.depth;
        // Copied into a std::string captured by value, so the callback carries its own label when
        // Compose runs it inside open().
        const std::string label = c.label;
        clipSpec.editHeader = [label](HeaderModel& model) {
            model.find("picture_descriptor")->put("picture_essence_coding", Ul(label));
        };
        ASSERT_NE(open(clipSpec), nullptr) << fMemory->status();
        const arrimxf_picture_essence_descriptor_t* d = descriptor();
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(SameUl(d->picture_essence_coding, c.expected));
    }
    // With flip and flop dropped, both are derived from the scanning direction and marked present:
    // 2 and 3 set flip, 1 and 3 set flop. So 3 sets both, while 0 and the out-of-range 7 set
    // neither.
    for (int direction : {0, 1, 2, 3, 7}) {
        SCOPED_TRACE("scanning direction " + std::to_string(direction));
        ClipLayout clipSpec = BaseSpec();
        clipSpec.scanningDirection = direction;
        clipSpec.editHeader = [](HeaderModel& model) {
            model.find("arriraw_picture_essence_processing_subdescriptor")->drop("flip");
            model.find("arriraw_picture_essence_processing_subdescriptor")->drop("flop");
        };
        ASSERT_NE(open(clipSpec), nullptr) << fMemory->status();
        const arrimxf_picture_essence_descriptor_t* d = descriptor();
        ASSERT_NE(d, nullptr);
        ASSERT_NE(d->processing, nullptr);
        EXPECT_TRUE(d->processing->flip_present && d->processing->flop_present);
        EXPECT_EQ(d->processing->flip, direction == 2 || direction == 3 ? 1 : 0);
        EXPECT_EQ(d->processing->flop, direction == 1 || direction == 3 ? 1 : 0);
    }
}

// Every picture kind opens; the legacy ones are described by a set under a placeholder key, which
// the source package names by Instance UID.
TEST_F(MxfComposerMetadata, EveryPictureKindOpens)
{
    struct Kind
    {
        PictureKind kind;
        uint32_t type;
        uint32_t soundStreams;
    };
    // Both the RDD 54 and the legacy kind of each picture type, plus one legacy kind with two
    // sound streams; all are opened strictly.
    for (const Kind& k : {Kind{PictureKind::ArrirawRdd54, ARRIMXF_PICTURE_ARRIRAW, 0},
                          Kind{PictureKind::ArrirawHdeRdd54, ARRIMXF_PICTURE_ARRIRAW_HDE, 0},
                          Kind{PictureKind::ArrirawLegacy, ARRIMXF_PICTURE_ARRIRAW, 0},
                          Kind{PictureKind::ArrirawLegacy, ARRIMXF_PICTURE_ARRIRAW, 2},
                          Kind{PictureKind::ArrirawHdeLegacy, ARRIMXF_PICTURE_ARRIRAW_HDE, 0}}) {
        SCOPED_TRACE("kind " + std::to_string(static_cast<int>(k.kind)) + ", sound " + std::to_string(k.soundStreams));
        ClipLayout clipSpec = BaseSpec();
        clipSpec.picture = k.kind;
        clipSpec.soundStreams = k.soundStreams;
        ASSERT_NE(open(clipSpec, kStrictMode), nullptr) << fMemory->status();
        uint32_t picture = 0;
        uint32_t sound = 0;
        // Only the picture type is compared; the sound type is read but not checked.
        ASSERT_EQ(arrimxf_get_essence_types(fMemory->file(), &picture, &sound), 0);
        EXPECT_EQ(picture, k.type);
        const arrimxf_picture_essence_descriptor_t* d = descriptor();
        ASSERT_NE(d, nullptr);
        ASSERT_NE(d->clip, nullptr);
        EXPECT_EQ(Utf16Text(d->clip->sensor_name), "ALEV III");
        uint64_t offset = 0;
        uint64_t size = 0;
        // Frame 2 is the last of the three frames; its size must equal the picture size the layout
        // wrote.
        EXPECT_EQ(arrimxf_get_video_frame_span(fMemory->file(), 2, &offset, &size), 0);
        EXPECT_EQ(size, clipSpec.pictureSize);
    }
}

TEST_F(MxfComposerMetadata, SubdescriptorTree)
{
    {
        SCOPED_TRACE("nine 3D LUT references keep eight");
        ClipLayout clipSpec = BaseSpec();
        // Nine references, but the record holds eight: the first eight are kept in order, so
        // lut3d[7] is the one named "lut7".
        clipSpec.lutCount = 9;
        ASSERT_NE(open(clipSpec, kStrictMode), nullptr) << fMemory->status();
        const arrimxf_picture_essence_descriptor_t* d = descriptor();
        ASSERT_NE(d, nullptr);
        ASSERT_NE(d->clip, nullptr);
        EXPECT_EQ(d->clip->color_processing.lut3d_count, 8u);
        EXPECT_EQ(Utf16Text(d->clip->color_processing.lut3d[7].identifier), "lut7");
        EXPECT_EQ(d->clip->color_processing.lut3d[0].mesh_points_per_channel, 2);
        EXPECT_EQ(Utf16Text(d->clip->sensor_name), "ALEV III");
        EXPECT_EQ(d->clip->acquisition_width, 64);
        ASSERT_NE(d->processing, nullptr);
        EXPECT_TRUE(SameUl(d->processing->cfa_layout, "cfa_order_green_red_blue_green"));
    }
    {
        SCOPED_TRACE("a TBCC batch naming one set twice shares its entry");
        ClipLayout clipSpec = BaseSpec();
        // Two tables with 12 and 20 bytes of data; each batch names one of them twice.
        clipSpec.editHeader = [](HeaderModel& model) {
            LocalSet& a = model.add("color_correction_table", true);
            a.put("color_correction_table_data", Bytes(12, 1));
            LocalSet& b = model.add("color_correction_table", true);
            b.put("color_correction_table_data", Bytes(20, 2));
            model.find("color_processing")->put("forward_color_correction", Batch({a.instanceUid, a.instanceUid}, 16));
            model.find("color_processing")->put("inverse_color_correction", Batch({b.instanceUid, b.instanceUid}, 16));
        };
        ASSERT_NE(open(clipSpec, kStrictMode), nullptr) << fMemory->status();
        const arrimxf_picture_essence_descriptor_t* d = descriptor();
        ASSERT_NE(d, nullptr);
        ASSERT_NE(d->clip, nullptr);
        const arrimxf_color_processing_t& p = d->clip->color_processing;
        // tbcc_count counts the two distinct tables, while the forward batch keeps one entry that
        // both index_map slots point to.
        EXPECT_EQ(p.tbcc_count, 2u);
        EXPECT_EQ(p.forward_tbcc.entry_count, 1u);
        EXPECT_EQ(p.forward_tbcc.index_map[0], 0);
        EXPECT_EQ(p.forward_tbcc.index_map[1], 0);
        // The inverse entry carries b's 20 bytes.
        EXPECT_EQ(p.inverse_tbcc.entries[0].length, 20u);
    }
    {
        SCOPED_TRACE("texture gen2 without texture data");
        ClipLayout clipSpec = BaseSpec();
        clipSpec.textureGen2 = true;
        clipSpec.editHeader = [](HeaderModel& model) {
            // With the texture data dropped, its length reads as 0 and the rest of the
            // subdescriptor, such as the file name, is still read.
            model.find("texture_gen2_processing_subdescriptor")->drop("texture_data");
        };
        ASSERT_NE(open(clipSpec, kStrictMode), nullptr) << fMemory->status();
        const arrimxf_picture_essence_descriptor_t* d = descriptor();
        ASSERT_NE(d, nullptr);
        ASSERT_NE(d->texture, nullptr);
        EXPECT_EQ(d->texture->gen2.texture_data_length, 0u);
        EXPECT_EQ(Utf16Text(d->texture->gen2.texture_file_name), "soft.texture");
    }
}

TEST_F(MxfComposerMetadata, DescriptiveMetadataSets)
{
    {
        SCOPED_TRACE("the Camera Device set decodes to the camera written");
        // BaseSpec writes one Camera Device set whose payload is JSON.
        ASSERT_NE(open(BaseSpec(), kStrictMode), nullptr) << fMemory->status();
        const arrimxf_dm_list_t* list = nullptr;
        ASSERT_EQ(arrimxf_descriptive_metadata_get(fMemory->file(), &list), 0);
        ASSERT_EQ(list->count, 1u);
        char name[64];
        ASSERT_EQ(arrimxf_metadata_convert_utf16_to_cstr(&list->sets[0].name, name, sizeof name), 0);
        EXPECT_STREQ(name, "Camera Device");
        // Zero-initialised before the JSON reader fills it.
        arrimxf_camera_device_info_t device{};
        ASSERT_EQ(arrimxf_metadata_convert_dev_info_from_json(
                      &device, reinterpret_cast<const char*>(list->sets[0].payload), list->sets[0].payload_length),
                  0);
        EXPECT_STREQ(device.camera_model, "Composer Cam");
        EXPECT_EQ(device.camera_serial_number, 4242);
    }
    {
        SCOPED_TRACE("a framework without its batch");
        ClipLayout clipSpec = BaseSpec();
        // The set is still written, but the framework has no batch listing it, so the clip opens
        // with an empty list.
        clipSpec.dmBatch = false;
        ASSERT_NE(open(clipSpec, kStrictMode), nullptr) << fMemory->status();
        const arrimxf_dm_list_t* list = nullptr;
        ASSERT_EQ(arrimxf_descriptive_metadata_get(fMemory->file(), &list), 0);
        EXPECT_EQ(list->count, 0u);
    }
    {
        SCOPED_TRACE("a DM name of exactly 256 bytes");
        ClipLayout clipSpec = BaseSpec();
        DmSet dm;
        // 128 ASCII characters become 256 bytes of UTF-16, the largest name that opens; 257 bytes
        // is refused in DamagedMetadataFailsTheOpen.
        dm.nameUtf16 = Utf16(std::string(128, 'N'));
        dm.payload = Bytes{'{', '}'};
        // Two sets, so the second entry's name length is checked too.
        clipSpec.dmSets = {dm, dm};
        ASSERT_NE(open(clipSpec, kStrictMode), nullptr) << fMemory->status();
        const arrimxf_dm_list_t* list = nullptr;
        ASSERT_EQ(arrimxf_descriptive_metadata_get(fMemory->file(), &list), 0);
        ASSERT_EQ(list->count, 2u);
        EXPECT_EQ(list->sets[1].name.length, 256u);
    }
}

TEST_F(MxfComposerMetadata, XmlDocument)
{
    ClipLayout clipSpec = BaseSpec();
    // Variant 2 carries the clip metadata as an XML document; the dynamic variant reads back as 1.
    clipSpec.metadataVariant = 2;
    ASSERT_NE(open(clipSpec, kStrictMode), nullptr) << fMemory->status();
    uint32_t clipVariant = 0;
    uint32_t dynamicVariant = 0;
    ASSERT_EQ(arrimxf_metadata_variants_get(fMemory->file(), &clipVariant, &dynamicVariant), 0);
    EXPECT_EQ(clipVariant, 2u);
    EXPECT_EQ(dynamicVariant, 1u);
    const arrimxf_xml_metadata_t* xml = nullptr;
    ASSERT_EQ(arrimxf_clip_xml_metadata_get(fMemory->file(), &xml), 0);
    // The document comes back byte for byte as the layout wrote it.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(xml->address), xml->length), clipSpec.xml);

    clipSpec.xml.clear(); // no document: taken for a legacy clip, whose blocks are missing
    // The default mode keeps the clip despite the failed metadata; the XML getter then reports
    // -11.
    ASSERT_NE(open(clipSpec), nullptr) << fMemory->status();
    EXPECT_EQ(arrimxf_clip_xml_metadata_get(fMemory->file(), &xml), -11);
}

TEST_F(MxfComposerMetadata, LegacyBlocks)
{
    {
        SCOPED_TRACE("LUT blocks 0 and 2 become two 3D LUTs in that order");
        ClipLayout clipSpec = BaseSpec();
        clipSpec.metadataVariant = 1;
        // The empty middle block is skipped, so blocks 0 and 2 become LUTs 0 and 1, with meshes of
        // 2 and 3 points.
        clipSpec.legacyLutBlocks = {LegacyLutBlock(2, "com.apple.proapps.colorspace.rec1886"),
                                    {},
                                    LegacyLutBlock(3, "com.apple.proapps.colorspace.rec1886")};
        ASSERT_NE(open(clipSpec, kStrictMode), nullptr) << fMemory->status();
        const arrimxf_picture_essence_descriptor_t* d = descriptor();
        ASSERT_NE(d, nullptr);
        ASSERT_NE(d->clip, nullptr);
        ASSERT_EQ(d->clip->color_processing.lut3d_count, 2u);
        EXPECT_EQ(d->clip->color_processing.lut3d[0].mesh_points_per_channel, 2);
        EXPECT_EQ(d->clip->color_processing.lut3d[1].mesh_points_per_channel, 3);
        // The conversion still filled the descriptor from the header block.
        ASSERT_NE(d->processing, nullptr);
        EXPECT_TRUE(d->processing->cfa_layout_present);
        // A nonzero denominator shows that the aspect ratio was filled in.
        EXPECT_NE(d->aspect_ratio.denominator, 0u);
    }
    {
        SCOPED_TRACE("LUT design data with an unterminated 64-byte name and video parameters become DM sets");
        ClipLayout clipSpec = BaseSpec();
        clipSpec.metadataVariant = 1;
        // 64 'n' bytes fill the design name with no terminator, and three value bytes 1, 2 and 3
        // follow.
        clipSpec.legacyLutDesign = Bytes(64, 'n');
        for (uint8_t b : {1, 2, 3})
            clipSpec.legacyLutDesign.push_back(b);
        // 84 zero bytes of video parameters, which become a DM set of their own.
        clipSpec.legacyVideoParameters = Bytes(84, 0);
        ASSERT_NE(open(clipSpec, kStrictMode), nullptr) << fMemory->status();
        const arrimxf_dm_list_t* list = nullptr;
        ASSERT_EQ(arrimxf_descriptive_metadata_get(fMemory->file(), &list), 0);
        // The video parameter set comes first, then the design data.
        ASSERT_EQ(list->count, 2u);
        char name[64];
        arrimxf_metadata_convert_utf16_to_cstr(&list->sets[0].name, name, sizeof name);
        EXPECT_STREQ(name, "ARRI Video Parameters Gen2");
        arrimxf_metadata_convert_utf16_to_cstr(&list->sets[1].name, name, sizeof name);
        ASSERT_STREQ(name, "Custom 3D LUT Design Data");
        arrimxf_lut_design_data_t design{};
        ASSERT_EQ(arrimxf_metadata_convert_lut_design_data_from_json(
                      &design, reinterpret_cast<const char*>(list->sets[1].payload), list->sets[1].payload_length),
                  0);
        // The key keeps all 64 bytes even though no terminator follows.
        EXPECT_EQ(std::string(design.design_key, design.design_key_length), std::string(64, 'n'));
        ASSERT_EQ(design.design_value_length, 3u);
        EXPECT_EQ(design.design_value[2], 3);
        EXPECT_TRUE(design.cdl_applied_present);
        EXPECT_FALSE(design.cdl_applied); // the design refers to LUT 0
        // Releases what the JSON reader allocated for the design record.
        arrimxf_metadata_convert_lut_design_data_from_json_free(&design);
    }
    {
        SCOPED_TRACE("without look information");
        ClipLayout clipSpec = BaseSpec();
        clipSpec.metadataVariant = 1;
        // A legacy clip without the look information block still opens strictly.
        clipSpec.legacyWithoutLookInformation = true;
        ASSERT_NE(open(clipSpec, kStrictMode), nullptr) << fMemory->status();
        const arrimxf_dm_list_t* list = nullptr;
        ASSERT_EQ(arrimxf_descriptive_metadata_get(fMemory->file(), &list), 0);
        for (uint32_t i = 0; i < list->count; ++i) {
            char name[64];
            arrimxf_metadata_convert_utf16_to_cstr(&list->sets[i].name, name, sizeof name);
            EXPECT_STRNE(name, "Camera Device"); // legacy clips carry no camera set
        }
    }
}

} // namespace
