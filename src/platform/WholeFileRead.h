#pragma once
// Reading a small file whole: kernel tables in procfs, a process's status.

#include <string>

// The file's content, read with plain reads (EINTR retried). False when it cannot be opened or a
// read fails, as when a process ends while its files are read; `content` is then incomplete.
bool QvReadWholeFile(const std::string& path, std::string& content);
