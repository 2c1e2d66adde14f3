#pragma once
// Opening a clip's file on a card. A FIFO or a device node may take a clip's name after the sweep:
// the open never waits, and only a regular file is a clip.

#include <cstdint>

// A read-only descriptor of the regular file at the path (the caller closes it), its size in `size`
// when given; a negative errno otherwise (-ENOENT for a null or empty path, -EINVAL for something
// that is no regular file).
int QvOpenClipFile(const char* path, uint64_t* size = nullptr);

// Reads exactly `length` bytes at `offset` of an open card file, continuing short reads; false when
// the file ends first or a read fails.
bool QvReadClipBytes(int descriptor, void* buffer, uint64_t length, uint64_t offset);
