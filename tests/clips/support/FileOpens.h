#pragma once
// The files this test program opens: its calls of open(2) pass through a wrapper of the link
// (-Wl,--wrap=open), which counts, for each count alive, the opens of paths under its folder. A
// reader that opens a file once or not at all is seen so without a counter of its own.

#include <cstdint>
#include <string>

namespace mavrel::test {

class FileOpenCount
{
public:
    // Counts the opens of the path and of everything under it, from now on.
    explicit FileOpenCount(std::string path);
    ~FileOpenCount();
    FileOpenCount(const FileOpenCount&) = delete;
    FileOpenCount& operator=(const FileOpenCount&) = delete;

    uint64_t opens() const;

private:
    friend void NoteFileOpen(const char* path);
    std::string fPath;
    uint64_t fOpens = 0;
};

} // namespace mavrel::test
