// The ARRI colour processing set with its scene colour encoding, 3D LUTs (each with source and
// target colour encodings) and the colour correction tables both index maps name.

#include "mxf/ArriMxfRecords.h"
#include "mxf/write/sets/MxfSetWriter.h"

namespace arrimxf::writer {

namespace {

// Writes one colour encoding set under a UID the caller has already allocated and referenced from
// its parent set; it holds only the 16-byte primaries and white point and the 16-byte transfer
// characteristic.
void WriteColorEncoding(SetWriter& w, const uint8_t* uid, const arrimxf_color_encoding_t& encoding)
{
    w.begin(arrimxf_key_color_encoding.ul, uid, false);
    w.item(arrimxf_key_color_encoding_primaries_and_white_point, encoding.primaries, 16);
    w.item(arrimxf_key_color_encoding_transfer_function, encoding.transfer_characteristic, 16);
    w.end();
}

// Writes one 3D LUT set and then the source and target colour encoding sets it references, in that
// order.
void WriteLut(SetWriter& w, const uint8_t* uid, const arrimxf_lut3d_t& lut)
{
    // Null data is accepted only with a length of zero, in which case an empty data item is still
    // written.
    if (lut.data == nullptr && lut.data_length != 0) {
        Refuse(w, "arrimxf_write_3d_lut", "data unset", ARRIMXF_ERR_INVALID_DATA);
        return;
    }
    uint8_t source[16];
    uint8_t target[16];
    // Both encoding UIDs come from the running counter before the LUT set begins, so the LUT can
    // reference sets that are only written after its end.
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
    // Written after end() has closed the LUT set, source first and then target, matching the order
    // their UIDs were taken.
    WriteColorEncoding(w, source, lut.source_color_encoding);
    WriteColorEncoding(w, target, lut.target_color_encoding);
}

// Both colour correction batches name one table per ND filter through their index maps.
bool CheckTbcc(SetWriter& w, const arrimxf_color_processing_t& colour)
{
    static constexpr const char* kFunction = "arrimxf_write_tbcc_data_sets";
    // The count is checked before it bounds the index-map loops and the caller's tables of
    // ARRIMXF_MAX_TBCC UIDs.
    if (colour.tbcc_count > ARRIMXF_MAX_TBCC)
        return Refuse(w, kFunction, "tbcc data set index is out of bounds", ARRIMXF_ERR_NO_SPACE);
    for (const arrimxf_tbcc_list_t* list : {&colour.forward_tbcc, &colour.inverse_tbcc}) {
        if (list->entry_count > ARRIMXF_MAX_TBCC)
            return Refuse(w, kFunction, "tbcc data set index is out of bounds", ARRIMXF_ERR_NO_SPACE);
        // Each filter's map value must name an existing table: with entry_count 2 the values 0 and
        // 1 pass, and 2 is refused.
        for (uint32_t i = 0; i < colour.tbcc_count; ++i) {
            if (list->index_map[i] >= list->entry_count)
                return Refuse(w, kFunction, "tbcc data set index is out of bounds", ARRIMXF_ERR_NO_SPACE);
        }
        // An entry may lack data only when its length is zero.
        for (uint32_t i = 0; i < list->entry_count; ++i) {
            if (list->entries[i].data == nullptr && list->entries[i].length != 0)
                return Refuse(w, "arrimxf_write_tbcc_data", "data unset", ARRIMXF_ERR_INVALID_DATA);
        }
    }
    return true;
}

} // namespace

void WriteColorProcessing(SetWriter& w, const uint8_t* uid, const arrimxf_color_processing_t& colour)
{
    // All checks run before any UID is taken or any set is begun.
    if (colour.lut3d_count > ARRIMXF_MAX_LUT3D) {
        Refuse(w, "arrimxf_write_color_processing", "too many 3D LUTs", ARRIMXF_ERR_INVALID_DATA);
        return;
    }
    if (!CheckTbcc(w, colour))
        return;
    uint8_t scene[16];
    // UIDs are drawn in a fixed order: the scene encoding, then each LUT, then the forward and
    // inverse tables.
    w.newUid(w.nextNumber(), scene);
    uint8_t luts[ARRIMXF_MAX_LUT3D][16];
    for (uint32_t i = 0; i < colour.lut3d_count; ++i)
        w.newUid(w.nextNumber(), luts[i]);
    const arrimxf_tbcc_list_t* lists[2] = {&colour.forward_tbcc, &colour.inverse_tbcc};
    uint8_t tables[2][ARRIMXF_MAX_TBCC][16];
    uint8_t references[2][ARRIMXF_MAX_TBCC][16];
    const uint32_t filters = colour.tbcc_count;
    // Tables get UIDs only when there is at least one filter; with tbcc_count 0 no table is
    // written, even if the lists hold entries.
    for (int k = 0; k < 2 && filters != 0; ++k) {
        for (uint32_t i = 0; i < lists[k]->entry_count; ++i)
            w.newUid(w.nextNumber(), tables[k][i]);
        // Each filter's reference copies the UID of the table its map names, so filters may share
        // a table: a map of {0, 0, 1} gives references t0, t0, t1.
        for (uint32_t i = 0; i < filters; ++i)
            std::memcpy(references[k][i], tables[k][lists[k]->index_map[i]], 16);
    }
    w.begin(arrimxf_key_color_processing.ul, uid, false);
    // The three flags are written as 1 for any nonzero value.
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
    // The LUT batch is left out when there are no LUTs.
    if (colour.lut3d_count != 0)
        w.batch(arrimxf_key_3d_luts, luts[0], colour.lut3d_count, 16);
    if (filters != 0) {
        // Both batches carry exactly one reference per filter, in filter order.
        w.batch(arrimxf_key_forward_color_correction, references[0][0], filters, 16);
        w.batch(arrimxf_key_inverse_color_correction, references[1][0], filters, 16);
    }
    w.end();
    // The child sets follow the parent: the scene encoding, each LUT with its two encodings, then
    // the forward tables and the inverse tables.
    WriteColorEncoding(w, scene, colour.scene_color_encoding);
    for (uint32_t i = 0; i < colour.lut3d_count; ++i)
        WriteLut(w, luts[i], colour.lut3d[i]);
    // Uses the same condition as the UID loop above, so each table is written under the UID the
    // references point at.
    for (int k = 0; k < 2 && filters != 0; ++k) {
        for (uint32_t i = 0; i < lists[k]->entry_count; ++i) {
            w.begin(arrimxf_key_color_correction_table.ul, tables[k][i], true);
            w.item(arrimxf_key_color_correction_table_data, lists[k]->entries[i].data, lists[k]->entries[i].length);
            w.end();
        }
    }
}

} // namespace arrimxf::writer
