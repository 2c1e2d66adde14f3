#pragma once
// The frame files of one sequence in path order (byte order of their source paths), with frame i
// found by position. Files arrive in whatever order the sweep meets them (recording order, newest
// first, hashed), so insertion and removal are logarithmic; the position index is rebuilt only when
// a frame is asked for after a change. Not thread-safe: the owner locks.

#include <cstddef>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

template <typename Frame>
class QvArriSequenceFrames
{
public:
    // False when the frame is already in.
    bool insert(Frame* frame)
    {
        const bool added = fFrames.insert(frame).second;
        fIndexValid = fIndexValid && !added;
        return added;
    }
    // False when the frame was not in.
    bool erase(Frame* frame)
    {
        const bool removed = fFrames.erase(frame) != 0;
        fIndexValid = fIndexValid && !removed;
        return removed;
    }
    size_t size() const { return fFrames.size(); }
    bool empty() const { return fFrames.empty(); }
    Frame* first() const { return fFrames.empty() ? nullptr : *fFrames.begin(); }
    // Frame i in path order, null beyond the last.
    Frame* at(size_t index) const
    {
        if (index >= fFrames.size())
            return nullptr;
        if (!fIndexValid) {
            fIndex.assign(fFrames.begin(), fFrames.end());
            fIndexValid = true;
        }
        return fIndex[index];
    }

private:
    struct ByPath
    {
        bool operator()(const Frame* a, const Frame* b) const
        {
            const int order = std::strcmp(a->sequencePath().c_str(), b->sequencePath().c_str());
            return order != 0 ? order < 0 : std::less<const Frame*>()(a, b);
        }
    };
    std::set<Frame*, ByPath> fFrames;
    mutable std::vector<Frame*> fIndex;
    mutable bool fIndexValid = false;
};
