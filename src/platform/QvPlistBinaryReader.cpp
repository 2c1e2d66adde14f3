// Binary property-list reader ("bplist00"). Every offset, count and reference is checked against
// the input before it is used; an object graph that loops, nests deeper than the limit or expands
// far beyond the input (shared objects referenced over and over) is refused.

#include "platform/QvPlistCodec.h"
#include "platform/QvPlistFormats.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_set>
#include <vector>

namespace {

// "bplist00"; a valid input is at least 41 bytes: header, one object byte and the trailer.
constexpr size_t kHeaderSize = 8;
// At the end of the input: byte 6 is the offset size, byte 7 the reference size, bytes 8 to 15 the
// object count, 16 to 23 the top object's index, 24 to 31 the offset table's position.
constexpr size_t kTrailerSize = 32;
// Seconds from 1970-01-01 to 2001-01-01, the epoch of binary dates.
constexpr double kBinaryDateEpoch = 978307200.0;
// Each decoded object costs this much of the expansion budget, plus its bytes.
constexpr uint64_t kObjectCost = 32;

// begin() must succeed before any decoding: it sets the sizes, the table position, the budget and
// fOnPath. A reader serves one parse; its bytes are not owned and must outlive it.
class BinaryReader
{
public:
    BinaryReader(const uint8_t* bytes, size_t length) : fBytes(bytes), fLength(length) {}

    QvPlistValue read(std::string& problem);
    // The top object must be a dictionary: its entries go to the sink one at a time, in order, a
    // key given again dropped.
    bool readEntries(const QvPlistEntrySink& sink, std::string& problem);

private:
    bool begin(std::string& problem);
    // Only the first problem is kept, so the innermost cause is reported rather than those of the
    // containers that fail after it; returning false lets callers write return fail(...).
    bool fail(const char* problem)
    {
        if (fProblem == nullptr)
            fProblem = problem;
        return false;
    }
    // No bounds check here: callers have already checked position and size, and size is 1 to 8.
    // Bytes 01 02 give 0x0102, i.e. 258.
    uint64_t bigEndian(size_t position, size_t size) const;
    bool spend(uint64_t cost);
    bool objectOffset(uint64_t index, size_t& offset);
    bool readCount(size_t& position, uint8_t marker, uint64_t& count);
    uint64_t reference(size_t position) const;
    bool decode(uint64_t index, int depth, QvPlistValue& value);
    bool decodeInteger(size_t position, unsigned sizeExponent, QvPlistValue& value);
    bool decodeUtf16(size_t position, uint64_t units, std::string& text);
    bool decodeString(uint64_t index, std::string& text);

