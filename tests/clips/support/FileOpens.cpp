// The counts of the files the test program opens, through wrappers of open(2) and openat(2).

#include "clips/support/FileOpens.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdarg>
#include <mutex>
#include <string_view>
#include <vector>

namespace mavrel::test {

namespace {

// Guards gCounts and every count's fOpens, since the wrappers may run on any thread.
std::mutex gCountsMutex;
std::vector<FileOpenCount*> gCounts;

bool IsUnder(std::string_view path, std::string_view folder)
{
    // "a/b" matches itself and "a/b/c" but not "a/bc"; the folder is compared as given, so it must
    // not end in a slash.
    return path.substr(0, folder.size()) == folder && (path.size() == folder.size() || path[folder.size()] == '/');
}

} // namespace

void NoteFileOpen(const char* path)
{
    if (path == nullptr)
        return;
    std::lock_guard lock(gCountsMutex);
    // A path under several live counts, such as nested folders, adds one to each.
    for (FileOpenCount* count : gCounts)
        if (IsUnder(path, count->fPath))
            ++count->fOpens;
}

FileOpenCount::FileOpenCount(std::string path) : fPath(std::move(path))
{
    std::lock_guard lock(gCountsMutex);
    gCounts.push_back(this);
}

FileOpenCount::~FileOpenCount()
{
    std::lock_guard lock(gCountsMutex);
    // The constructor registered this count, so it is always found.
    gCounts.erase(std::find(gCounts.begin(), gCounts.end(), this));
}

uint64_t FileOpenCount::opens() const
{
    std::lock_guard lock(gCountsMutex);
    return fOpens;
}

} // namespace mavrel::test

extern "C" {

int __real_open(const char* path, int flags, ...);

int __wrap_open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    // A mode is passed only with O_CREAT or O_TMPFILE; O_TMPFILE is tested as a whole because it
    // includes the bit of O_DIRECTORY.
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    mavrel::test::NoteFileOpen(path);
    // open reads the mode only in those same cases, so the zero is forwarded otherwise.
    return __real_open(path, flags, mode);
}

int __real_openat(int folder, const char* path, int flags, ...);

// Files are opened by a name in a folder as well; a name from the current folder is its path.
int __wrap_openat(int folder, const char* path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    // Names relative to another folder's descriptor pass through uncounted.
    if (folder == AT_FDCWD)
        mavrel::test::NoteFileOpen(path);
    return __real_openat(folder, path, flags, mode);
}
}
