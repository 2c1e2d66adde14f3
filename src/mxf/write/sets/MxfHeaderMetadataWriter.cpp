// Header metadata of a written clip: the primer pack and every local set (preface,
// identifications, content storage, packages with their tracks, sequences and components, the
// essence descriptors, descriptive metadata) and the static metadata of the clip's variant.

#include "mxf/ArriMxfWriter.h"
#include "mxf/write/sets/MxfSetWriter.h"

#include <cstring>

namespace arrimxf::writer {

namespace {

// DM scheme labels listed in the preface, the first for variant 3 and the second when live
// streaming metadata is attached.
constexpr uint8_t kRdd55DmScheme[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x0d,
                                        0x0e, 0x17, 0x02, 0x01, 0x07, 0x01, 0x00, 0x00};
constexpr uint8_t kMxfLiveDmScheme[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x0d,
                                          0x0e, 0x17, 0x04, 0x04, 0x01, 0x01, 0x02, 0x01};
// The primer pack's key, written in front of the sets once every tag is known.
constexpr uint8_t kPrimerKey[16] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01,
                                    0x0d, 0x01, 0x02, 0x01, 0x01, 0x05, 0x01, 0x00};

// Fixed UID numbers; tracks, sequences, components and descriptors take the running counter.
constexpr int64_t kPrefaceUid = 1;
// These UIDs are fixed; the identification sets take kFirstIdentificationUid + i.
constexpr int64_t kContentStorageUid = 2;
constexpr int64_t kMaterialPackageUid = 4;
constexpr int64_t kSourcePackageUid = 5;
constexpr int64_t kEssenceContainerDataUid = 6;
constexpr int64_t kFirstIdentificationUid = 7;

// A pushed-set writer with the stack callback signature; it ignores the context and writes only
// the set identifier naming the configured label.
void WriteDynamicUdamSet(SetWriter& w, const uint8_t* uid, uint32_t)
{
    w.begin(arrimxf_key_user_defined_acquisition_metadata_set.ul, uid, false);
    w.item(arrimxf_key_rdd18_udam_set_identifier, w.state().config.udamLabel, 16);
    w.end();
}

} // namespace

