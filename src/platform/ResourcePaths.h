#pragma once
// Where the program finds its read-only resources: "../share/mavrel" next to the folder of the
// running executable (the build tree and an installed tree share this layout).

#include <optional>
#include <string>

// Absolute path of the folder holding the running executable ("" when it cannot be read).
std::string QvPlatformExecutableFolder();

// Absolute path of the resources folder: the override when one is set, else "" when the
// executable's folder cannot be read. Every look-up of a resource goes through here.
std::string QvPlatformResourcesFolder();

// Tests: the resources folder to use instead of the program's; null removes the override.
void QvPlatformSetResourcesFolderOverride(const char* folder);

// Sets the override for the current scope and puts the previous one back at its end.
class QvScopedResourcesFolder
{
public:
    explicit QvScopedResourcesFolder(const std::string& folder);
    ~QvScopedResourcesFolder();
    QvScopedResourcesFolder(const QvScopedResourcesFolder&) = delete;
    QvScopedResourcesFolder& operator=(const QvScopedResourcesFolder&) = delete;

private:
    std::optional<std::string> fPrevious;
};
