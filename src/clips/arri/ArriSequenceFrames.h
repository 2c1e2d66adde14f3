#pragma once
// The frame files of one sequence in path order (byte order of their source paths, as strcmp), with frame i
// found by position. Files arrive in whatever order the sweep meets them (recording order, newest
// first, hashed), so insertion and removal are logarithmic; the position index is rebuilt only when
// a frame is asked for after a change. Not thread-safe: the owner locks.

#include <cstddef>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

template <typename Frame>
class QvArriSequenceFrames
{
public:
    // False when the frame is already in.
    bool insert(Frame* frame)
    {
        const bool added = fFrames.insert(Entry{frame->sequencePath(), frame}).second;
        fIndexValid = fIndexValid && !added;
        return added;
    }
    // False when the frame was not in.
    bool erase(Frame* frame)
    {
        const bool removed = fFrames.erase(Entry{frame->sequencePath(), frame}) != 0;
        fIndexValid = fIndexValid && !removed;
        return removed;
    }
    size_t size() const { return fFrames.size(); }
    bool empty() const { return fFrames.empty(); }
    Frame* first() const { return fFrames.empty() ? nullptr : fFrames.begin()->frame; }
    // Frame i in path order, null beyond the last.
    Frame* at(size_t index) const
    {
        if (index >= fFrames.size())
            return nullptr;
        if (!fIndexValid) {
            fIndex.clear();
            fIndex.reserve(fFrames.size());
            for (const Entry& entry : fFrames)
                fIndex.push_back(entry.frame);
            fIndexValid = true;
        }
        return fIndex[index];
    }

private:
    // The path is a view of the frame's own path, which lives as long as the frame is in.
    struct Entry
    {
        std::string_view path;
        Frame* frame;

        bool operator<(const Entry& other) const
        {
            const int order = path.compare(other.path);
            return order != 0 ? order < 0 : std::less<const Frame*>()(frame, other.frame);
        }
    };
    std::set<Entry> fFrames;
    mutable std::vector<Frame*> fIndex;
    mutable bool fIndexValid = false;
};
