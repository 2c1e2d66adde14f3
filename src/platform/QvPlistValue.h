#pragma once
// The one value type behind every property list of the back end: settings, presets, archives,
// clip metadata and the dictionaries that cross to the user interface.
//
// Containers (dictionary, array) are reference types: copying a QvPlistValue shares the container,
// so an edit through one handle is seen by every holder; deepCopy() makes an independent copy.
// Leaves (string, integers, real, boolean, data, date) are plain values. Nothing is locked: like
// packets, values are handed between threads whole. A container must never hold itself.

#include "platform/QvDate.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

enum class QvPlistKind : uint8_t
{
    kNone, // the empty handle: "no value"
    kDictionary,
    kArray,
    kString,          // UTF-8 text (the writers refuse text that is not)
    kInteger,         // signed 64-bit
    kUnsignedInteger, // unsigned 64-bit
    kReal,
    kBoolean,
    kData,
    kDate,
};

using QvPlistData = std::vector<uint8_t>;

class QvPlistDictionary;
class QvPlistArray;

class QvPlistValue
{
public:
    QvPlistValue() = default;

    static QvPlistValue MakeDictionary();
    static QvPlistValue MakeArray();
    static QvPlistValue MakeString(std::string text);
    static QvPlistValue MakeInteger(int64_t value);
    static QvPlistValue MakeUnsignedInteger(uint64_t value);
    static QvPlistValue MakeReal(double value);
    static QvPlistValue MakeBoolean(bool value);
    static QvPlistValue MakeData(QvPlistData bytes);
    static QvPlistValue MakeDate(QvDate date);

    QvPlistKind kind() const { return fKind; }
    bool isNone() const { return kind() == QvPlistKind::kNone; }
    explicit operator bool() const { return !isNone(); }
    bool isDictionary() const { return kind() == QvPlistKind::kDictionary; }
    bool isArray() const { return kind() == QvPlistKind::kArray; }
    bool isString() const { return kind() == QvPlistKind::kString; }
    // Either integer kind.
    bool isInteger() const { return kind() == QvPlistKind::kInteger || kind() == QvPlistKind::kUnsignedInteger; }
    bool isReal() const { return kind() == QvPlistKind::kReal; }
    bool isBoolean() const { return kind() == QvPlistKind::kBoolean; }
    bool isData() const { return kind() == QvPlistKind::kData; }
    bool isDate() const { return kind() == QvPlistKind::kDate; }

    // The shared container, or null when the value is of another kind.
    QvPlistDictionary* dictionary() const;
    QvPlistArray* array() const;

    // Leaf contents; null / nullopt when the value is of another kind.
    const std::string* string() const;
    const QvPlistData* data() const;
    std::optional<bool> boolean() const;
    std::optional<double> real() const;
    std::optional<QvDate> date() const;
    // An integer of either kind whose value fits the asked width; nullopt otherwise.
    std::optional<int64_t> int64() const;
    std::optional<uint64_t> uint64() const;

    // An independent copy of the whole tree (leaves and handles to none are copied as they are).
    // None when the tree is nested deeper than kQvPlistMaxCopyDepth.
    QvPlistValue deepCopy() const;

    // True when both handles share one container.
    bool isSameContainer(const QvPlistValue& other) const;

    // Deep equality. The two integer kinds compare by numeric value; an integer never equals a
    // real. Reals and dates are equal when their bits are (so -0.0 differs from 0.0), and any NaN
    // equals any NaN, so a value read back from a file equals the one written.
    friend bool operator==(const QvPlistValue& first, const QvPlistValue& second);

private:
    // A tag, the scalar leaves, and one shared object for the rest: texts and data (immutable, so
    // sharing them keeps value semantics) and the containers (shared on purpose). No std::variant:
    // g++ 12 reports false "may be used uninitialized" warnings on copies of it.
    union Scalar
    {
        int64_t fSigned;
        uint64_t fUnsigned;
        double fReal;
        bool fBoolean;
    };

    QvPlistValue(QvPlistKind kind, Scalar scalar, std::shared_ptr<const void> object)
        : fKind(kind), fScalar(scalar), fObject(std::move(object))
    {
    }
    template <typename T>
    const T* objectAs(QvPlistKind kind) const
    {
        return fKind == kind ? static_cast<const T*>(fObject.get()) : nullptr;
    }

    QvPlistKind fKind = QvPlistKind::kNone;
    Scalar fScalar{0};
    std::shared_ptr<const void> fObject;
};

// Keys are unique and kept in insertion order.
class QvPlistDictionary
{
public:
    using Entry = std::pair<std::string, QvPlistValue>;

    size_t size() const { return fEntries.size(); }
    bool empty() const { return fEntries.empty(); }
    void reserve(size_t count) { fEntries.reserve(count); }

    // The value under the key (a pointer into the dictionary, valid until it changes), or null.
    const QvPlistValue* find(std::string_view key) const;
    QvPlistValue* find(std::string_view key);
    // The value under the key (shared when it is a container), or none.
    QvPlistValue get(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }

    // Adds the pair only when the key is absent (adding never replaces); true when added.
    bool add(std::string key, QvPlistValue value);
    // Replaces the value in place (the key keeps its position) or appends the pair.
    void set(std::string key, QvPlistValue value);
    bool remove(std::string_view key);
    void clear();

    const std::vector<Entry>& entries() const { return fEntries; }
    std::vector<Entry>::const_iterator begin() const { return fEntries.begin(); }
    std::vector<Entry>::const_iterator end() const { return fEntries.end(); }

private:
    // Small dictionaries (the payload dictionaries) are searched in order; larger ones get an index.
    static constexpr size_t kIndexThreshold = 16;
    std::optional<size_t> indexOf(std::string_view key) const;
    void rebuildIndex();

    struct KeyHash
    {
        using is_transparent = void;
        size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    };

    std::vector<Entry> fEntries;
    // Used once the size passes kIndexThreshold.
    std::unordered_map<std::string, size_t, KeyHash, std::equal_to<>> fIndex;
};

class QvPlistArray
{
public:
    size_t size() const { return fItems.size(); }
    bool empty() const { return fItems.empty(); }
    void reserve(size_t count) { fItems.reserve(count); }

    // The element (index below size()); a reference into the array, valid until it changes.
    QvPlistValue& at(size_t index) { return fItems.at(index); }
    const QvPlistValue& at(size_t index) const { return fItems.at(index); }

    void append(QvPlistValue value) { fItems.push_back(std::move(value)); }
    // Inserts before `index` (at most size()); false when the index is beyond the end.
    bool insert(size_t index, QvPlistValue value);
    // False when the index is not below size().
    bool remove(size_t index);
    void clear() { fItems.clear(); }

    const std::vector<QvPlistValue>& items() const { return fItems; }
    std::vector<QvPlistValue>::const_iterator begin() const { return fItems.begin(); }
    std::vector<QvPlistValue>::const_iterator end() const { return fItems.end(); }

private:
    std::vector<QvPlistValue> fItems;
};

// Deep operations stop past this nesting, which also ends them on a container that holds itself.
constexpr int kQvPlistMaxCopyDepth = 1024;
