#pragma once
// Helpers of the MXF library tests: a log capture and builders of KLV bytes.

#include "mxf/ArriMxfLibrary.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace mxftest {

using Bytes = std::vector<uint8_t>;

// Installs a handler that keeps every message (at the given level) until the scope ends; then the
// library's defaults (level 2, standard output) are back.
class LogCapture
{
public:
    explicit LogCapture(unsigned level = 6)
    {
        std::lock_guard lock(Mutex());
        Lines().clear();
        arrimxf_log_init(level, &Handler);
    }
    ~LogCapture() { arrimxf_log_init(2, nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const
    {
        std::lock_guard lock(Mutex());
        return Lines();
    }
    bool contains(const std::string& text) const
    {
        for (const std::string& line : lines()) {
            if (line.find(text) != std::string::npos)
                return true;
        }
        return false;
    }
    void clear()
    {
        std::lock_guard lock(Mutex());
        Lines().clear();
    }

private:
    static void Handler(const char* text, unsigned)
    {
        std::lock_guard lock(Mutex());
        Lines().emplace_back(text);
    }
    static std::mutex& Mutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<std::string>& Lines()
    {
        static std::vector<std::string> lines;
        return lines;
    }
};

inline Bytes Ul(const arrimxf_match_key_t& record)
{
    return Bytes(record.ul, record.ul + 16);
}

inline Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// BER length in its shortest form, or with `size` bytes after 0x80 | size when given.
inline Bytes Ber(uint64_t length, unsigned size = 0)
{
    if (size == 0 && length < 0x80)
        return {static_cast<uint8_t>(length)};
    if (size == 0) {
        size = 1;
        while (size < 8 && (length >> (8 * size)) != 0)
            ++size;
    }
    Bytes field{static_cast<uint8_t>(0x80 | size)};
    for (unsigned i = size; i > 0; --i)
        field.push_back(static_cast<uint8_t>(length >> (8 * (i - 1))));
    return field;
}

inline Bytes Klv(const Bytes& key, const Bytes& value)
{
    return Concat({key, Ber(value.size()), value});
}

inline Bytes Be(uint64_t value, unsigned width)
{
    Bytes bytes;
    for (unsigned i = width; i > 0; --i)
        bytes.push_back(static_cast<uint8_t>(value >> (8 * (i - 1))));
    return bytes;
}

// A local-set item with a 2-byte tag and a 2-byte length.
inline Bytes Item(uint16_t tag, const Bytes& value)
{
    return Concat({Be(tag, 2), Be(value.size(), 2), value});
}

// Primer pack value: count, element length (18 unless given), elements.
inline Bytes PrimerValue(const std::vector<std::pair<uint16_t, Bytes>>& entries, uint32_t elementLength = 18)
{
    Bytes value = Concat({Be(entries.size(), 4), Be(elementLength, 4)});
    for (const auto& [tag, ul] : entries)
        value = Concat({value, Be(tag, 2), ul});
    return value;
}

// Batch of 16-byte UIDs.
inline Bytes UidBatch(const std::vector<Bytes>& uids, uint32_t elementLength = 16)
{
    Bytes value = Concat({Be(uids.size(), 4), Be(elementLength, 4)});
    for (const Bytes& uid : uids)
        value = Concat({value, uid});
    return value;
}

inline Bytes Uid(uint8_t seed)
{
    Bytes uid(16);
    for (size_t i = 0; i < 16; ++i)
        uid[i] = static_cast<uint8_t>(seed * 16 + i);
    return uid;
}

inline arrimxf_range_t Range(const Bytes& bytes)
{
    return {bytes.data(), bytes.size()};
}

inline Bytes ToBytes(arrimxf_range_t range)
{
    return Bytes(range.data, range.data + range.length);
}

} // namespace mxftest
