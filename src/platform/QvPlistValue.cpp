// The property-list value type: making, comparing and copying values.

#include "platform/QvPlistValue.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Same bits, or both NaN: a NaN read back from a file carries no payload bits worth comparing.
bool SameReal(double first, double second)
{
    // Any two NaNs compare equal here, whatever their sign or payload bits.
    if (std::isnan(first) && std::isnan(second))
        return true;
    // Bitwise comparison, so 0.0 and -0.0 are unequal.
    return std::memcmp(&first, &second, sizeof first) == 0;
}

bool EqualAtDepth(const QvPlistValue& first, const QvPlistValue& second, int depth);

// Keys are unique within a dictionary (add refuses a duplicate), so equal sizes and every key of
// first found in second mean the same key set; entry order is not compared.
bool EqualDictionaries(const QvPlistDictionary& first, const QvPlistDictionary& second, int depth)
{
    if (first.size() != second.size())
        return false;
    for (const auto& [key, value] : first) {
        const QvPlistValue* other = second.find(key);
        if (other == nullptr || !EqualAtDepth(value, *other, depth + 1))
            return false;
    }
    return true;
}

bool EqualArrays(const QvPlistArray& first, const QvPlistArray& second, int depth)
{
    if (first.size() != second.size())
        return false;
    // Arrays are equal only item by item in the same order.
    for (size_t i = 0; i < first.size(); ++i)
        if (!EqualAtDepth(first.at(i), second.at(i), depth + 1))
            return false;
    return true;
}

bool EqualAtDepth(const QvPlistValue& first, const QvPlistValue& second, int depth)
{
    // Values nested deeper than kQvPlistMaxCopyDepth compare unequal, which bounds the recursion.
    if (depth > kQvPlistMaxCopyDepth)
        return false;
    // Two handles to one container are equal without walking it.
    if (first.isSameContainer(second))
        return true;
    // Signed and unsigned kinds compare by value: kInteger 5 equals kUnsignedInteger 5, while
    // kInteger -1 and kUnsignedInteger 2^64 - 1 differ because uint64() of -1 is none.
    if (first.isInteger() && second.isInteger()) {
        if (first.kind() == second.kind())
            return first.kind() == QvPlistKind::kInteger ? *first.int64() == *second.int64()
                                                         : *first.uint64() == *second.uint64();
        // Mixed kinds: equal only when both fit the unsigned range with the same value.
        const auto a = first.uint64();
        const auto b = second.uint64();
        return a && b && *a == *b;
    }
    if (first.kind() != second.kind())
        return false;
    switch (first.kind()) {
    // Two none values are equal.
    case QvPlistKind::kNone:
        return true;
    case QvPlistKind::kDictionary:
        return EqualDictionaries(*first.dictionary(), *second.dictionary(), depth);
    case QvPlistKind::kArray:
        return EqualArrays(*first.array(), *second.array(), depth);
    case QvPlistKind::kString:
        return *first.string() == *second.string();
    case QvPlistKind::kReal:
        return SameReal(*first.real(), *second.real());
    case QvPlistKind::kBoolean:
        return *first.boolean() == *second.boolean();
    case QvPlistKind::kData:
        return *first.data() == *second.data();
    case QvPlistKind::kDate:
        return SameReal(first.date()->fSecondsSince1970, second.date()->fSecondsSince1970);
    case QvPlistKind::kInteger:
    case QvPlistKind::kUnsignedInteger:
        break; // handled above
    }
    return false;
}

// Containers are rebuilt with fresh handles all the way down, so changing the copy never reaches
// the source; other kinds are returned as they are. tooDeep is set once any level passes
// kQvPlistMaxCopyDepth.
QvPlistValue CopyAtDepth(const QvPlistValue& value, int depth, bool& tooDeep)
{
    if (depth > kQvPlistMaxCopyDepth) {
        tooDeep = true;
        return QvPlistValue();
    }
    if (const QvPlistDictionary* source = value.dictionary()) {
        QvPlistValue copy = QvPlistValue::MakeDictionary();
        QvPlistDictionary* target = copy.dictionary();
        target->reserve(source->size());
        for (const auto& [key, item] : *source) {
            // add cannot refuse here, as the source's keys are already unique.
            target->add(key, CopyAtDepth(item, depth + 1, tooDeep));
            // Stops at the first too-deep item; the partial copy is discarded.
            if (tooDeep)
                return QvPlistValue();
        }
        return copy;
    }
    if (const QvPlistArray* source = value.array()) {
        QvPlistValue copy = QvPlistValue::MakeArray();
        QvPlistArray* target = copy.array();
        target->reserve(source->size());
        for (const QvPlistValue& item : *source) {
            target->append(CopyAtDepth(item, depth + 1, tooDeep));
            if (tooDeep)
                return QvPlistValue();
        }
        return copy;
    }
    return value;
}

} // namespace

