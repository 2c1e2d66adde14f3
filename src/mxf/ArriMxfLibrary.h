#pragma once
// The arrimxf_ library: reads (and writes) ARRI MXF clips through call-backs that the caller
// supplies. Plain C interface: every operation returns 0 or a negative status (1 asks for
// recovery), values come back through out-arguments, a null argument gives -1. Records are
// standard-layout structs whose sizes are fixed where other code relies on them.
//
// The caller serialises arrimxf_init, arrimxf_exit, opening and closing; every other call may run
// on different handles from different threads.
//
// This header holds what every caller needs: status codes, the log channel, value records, media
// buffers and call-backs, start and end, key records and small utilities. The clip records are in
// ArriMxfRecords.h; reading, metadata, recovery and writing each have their own header
// (ArriMxfReader.h, ArriMxfMetadata.h, ArriMxfRecovery.h, ArriMxfWriter.h).

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define ARRIMXF_STATIC_ASSERT(condition, text) static_assert(condition, text)
extern "C" {
#else
#include <stdbool.h>
#define ARRIMXF_STATIC_ASSERT(condition, text) _Static_assert(condition, text)
#endif

#define ARRIMXF_PRINTF_FORMAT(formatIndex, firstArgument) __attribute__((format(printf, formatIndex, firstArgument)))

/* ---------------------------------------------------------------------------------------------
 * Status codes and their texts
 * ------------------------------------------------------------------------------------------- */

enum arrimxf_status
{
    ARRIMXF_OK = 0,
    ARRIMXF_RECOVERY_NEEDED = 1,
    ARRIMXF_ERR_PARAMETER = -1,
    ARRIMXF_ERR_RANGE = -2,
    ARRIMXF_ERR_ALLOCATION = -3,
    ARRIMXF_ERR_READ = -4,
    ARRIMXF_ERR_NO_MXF = -5,
    ARRIMXF_ERR_NO_MATCH = -6,
    ARRIMXF_ERR_NO_SMPTE_KEY = -7,
    ARRIMXF_ERR_BER = -8,
    ARRIMXF_ERR_INVALID_DATA = -9,
    ARRIMXF_ERR_NOT_INITIALIZED = -10,
    ARRIMXF_ERR_NOT_AVAILABLE = -11,
    ARRIMXF_ERR_NO_SPACE = -12,
    ARRIMXF_ERR_NOT_SUPPORTED = -13,
    ARRIMXF_ERR_WRONG_MODE = -14,
    ARRIMXF_ERR_INTERNAL = -15,
    ARRIMXF_ERR_BUSY = -16,
    ARRIMXF_ERR_NOT_IMPLEMENTED = -17,
    ARRIMXF_ERR_WRITE = -18,
    ARRIMXF_ERR_ALREADY_INITIALIZED = -19,
    ARRIMXF_ERR_INCOMPLETE_PACKAGE = -20
};

const char* arrimxf_strerror(long code);

/* ---------------------------------------------------------------------------------------------
 * Log channel
 * ------------------------------------------------------------------------------------------- */

/* Called with each message (at most 1,023 characters) and its level (0 errors .. 6 traces). */
typedef void (*arrimxf_log_handler_t)(const char* text, unsigned int level);

/* Sets the level when it is 0..6 and always sets the handler (null writes to standard output). */
void arrimxf_log_init(unsigned int level, arrimxf_log_handler_t handler);
void arrimxf_log(unsigned int level, const char* format, ...) ARRIMXF_PRINTF_FORMAT(2, 3);
void util_dump_hex(const void* data, uint64_t length);
void util_dump_hex_address(const void* data, uint64_t length, uint64_t address);

/* ---------------------------------------------------------------------------------------------
 * Common value records
 * ------------------------------------------------------------------------------------------- */

typedef struct arrimxf_rational
{
    uint32_t numerator;
    uint32_t denominator;
} arrimxf_rational_t;

/* A byte range in memory: every primitive reads inside [data, data + length) only. */
typedef struct arrimxf_range
{
    const uint8_t* data;
    uint64_t length;
} arrimxf_range_t;

/* MXF UTF-16 string: byte length, then at most 128 big-endian code units. */
typedef struct arrimxf_utf16_string
{
    uint32_t length;
    uint8_t text[256];
} arrimxf_utf16_string_t;
ARRIMXF_STATIC_ASSERT(sizeof(arrimxf_utf16_string_t) == 260, "UTF-16 string record");

/* A colour encoding: colour primaries label, then transfer characteristic label. */
typedef struct arrimxf_color_encoding
{
    uint8_t primaries[16];
    uint8_t transfer_characteristic[16];
} arrimxf_color_encoding_t;
ARRIMXF_STATIC_ASSERT(sizeof(arrimxf_color_encoding_t) == 32, "colour encoding record");

/* ---------------------------------------------------------------------------------------------
 * Media buffers and call-backs
 * ------------------------------------------------------------------------------------------- */

typedef struct arrimxf_media_buffer
{
    uint64_t position;     /* offset within its source or parent */
    uint8_t* host_address; /* null when reachable only through the copy-in call-back */
    uint32_t type;
    uint8_t address_valid;
    void* user_data; /* null: the file's user data is passed */
    uint64_t size;
} arrimxf_media_buffer_t;

typedef struct arrimxf_fileoffset
{
    int64_t offset;
    uint32_t whence; /* 1: the offset counts back from the end of the file */
} arrimxf_fileoffset_t;

typedef struct arrimxf_file_attrib
{
    uint64_t file_size;
} arrimxf_file_attrib_t;

typedef int64_t (*arrimxf_read_callback_t)(arrimxf_media_buffer_t* buffer, uint64_t offset_in_buffer,
                                           const arrimxf_fileoffset_t* file_offset, uint64_t size, void* user_data);
typedef int64_t (*arrimxf_write_callback_t)(arrimxf_media_buffer_t* buffer, uint64_t offset_in_buffer,
                                            const arrimxf_fileoffset_t* file_offset, uint64_t size, void* user_data);
typedef int64_t (*arrimxf_size_callback_t)(uint64_t requested_size, void* user_data);
/* Fills the buffer's host address and returns the bytes it provided. */
typedef int64_t (*arrimxf_alloc_callback_t)(arrimxf_media_buffer_t* buffer, uint64_t size);
typedef void (*arrimxf_release_callback_t)(arrimxf_media_buffer_t* buffer);
typedef void (*arrimxf_uuid_callback_t)(unsigned char* uuid_out16);
typedef int64_t (*arrimxf_cpyin_callback_t)(void* destination, const arrimxf_media_buffer_t* buffer,
                                            uint64_t source_offset, uint64_t length, void* user_data);
typedef int64_t (*arrimxf_cpyout_callback_t)(arrimxf_media_buffer_t* buffer, uint64_t destination_offset,
                                             const void* source, uint64_t length, void* user_data);
typedef int (*arrimxf_attrib_callback_t)(arrimxf_file_attrib_t* attributes, void* user_data);
typedef int (*arrimxf_frame_callback_t)(arrimxf_media_buffer_t* views, void* user_data, uint64_t partition_header_size);

/* The twelve call-back words, in this order. */
typedef struct arrimxf_callbacks
{
    arrimxf_read_callback_t read;
    arrimxf_write_callback_t write;
    arrimxf_size_callback_t size;
    arrimxf_alloc_callback_t alloc;
    arrimxf_release_callback_t release;
    arrimxf_uuid_callback_t uuid;
    arrimxf_cpyin_callback_t cpyin;
    arrimxf_cpyout_callback_t cpyout;
    arrimxf_attrib_callback_t get_attrib;
    arrimxf_frame_callback_t frame;
    void* user_data;
    uint64_t min_io; /* 0 is taken as 1 */
} arrimxf_callbacks_t;
ARRIMXF_STATIC_ASSERT(sizeof(arrimxf_callbacks_t) == 12 * 8, "twelve call-back words");

/* ---------------------------------------------------------------------------------------------
 * Library frame: start, end, file and builder objects
 * ------------------------------------------------------------------------------------------- */

typedef struct arrimxf_file arrimxf_file_t;
typedef struct arrimxf_builder arrimxf_builder_t;
typedef struct arrimxf_cpbuffers arrimxf_cpbuffers_t;

/* Start block: six unsigned 32-bit words. */
typedef struct arrimxf_init_block
{
    uint32_t metadata_buffer_size; /* w0: per clip */
    uint32_t builder_buffer_size;  /* w1: per builder */
    uint32_t header_byte_count;    /* w2 */
    uint32_t static_mode;          /* w3: 1 = static memory plan */
    uint32_t max_clip_count;       /* w4: 1..4 (static mode) */
    uint32_t frame_count;          /* w5: longest clip the static slots hold */
} arrimxf_init_block_t;
ARRIMXF_STATIC_ASSERT(sizeof(arrimxf_init_block_t) == 24, "six start words");

#define ARRIMXF_SCRATCH_BUFFER_SIZE 131072u

int arrimxf_init(const arrimxf_init_block_t* block);
int arrimxf_exit(void);
/* The metadata conversions' start and end, also made by arrimxf_init and arrimxf_exit: -19 when
 * started twice, -10 when ended without a start. */
int arrimxf_metadata_convert_init(void);
int arrimxf_metadata_convert_exit(void);
bool arrimxf_static_mode(void);
uint32_t arrimxf_static_state_header_byte_count_get(void);

arrimxf_file_t* arrimxf_file_alloc(arrimxf_builder_t* builder);
void arrimxf_file_free(arrimxf_file_t* file);
void arrimxf_release(arrimxf_file_t* file);
void arrimxf_close(arrimxf_file_t* file);
arrimxf_builder_t* arrimxf_builder_alloc(void);
void arrimxf_builder_free(arrimxf_builder_t* builder);
int arrimxf_builder_destroy(arrimxf_builder_t* builder);
arrimxf_cpbuffers_t* arrimxf_cpbuffers_alloc(void);
void arrimxf_cpbuffers_free(arrimxf_cpbuffers_t* buffers);

/* Stores the open mode and the alloc call-back and obtains the scratch buffer. */
int arrimxf_file_init(arrimxf_file_t* file, uint32_t mode, arrimxf_alloc_callback_t alloc);

/* ---------------------------------------------------------------------------------------------
 * Key records
 * ------------------------------------------------------------------------------------------- */

/* Value-type flags of a key record. */
#define ARRIMXF_VT_LABEL (1ull << 0)      /* 16-byte universal label */
#define ARRIMXF_VT_IDENTIFIER (1ull << 1) /* UUID, UMID or other identifier */
#define ARRIMXF_VT_BOOLEAN (1ull << 2)
#define ARRIMXF_VT_INTEGER (1ull << 3)
#define ARRIMXF_VT_SIGNED (1ull << 4)
#define ARRIMXF_VT_TIMESTAMP (1ull << 5)
#define ARRIMXF_VT_RATIONAL (1ull << 6)
#define ARRIMXF_VT_FLOAT32 (1ull << 7)
#define ARRIMXF_VT_UTF16 (1ull << 8)
#define ARRIMXF_VT_BYTES (1ull << 9)
#define ARRIMXF_VT_SET (1ull << 10) /* local set or pack */
#define ARRIMXF_VT_BATCH (1ull << 11)
#define ARRIMXF_VT_ARRAY (1ull << 12)
#define ARRIMXF_VT_REFERENCE (1ull << 13) /* strong reference(s) to other sets */
#define ARRIMXF_VT_RDD18 (1ull << 14)     /* item of an RDD 18 acquisition set */
#define ARRIMXF_VT_BER_ITEMS (1ull << 15) /* the set's items carry BER lengths */
#define ARRIMXF_VT_ENUM (1ull << 16)
#define ARRIMXF_VT_ESSENCE (1ull << 17)        /* essence element key */
#define ARRIMXF_VT_CONTAINER (1ull << 18)      /* essence container label */
#define ARRIMXF_VT_PARTITION_KIND (1ull << 62) /* a match also needs a partition kind 2..4 and status 1..4 */
#define ARRIMXF_VT_UNVERIFIED (1ull << 63)     /* placeholder label (category 0x7f): matches no real key */

struct arrimxf_match_key;
typedef int (*arrimxf_item_reader_t)(arrimxf_file_t* file, const uint8_t* value, uint64_t length, void* out);
typedef int (*arrimxf_item_writer_t)(arrimxf_file_t* file, arrimxf_media_buffer_t* buffer,
                                     const struct arrimxf_match_key* record);

typedef struct arrimxf_match_key
{
    uint8_t ul[16];
    uint8_t mask[16];     /* ANDed with both keys before comparing */
    uint8_t local_tag[2]; /* big-endian; 00 00 when the tag is dynamic (primer pack) */
    uint8_t padding[2];
    int32_t value_length; /* -1: variable */
    uint64_t value_type;  /* ARRIMXF_VT_ flags */
    const char* name;     /* display name, e.g. "Header Partition Pack" */
    arrimxf_item_reader_t reader;
    arrimxf_item_writer_t writer;
    const char* key_name; /* the name after arrimxf_key_, e.g. "header_partition_pack" */
} arrimxf_match_key_t;

extern const arrimxf_match_key_t* const arrimxf_known_key_list[];
extern const size_t arrimxf_known_key_count;

/* The record whose display name or key name equals the text; null when none does. */
const arrimxf_match_key_t* arrimxf_key_from_item_name_get(const char* item_name);
/* The first record (table order) that matches the label under its mask; null when none does. */
const arrimxf_match_key_t* arrimxf_key_from_ul_get(const uint8_t* ul);

/* One public record per row of the key table: arrimxf_key_header_partition_pack and so on. */
#define ARRIMXF_KEY(name, display, ul, mask, tag, length, flags) extern const arrimxf_match_key_t arrimxf_key_##name;
#include "mxf/common/MxfKeyTable.inc"
#undef ARRIMXF_KEY

/* ---------------------------------------------------------------------------------------------
 * Utilities
 * ------------------------------------------------------------------------------------------- */

int arrimxf_get_lib_version(uint32_t* major, uint32_t* minor, uint32_t* patch, uint32_t* build);
int arrimxf_version_to_string(char* buffer, size_t size);
/* Packed BCD time code (hours tens in the top nibble .. frame units in the bottom nibble). */
uint32_t arrimxf_tc_from_frames(uint32_t rate_x1000, bool drop_frame, uint64_t frames);
uint8_t arrimxf_get_st0326_rate(const arrimxf_rational_t* rate);
void arrimxf_align_offset64(uint64_t* offset, uint64_t alignment, uint64_t* remainder);
void arrimxf_align_offset32(uint32_t* offset, uint32_t alignment, uint32_t* remainder);
void arrimxf_align_size64(uint64_t* size, uint64_t alignment, uint64_t minimum_growth);
void arrimxf_align_size32(uint32_t* size, uint32_t alignment, uint32_t minimum_growth);
/* MXF timestamp: year (big-endian 16 bits), month, day, hour, minute, second, quarter-ms. */
int arrimxf_unixtime_to_timestamp(uint8_t* timestamp8, int64_t seconds_since_1970);
int arrimxf_get_uuid_linux(uint8_t* uuid16);
int arrimxf_ul_copy(uint8_t* destination16, const uint8_t* source16);
bool arrimxf_ul_identity_check(const uint8_t* a16, const uint8_t* b16);
/* "0e2b3406.xxxxxxxx.xxxxxxxx.xxxxxxxx" style text in a buffer of the calling thread. */
const char* arrimxf_ul_pretty_format(const uint8_t* ul16);
void arrimxf_utf16_string_clear(arrimxf_utf16_string_t* string);
int arrimxf_cstr_ascii_to_utf16(const char* text, arrimxf_utf16_string_t* string);
int arrimxf_utf16_to_cstr_ascii(const arrimxf_utf16_string_t* string, char* out, size_t capacity);
int arrimxf_utf16_strcmp(const arrimxf_utf16_string_t* a, const arrimxf_utf16_string_t* b);
uint64_t arrimxf_gcd(uint64_t a, uint64_t b);
int arrimxf_write_stack_push(arrimxf_file_t* file, const arrimxf_match_key_t* record);
int arrimxf_write_stack_pop(arrimxf_file_t* file, arrimxf_match_key_t* out);
/* Writes no terminator; the text takes 4 x ((length + 2) / 3) bytes. */
int arrimxf_encode_base64(const uint8_t* data, size_t length, char* text, size_t* text_length);
/* The data takes at most 3 x length / 4 + 1 bytes. */
int arrimxf_decode_base64(const char* text, size_t length, uint8_t* data, size_t* data_length);

#ifdef __cplusplus
}
#endif
