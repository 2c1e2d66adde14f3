#pragma once
// A frame packed into few bytes, for records of many frames kept in memory (an archive's task
// records): each payload's key, type, description, data and list in one string, the payload keys
// (the same in every frame of such a record) kept once in a table the frames share. Packing copies
// every byte of the frame, so unpacking makes a frame equal to it.

#include "foundation/QvError.h"
#include "foundation/QvPacket.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The payload keys of the frames packed with it.
class QvCompactFrameKeys
{
public:
    uint32_t indexOf(const char* key);
    // Null for an index it never gave.
    const std::string* keyAt(uint64_t index) const { return index < fKeys.size() ? &fKeys[index] : nullptr; }

private:
    std::vector<std::string> fKeys;
    std::unordered_map<std::string, uint32_t> fIndexes;
};

// Appends the frame's packed form to `out`: -14 null frame, -9 null payload slot, -12 a list
// element that is not there. May throw std::bad_alloc.
QvError QvFramePack(QvFrameRec* frame, QvCompactFrameKeys& keys, std::string& out);
// A new frame (destroy) made from a packed form: -14 when the bytes are not one packed with these
// keys, or a code of the packet model when a part cannot be made.
QvFrameRec* QvFrameUnpack(std::string_view packed, const QvCompactFrameKeys& keys, QvError* error);
