#pragma once
// Reading an ARRIRAW frame file: its 4,096-byte header, and the image the header points to. Every
// size comes from a file off a card, so the image must lie inside the file before anything is
// allocated for it.

#include "clips/vendor/arri/ArriFileHeader.h"
#include "foundation/QvError.h"

#include <cstdint>
#include <string>
#include <vector>

// The header alone: 137 when the file cannot be opened (or is no regular file), 79 when it is
// shorter than the header.
QvError QvReadArriFrameHeader(const std::string& path, ArriImageSdk::ArriFileHeaderV3* header);

// The header and the image: 137, 79 also when the image does not lie inside the file or the read
// comes up short, -1 when the image cannot be held, 143 when closing fails after a good read.
QvError QvReadArriFrameFile(const std::string& path, ArriImageSdk::ArriFileHeaderV3* header,
                            std::vector<uint8_t>* image);
