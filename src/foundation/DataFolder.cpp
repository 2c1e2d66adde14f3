// The program's data folder path and the making of its folders.

#include "foundation/DataFolder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace {

bool isDirectory(const std::string& path)
{
    struct stat status = {};
    // stat follows links, so a link to a folder counts as a folder.
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace

std::string QvDataFolderPath()
{
    std::string base;
    if (const char* xdg = getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/')
        base = xdg;
    else if (const char* home = getenv("HOME"); home != nullptr && home[0] == '/')
        base = std::string(home) + "/.local/share";
    else
        return "";
    // Trailing slashes are trimmed so "/data//" gives "/data/Mavrel"; a base of "/" trims to ""
    // and gives "/Mavrel".
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base + "/Mavrel";
}

bool QvMakeFolders(const std::string& path, unsigned mode)
{
    if (path.empty())
        return false;
    // Starting the search at index 1 skips the root's own slash; for "/a/b/c" the prefixes made
    // are "/a", "/a/b" and "/a/b/c", and a prefix ending in "/" from a doubled slash is skipped.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (!part.empty() && part.back() != '/' && mkdir(part.c_str(), static_cast<mode_t>(mode)) != 0 &&
            errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    // mkdir also reports EEXIST when a file holds the name, so only this final check proves a
    // folder is there.
    return isDirectory(path);
}

std::string QvMakeArchiveFolder(const std::string& dataFolder, QvError* error)
{
    if (dataFolder.empty()) {
        QvErrorSet(error, kQvArchiveFolderNoDataFolder);
        return "";
    }
    const std::string folder = dataFolder + "/Archives";
    if (!QvMakeFolders(folder, 0755)) {
        QvErrorSet(error, kQvArchiveFolderNotMade);
        return "";
    }
    QvErrorSet(error, kQvNoError);
    return folder;
}