    const uint8_t* fBytes;
    size_t fLength;
    unsigned fOffsetSize = 0;
    unsigned fReferenceSize = 0;
    uint64_t fObjectCount = 0;
    uint64_t fTopObject = 0;
    size_t fTableOffset = 0; // objects lie between the header and the offset table
    uint64_t fBudget = 0;
    std::vector<bool> fOnPath; // containers being decoded: a reference back to one is a loop
    const char* fProblem = nullptr;
};

// Widths over 8 would shift earlier bytes out of the 64-bit value.
uint64_t BinaryReader::bigEndian(size_t position, size_t size) const
{
    uint64_t value = 0;
    for (size_t i = 0; i < size; ++i)
        value = (value << 8) | fBytes[position + i];
    return value;
}

bool BinaryReader::spend(uint64_t cost)
{
    // The budget starts at max(64 MiB, 32 × input length) and only decreases, so an input that
    // references one large object many times runs out.
    if (cost > fBudget)
        return fail("an object graph that expands far beyond the input");
    fBudget -= cost;
    return true;
}

bool BinaryReader::objectOffset(uint64_t index, size_t& offset)
{
    // Entry `index` lies at fTableOffset + index × fOffsetSize, e.g. index 3 with 2-byte offsets
    // at fTableOffset + 6. The object must start after the header and before the table, so reading
    // its marker byte stays in bounds.
    if (index >= fObjectCount)
        return fail("a reference past the object table");
    const uint64_t value = bigEndian(fTableOffset + static_cast<size_t>(index) * fOffsetSize, fOffsetSize);
    if (value < kHeaderSize || value >= fTableOffset)
        return fail("an object offset outside the object area");
    offset = static_cast<size_t>(value);
    return true;
}

// The element count of a marker: its low nibble, or an integer object that follows when that is 0xF.
bool BinaryReader::readCount(size_t& position, uint8_t marker, uint64_t& count)
{
    // Marker 0x53 is an ASCII string of 3; 0x5F means the count follows as an integer object, e.g.
    // 0x10 0x20 gives 32.
    count = marker & 0x0F;
    if (count != 0x0F)
        return true;
    if (position >= fTableOffset)
        return fail("a count past the object area");
    const uint8_t countMarker = fBytes[position++];
    const unsigned exponent = countMarker & 0x0F;
    // The count must be an integer object of 1, 2, 4 or 8 bytes, which keeps bigEndian's width at
    // most 8.
    if ((countMarker >> 4) != 0x1 || exponent > 3)
        return fail("a malformed count");
    const size_t size = size_t(1) << exponent;
    if (size > fTableOffset - position)
        return fail("a count past the object area");
    count = bigEndian(position, size);
    position += size;
    return true;
}

uint64_t BinaryReader::reference(size_t position) const
{
    return bigEndian(position, fReferenceSize);
}

bool BinaryReader::decodeInteger(size_t position, unsigned sizeExponent, QvPlistValue& value)
{
    // Exponents 0 to 4 give 1, 2, 4, 8 or 16 bytes.
    if (sizeExponent > 4)
        return fail("an integer of an unknown size");
    const size_t size = size_t(1) << sizeExponent;
    if (size > fTableOffset - position)
        return fail("an integer past the object area");
    constexpr uint64_t kSignedMaximum = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (size < 8) {
        // Narrower than 8 bytes: zero-extended, never negative; a 1-byte FF is 255.
        value = QvPlistValue::MakeInteger(static_cast<int64_t>(bigEndian(position, size)));
        return true;
    }
    if (size == 8) {
        // 8 bytes: two's complement, so FF FF FF FF FF FF FF FF is -1.
        value = QvPlistValue::MakeInteger(static_cast<int64_t>(bigEndian(position, 8)));
        return true;
    }
    // 16 bytes, signed: only values that fit 64 bits are kept.
    const uint64_t high = bigEndian(position, 8);
    const uint64_t low = bigEndian(position + 8, 8);
    // High half zero: up to INT64_MAX stays signed, above it becomes unsigned, e.g. low 2^63 gives
    // the unsigned 9223372036854775808.
    if (high == 0) {
        value = low <= kSignedMaximum ? QvPlistValue::MakeInteger(static_cast<int64_t>(low))
                                      : QvPlistValue::MakeUnsignedInteger(low);
        return true;
    }
    // High half all ones with the low half's top bit set is a sign-extended negative 64-bit value,
    // e.g. 16 bytes of FF give -1.
    if (high == std::numeric_limits<uint64_t>::max() && low > kSignedMaximum) {
        value = QvPlistValue::MakeInteger(static_cast<int64_t>(low));
        return true;
    }
    return fail("an integer beyond 64 bits");
}

bool BinaryReader::decodeUtf16(size_t position, uint64_t units, std::string& text)
{
    // The caller has checked that 2 × units bytes lie in the object area; units is a lower bound
    // on the UTF-8 bytes produced.
    text.reserve(static_cast<size_t>(units));
    for (uint64_t i = 0; i < units; ++i) {
        uint32_t codePoint = static_cast<uint32_t>(bigEndian(position + 2 * i, 2));
        if (codePoint >= 0xDC00 && codePoint <= 0xDFFF)
            return fail("a lone low surrogate");
        if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
            if (i + 1 >= units)
                return fail("a lone high surrogate");
            const auto low = static_cast<uint32_t>(bigEndian(position + 2 * (i + 1), 2));
            if (low < 0xDC00 || low > 0xDFFF)
                return fail("a lone high surrogate");
            // E.g. D83D DE00: (0x3D << 10) + 0x200 + 0x10000 = 0x1F600.
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        }
        if (codePoint < 0x80)
            text += static_cast<char>(codePoint);
        else if (codePoint < 0x800) {
            text += static_cast<char>(0xC0 | (codePoint >> 6));
            text += static_cast<char>(0x80 | (codePoint & 0x3F));
        } else if (codePoint < 0x10000) {
            text += static_cast<char>(0xE0 | (codePoint >> 12));
            text += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (codePoint & 0x3F));
        } else {
            // Four bytes for code points above 0xFFFF: 0x1F600 becomes F0 9F 98 80.
            text += static_cast<char>(0xF0 | (codePoint >> 18));
            text += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
            text += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (codePoint & 0x3F));
        }
    }
    return true;
}

