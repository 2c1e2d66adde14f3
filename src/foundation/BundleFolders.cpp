// The program's resource, library and plug-in folders, found from the running executable.

#include "foundation/BundleFolders.h"

#include "foundation/QvFileSystem.h"
#include "platform/ResourcePaths.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// "<prefix>/<relative>" when that folder exists; "" otherwise.
std::string existingFolder(const std::string& relative)
{
    // The folder is found relative to the executable's own folder: <prefix>/bin/../lib/mavrel is
    // normalised to <prefix>/lib/mavrel.
    const std::string executableFolder = QvPlatformExecutableFolder();
    if (executableFolder.empty())
        return {};
    // An empty normalised path, or one that is not a folder, gives "", which copyFolder turns into
    // the caller's missing code.
    const std::string folder = QvPathAbsoluteNormalised(executableFolder + "/../" + relative, nullptr);
    return !folder.empty() && IsDirectory(folder) ? folder : std::string();
}

char* copyFolder(const std::string& folder, QvError* error, QvError missing)
{
    if (folder.empty()) {
        QvErrorSet(error, missing);
        return nullptr;
    }
    // strdup allocates with malloc, so the caller frees the copy with free(). A failed strdup
    // reports kQvPathUnknownKind.
    char* copy = strdup(folder.c_str());
    QvErrorSet(error, copy != nullptr ? kQvNoError : kQvPathUnknownKind);
    return copy;
}

std::string resourcesFolder()
{
    const std::string folder = QvPlatformResourcesFolder();
    return !folder.empty() && IsDirectory(folder) ? folder : std::string();
}

} // namespace

std::string CopyCFURLResourcePath(QvError* error)
{
    try {
        std::string folder = resourcesFolder();
        // The string and the code agree: "" always comes with kQvPathNoURL, and a folder with
        // kQvNoError.
        QvErrorSet(error, folder.empty() ? kQvPathNoURL : kQvNoError);
        return folder;
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kQvPathUnknownKind);
        return {};
    }
}

char* CopyResourcePath(QvError* error)
{
    try {
        return copyFolder(resourcesFolder(), error, kQvPathNoURL);
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kQvPathUnknownKind);
        return nullptr;
    }
}

std::string GetNSResourcePath()
{
    // Passing null discards the code, so "" is the only sign of failure.
    return CopyCFURLResourcePath(nullptr);
}

char* CopyFrameworkPath(QvError* error)
{
    try {
        return copyFolder(existingFolder("lib/mavrel"), error, kQvBundleFolderMissing);
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kQvPathUnknownKind);
        return nullptr;
    }
}

char* CopyPluginsPath(QvError* error)
{
    try {
        return copyFolder(existingFolder("lib/mavrel/plugins"), error, kQvBundleFolderMissing);
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kQvPathUnknownKind);
        return nullptr;
    }
}

std::string GetCurrentVersionFileURLString()
{
    return "https://updates.mavrel.invalid/mavrel/mac/CurrentVersions.xml";
}
