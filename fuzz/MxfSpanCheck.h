#pragma once
// The fuzz targets of the MXF library assert what they are given, not only that nothing crashed:
// a span answered with status 0 must lie inside the bytes it was taken from. Aborting makes
// libFuzzer (and the replay test of the kept corpus) report the input.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace mxffuzz {

inline void RequireInside(const char* what, uint64_t offset, uint64_t size, uint64_t start, uint64_t length)
{
    if (offset >= start && offset - start <= length && size <= length - (offset - start))
        return;
    std::fprintf(stderr, "%s: %llu+%llu outside %llu+%llu\n", what, static_cast<unsigned long long>(offset),
                 static_cast<unsigned long long>(size), static_cast<unsigned long long>(start),
                 static_cast<unsigned long long>(length));
    std::abort();
}

// A range returned by a search lies inside the range searched.
inline void RequireInside(const char* what, const uint8_t* data, uint64_t size, const uint8_t* start, uint64_t length)
{
    if (data == nullptr || start == nullptr || data < start) {
        std::fprintf(stderr, "%s: range outside the input\n", what);
        std::abort();
    }
    RequireInside(what, static_cast<uint64_t>(data - start), size, 0, length);
}

} // namespace mxffuzz
