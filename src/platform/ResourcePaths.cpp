#include "platform/ResourcePaths.h"

#include <filesystem>
#include <system_error>

std::string QvPlatformExecutableFolder()
{
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || executable.empty())
        return {};
    return executable.parent_path().string();
}

std::string QvPlatformResourcesFolder()
{
    const std::string folder = QvPlatformExecutableFolder();
    if (folder.empty())
        return {};
    // Normalise "bin/../share/mavrel" so callers and log lines show a plain path.
    return (std::filesystem::path(folder).parent_path() / "share" / "mavrel").lexically_normal().string();
}
