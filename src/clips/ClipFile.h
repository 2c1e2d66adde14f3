#pragma once
// Opening a clip's file on a card. A FIFO or a device node may take a clip's name after the sweep:
// the open never waits, and only a regular file is a clip.

#include <sys/stat.h>

#include <string>

// A read-only descriptor of the regular file at the path (the caller closes it), its status in
// `info` when given; a negative errno otherwise (-EINVAL for something that is no regular file).
int QvOpenClipFile(const std::string& path, struct stat* info = nullptr);
