// Short texts for sizes, durations, numbers, disk addresses and dates, and small text helpers.

#include "foundation/StringUtilities.h"

#include "foundation/QvDateTime.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <new>
#include <string>
#include <string_view>

namespace {

// Binary units: a "KB" here is 1,024 bytes and each following unit is 1,024 times the one before.
constexpr uint64_t kKilo = 1024;
constexpr uint64_t kMega = kKilo * 1024;
constexpr uint64_t kGiga = kMega * 1024;
constexpr uint64_t kTera = kGiga * 1024;
constexpr uint64_t kPeta = kTera * 1024;

// 3,600,000 / 3,600 = 1,000 hours, which would need a fourth hour digit; 3,599,999 still shows as
// "999:59:59".
constexpr uint32_t kLongestDuration = 3'600'000; // 1,000 hours: too long to show

// Clears the buffer and copies `text` into it only when it fits with its terminator.
void CopyWhole(std::string_view text, char* buffer, size_t size)
{
    // Zeroing first means the buffer always ends terminated and never holds part of a text: "12.3
    // KB" (7 bytes) into a 7-byte buffer leaves it empty.
    if (buffer == nullptr || size == 0)
        return;
    std::memset(buffer, 0, size);
    if (!text.empty() && text.size() < size)
        std::memcpy(buffer, text.data(), text.size());
}

// snprintf into a fixed text; empty when formatting fails or the result would be cut.
using Text = std::array<char, 256>;

__attribute__((format(printf, 2, 3))) std::string_view Format(Text& text, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(text.data(), text.size(), format, arguments);
    va_end(arguments);
    // vsnprintf returns the length it would have written, so 256 or more means the text was cut.
    // The returned view points into `text` and lives only as long as it does.
    if (length < 0 || size_t(length) >= text.size())
        return {};
    return std::string_view(text.data(), size_t(length));
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// -1 marks any other character; ReadHexadecimal stops its loop on it.
int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// 0 for any other letter, which ConvertSizeStringToUInt64 treats as a failed parse.
uint64_t UnitOfLetter(char letter)
{
    switch (letter) {
    case 'K':
    case 'k':
        return kKilo;
    case 'M':
    case 'm':
        return kMega;
    case 'G':
    case 'g':
        return kGiga;
    case 'T':
    case 't':
        return kTera;
    case 'P':
    case 'p':
        return kPeta;
    default:
        return 0;
    }
}

// "0x" has been seen: at least one and at most 16 hexadecimal digits, read up to the first other
// character.
bool ReadHexadecimal(const char* digits, uint64_t& value)
{
    uint64_t result = 0;
    size_t count = 0;
    for (; HexDigitValue(digits[count]) >= 0; ++count) {
        // Sixteen digits already fill 64 bits, so a seventeenth is refused rather than shifting
        // bits out: "0x1" followed by 16 zeros fails.
        if (count == 16)
            return false;
        result = (result << 4) | uint64_t(HexDigitValue(digits[count]));
    }
    if (count == 0)
        return false;
    value = result;
    return true;
}

const char* BusTypeName(int32_t busType)
{
    switch (busType) {
    case 1:
        return "PCI";
    case 2:
        return "SATA";
    case 3:
        return "ATA";
    case 4:
        return "FireWire";
    case 5:
        return "SCSI";
    case 6:
        return "SAS";
    case 7:
        return "Fibre Channel";
    case 8:
        return "USB2";
    case 9:
        return "USB3";
    default:
        return "Unknown Bus Type";
    }
}

void FormatDate(const char* format, double seconds, char* buffer, size_t size)
{
    if (buffer == nullptr || size == 0)
        return;
    // Cleared first so that a formatting error or a text that does not fit leaves an empty string;
    // only std::bad_alloc is caught.
    std::memset(buffer, 0, size);
    try {
        QvError error = kQvNoError;
        const std::string text = QvDateTimeQvStringCreateCFStringForTime(format, &error, seconds);
        if (error == kQvNoError)
            CopyWhole(text, buffer, size);
    } catch (const std::bad_alloc&) {
        std::memset(buffer, 0, size);
    }
}

// Closes an iconv descriptor at scope end.
class IconvDescriptor
{
public:
    // iconv_open returns (iconv_t)-1 on failure; valid() tests for that value, so the destructor
    // closes only a descriptor that was opened.
    IconvDescriptor(const char* to, const char* from) : fDescriptor(iconv_open(to, from)) {}
    ~IconvDescriptor()
    {
        if (valid())
            iconv_close(fDescriptor);
    }
    IconvDescriptor(const IconvDescriptor&) = delete;
    IconvDescriptor& operator=(const IconvDescriptor&) = delete;

    bool valid() const { return fDescriptor != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return fDescriptor; }

private:
    iconv_t fDescriptor;
};

} // namespace

// ---- Sizes ----

void ConvertUInt64ToSizeSizeStringAndPowerOfTen(uint64_t bytes, char* buffer, size_t size, int* powerOfTen)
{
    // Each unit is used until the number would reach 1000 of it.
    struct Step
    {
        uint64_t limit;
        uint64_t divisor;
        int power;
    };
    // The first step whose limit the size stays under is used. 1,048,576 bytes reaches 1,000 ×
    // 1,024 = 1,024,000, so it skips KB and shows as 1.00 MB. Sizes of 1,000 TiB and more match no
    // step: the power stays 0 and the text is empty.
    static constexpr Step kSteps[] = {
        {1000 * kKilo, kKilo, 3},
        {1000 * kMega, kMega, 6},
        {1000 * kGiga, kGiga, 9},
        {1000 * kTera, kTera, 12},
    };

    int power = 0;
    Text text{};
    std::string_view number;
    for (const Step& step : kSteps) {
        if (bytes >= step.limit)
            continue;
        power = step.power;
        const double quotient = double(bytes) / double(step.divisor);
        // Three widths: 5.5 gives "5.50", 12.345 gives "12.3", and 999.9 is truncated by the int
        // cast to "999". Sizes under 1,024 bytes still use KB: 512 bytes gives "0.50".
        if (quotient < 10.0)
            number = Format(text, "%4.2f", quotient);
        else if (quotient < 100.0)
            number = Format(text, "%#4.1f", quotient);
        else
            number = Format(text, "%d", int(quotient));
        break;
    }

    if (powerOfTen != nullptr)
        *powerOfTen = power;
    CopyWhole(number, buffer, size);
}

void ConvertUInt64ToSizeString(uint64_t bytes, char* buffer, size_t size)
{
    Text number{};
    int power = 0;
    ConvertUInt64ToSizeSizeStringAndPowerOfTen(bytes, number.data(), number.size(), &power);

    // Power 0 comes only from the too-large case, where the number is empty, so the result is just
    // " -".
    const char* unit = " -";
    switch (power) {
    case 3:
        unit = " KB";
        break;
    case 6:
        unit = " MB";
        break;
    case 9:
        unit = " GB";
        break;
    case 12:
        unit = " TB";
        break;
    default:
        break;
    }
    Text text{};
    CopyWhole(Format(text, "%s%s", number.data(), unit), buffer, size);
}

bool ConvertSizeStringToUInt64(const char* text, uint64_t* bytes)
{
    if (text == nullptr || bytes == nullptr || text[0] == '\0')
        return false;

    if (text[0] == '0' && text[1] == 'x') {
        uint64_t value = 0;
        if (!ReadHexadecimal(text + 2, value))
            return false;
        *bytes = value;
        return true;
    }

    size_t numberLength = std::strlen(text);
    uint64_t unit = 1;
    // A final B or b names a unit through the letter before it: "10KB" gives 10 × 1,024 = 10,240.
    // A lone "B" fails on length, and "5B" fails because '5' is not a unit letter.
    if (text[numberLength - 1] == 'B' || text[numberLength - 1] == 'b') {
        if (numberLength < 2)
            return false;
        unit = UnitOfLetter(text[numberLength - 2]);
        if (unit == 0)
            return false;
        numberLength -= 2;
    }
    // Reading "KB" or "-5" as 0 would be a wrong success.
    if (numberLength == 0 || numberLength > 255 || !IsDigit(text[0]))
        return false;

    uint64_t value = 0;
    for (size_t index = 0; index < numberLength && IsDigit(text[index]); ++index) {
        const uint64_t digit = uint64_t(text[index] - '0');
        // Tests value × 10 + digit ≤ UINT64_MAX before computing it, so the multiplication cannot
        // wrap.
        if (value > (UINT64_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    // The unit is checked the same way: 16,777,216 TB (2^24 × 2^40) is refused.
    if (value > UINT64_MAX / unit)
        return false;
    *bytes = value * unit;
    return true;
}

// ---- Numbers and durations ----

void ConvertSecondsToHoursMinutesSecondsString(uint32_t seconds, char* buffer, size_t size)
{
    Text text{};
    // %02u pads to at least two digits, so the hours field may show one to three digits.
    if (seconds >= kLongestDuration)
        CopyWhole("--:--:--", buffer, size);
    else
        CopyWhole(Format(text, "%02u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60), buffer, size);
}

// The do-while runs at least once, so 0 gives "0"; 1234567 gives "1,234,567". UINT64_MAX needs 20
// digits and 6 commas, 26 of the 32 bytes.
void ConvertUInt64ToStringWithCommas(uint64_t value, char* buffer, size_t size)
{
    // 20 digits and 6 commas at most; filled from the right.
    char text[32];
    size_t start = sizeof(text);
    int digitsInGroup = 0;
    do {
        if (digitsInGroup == 3) {
            text[--start] = ',';
            digitsInGroup = 0;
        }
        text[--start] = char('0' + value % 10);
        ++digitsInGroup;
        value /= 10;
    } while (value != 0);
    CopyWhole(std::string_view(text + start, sizeof(text) - start), buffer, size);
}

void ConvertUInt64ToHexString(uint64_t value, char* buffer, size_t size, bool spaced)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char text[24];
    size_t length = 0;
    // Always 16 digits, from the most significant byte down; spaced puts one blank between bytes
    // (23 characters): 0x0102 gives "00 00 00 00 00 00 01 02".
    for (int shift = 56; shift >= 0; shift -= 8) {
        if (spaced && length != 0)
            text[length++] = ' ';
        const unsigned byte = unsigned(value >> shift) & 0xFF;
        text[length++] = kDigits[byte >> 4];
        text[length++] = kDigits[byte & 0x0F];
    }
    CopyWhole(std::string_view(text, length), buffer, size);
}

void ConvertWWN_DataToHexString(const uint8_t* bytes, size_t length, char* buffer, size_t size)
{
    // Fewer than eight bytes, or none, give an empty text; bytes after the eighth are ignored.
    if (bytes == nullptr || length < 8) {
        CopyWhole("", buffer, size);
        return;
    }
    uint64_t value = 0;
    // bytes[0] becomes the most significant byte, so the text lists the bytes in their stored
    // order.
    for (size_t index = 0; index < 8; ++index)
        value = (value << 8) | bytes[index];
    ConvertUInt64ToHexString(value, buffer, size, true);
}

void ConvertDiskIdentToString(const DiskIdent& identity, char* buffer, size_t size, bool withUnit)
{
    Text text{};
    const char* busName = BusTypeName(identity.fBusType);
    if (withUnit)
        CopyWhole(Format(text, "%s bus %d, id %d, lun %d", busName, identity.fBus, identity.fTargetID, identity.fLUN),
                  buffer, size);
    else
        CopyWhole(Format(text, "%s bus %d, id %d", busName, identity.fBus, identity.fTargetID), buffer, size);
}

// ---- Dates ----

void ConvertAbsoluteSecondsToMediumDateString(double seconds, char* buffer, size_t size)
{
    FormatDate("%b %e, %Y, %H:%M:%S", seconds, buffer, size);
}

void ConvertAbsoluteSecondsToShortDateString(double seconds, char* buffer, size_t size)
{
    FormatDate("%Y.%m.%d %H:%M:%S", seconds, buffer, size);
}

// ---- Text helpers ----

bool ConvertCStringToHFSUniStr(const char* text, QvHFSUniStr* name)
{
    if (name == nullptr)
        return false;
    *name = QvHFSUniStr{};
    if (text == nullptr)
        return false;

    // Mac OS Roman has one byte per character, each in the Basic Multilingual Plane.
    const size_t length = std::strlen(text);
    // Each Mac OS Roman byte becomes one UTF-16 unit, so the byte count bounds the number of
    // units.
    if (length > std::size(name->fUnicode))
        return false;

    IconvDescriptor converter("UTF-16LE", "MACINTOSH");
    if (!converter.valid())
        return false;
    unsigned char units[sizeof(name->fUnicode)];
    char* input = const_cast<char*>(text);
    size_t inputLeft = length;
    char* output = reinterpret_cast<char*>(units);
    size_t outputLeft = sizeof(units);
    // (size_t)-1 reports a conversion error; input left over means the output was too small.
    if (iconv(converter.get(), &input, &inputLeft, &output, &outputLeft) == size_t(-1) || inputLeft != 0)
        return false;

    const size_t unitCount = (sizeof(units) - outputLeft) / 2;
    for (size_t index = 0; index < unitCount; ++index)
        name->fUnicode[index] = uint16_t(units[2 * index] | (units[2 * index + 1] << 8));
    name->fLength = uint16_t(unitCount);
    return true;
}

bool CompareCFTypeRefToString(const QvPlistValue& value, const char* text, bool contains)
{
    if (text == nullptr)
        return false;

    std::string_view own;
    if (const QvPlistData* bytes = value.data()) {
        // Within the data's length: data need not hold a NUL at all.
        own = std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        // The comparison sees the data only up to its first NUL, or all of it when there is none.
        own = own.substr(0, own.find('\0'));
    } else if (const std::string* string = value.string()) {
        // The text must convert to ASCII with its terminator in 256 bytes.
        if (string->size() > 255 || string->find('\0') != std::string::npos)
            return false;
        for (const char c : *string)
            if (static_cast<unsigned char>(c) > 0x7F)
                return false;
        own = *string;
    } else {
        return false;
    }
    // In contains mode an empty `text` always matches; in equality mode it matches only an empty
    // value.
    return contains ? own.find(text) != std::string_view::npos : own == text;
}

// Trims in place: trailing blanks become NULs and leading ones are skipped by returning a pointer
// into the same text, so a caller that frees it must keep the original pointer. Only ' ' counts as
// a blank.
char* StripSpaces(char* text)
{
    if (text == nullptr)
        return nullptr;
    size_t length = std::strlen(text);
    while (length > 0 && text[length - 1] == ' ')
        text[--length] = '\0';
    while (*text == ' ')
        ++text;
    return text;
}

bool RemoveDashesAndSpaces(const char* text, char* buffer, size_t size)
{
    if (buffer == nullptr || size == 0)
        return false;
    std::memset(buffer, 0, size);
    if (text == nullptr)
        return false;

    size_t length = 0;
    for (const char* cursor = text; *cursor != '\0'; ++cursor) {
        if (*cursor == ' ' || *cursor == '-' || *cursor == '\n')
            continue;
        // One byte is always kept for the terminator: "12-34" into 5 bytes gives "1234", but into
        // 4 bytes the call fails with the buffer cleared.
        if (length + 1 >= size) {
            std::memset(buffer, 0, size);
            return false;
        }
        buffer[length++] = *cursor;
    }
    return true;
}

// Appends at *position and advances it by the bytes copied, leaving the buffer's last byte
// untouched; no terminator is written. A position already at size − 1 or beyond appends nothing.
void CatStrings(char* buffer, const char* text, size_t size, size_t* position, bool trim)
{
    if (buffer == nullptr || text == nullptr || position == nullptr || size == 0 || *position >= size - 1)
        return;

    std::string_view part(text);
    if (trim) {
        const size_t first = part.find_first_not_of(' ');
        // With trim, a text of blanks only adds nothing.
        if (first == std::string_view::npos)
            return;
        part = part.substr(first, part.find_last_not_of(' ') - first + 1);
    }
    // Cut to the room left: at position 5 in an 8-byte buffer, "abcd" copies only "ab".
    const size_t count = std::min(part.size(), size - 1 - *position);
    std::memcpy(buffer + *position, part.data(), count);
    *position += count;
}
