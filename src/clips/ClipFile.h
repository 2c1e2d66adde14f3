#pragma once
// Opening a clip's file on a card. A FIFO or a device node may take a clip's name after the sweep:
// the open never waits, and only a regular file is a clip.

#include <sys/stat.h>

#include <cstdint>
#include <string>

// A read-only descriptor of the regular file at the path (the caller closes it), its status in
// `info` when given; a negative errno otherwise (-EINVAL for something that is no regular file).
int QvOpenClipFile(const std::string& path, struct stat* info = nullptr);

// Reads exactly `length` bytes at `offset` of an open card file, continuing short reads; false when
// the file ends first or a read fails.
bool QvReadClipBytes(int descriptor, void* buffer, uint64_t length, uint64_t offset);
