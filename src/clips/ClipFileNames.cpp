// The names of the per-frame files a clip's generation writes, cut to fit a file name.

#include "clips/ClipFileNames.h"

#include <algorithm>

namespace {

// The longest file name of the file systems cards and archives live on.
constexpr size_t kLongestName = 255;
// What a free name adds to a taken one.
constexpr size_t kFreeNameSuffix = 5;
// The continuation bytes a UTF-8 character may have.
constexpr size_t kLongestContinuation = 3;

bool IsContinuationByte(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

} // namespace

std::string QvClipFrameFileName(std::string_view clipName, std::string_view identifier, uint64_t frameIndex,
                                std::string_view extension)
{
    std::string tail = "_";
    tail += identifier;
    tail += "_" + std::to_string(frameIndex) + ".";
    tail += extension;
    const size_t room = kLongestName - kFreeNameSuffix > tail.size() ? kLongestName - kFreeNameSuffix - tail.size() : 0;
    size_t kept = std::min(clipName.size(), room);
    // Back to the start of the character the cut falls in (bytes that are no UTF-8 are cut anywhere).
    for (size_t step = 0;
         step < kLongestContinuation && kept > 0 && kept < clipName.size() && IsContinuationByte(clipName[kept]);
         ++step)
        --kept;
    return std::string(clipName.substr(0, kept)) + tail;
}
