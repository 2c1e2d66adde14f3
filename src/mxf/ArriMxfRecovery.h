#pragma once
// Recovering clips cut short with the arrimxf_ library: frame counting, the search for the last
// whole content package, and finishing a recovered clip.

#include "mxf/ArriMxfLibrary.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct arrimxf_recovery_result
{
    uint8_t umid[32];
    uint64_t frame_count;
} arrimxf_recovery_result_t;

int arrimxf_index_buffer_init(arrimxf_file_t* file, uint64_t expected_frames);
/* Scans the content package in `range`, the bytes at file offset `position` (from its system
 * metadata pack when the range holds one): continuity count against `expected_frame` (negative:
 * none), package UMID (open mode bit 2), picture, sound and data elements up to the start of the
 * next package. `sound_size` gets the value bytes of the first sound element, `package_size` the
 * package's bytes. 0; -20 when the end of the file cuts the package; -6, -7, -8, -9, -4. */
int arrimxf_recovery_scan_current_frame(arrimxf_file_t* file, uint64_t position, arrimxf_range_t range,
                                        int64_t expected_frame, uint64_t* sound_size, uint64_t* package_size);
/* The item at the start of `range` must match `key`: the distance to the item after it, a following
 * fill item included; without a fill item the next key must match `next_key` (null: the sound key
 * after a sound element, else the system metadata pack). A key status, or -20 when the range cuts
 * the item. */
int64_t arrimxf_check_skip_item(arrimxf_file_t* file, arrimxf_range_t range, const arrimxf_match_key_t* key,
                                const arrimxf_match_key_t* next_key);

/* Frame counting and recovery. */
int arrimxf_count_frames(arrimxf_file_t* file, uint64_t* frames);
int arrimxf_attempt_recovery(arrimxf_file_t* file, arrimxf_recovery_result_t* result);
int arrimxf_apply_recovery(arrimxf_file_t* file, const arrimxf_recovery_result_t* result);

/* Finishing a clip that was recovered on opening (-9 for any other handle): keep its first
 * `frame_count` packages, then give it a footer partition and random index pack and patch its header
 * partition in place. */
int arrimxf_recovery_truncate_clip(arrimxf_file_t* file, uint64_t frame_count);
int arrimxf_recover_finalize_clip(arrimxf_file_t* file, uint64_t* file_size);

#ifdef __cplusplus
}
#endif
