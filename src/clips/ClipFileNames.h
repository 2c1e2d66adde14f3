#pragma once
// The names of the files a clip's generation writes for one frame (its thumbnails, its temporary
// frame images): "<clip name>_<identifier>_<frame index>.<extension>". A clip's name may take all
// 255 bytes a file name can have, so the clip's name is shortened until the whole name, with the
// suffix a taken name gets ("_9999"), fits: the identifier and the frame index stay whole, and a
// UTF-8 character is never cut.

#include <cstdint>
#include <string>
#include <string_view>

std::string QvClipFrameFileName(std::string_view clipName, std::string_view identifier, uint64_t frameIndex,
                                std::string_view extension);