// Dictionary keys: a string object, nothing else (checked before decoding, so a key never recurses).
bool BinaryReader::decodeString(uint64_t index, std::string& text)
{
    // Depth 0 is passed because a string never nests; the string is still charged to the budget
    // like any object.
    size_t position = 0;
    if (!objectOffset(index, position))
        return false;
    // objectOffset keeps position below fTableOffset, so this byte is in the input.
    const uint8_t type = fBytes[position] >> 4;
    if (type != 0x5 && type != 0x6)
        return fail("a dictionary key that is not a string");
    QvPlistValue value;
    if (!decode(index, 0, value))
        return false;
    if (!value.isString())
        return fail("a dictionary key that is not a string");
    text = *value.string();
    return true;
}

// The marker's high nibble is the kind, the low nibble a size or count. Every decode, including
// each further reference to a shared object, costs kObjectCost, which bounds expansion.
bool BinaryReader::decode(uint64_t index, int depth, QvPlistValue& value)
{
    size_t position = 0;
    if (!objectOffset(index, position) || !spend(kObjectCost))
        return false;
    const uint8_t marker = fBytes[position++];
    const uint8_t type = marker >> 4;
    const unsigned info = marker & 0x0F;
    switch (type) {
    case 0x0:
        // 0x08 is false, 0x09 true; 0x00 (null) and 0x0F (fill) are refused.
        if (info == 0x8 || info == 0x9) {
            value = QvPlistValue::MakeBoolean(info == 0x9);
            return true;
        }
        return fail("a null or fill object");
    case 0x1:
        return decodeInteger(position, info, value);
    case 0x2:
    case 0x3: {
        // Info 2 or 3 means 4 or 8 bytes; a date must have 8.
        if (info != 2 && info != 3)
            return fail("a real of an unknown size");
        if (type == 0x3 && info != 3)
            return fail("a date of an unknown size");
        const size_t size = size_t(1) << info;
        if (size > fTableOffset - position)
            return fail("a real past the object area");
        double real = 0;
        if (size == 4) {
            const auto bits = static_cast<uint32_t>(bigEndian(position, 4));
            float single = 0;
            // The bits are assembled big-endian into an integer and copied into the float, which
            // reads them in host order whatever the input's alignment.
            std::memcpy(&single, &bits, sizeof single);
            real = single;
        } else {
            const uint64_t bits = bigEndian(position, 8);
            std::memcpy(&real, &bits, sizeof real);
        }
        // Binary dates count seconds from 2001, so 0.0 becomes 978307200 seconds since 1970.
        value = type == 0x2 ? QvPlistValue::MakeReal(real) : QvPlistValue::MakeDate(QvDate{real + kBinaryDateEpoch});
        return true;
    }
    case 0x4:
    case 0x5:
    case 0x6: {
        uint64_t count = 0;
        if (!readCount(position, marker, count))
            return false;
        const uint64_t unitSize = type == 0x6 ? 2 : 1;
        // Dividing instead of multiplying keeps count × unitSize from overflowing before the
        // check.
        if (count > (fTableOffset - position) / unitSize)
            return fail("a string or data past the object area");
        const auto size = static_cast<size_t>(count * unitSize);
        // The bytes are charged too, so a large string referenced many times exhausts the budget.
        if (!spend(size))
            return false;
        const auto* start = fBytes + position;
        if (type == 0x4) {
            value = QvPlistValue::MakeData(QvPlistData(start, start + size));
            return true;
        }
        std::string text;
        if (type == 0x5) {
            // Refusing bytes of 128 and above leaves the text valid UTF-8 as it stands.
            for (size_t i = 0; i < size; ++i)
                if (start[i] >= 0x80)
                    return fail("an ASCII string with a byte above 127");
            text.assign(reinterpret_cast<const char*>(start), size);
        } else if (!decodeUtf16(position, count, text))
            return false;
        value = QvPlistValue::MakeString(std::move(text));
        return true;
    }
    case 0xA:
    case 0xD: {
        if (depth + 1 > kQvPlistMaxDepth)
            return fail("nesting deeper than the limit");
        // Only containers on the current path are marked (cleared below), so a child shared by two
        // siblings is accepted, while each reference to it is charged again.
        if (fOnPath[static_cast<size_t>(index)])
            return fail("an object that contains itself");
        uint64_t count = 0;
        if (!readCount(position, marker, count))
            return false;
        const uint64_t references = type == 0xD ? 2 : 1;
        // Each element needs `references` references of fReferenceSize bytes; dividing avoids
        // overflow.
        if (count > (fTableOffset - position) / fReferenceSize / references)
            return fail("references past the object area");
        // All children are charged before any is decoded, so a huge count fails before any work.
        if (!spend(count * references * kObjectCost))
            return false;
        fOnPath[static_cast<size_t>(index)] = true;
        bool ok = true;
        if (type == 0xA) {
            value = QvPlistValue::MakeArray();
            QvPlistArray* array = value.array();
            array->reserve(static_cast<size_t>(count));
            for (uint64_t i = 0; ok && i < count; ++i) {
                QvPlistValue item;
                ok = decode(reference(position + static_cast<size_t>(i) * fReferenceSize), depth + 1, item);
                if (ok)
                    array->append(std::move(item));
            }
        } else {
            value = QvPlistValue::MakeDictionary();
            QvPlistDictionary* dictionary = value.dictionary();
            dictionary->reserve(static_cast<size_t>(count));
            // A dictionary holds all its key references first, then all its value references.
            const size_t valuesStart = position + static_cast<size_t>(count) * fReferenceSize;
            for (uint64_t i = 0; ok && i < count; ++i) {
                std::string key;
                QvPlistValue item;
                ok = decodeString(reference(position + static_cast<size_t>(i) * fReferenceSize), key) &&
                     decode(reference(valuesStart + static_cast<size_t>(i) * fReferenceSize), depth + 1, item);
                // A key given twice keeps its first value.
                if (ok)
                    dictionary->add(std::move(key), std::move(item));
            }
        }
        // Cleared on failure as well as success, so the flag never outlives this call.
        fOnPath[static_cast<size_t>(index)] = false;
        if (!ok)
            value = QvPlistValue();
        return ok;
    }
    default:
        // Markers 0x7 to 0x9, 0xB, 0xC and 0xE to 0xF.
        return fail("an object of a kind property lists of this program never hold");
    }
}

