// Diagnostic captures: a system tool's standard output saved into a file.

#include "foundation/ProcessUtilities.h"
#include "foundation/disks/DiskIdentification.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

// The tool in the absolute folders of PATH (the system folders when PATH is unset); "" when missing.
std::string findTool(const std::string& name)
{
    const char* variable = std::getenv("PATH");
    const std::string search = variable != nullptr ? variable : "/usr/sbin:/usr/bin:/sbin:/bin";
    size_t start = 0;
    while (start <= search.size()) {
        size_t end = search.find(':', start);
        if (end == std::string::npos)
            end = search.size();
        const std::string folder = search.substr(start, end - start);
        start = end + 1;
        if (folder.empty() || folder.front() != '/')
            continue;
        const std::string candidate = folder + "/" + name;
        struct stat status = {};
        if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// Runs the tool with standard input on the null device and standard output into a fresh file.
bool captureToFile(const char* path, const std::vector<std::string>& arguments)
{
    if (path == nullptr || path[0] == '\0' || arguments.empty())
        return false;
    try {
        if (unlink(path) != 0 && errno != ENOENT)
            return false;
        const std::string tool = findTool(arguments.front());
        if (tool.empty())
            return false;
        if (RunToolQuietly(tool, arguments, path))
            return true;
        (void)unlink(path); // half a capture must not pass for a whole one
        return false;
    } catch (const std::bad_alloc&) {
        (void)unlink(path);
        return false;
    }
}

} // namespace

bool CaptureIORegToFile(const char* path)
{
    return captureToFile(path, {"lsblk", "--json", "--output-all", "--bytes"});
}

bool CaptureKextStatToFile(const char* path)
{
    return captureToFile(path, {"lsmod"});
}

bool CaptureDiskUtilToFile(const char* path)
{
    return captureToFile(path, {"findmnt", "--json"});
}

bool CaptureSleepPreferencesToFile(const char* path)
{
    return captureToFile(path, {"systemd-inhibit", "--list"});
}

bool CaptureSystemProfilerToFile(const char* path, bool /*selected*/)
{
    return captureToFile(path, {"lscpu", "--json"});
}
