// Identification sets and the clip's descriptive metadata framework with its sets.

#include "mxf/ArriMxfRecords.h"
#include "mxf/write/sets/MxfSetWriter.h"

namespace arrimxf::writer {

namespace {

bool DmNeedsBer(const arrimxf_dm_set_t& set)
{
    // Adds the string and payload lengths in 64 bits plus a fixed 32; a schema URI adds 4 more.
    // For example, lengths 10, 20 and 65500 give 65562, which is over 65535.
    uint64_t total = uint64_t{set.name.length} + set.media_type.length + set.payload_length + 32;
    if (set.schema_uri_present != 0)
        total += set.schema_uri.length + 4;
    return total > 65535;
}

void WriteDmSet(SetWriter& w, const uint8_t* uid, uint32_t index)
{
    // The index is the context the set was pushed with.
    const arrimxf_dm_set_t& set = w.state().config.dm.sets[index];
    w.begin(arrimxf_key_clip_descriptive_metadata.ul, uid, DmNeedsBer(set));
    w.utf16(arrimxf_key_descriptive_metadata_name, set.name);
    w.utf16(arrimxf_key_descriptive_metadata_media_type, set.media_type);
    w.item(arrimxf_key_descriptive_metadata_payload, set.payload, set.payload_length);
    if (set.schema_uri_present != 0)
        w.utf16(arrimxf_key_descriptive_metadata_schema_uri, set.schema_uri);
    w.end();
}

} // namespace

// The modification stamp is passed separately because adopted records keep their own dates.
void WriteIdentification(SetWriter& w, const uint8_t* uid, const arrimxf_identification_t& id, const uint8_t* stamp)
{
    w.begin(arrimxf_key_identification_set.ul, uid, false);
    w.item(arrimxf_key_this_generation_uid, id.this_generation_uid, 16);
    w.utf16(arrimxf_key_company_name, id.company_name);
    w.utf16(arrimxf_key_application_name, id.application_name);
    w.utf16(arrimxf_key_application_version_string, id.application_version_string);
    w.item(arrimxf_key_product_uid, id.product_uid, 16);
    if (id.application_version_present != 0) {
        // The five version numbers are packed as 2-byte big-endian values into 10 bytes.
        uint8_t version[10];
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

void WriteDescriptiveMetadata(SetWriter& w, const uint8_t* frameworkUid)
{
    const arrimxf_dm_list_t& list = w.state().config.dm;
    uint8_t uids[ARRIMXF_MAX_DM_SETS][16];
    // A count above ARRIMXF_MAX_DM_SETS writes the framework with an empty batch and no DM sets.
    const uint32_t count = list.count <= ARRIMXF_MAX_DM_SETS ? list.count : 0;
    for (uint32_t i = 0; i < count; ++i)
        w.newUid(w.nextNumber(), uids[i]);
    w.begin(arrimxf_key_clip_descriptive_metadata_framework.ul, frameworkUid, false);
    w.batch(arrimxf_key_descriptive_metadata, uids[0], count, 16);
    // The DM sets follow the framework in list order: the stack gives back the last pushed first.
    for (uint32_t i = count; i-- > 0;)
        w.push(arrimxf_key_clip_descriptive_metadata, uids[i], &WriteDmSet, i);
    // The framework closes before any of the pushed DM sets is written.
    w.end();
}

} // namespace arrimxf::writer