// ---- QvPlistValue ----

QvPlistValue QvPlistValue::MakeDictionary()
{
    // Scalar{0} zeroes the scalar; containers and strings keep their content behind the handle
    // instead.
    return QvPlistValue(QvPlistKind::kDictionary, Scalar{0}, std::make_shared<QvPlistDictionary>());
}

QvPlistValue QvPlistValue::MakeArray()
{
    return QvPlistValue(QvPlistKind::kArray, Scalar{0}, std::make_shared<QvPlistArray>());
}

QvPlistValue QvPlistValue::MakeString(std::string text)
{
    // A string is stored behind a const handle, so string() hands out read-only text.
    return QvPlistValue(QvPlistKind::kString, Scalar{0}, std::make_shared<const std::string>(std::move(text)));
}

QvPlistValue QvPlistValue::MakeInteger(int64_t value)
{
    Scalar scalar{0};
    scalar.fSigned = value;
    return QvPlistValue(QvPlistKind::kInteger, scalar, nullptr);
}

QvPlistValue QvPlistValue::MakeUnsignedInteger(uint64_t value)
{
    Scalar scalar{0};
    scalar.fUnsigned = value;
    return QvPlistValue(QvPlistKind::kUnsignedInteger, scalar, nullptr);
}

QvPlistValue QvPlistValue::MakeReal(double value)
{
    Scalar scalar{0};
    scalar.fReal = value;
    return QvPlistValue(QvPlistKind::kReal, scalar, nullptr);
}

QvPlistValue QvPlistValue::MakeBoolean(bool value)
{
    Scalar scalar{0};
    scalar.fBoolean = value;
    return QvPlistValue(QvPlistKind::kBoolean, scalar, nullptr);
}

QvPlistValue QvPlistValue::MakeData(QvPlistData bytes)
{
    return QvPlistValue(QvPlistKind::kData, Scalar{0}, std::make_shared<const QvPlistData>(std::move(bytes)));
}

QvPlistValue QvPlistValue::MakeDate(QvDate date)
{
    Scalar scalar{0};
    // A date shares the fReal slot with reals; the kind keeps them apart, so real() of a date is
    // none and date() of a real is none.
    scalar.fReal = date.fSecondsSince1970;
    return QvPlistValue(QvPlistKind::kDate, scalar, nullptr);
}

// The containers were made mutable; only the shared handle is const.
QvPlistDictionary* QvPlistValue::dictionary() const
{
    // MakeDictionary created the object without const, so the language allows writing through this
    // pointer; every value holding this same handle sees changes made through it.
    return const_cast<QvPlistDictionary*>(objectAs<QvPlistDictionary>(QvPlistKind::kDictionary));
}

QvPlistArray* QvPlistValue::array() const
{
    return const_cast<QvPlistArray*>(objectAs<QvPlistArray>(QvPlistKind::kArray));
}

const std::string* QvPlistValue::string() const
{
    return objectAs<std::string>(QvPlistKind::kString);
}

const QvPlistData* QvPlistValue::data() const
{
    return objectAs<QvPlistData>(QvPlistKind::kData);
}

std::optional<bool> QvPlistValue::boolean() const
{
    if (fKind == QvPlistKind::kBoolean)
        return fScalar.fBoolean;
    return std::nullopt;
}

std::optional<double> QvPlistValue::real() const
{
    if (fKind == QvPlistKind::kReal)
        return fScalar.fReal;
    return std::nullopt;
}

std::optional<QvDate> QvPlistValue::date() const
{
    if (fKind == QvPlistKind::kDate)
        return QvDate{fScalar.fReal};
    return std::nullopt;
}