int WriteHeaderMetadata(arrimxf_file_t* file, Window& window)
{
    static constexpr const char* kFunction = "arrimxf_write_header_metadata";
    WriterState& state = *State(file);
    const BuilderConfig& config = state.config;
    const CpLayout& cp = config.cp;
    // A clip needs at least a picture container or a data part.
    if (cp.pictureType == ARRIMXF_PICTURE_CONTAINER_NONE && cp.dataPart == 0) {
        arrimxf_log(0, "%s: invalid data, either video or data needs to be present", kFunction);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    // The sets go into the window behind room for the primer pack, which is written in front of
    // them once every tag is known: room for the largest one the first time, the size it had
    // the last time after that (a rebuilt header has the same items and must fit the same bytes).
    static constexpr uint64_t kLargestPrimer = 20 + 8 + 18ull * kMaxPrimerEntries;
    // For example, a first build reserves 28 + 18 · kMaxPrimerEntries bytes, and a rebuild
    // reserves exactly the primerBytes recorded after the previous build.
    const uint64_t primerRoom = state.primerBytes != 0 ? state.primerBytes : kLargestPrimer;
    if (const int status = window.reserve(primerRoom, __LINE__); status != ARRIMXF_OK)
        return status;
    // The sets get their own window that starts past the primer room and shares the outer buffer,
    // so an overflow in any set is reported under this function's name.
    Window sets(window.cursor() + primerRoom, window.room() - primerRoom, kFunction);
    Primer primer;
    file->write_stack_count = 0; // what a failed header left behind
    arrimxf_set_writer w(file, primer, sets);

    uint8_t sourceUmid[32];
    // One source UMID is made here and used by the essence container data, the source package and
    // both track writers.
    arrimxf_write_umid(file, sourceUmid, 1);

    // Preface.
    const uint32_t history = AdoptedHistoryCount(config);
    // Adopted history wins; otherwise the configured adopted records are used, and more than
    // ARRIMXF_MAX_IDENTIFICATIONS of them means none are adopted.
    const uint32_t adopted = history != 0                                          ? history
                             : config.adopted.count <= ARRIMXF_MAX_IDENTIFICATIONS ? config.adopted.count
                                                                                   : 0;
    uint8_t identificationUids[ARRIMXF_MAX_IDENTIFICATIONS + 1][16];
    // Takes one UID more than adopted: the last slot is this generation's identification, so 3
    // adopted records give 4 UIDs.
    for (uint32_t i = 0; i <= adopted; ++i) {
        // Adopted history keeps the earlier identification sets' own Instance UIDs.
        if (i < history)
            std::memcpy(identificationUids[i], AdoptedHistoryUid(config, i), 16);
        else
            w.newUid(kFirstIdentificationUid + i, identificationUids[i]);
    }
    // Lets the adopted-history appenders take their local tags from this primer, so their items
    // land in the same primer pack.
    const TagOf tagOf = [&primer](const arrimxf_match_key_t& record, uint16_t& tag) { return primer.tag(record, tag); };
    uint8_t uid[16];
    uint8_t contentStorageUid[16];
    w.newUid(kContentStorageUid, contentStorageUid);
    w.begin(arrimxf_key_preface_set.ul, w.newUid(kPrefaceUid, uid), false);
    w.item(arrimxf_key_last_modified_date, state.modification, 8);
    w.be(arrimxf_key_version, 0x0103, 2);
    if ((state.flags & kWNoRip) == 0)
        w.be(arrimxf_key_is_rip_present, 1, 1);
    // adopted + 1 entries, in the same order in which the identification sets are written below.
    w.batch(arrimxf_key_identifications, identificationUids[0], adopted + 1, 16);
    w.item(arrimxf_key_content_storage, contentStorageUid, 16);
    w.item(arrimxf_key_operational_pattern, arrimxf_key_operational_pattern_1a.ul, 16);
    {
        uint8_t labels[kMaxContainers + 1][16];
        uint32_t count = 0;
        // The multiple-mappings label, when used, comes first, followed by every container label
        // of the layout.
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
    // Runs only without history, because with history the earlier sets have already been appended.
    for (uint32_t i = 0; i < adopted && history == 0; ++i)
        WriteIdentification(w, identificationUids[i], config.adopted.records[i],
                            config.adopted.records[i].modification_date);
    // The adopted records keep their own modification dates, while this generation is stamped with
    // the modification time.
    WriteIdentification(w, identificationUids[adopted], config.identification, state.modification);

    // Content storage and essence container data.
    uint8_t packageUids[2][16];
    w.newUid(kMaterialPackageUid, packageUids[0]);
    w.newUid(kSourcePackageUid, packageUids[1]);
    uint8_t ecdUid[16];
    w.newUid(kEssenceContainerDataUid, ecdUid);
    w.begin(arrimxf_key_content_storage_md_set.ul, contentStorageUid, false);
    // The material package comes first and the source package second, matching packageUids.
    w.batch(arrimxf_key_packages, packageUids[0], 2, 16);
    w.batch(arrimxf_key_essence_container_data, ecdUid, 1, 16);
    w.end();
    w.begin(arrimxf_key_essence_container_md_set.ul, ecdUid, false);
    w.item(arrimxf_key_linked_package_uid, sourceUmid, 32);
    w.be(arrimxf_key_index_sid, kIndexSid, 4);
    w.be(arrimxf_key_body_sid, kBodySid, 4);
    w.end();

    // Material package.
    Track tracks[2 + ARRIMXF_MAX_SOUND_STREAMS + 2];
    uint8_t trackUids[2 + ARRIMXF_MAX_SOUND_STREAMS + 2][16];
    // These stay zero when their framework is absent; both are handed to WriteTracks.
    uint8_t frameworkUid[16] = {};
    uint8_t liveUid[16] = {};
    const Frameworks frameworks{frameworkUid, liveUid};
    // Material package tracks; every track UID comes from the running counter before the package
    // set begins.
    uint32_t count = EssenceTracks(state, tracks, true);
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
    // The tracks follow the package set that lists them, and the frameworks follow the tracks.
    WriteTracks(w, tracks, count, trackUids[0], true, sourceUmid, frameworks);
    if (config.clipVariant == 3)
        WriteDescriptiveMetadata(w, frameworkUid);
    if (state.live != nullptr) {
        // Read when the header is written: the caller keeps the values alive meanwhile.
        const arrimxf_streaming_md_t& live = *state.live;
        // The live framework reuses the UID taken after the track UIDs, in the order of those
        // newUid calls.
        w.begin(arrimxf_key_mxf_live_descriptive_metadata_framework_set.ul, liveUid, false);
        w.be(arrimxf_key_mxf_live_segment_of_interest_flag, live.segment_of_interest != 0 ? 1 : 0, 1);
        w.be(arrimxf_key_mxf_live_stream_generation_index, live.stream_generation_index, 4);
        w.be(arrimxf_key_mxf_live_primary_stream_flag, live.primary_stream != 0 ? 1 : 0, 1);
        w.be(arrimxf_key_mxf_live_streaming_mode, live.streaming_mode, 1);
        w.end();
    }

    // Source package with its descriptors.
    count = EssenceTracks(state, tracks, false);
    for (uint32_t i = 0; i < count; ++i)
        w.newUid(w.nextNumber(), trackUids[i]);
    // Track 0 takes no descriptor, and every other track takes one.
    const uint32_t essenceDescriptors = count - 1;
    uint8_t descriptorUids[1 + ARRIMXF_MAX_SOUND_STREAMS + 2][16];
    for (uint32_t i = 0; i < essenceDescriptors; ++i)
        w.newUid(w.nextNumber(), descriptorUids[i]);
    uint8_t multipleUid[16];
    // With one essence descriptor the package points at it directly; with more, it points at a
    // multiple descriptor that lists them all.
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
    // Descriptor UIDs are used in track order, and soundStream numbers only the sound tracks,
    // counting from 0.
    for (uint32_t i = 1; i < count; ++i) {
        if (tracks[i].definition == kPictureDef)
            WritePictureDescriptor(w, descriptorUids[next++], tracks[i].id);
        else if (tracks[i].definition == kSoundDef)
            WriteSoundDescriptor(w, descriptorUids[next++], tracks[i].id, soundStream++);
        else if (tracks[i].definition == kDataDef)
            WriteDataDescriptor(w, descriptorUids[next++], tracks[i].id);
    }
    // The RDD 18 acquisition metadata set that names the label of the per-frame metadata.
    if (config.udamLabel != nullptr) {
        uint8_t udamUid[16];
        // The set is pushed and then drained with drain(0), so it is written now, before the
        // status check.
        w.push(arrimxf_key_user_defined_acquisition_metadata_set, w.newUid(w.nextNumber(), udamUid),
               &WriteDynamicUdamSet, 0);
        w.drain(0);
    }
    // Set-writing errors end the build here, before any static metadata.
    if (w.status() != ARRIMXF_OK)
        return w.status();

    // Static metadata of variant 1: the legacy ARRI colour processing metadata set.
    if (config.clipVariant == 1) {
        if (const int status = WriteLegacyMetadata(w); status != ARRIMXF_OK)
            return status;
    }

    // Static metadata of variant 2: the clip's XML block.
    if (config.clipVariant == 2 && state.xmlLength != 0) {
        // Written as raw bytes: the 16-byte key, the shortest BER length (at most 9 bytes), then
        // the XML itself.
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

    if (w.status() != ARRIMXF_OK)
        return w.status();

    // The sets moved to follow the primer pack, then the primer pack in front of them.
    const uint64_t primerValue = 8 + 18ull * primer.count();
    const uint64_t primerBytes = 20 + primerValue;
    // Checks that the real primer and the sets fit from the outer cursor; memmove handles the
    // overlap whether the primer shrank or grew against the room it was given.
    if (const int status = window.reserve(primerBytes + sets.used(), __LINE__); status != ARRIMXF_OK)
        return status;
    std::memmove(window.cursor() + primerBytes, sets.data(), sets.used());
    // Recorded so that a rebuilt header reserves this exact size.
    state.primerBytes = primerBytes;
    int status = window.bytes(kPrimerKey, 16, __LINE__);
    // Each step runs only while the previous one succeeded, so the first error is kept.
    status = status != ARRIMXF_OK ? status : window.ber(primerValue, 4, __LINE__);
    status = status != ARRIMXF_OK ? status : window.be(primer.count(), 4, __LINE__);
    status = status != ARRIMXF_OK ? status : window.be(18, 4, __LINE__);
    for (uint32_t i = 0; i < primer.count() && status == ARRIMXF_OK; ++i) {
        status = window.be(primer.entry(i).tag, 2, __LINE__);
        status = status != ARRIMXF_OK ? status : window.bytes(primer.entry(i).ul, 16, __LINE__);
    }
    if (status != ARRIMXF_OK)
        return status;
    // Moves the outer cursor past the sets, which now sit right behind the primer.
    window.skipTo(window.used() + sets.used());
    return ARRIMXF_OK;
}

} // namespace arrimxf::writer

using namespace arrimxf::writer;

// Pops one pending set and runs its writer; an empty stack is a success that writes nothing.
extern "C" int arrimxf_write_stack_process(arrimxf_file_t* file, arrimxf_set_writer_t* writer)
{
    static constexpr const char* kFunction = "arrimxf_write_stack_process";
    if (writer == nullptr)
        return arrimxf::NullArgument(kFunction);
    if (const int status = CheckWriteFile(file, kFunction); status != ARRIMXF_OK)
        return status;
    if (file->write_stack_count == 0)
        return ARRIMXF_OK;
    arrimxf_match_key_t record{};
    if (const int status = arrimxf_write_stack_pop(file, &record); status != ARRIMXF_OK)
        return status;
    // Indexed by the count as it stands after the pop.
    const PendingSet pending = State(file)->pending[file->write_stack_count];
    pending.write(*writer, pending.uid, pending.context);
    return writer->status();
}
