// The program's resources folder next to the executable's folder, and the override tests set.

#include "platform/ResourcePaths.h"

#include <filesystem>
#include <mutex>
#include <system_error>

namespace {

std::mutex gOverrideMutex;
std::optional<std::string>& resourcesOverride()
{
    static auto* folder = new std::optional<std::string>;
    return *folder;
}

std::optional<std::string> currentOverride()
{
    std::lock_guard lock(gOverrideMutex);
    return resourcesOverride();
}

} // namespace

std::string QvPlatformExecutableFolder()
{
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || executable.empty())
        return {};
    return executable.parent_path().string();
}

void QvPlatformSetResourcesFolderOverride(const char* folder)
{
    std::lock_guard lock(gOverrideMutex);
    if (folder != nullptr)
        resourcesOverride() = folder;
    else
        resourcesOverride().reset();
}

QvScopedResourcesFolder::QvScopedResourcesFolder(const std::string& folder) : fPrevious(currentOverride())
{
    QvPlatformSetResourcesFolderOverride(folder.c_str());
}

QvScopedResourcesFolder::~QvScopedResourcesFolder()
{
    QvPlatformSetResourcesFolderOverride(fPrevious ? fPrevious->c_str() : nullptr);
}

std::string QvPlatformResourcesFolder()
{
    if (std::optional<std::string> folder = currentOverride())
        return *folder;
    // Found once: every picture of a long form asks for it, and the program does not move while it
    // runs.
    static const std::string program = [] {
        const std::string folder = QvPlatformExecutableFolder();
        if (folder.empty())
            return std::string();
        // Normalise "bin/../share/mavrel" so callers and log lines show a plain path.
        return (std::filesystem::path(folder).parent_path() / "share" / "mavrel").lexically_normal().string();
    }();
    return program;
}
