// The process's limit of open files, raised to what the system allows.

#include "platform/OpenFileLimit.h"

#include <dirent.h>
#include <sys/resource.h>

uint64_t QvRaiseOpenFileLimit()
{
    struct rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return QvOpenFileLimit();
    if (limit.rlim_cur != limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        // Refused (a hard limit above what the kernel allows a process): the limit in force stays.
        static_cast<void>(::setrlimit(RLIMIT_NOFILE, &limit));
    }
    return QvOpenFileLimit();
}

uint64_t QvOpenFileLimit()
{
    struct rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return UINT64_MAX;
    return static_cast<uint64_t>(limit.rlim_cur);
}

size_t QvOpenDescriptorCount()
{
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr)
        return 0;
    size_t count = 0;
    while (const dirent* entry = ::readdir(folder))
        if (entry->d_name[0] != '.')
            ++count;
    ::closedir(folder);
    // The folder's own descriptor was counted too.
    return count > 0 ? count - 1 : 0;
}