bool BinaryReader::begin(std::string& problem)
{
    if (fLength < kHeaderSize + 1 + kTrailerSize || std::memcmp(fBytes, "bplist00", kHeaderSize) != 0) {
        problem = "not a binary property list";
        return false;
    }
    const size_t trailer = fLength - kTrailerSize;
    fOffsetSize = fBytes[trailer + 6];
    fReferenceSize = fBytes[trailer + 7];
    fObjectCount = bigEndian(trailer + 8, 8);
    fTopObject = bigEndian(trailer + 16, 8);
    const uint64_t tableOffset = bigEndian(trailer + 24, 8);
    // The offset table lies right before the trailer, and the sizes must say so exactly.
    const bool sizesMatch = fOffsetSize >= 1 && fOffsetSize <= 8 && fReferenceSize >= 1 && fReferenceSize <= 8 &&
                            fObjectCount >= 1 && fTopObject < fObjectCount && tableOffset > kHeaderSize &&
                            tableOffset <= trailer && fObjectCount <= (trailer - tableOffset) / fOffsetSize &&
                            tableOffset + fObjectCount * fOffsetSize == trailer;
    if (!sizesMatch) {
        problem = "a trailer whose sizes do not match the input";
        return false;
    }
    fTableOffset = static_cast<size_t>(tableOffset);
    // One flag per object, indexed like the offset table.
    fOnPath.assign(static_cast<size_t>(fObjectCount), false);
    // E.g. a 1 MiB input gets 64 MiB (32 MiB would be less); a 4 MiB input gets 128 MiB.
    fBudget = std::max<uint64_t>(uint64_t(64) << 20, uint64_t(fLength) * 32);
    return true;
}

