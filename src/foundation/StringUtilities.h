#pragma once
// Short texts for sizes, durations, numbers, disk addresses and dates, written into a caller's
// buffer of `size` bytes, and a few small text helpers. Each writer clears its buffer first and
// leaves it empty when the result does not fit whole: a shortened number or date would read as a
// different value. None of them reports an error code.

#include "platform/QvPlistValue.h"

#include <cstddef>
#include <cstdint>

// ---- Sizes ----

// The number part of a byte count and its power of ten: 3 (KB) below 1,024,000 bytes, 6 (MB)
// below 1,048,576,000, 9 (GB) below 1,073,741,824,000, 12 (TB) below 1,099,511,627,776,000; units
// step by 1024. The number is "%4.2f" below 10, "%#4.1f" below 100, else its whole part ("0.00"
// for 0 bytes, "999" for 1,023,999). Beyond the last step the power is 0 and the text empty.
// `powerOfTen` may be null.
void ConvertUInt64ToSizeSizeStringAndPowerOfTen(uint64_t bytes, char* buffer, size_t size, int* powerOfTen);

// The number part followed by " KB", " MB", " GB" or " TB"; " -" when the count is too large.
void ConvertUInt64ToSizeString(uint64_t bytes, char* buffer, size_t size);

// Reads a byte count: "0x" and up to 16 hexadecimal digits; or decimal digits, optionally followed
// by a unit "KB", "MB", "GB", "TB" or "PB" (either case, powers of 1024). Decimal digits are read
// up to the first other character ("1.5GB" is 1 GiB). Refused (false, `bytes` untouched): a null
// or empty text, a number part that does not begin with a digit or is longer than 255 characters,
// an unknown unit, "0x" without digits, and any result beyond 64 bits.
bool ConvertSizeStringToUInt64(const char* text, uint64_t* bytes);

// ---- Numbers and durations ----

// "HH:MM:SS" (hours with at least two digits) below 3,600,000 seconds, "--:--:--" from there on,
// which includes the "no estimate" value 0xFFFFFFFF.
void ConvertSecondsToHoursMinutesSecondsString(uint32_t seconds, char* buffer, size_t size);

// Decimal digits in groups of three separated by "," ("1,234,567"; 0 gives "0").
void ConvertUInt64ToStringWithCommas(uint64_t value, char* buffer, size_t size);

// The 8 bytes of `value`, most significant first, as upper-case hex pairs: 16 characters, or
// with `spaced` 23 characters with a blank between bytes. Needs 17 or 24 bytes of buffer.
void ConvertUInt64ToHexString(uint64_t value, char* buffer, size_t size, bool spaced);

// The first 8 bytes of a World Wide Name in stored order, as upper-case hex pairs with a blank
// between them (23 characters; needs 24 bytes of buffer). Empty when fewer than 8 bytes are given.
void ConvertWWN_DataToHexString(const uint8_t* bytes, size_t length, char* buffer, size_t size);

// The bus address of a disk. Bus types: 1 PCI, 2 SATA, 3 ATA, 4 FireWire, 5 SCSI, 6 SAS,
// 7 Fibre Channel, 8 USB2, 9 USB3.
struct DiskIdent
{
    int32_t fBusType = 0;
    int32_t fBus = 0;
    int32_t fTargetID = 0;
    int32_t fLUN = 0;
};

// "<bus type> bus <bus>, id <target>, lun <unit>" or, without the unit, "<bus type> bus <bus>,
// id <target>"; an unknown bus type reads "Unknown Bus Type".
void ConvertDiskIdentToString(const DiskIdent& identity, char* buffer, size_t size, bool withUnit);

// ---- Dates (seconds since 1970, shown in local time, C-locale month names) ----

// "%b %e, %Y, %H:%M:%S", e.g. "Mar  5, 2024, 14:03:09". Empty for a time without a calendar form.
void ConvertAbsoluteSecondsToMediumDateString(double seconds, char* buffer, size_t size);
// "%Y.%m.%d %H:%M:%S", e.g. "2024.03.05 14:03:09".
void ConvertAbsoluteSecondsToShortDateString(double seconds, char* buffer, size_t size);

// ---- Text helpers ----

// A volume or file name in the HFS form: a length and up to 255 UTF-16 units (512 bytes).
struct QvHFSUniStr
{
    uint16_t fLength = 0;
    uint16_t fUnicode[255] = {};
};
static_assert(sizeof(QvHFSUniStr) == 512);

// Clears `name`, then reads `text` as Mac OS Roman and stores it as UTF-16. False (and `name`
// left cleared) for a null argument, a text of more than 255 units or a failed conversion.
bool ConvertCStringToHFSUniStr(const char* text, QvHFSUniStr* name);

// Compares the text of a data or string value with `text`: equal (`contains` false) or holding
// `text` anywhere (`contains` true). Data is read as text up to its first NUL within its length; a
// string must be ASCII of at most 255 characters. False for any other value, other kind or a null
// text.
bool CompareCFTypeRefToString(const QvPlistValue& value, const char* text, bool contains);

// Cuts trailing blanks from `text` in place and returns its first non-blank character (the
// terminator for an empty or all-blank text); null for a null text.
char* StripSpaces(char* text);

// Copies `text` without blanks, dashes and line feeds into `buffer`. True only when the whole
// result fits with its terminator; otherwise false and the buffer empty.
bool RemoveDashesAndSpaces(const char* text, char* buffer, size_t size);

// Appends `text` at *position into a buffer that the caller zeroed beforehand, copying at most
// size - 1 - *position characters, and advances *position by the number copied. With `trim`,
// leading and trailing blanks of `text` are left out. Writes no terminator; when *position is
// already at or beyond size - 1 nothing is appended.
void CatStrings(char* buffer, const char* text, size_t size, size_t* position, bool trim);