std::optional<int64_t> QvPlistValue::int64() const
{
    if (fKind == QvPlistKind::kInteger)
        return fScalar.fSigned;
    // An unsigned value reads as int64 only up to 2^63 - 1; 2^63 gives none.
    if (fKind == QvPlistKind::kUnsignedInteger &&
        fScalar.fUnsigned <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return static_cast<int64_t>(fScalar.fUnsigned);
    return std::nullopt;
}

std::optional<uint64_t> QvPlistValue::uint64() const
{
    if (fKind == QvPlistKind::kUnsignedInteger)
        return fScalar.fUnsigned;
    // A signed value reads as uint64 only when it is non-negative.
    if (fKind == QvPlistKind::kInteger && fScalar.fSigned >= 0)
        return static_cast<uint64_t>(fScalar.fSigned);
    return std::nullopt;
}

QvPlistValue QvPlistValue::deepCopy() const
{
    bool tooDeep = false;
    QvPlistValue copy = CopyAtDepth(*this, 0, tooDeep);
    // Too deep gives none, never a truncated tree.
    return tooDeep ? QvPlistValue() : copy;
}

bool QvPlistValue::isSameContainer(const QvPlistValue& other) const
{
    // For anything but a dictionary or array both accessors give null, so the result is false: two
    // string values never count as the same container.
    const void* mine = dictionary() != nullptr ? static_cast<const void*>(dictionary()) : array();
    const void* theirs = other.dictionary() != nullptr ? static_cast<const void*>(other.dictionary()) : other.array();
    return mine != nullptr && mine == theirs;
}

bool operator==(const QvPlistValue& first, const QvPlistValue& second)
{
    return EqualAtDepth(first, second, 0);
}

// ---- QvPlistDictionary ----

std::optional<size_t> QvPlistDictionary::indexOf(std::string_view key) const
{
    // The index is used only above kIndexThreshold entries and while it holds one position per
    // entry; otherwise a linear scan finds the first match.
    if (fEntries.size() > kIndexThreshold && fIndex.size() == fEntries.size()) {
        const auto found = fIndex.find(key);
        if (found == fIndex.end())
            return std::nullopt;
        return found->second;
    }
    for (size_t i = 0; i < fEntries.size(); ++i)
        if (fEntries[i].first == key)
            return i;
    return std::nullopt;
}

void QvPlistDictionary::rebuildIndex()
{
    fIndex.clear();
    // Small dictionaries keep no index; lookups scan instead.
    if (fEntries.size() <= kIndexThreshold)
        return;
    fIndex.reserve(fEntries.size());
    for (size_t i = 0; i < fEntries.size(); ++i)
        fIndex.emplace(fEntries[i].first, i);
}

const QvPlistValue* QvPlistDictionary::find(std::string_view key) const
{
    const auto index = indexOf(key);
    return index ? &fEntries[*index].second : nullptr;
}

QvPlistValue* QvPlistDictionary::find(std::string_view key)
{
    const auto index = indexOf(key);
    return index ? &fEntries[*index].second : nullptr;
}

QvPlistValue QvPlistDictionary::get(std::string_view key) const
{
    const QvPlistValue* value = find(key);
    return value != nullptr ? *value : QvPlistValue();
}

bool QvPlistDictionary::add(std::string key, QvPlistValue value)
{
    // A key already present is refused and its first value kept.
    if (indexOf(key))
        return false;
    fEntries.emplace_back(std::move(key), std::move(value));
    // The entry that takes the count past kIndexThreshold builds the index for all entries at
    // once; later adds each insert their own position.
    if (fEntries.size() == kIndexThreshold + 1)
        rebuildIndex();
    else if (fEntries.size() > kIndexThreshold + 1)
        fIndex.emplace(fEntries.back().first, fEntries.size() - 1);
    return true;
}

void QvPlistDictionary::set(std::string key, QvPlistValue value)
{
    // An existing key keeps its position; only its value changes.
    if (QvPlistValue* existing = find(key)) {
        *existing = std::move(value);
        return;
    }
    add(std::move(key), std::move(value));
}

bool QvPlistDictionary::remove(std::string_view key)
{
    const auto index = indexOf(key);
    if (!index)
        return false;
    fEntries.erase(fEntries.begin() + static_cast<std::ptrdiff_t>(*index));
    // Erasing shifts every later position down by one, so the whole index is rebuilt; below the
    // threshold this just clears it.
    rebuildIndex();
    return true;
}

void QvPlistDictionary::clear()
{
    fEntries.clear();
    // Clearing both keeps the index in step with the entries.
    fIndex.clear();
}

// ---- QvPlistArray ----

bool QvPlistArray::insert(size_t index, QvPlistValue value)
{
    // An index equal to the size appends; beyond it nothing changes.
    if (index > fItems.size())
        return false;
    fItems.insert(fItems.begin() + static_cast<std::ptrdiff_t>(index), std::move(value));
    return true;
}

bool QvPlistArray::remove(size_t index)
{
    // An index past the end is refused and nothing is removed.
    if (index >= fItems.size())
        return false;
    fItems.erase(fItems.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}
