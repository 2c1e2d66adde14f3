// The AES3 sound descriptor of each sound stream and the data descriptor with its data stream
// subdescriptors.

#include "mxf/ArriMxfRecords.h"
#include "mxf/write/sets/MxfSetWriter.h"

namespace arrimxf::writer {

// Writes the AES3 descriptor for sound stream `stream` as one set. Every sound stream is described
// as a single channel, and the file descriptor items use the timecode edit rate, not the audio
// sampling rate.
void WriteSoundDescriptor(SetWriter& w, const uint8_t* uid, uint32_t linkedTrack, uint32_t stream)
{
    const WriterState& state = w.state();
    const arrimxf_sound_essence_descriptor_t& s = state.config.sound[stream];
    w.begin(arrimxf_key_aes3_sound_essence_descriptor.ul, uid, false);
    WriteFileDescriptorItems(w, linkedTrack, state.config.timecode.edit_rate,
                             arrimxf_key_aes_audio_frame_wrapped_container.ul);
    w.rational(arrimxf_key_generic_sound_essence_audio_sampling_rate, s.sample_rate);
    // Any nonzero `locked` value is written as 1, so the flag byte is only ever 0 or 1.
    w.be(arrimxf_key_generic_sound_essence_locked_unlocked_flag, s.locked != 0 ? 1 : 0, 1);
    w.be(arrimxf_key_generic_sound_essence_audio_ref_level, static_cast<uint8_t>(s.reference_level), 1);
    // The channel count is fixed at 1 whatever the record holds, matching one track per sound
    // stream.
    w.be(arrimxf_key_generic_sound_essence_channel_count, 1, 4);
    w.be(arrimxf_key_generic_sound_essence_quantization_bits, s.quantization_bits, 4);
    // A zero block alignment is derived from the sample size, rounded up to whole bytes. For
    // example, 24 bits gives (24 + 7) / 8 = 3 and 20 bits also gives 3.
    const uint32_t blockAlign = s.block_align != 0 ? s.block_align : (s.quantization_bits + 7) / 8;
    w.be(arrimxf_key_wave_audio_essence_sample_block_alignment, blockAlign, 2);
    // The rate numerator is divided by the denominator before the multiply, so a fractional rate
    // is truncated. For example, 48000/1 with alignment 3 gives 144000, while 48000/1001 gives 47
    // * 3 = 141. A zero denominator gives 0 rather than dividing by zero.
    const uint64_t perSecond =
        s.sample_rate.denominator != 0 ? uint64_t{s.sample_rate.numerator} / s.sample_rate.denominator * blockAlign : 0;
    // An explicit average from the record wins over the derived one. Either value is written in 4
    // bytes, so only its low 32 bits are kept.
    w.be(arrimxf_key_wave_audio_essence_average_bytes_per_second,
         s.average_bytes_per_second != 0 ? s.average_bytes_per_second : perSecond, 4);
    // Each of these is a batch of one element: one byte for the status mode, and a single 24-byte
    // block for the fixed channel status data.
    w.batch(arrimxf_key_aes3_audio_essence_channel_status_mode, &s.channel_status_mode, 1, 1);
    w.batch(arrimxf_key_aes3_audio_essence_fixed_channel_status_data, s.fixed_channel_status_data, 1, 24);
    w.end();
}

namespace {

// Writes one data stream subdescriptor under the stream's own set label. Its signature is the
// deferred-writer form, so `index` selects the stream from the configuration when the set is
// finally written.
void WriteDataStreamSubdescriptor(SetWriter& w, const uint8_t* uid, uint32_t index)
{
    const arrimxf_data_stream_t& s = w.state().config.data.streams[index];
    const bool device = std::memcmp(s.set_ul, arrimxf_key_data_stream_device_subdescriptor.ul, 16) == 0;
    w.begin(s.set_ul, uid, false);
    w.item(arrimxf_key_linked_data_stream_id, s.linked_data_stream_id, 16);
    w.utf16(arrimxf_key_data_stream_scheme_uri, s.data_scheme_uri);
    // The sample rate item appears only when flagged present; the link ID and scheme URI are
    // always written.
    if (s.sample_rate_present != 0)
        w.rational(arrimxf_key_data_stream_sample_rate, s.sample_rate);
    // The four device items are added only when the stream's label is the device subdescriptor
    // label.
    if (device) {
        w.utf16(arrimxf_key_device_creator_name, s.device_creator_name);
        w.utf16(arrimxf_key_device_product_name, s.device_product_name);
        w.utf16(arrimxf_key_device_version, s.device_version);
        w.utf16(arrimxf_key_device_instance_identifier, s.device_instance_identifier);
    }
    w.end();
}

} // namespace

// Writes the supplemental data descriptor with a reference list of one subdescriptor per data
// stream, then queues those subdescriptors to be written after it.
void WriteDataDescriptor(SetWriter& w, const uint8_t* uid, uint32_t linkedTrack)
{
    const WriterState& state = w.state();
    const arrimxf_data_essence_descriptor_t& d = state.config.data;
    // A stream count above the array bound is treated as no streams. The descriptor is then
    // written with an empty reference list instead of running past `subUids`.
    const uint32_t streams = d.stream_count <= ARRIMXF_MAX_DATA_SUBDESCRIPTORS ? d.stream_count : 0;
    uint8_t subUids[ARRIMXF_MAX_DATA_SUBDESCRIPTORS][16];
    // Every label is checked before the descriptor begins, so one unknown label fails the write
    // without leaving a half-written set. The UIDs are drawn from the running counter in stream
    // order.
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
    // The batch reads `streams` 16-byte UIDs starting at the first row. With zero streams it
    // writes an empty list.
    w.batch(arrimxf_key_sub_descriptors, subUids[0], streams, 16);
    // As with the picture subdescriptors, these are pushed from last to first so that they follow
    // the descriptor in stream order. The same index `i` ties each pushed entry to the UID listed
    // for it.
    for (uint32_t i = streams; i-- > 0;) {
        const bool device = std::memcmp(d.streams[i].set_ul, arrimxf_key_data_stream_device_subdescriptor.ul, 16) == 0;
        w.push(device ? arrimxf_key_data_stream_device_subdescriptor : arrimxf_key_data_stream_subdescriptor,
               subUids[i], &WriteDataStreamSubdescriptor, i);
    }
    w.end();
}

} // namespace arrimxf::writer