QvPlistValue BinaryReader::read(std::string& problem)
{
    if (!begin(problem))
        return {};
    QvPlistValue root;
    if (!decode(fTopObject, 0, root)) {
        // begin() sets `problem` itself; here the first recorded cause is used, or a general text.
        problem = fProblem != nullptr ? fProblem : "a malformed binary property list";
        return {};
    }
    return root;
}

bool BinaryReader::readEntries(const QvPlistEntrySink& sink, std::string& problem)
{
    if (!begin(problem))
        return false;
    // The checks and costs of the dictionary case of decode, with each entry handed out.
    size_t position = 0;
    uint64_t count = 0;
    // The top dictionary is entered as decode would at depth 0, so its values are decoded at depth
    // 1.
    bool ok = objectOffset(fTopObject, position) && spend(kObjectCost);
    const uint8_t marker = ok ? fBytes[position++] : 0;
    if (ok && (marker >> 4) != 0xD)
        ok = fail("a top level that is not a dictionary");
    ok = ok && readCount(position, marker, count);
    if (ok && count > (fTableOffset - position) / fReferenceSize / 2)
        ok = fail("references past the object area");
    ok = ok && spend(count * 2 * kObjectCost);
    if (ok) {
        // Marked so a value that references the top dictionary is refused as a loop.
        fOnPath[static_cast<size_t>(fTopObject)] = true;
        // Entries are not gathered into a dictionary here, so this set keeps the first value of a
        // repeated key, and later ones reach no sink.
        std::unordered_set<std::string> keys;
        const size_t valuesStart = position + static_cast<size_t>(count) * fReferenceSize;
        for (uint64_t i = 0; ok && i < count; ++i) {
            std::string key;
            QvPlistValue item;
            ok = decodeString(reference(position + static_cast<size_t>(i) * fReferenceSize), key) &&
                 decode(reference(valuesStart + static_cast<size_t>(i) * fReferenceSize), 1, item);
            // A key given twice keeps its first value.
            if (ok && keys.insert(key).second && !sink(key, item))
                ok = fail("an entry its receiver refused");
        }
    }
    if (!ok)
        problem = fProblem != nullptr ? fProblem : "a malformed binary property list";
    return ok;
}

} // namespace

// One reader per call; the bytes need stay valid only during the call.
QvPlistValue QvPlistReadBinaryDocument(const uint8_t* bytes, size_t length, std::string& problem)
{
    BinaryReader reader(bytes, length);
    return reader.read(problem);
}

// On failure the sink may already have received some entries.
bool QvPlistReadBinaryEntries(const uint8_t* bytes, size_t length, const QvPlistEntrySink& sink, std::string& problem)
{
    BinaryReader reader(bytes, length);
    return reader.readEntries(sink, problem);
}
