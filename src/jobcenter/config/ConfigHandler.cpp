// The property-list handler whose user file is seeded from a default file in the resources folder.

#include "jobcenter/config/ConfigHandler.h"

#include "foundation/AtomicFileWrite.h"
#include "foundation/BundleFolders.h"
#include "foundation/QvFileSystem.h"
#include "foundation/ShellServices.h"
#include "platform/ResourcePaths.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>
#include <new>

namespace {

bool IsRegularFile(const std::string& path)
{
    struct stat status = {};
    // stat follows symbolic links, so a link to a regular file counts as one.
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace

void ConfigHandler::SetResourcesFolderOverride(const char* folder)
{
    QvPlatformSetResourcesFolderOverride(folder);
}

std::string QvConfigResourcesFolder()
{
    return CopyCFURLResourcePath(nullptr);
}

QvError ConfigHandler::setPath(std::string name)
{
    try {
        const std::string folder = QvConfigResourcesFolder();
        if (folder.empty() || name.empty())
            return kQvConfigEmptyPath;
        // fDefaultPath is stored before the existence check, so it holds the path even when
        // kQvConfigNoDefaultFile is returned.
        fDefaultPath = folder + "/" + name;
        if (!IsRegularFile(fDefaultPath))
            return kQvConfigNoDefaultFile;
        return kQvNoError;
    } catch (const std::bad_alloc&) {
        return kQvPlistHandlerNoMemory;
    }
}

QvError ConfigHandler::setDefaultFile()
{
    return setDefaultFile(plistPath());
}

QvError ConfigHandler::setDefaultFile(std::string file)
{
    try {
        if (file.empty())
            return kQvConfigEmptyPath;
        const size_t slash = file.rfind('/');
        // The parent folder is made when missing; a file directly under "/" or without any slash
        // skips this.
        if (slash != std::string::npos && slash > 0) {
            const std::string folder = file.substr(0, slash);
            QvError code = kQvNoError;
            if (!IsDirectory(folder) && !CreateDirectory(folder.c_str(), true, &code))
                return code != kQvNoError ? code : kQvConfigDefaultNotCopied;
        }
        std::ifstream input(fDefaultPath, std::ios::binary);
        if (fDefaultPath.empty() || !input)
            return kQvConfigDefaultNotCopied;
        const std::string bytes((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
        // An empty or unreadable default is refused rather than seeding an empty user file; the
        // copy is written through QvAtomicWriteFile.
        if (input.bad() || bytes.empty())
            return kQvConfigDefaultNotCopied;
        return QvAtomicWriteFile(file, bytes.data(), bytes.size());
    } catch (const std::bad_alloc&) {
        return kQvPlistHandlerNoMemory;
    }
}

QvError ConfigHandler::checkConfig(bool* seeded)
{
    // *seeded is cleared first so callers see false on every early return; an existing regular
    // file is left untouched.
    if (seeded != nullptr)
        *seeded = false;
    if (error() != kQvNoError)
        return error();
    if (IsRegularFile(plistPath()))
        return kQvNoError;
    const QvError code = setDefaultFile();
    if (code == kQvNoError && seeded != nullptr)
        *seeded = true;
    return code;
}

QvError ConfigHandler::setConfigPaths(const std::string& dataFolder, const char* defaultName, const char* userFile)
{
    // The default file must exist before the user path is set, so a missing default leaves the
    // user path as it was.
    const QvError code = ConfigHandler::setPath(defaultName);
    if (code != kQvNoError)
        return code;
    if (dataFolder.empty())
        return kQvConfigEmptyPath;
    try {
        setPListPath((dataFolder + "/" + userFile).c_str());
        return kQvNoError;
    } catch (const std::bad_alloc&) {
        return kQvPlistHandlerNoMemory;
    }
}

QvError ConfigHandler::checkConfigFile(const char* noFrameReason, const ConfigRewrite& rewrite)
{
    // The lock is held across check, read, rewrite and any set-aside, so these run as one sequence
    // under sequenceLock.
    std::lock_guard sequence(sequenceLock());
    bool seeded = false;
    QvError code = checkConfig(&seeded);
    // A freshly seeded file is the default itself and needs no check.
    if (code != kQvNoError || seeded)
        return code;
    // The plain read: a derived handler's own read may act on the file before it is checked.
    const QvPlistValue dictionary = PlistHandler::getInfo(plistPath().c_str(), &code);
    if (code == kQvPlistHandlerParseFailed)
        return setAsideDamagedFileAndSeed("not a property list");
    if (code != kQvNoError)
        return code;
    try {
        const std::optional<QvError> written = rewrite(dictionary);
        // A rewrite that returns no code sends the file aside with noFrameReason; otherwise its
        // code is returned as is.
        return written ? *written : setAsideDamagedFileAndSeed(noFrameReason);
    } catch (const std::bad_alloc&) {
        return kQvPlistHandlerNoMemory;
    }
}

void ConfigHandler::logMissingFrame(const char* kind) const
{
    QvLog("The %s file '%s' lacks a frame; its values take their defaults", kind, plistPath().c_str());
}

QvError ConfigHandler::setAsideDamagedFileAndSeed(const char* reason)
{
    try {
        const std::string file = plistPath();
        const time_t now = time(nullptr);
        struct tm local = {};
        localtime_r(&now, &local);
        char stamp[32];
        strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
        std::string aside = file + ".damaged-" + stamp;
        // Two repairs within one second keep both old files.
        for (int number = 1; PathExists(aside); ++number)
            aside = file + ".damaged-" + stamp + "-" + std::to_string(number);
        // If the rename fails the damaged file stays and nothing is seeded or logged.
        if (std::rename(file.c_str(), aside.c_str()) != 0)
            return kQvAtomicWriteFailed;
        const QvError code = setDefaultFile();
        // The log line is written whatever the seeding returned, and the seeding code is what the
        // caller gets.
        QvLog(
            "The configuration file '%s' could not be used (%s); it was set aside as '%s' and replaced by the default",
            file.c_str(), reason != nullptr ? reason : "damaged", aside.c_str());
        return code;
    } catch (const std::bad_alloc&) {
        return kQvPlistHandlerNoMemory;
    }
}
